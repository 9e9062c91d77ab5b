// What the two-tree algorithm (maxflow.h) needs of a storage, checked by the
// compiler where the algorithm is compiled over one.
//
// The algorithm is a template over its storage; without a check, a storage
// that lacks a member, or returns a copy where the algorithm writes through
// a reference, fails deep inside one of the algorithm's steps, pages of
// instantiation notes away from the storage. Here each requirement is a
// detected expression and a static_assert whose message names the member,
// so such a storage fails first with that one line. The archetype in
// tests/maxflow/tree_storage_archetype.h has these members and nothing more;
// the body compiles over it, so the list is complete as well as checked.
//
// A storage is a view (a few pointers) that the algorithm copies into each
// step, so that its fields stay in registers; every member is called on a
// const copy. In what follows s is such a storage, i a Node, a an Arc, p a
// Parent.
#ifndef MAXFLOW_SRC_TREE_STORAGE_CONTRACT_H
#define MAXFLOW_SRC_TREE_STORAGE_CONTRACT_H

#include <cstddef>
#include <type_traits>
#include <utility>

namespace maxflow::detail {

// How a storage names each invariant the check finds broken: the
// expression that states it in the storage's own fields.
struct Statements {
    const char* source_root;               // a source root has tr_cap > 0
    const char* sink_root;                 // a sink root has tr_cap < 0
    const char* source_link;               // the arc from the parent has residual
    const char* sink_link;                 // the arc to the parent has residual
    const char* passive_source_terminal;   // a passive source node has no sink capacity
    const char* passive_sink_terminal;     // a passive sink node has no source capacity
    const char* passive_source_neighbour;  // ... nor an arc with residual out of its tree
    const char* passive_sink_neighbour;    // ... nor an arc with residual into it from outside
    const char* stamp_order;               // a node's TS is not newer than its parent's
    const char* distance_order;            // with equal stamps its DIST is larger
};

namespace tree_storage {

// ---- The detection idiom ---------------------------------------------------------

// What an expression that does not compile yields.
struct Missing {
    Missing() = delete;
};

template <class AlwaysVoid, template <class> class Expression, class S> struct Detector {
    typedef Missing type;
};
template <template <class> class Expression, class S> struct Detector<std::void_t<Expression<S>>, Expression, S> {
    typedef Expression<S> type;
};
/// The type of Expression over storage S, or Missing.
template <template <class> class Expression, class S> using detected = typename Detector<void, Expression, S>::type;

/// Whether the expression compiles.
template <template <class> class Expression, class S>
constexpr bool compiles = !std::is_same_v<detected<Expression, S>, Missing>;
/// Whether it yields exactly T: a reference the algorithm writes through.
template <class T, template <class> class Expression, class S>
constexpr bool yields = std::is_same_v<detected<Expression, S>, T>;
/// Whether it yields something usable as a T: a value the algorithm reads.
template <class T, template <class> class Expression, class S>
constexpr bool gives = compiles<Expression, S> && std::is_convertible_v<detected<Expression, S>, T>;

// ---- The expressions -----------------------------------------------------------------

template <class S> using node_type = typename S::Node;
template <class S> using arc_type = typename S::Arc;
template <class S> using parent_type = typename S::Parent;
template <class S> using capacity_type = typename S::capacity_type;
template <class S> using terminal_capacity_type = typename S::terminal_capacity_type;
template <class S> using flow_type = typename S::flow_type;

// Stand-ins, in the expressions below, for the storage, a node (an lvalue,
// as the steps' variables are), an arc and a parent; declared only, never called.
template <class S> const S& s();
template <class S> typename S::Node& i();
template <class S> typename S::Arc a();
template <class S> typename S::Parent p();
/// Stands for the lambdas the algorithm hands to for_each_marked and adopt_each.
template <class Node> struct NodeVisitor {
    void operator()(Node) const;
};

template <class S> using node_step = decltype(++i<S>());
template <class S> using node_end = decltype(i<S>() != i<S>());
template <class S> using node_count = decltype(static_cast<std::size_t>(i<S>() - i<S>()));
template <class S> using parent_equal = decltype(p<S>() == p<S>());
template <class S> using parent_differs = decltype(p<S>() != p<S>());

template <class S> using first_node = decltype(s<S>().first_node());
template <class S> using last_node = decltype(s<S>().last_node());
template <class S> using parent = decltype(s<S>().parent(i<S>()));
template <class S> using TS = decltype(s<S>().TS(i<S>()));
template <class S> using DIST = decltype(s<S>().DIST(i<S>()));
template <class S> using tr_cap = decltype(s<S>().tr_cap(i<S>()));
template <class S> using is_sink = decltype(s<S>().is_sink(i<S>()));
template <class S>
using join = decltype(s<S>().template join<true>(i<S>()), s<S>().template join<false>(i<S>()));

template <class S> using free_parent = decltype(s<S>().free_parent());
template <class S> using terminal_parent = decltype(s<S>().terminal_parent());
template <class S> using orphan_parent = decltype(s<S>().orphan_parent());
template <class S> using as_parent = decltype(s<S>().as_parent(a<S>()));
template <class S> using parent_arc = decltype(s<S>().parent_arc(i<S>(), p<S>()));
template <class S> using hangs_under = decltype(s<S>().hangs_under(p<S>(), i<S>(), a<S>()));

template <class S> using first_arc = decltype(s<S>().first_arc(i<S>()));
template <class S> using is_arc = decltype(s<S>().is_arc(a<S>()));
template <class S> using next_arc = decltype(s<S>().next_arc(a<S>()));
template <class S> using tail = decltype(s<S>().tail(a<S>()));
template <class S> using head = decltype(s<S>().head(a<S>()));
template <class S> using rcap = decltype(s<S>().rcap(a<S>()));
template <class S> using sister = decltype(s<S>().sister(a<S>()));

template <class S> using reset_queues = decltype(s<S>().reset_queues(std::size_t{}));
template <class S> using start_node = decltype(s<S>().start_node(i<S>(), int{}));
template <class S> using set_active = decltype(s<S>().set_active(i<S>()));
template <class S> using next_active = decltype(s<S>().next_active(i<S>()));
template <class S> using is_active = decltype(s<S>().is_active(i<S>()));
template <class S> using keep_scanning = decltype(s<S>().keep_scanning(i<S>()));
template <class S> using stop_scanning = decltype(s<S>().stop_scanning(i<S>()));
template <class S>
using for_each_marked = decltype(s<S>().for_each_marked(NodeVisitor<typename S::Node>{}));
template <class S> using is_marked = decltype(s<S>().is_marked(i<S>()));
template <class S> using unmark = decltype(s<S>().unmark(i<S>()));
template <class S> using add_to_changed_list = decltype(s<S>().add_to_changed_list(i<S>()));

template <class S> using set_orphan_front = decltype(s<S>().set_orphan_front(i<S>()));
template <class S> using set_orphan_rear = decltype(s<S>().set_orphan_rear(i<S>()));
template <class S> using adopt_each = decltype(s<S>().adopt_each(NodeVisitor<typename S::Node>{}));
template <class S> using take_orphan = decltype(s<S>().take_orphan(i<S>()));

template <class S> using clock = decltype(s<S>().clock());
template <class S> using total_flow = decltype(s<S>().total_flow());
template <class S> using fenced = decltype(s<S>().fenced());
template <class S> using check_step = decltype(s<S>().check_step(bool{}, i<S>()));
template <class S> using statements = decltype(static_cast<const Statements&>(S::statements));

}  // namespace tree_storage

/// Checks storage S against the two-tree algorithm's needs when instantiated:
/// the algorithm derives from it, so every storage it is compiled over is checked.
template <class S> struct TreeStorageContract {
private:
    typedef tree_storage::detected<tree_storage::node_type, S> Node;
    typedef tree_storage::detected<tree_storage::arc_type, S> Arc;
    typedef tree_storage::detected<tree_storage::parent_type, S> Parent;
    typedef tree_storage::detected<tree_storage::capacity_type, S> captype;
    typedef tree_storage::detected<tree_storage::terminal_capacity_type, S> tcaptype;
    typedef tree_storage::detected<tree_storage::flow_type, S> flowtype;

    template <template <class> class Expression> static constexpr bool compiles = tree_storage::compiles<Expression, S>;
    template <class T, template <class> class Expression>
    static constexpr bool yields = tree_storage::yields<T, Expression, S>;
    template <class T, template <class> class Expression>
    static constexpr bool gives = tree_storage::gives<T, Expression, S>;

    // ---- Types ----
    static_assert(compiles<tree_storage::node_type>, "two-tree storage lacks the type Node");
    static_assert(compiles<tree_storage::arc_type>, "two-tree storage lacks the type Arc");
    static_assert(compiles<tree_storage::parent_type>, "two-tree storage lacks the type Parent");
    // The steps take minima, sums and negations of capacities and flows, and
    // compare them with 0.
    static_assert(std::is_arithmetic_v<captype>, "two-tree storage lacks an arithmetic capacity_type");
    static_assert(std::is_arithmetic_v<tcaptype>, "two-tree storage lacks an arithmetic terminal_capacity_type");
    static_assert(std::is_arithmetic_v<flowtype>, "two-tree storage lacks an arithmetic flow_type");
    static_assert(std::is_default_constructible_v<Node> && std::is_copy_assignable_v<Node>,
                  "two-tree storage lacks a Node that is default-constructed and assigned");
    static_assert(std::is_default_constructible_v<Arc> && std::is_copy_assignable_v<Arc>,
                  "two-tree storage lacks an Arc that is default-constructed and assigned");
    static_assert(std::is_default_constructible_v<Parent> && std::is_copy_assignable_v<Parent>,
                  "two-tree storage lacks a Parent that is default-constructed and assigned");

    // ---- The nodes in their order ----
    static_assert(compiles<tree_storage::node_step> && gives<bool, tree_storage::node_end>,
                  "two-tree storage lacks ++i and i != j on Node, to walk the nodes in order");
    static_assert(compiles<tree_storage::node_count>,
                  "two-tree storage lacks last - first on Node, to count the nodes");
    static_assert(gives<Node, tree_storage::first_node>, "two-tree storage lacks first_node() returning Node");
    static_assert(gives<Node, tree_storage::last_node>,
                  "two-tree storage lacks last_node() returning Node, one past the last");

    // ---- A node's fields; the algorithm writes through each reference ----
    static_assert(yields<Parent&, tree_storage::parent>, "two-tree storage lacks parent(i) returning Parent&");
    static_assert(yields<int&, tree_storage::TS>, "two-tree storage lacks TS(i) returning int&");
    static_assert(yields<int&, tree_storage::DIST>, "two-tree storage lacks DIST(i) returning int&");
    static_assert(yields<tcaptype&, tree_storage::tr_cap>,
                  "two-tree storage lacks tr_cap(i) returning terminal_capacity_type&");
    static_assert(gives<bool, tree_storage::is_sink>, "two-tree storage lacks is_sink(i) returning bool");
    static_assert(compiles<tree_storage::join>,
                  "two-tree storage lacks join<sink>(i), which puts i on that tree's side");

    // ---- The parent encoding ----
    static_assert(gives<bool, tree_storage::parent_equal> && gives<bool, tree_storage::parent_differs>,
                  "two-tree storage lacks p == q and p != q on Parent");
    static_assert(gives<Parent, tree_storage::free_parent>, "two-tree storage lacks free_parent() returning Parent");
    static_assert(gives<Parent, tree_storage::terminal_parent>,
                  "two-tree storage lacks terminal_parent() returning Parent");
    static_assert(gives<Parent, tree_storage::orphan_parent>,
                  "two-tree storage lacks orphan_parent() returning Parent");
    static_assert(gives<Parent, tree_storage::as_parent>,
                  "two-tree storage lacks as_parent(a) returning Parent, the parent of a node linked to it by a");
    static_assert(gives<Arc, tree_storage::parent_arc>,
                  "two-tree storage lacks parent_arc(i, p) returning Arc, the arc from i to its parent p");
    // A child's link need not be the reverse of the arc it is reached by:
    // with parallel arcs it may hang under i by another.
    static_assert(gives<bool, tree_storage::hangs_under>,
                  "two-tree storage lacks hangs_under(pj, i, a) returning bool, whether neighbour j over a, "
                  "with parent pj, is a child of i");

    // ---- A node's arcs, in the storage's order ----
    static_assert(gives<Arc, tree_storage::first_arc>, "two-tree storage lacks first_arc(i) returning Arc");
    static_assert(gives<bool, tree_storage::is_arc>, "two-tree storage lacks is_arc(a) returning bool");
    static_assert(gives<Arc, tree_storage::next_arc>, "two-tree storage lacks next_arc(a) returning Arc");
    static_assert(gives<Node, tree_storage::tail>, "two-tree storage lacks tail(a) returning Node");
    static_assert(gives<Node, tree_storage::head>, "two-tree storage lacks head(a) returning Node");
    static_assert(yields<captype&, tree_storage::rcap>,
                  "two-tree storage lacks rcap(a) returning capacity_type&, the residual of arc a");
    static_assert(gives<Arc, tree_storage::sister>,
                  "two-tree storage lacks sister(a) returning Arc, the reverse of arc a");

    // ---- The active queue ----
    // reset_queues(n) prepares a fresh start over n nodes; start_node(i, ts)
    // makes i an active root of the tree its tr_cap's sign calls for, stamped
    // ts, or a free node, and clears its solve flags, by branches or by
    // arithmetic, whichever suits the storage's data.
    static_assert(compiles<tree_storage::reset_queues>, "two-tree storage lacks reset_queues(n)");
    static_assert(compiles<tree_storage::start_node>, "two-tree storage lacks start_node(i, ts)");
    static_assert(compiles<tree_storage::set_active>, "two-tree storage lacks set_active(i)");
    static_assert(gives<bool, tree_storage::next_active>,
                  "two-tree storage lacks next_active(Node&) returning bool, false when the queue is empty");
    static_assert(gives<bool, tree_storage::is_active>, "two-tree storage lacks is_active(i) returning bool");
    // The node being scanned stays active while its path is repaired, so
    // that set_active leaves it where it is.
    static_assert(compiles<tree_storage::keep_scanning> && compiles<tree_storage::stop_scanning>,
                  "two-tree storage lacks keep_scanning(i) and stop_scanning(i)");

    // ---- Marks and the changed list, for a reuse start ----
    static_assert(compiles<tree_storage::for_each_marked>,
                  "two-tree storage lacks for_each_marked(visit), which takes the marked nodes off the queue");
    static_assert(gives<bool, tree_storage::is_marked>, "two-tree storage lacks is_marked(i) returning bool");
    static_assert(compiles<tree_storage::unmark>, "two-tree storage lacks unmark(i)");
    static_assert(compiles<tree_storage::add_to_changed_list>, "two-tree storage lacks add_to_changed_list(i)");

    // ---- Orphans ----
    // The augmentation's orphans go to the front, the orphans they give rise
    // to to the rear; adopt_each settles the former last found first, each
    // followed by those it gives rise to, breadth-first.
    static_assert(compiles<tree_storage::set_orphan_front> && compiles<tree_storage::set_orphan_rear>,
                  "two-tree storage lacks set_orphan_front(i) and set_orphan_rear(i)");
    static_assert(compiles<tree_storage::adopt_each>, "two-tree storage lacks adopt_each(settle)");
    static_assert(gives<bool, tree_storage::take_orphan>,
                  "two-tree storage lacks take_orphan(Node&) returning bool");

    // ---- Solver state ----
    static_assert(yields<int&, tree_storage::clock>, "two-tree storage lacks clock() returning int&");
    static_assert(yields<flowtype&, tree_storage::total_flow>,
                  "two-tree storage lacks total_flow() returning flow_type&");
    // Whether the release of a freed orphan must not read beyond an arc
    // without residual (a grid slab's border).
    static_assert(gives<bool, tree_storage::fenced>, "two-tree storage lacks fenced() returning bool");
    // The storage's own consistency check, run by the build that checks every
    // step; required in every build, so that a storage lacking it fails in
    // every build, not only in that one.
    static_assert(compiles<tree_storage::check_step>, "two-tree storage lacks check_step(scanning, i)");
    static_assert(compiles<tree_storage::statements>,
                  "two-tree storage lacks a static Statements statements, its words for each broken invariant");
};

}  // namespace maxflow::detail

#endif
