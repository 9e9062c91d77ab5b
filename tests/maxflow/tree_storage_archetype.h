// A two-tree storage with exactly what the contract (tree_storage_contract.h)
// lists and nothing more: a node that can only be stepped, compared for the
// end and counted; arcs and parents that can only be copied and compared
// where the contract says; three different value types, so that a step
// that takes one for another does not compile. The algorithm compiled over
// it shows that it asks nothing the contract leaves out.
//
// It holds no network: first_node() is last_node(), so the algorithm's
// entries return at once; the fields it hands out are one of each.
#ifndef TESTS_MAXFLOW_TREE_STORAGE_ARCHETYPE_H
#define TESTS_MAXFLOW_TREE_STORAGE_ARCHETYPE_H

#include <cstddef>

#include "maxflow.h"

namespace archetype {

class Node {
public:
    Node& operator++() { return *this; }
    friend bool operator!=(Node, Node) { return false; }
    friend std::ptrdiff_t operator-(Node, Node) { return 0; }
};

class Arc {};

class Parent {
public:
    friend bool operator==(Parent, Parent) { return true; }
    friend bool operator!=(Parent, Parent) { return false; }
};

// The one of each field that the storage's references point to.
struct Fields {
    Parent parent;
    int TS = 0;
    int DIST = 0;
    int tr_cap = 0;
    short rcap = 0;
    int clock = 0;
    long long total_flow = 0;
};

class Storage {
public:
    typedef archetype::Node Node;
    typedef archetype::Arc Arc;
    typedef archetype::Parent Parent;
    typedef short capacity_type;
    typedef int terminal_capacity_type;
    typedef long long flow_type;

    explicit Storage(Fields& fields) : f(&fields) {}

    Node first_node() const { return {}; }
    Node last_node() const { return {}; }

    Parent& parent(Node) const { return f->parent; }
    int& TS(Node) const { return f->TS; }
    int& DIST(Node) const { return f->DIST; }
    int& tr_cap(Node) const { return f->tr_cap; }
    bool is_sink(Node) const { return false; }
    template <bool sink> void join(Node) const {}

    Parent free_parent() const { return {}; }
    Parent terminal_parent() const { return {}; }
    Parent orphan_parent() const { return {}; }
    Parent as_parent(Arc) const { return {}; }
    Arc parent_arc(Node, Parent) const { return {}; }
    bool hangs_under(Parent, Node, Arc) const { return false; }

    Arc first_arc(Node) const { return {}; }
    bool is_arc(Arc) const { return false; }
    Arc next_arc(Arc) const { return {}; }
    Node tail(Arc) const { return {}; }
    Node head(Arc) const { return {}; }
    short& rcap(Arc) const { return f->rcap; }
    Arc sister(Arc) const { return {}; }

    void reset_queues(std::size_t) const {}
    void start_node(Node, int) const {}
    void set_active(Node) const {}
    bool next_active(Node&) const { return false; }
    bool is_active(Node) const { return false; }
    void keep_scanning(Node) const {}
    void stop_scanning(Node) const {}

    template <class Visit> void for_each_marked(Visit) const {}
    bool is_marked(Node) const { return false; }
    void unmark(Node) const {}
    void add_to_changed_list(Node) const {}

    void set_orphan_front(Node) const {}
    void set_orphan_rear(Node) const {}
    template <class Settle> void adopt_each(Settle) const {}
    bool take_orphan(Node&) const { return false; }

    int& clock() const { return f->clock; }
    long long& total_flow() const { return f->total_flow; }
    bool fenced() const { return false; }
    void check_step(bool, Node) const {}

    static constexpr maxflow::detail::Statements statements = {};

private:
    Fields* f;
};

}  // namespace archetype

#endif
