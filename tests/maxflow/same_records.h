// Two graphs compared through the public interface, node by node and arc
// by arc: what a faster way of building a network must leave exactly as
// the loop of calls it replaces would.
#ifndef TESTS_MAXFLOW_SAME_RECORDS_H
#define TESTS_MAXFLOW_SAME_RECORDS_H

#include <gtest/gtest.h>

template <class G> void expect_same_records(G& built, G& called)
{
    ASSERT_EQ(built.get_node_num(), called.get_node_num());
    ASSERT_EQ(built.get_arc_num(), called.get_arc_num());
    for (int i = 0; i < built.get_node_num(); i++) EXPECT_EQ(built.get_trcap(i), called.get_trcap(i)) << "node " << i;
    auto* a = built.get_first_arc();
    auto* b = called.get_first_arc();
    for (int k = 0; k < built.get_arc_num(); k++, a = built.get_next_arc(a), b = called.get_next_arc(b)) {
        int a_tail, a_head, b_tail, b_head;
        built.get_arc_ends(a, a_tail, a_head);
        called.get_arc_ends(b, b_tail, b_head);
        EXPECT_EQ(a_tail, b_tail) << "arc " << k;
        EXPECT_EQ(a_head, b_head) << "arc " << k;
        EXPECT_EQ(built.get_rcap(a), called.get_rcap(b)) << "arc " << k;
    }
}

#endif
