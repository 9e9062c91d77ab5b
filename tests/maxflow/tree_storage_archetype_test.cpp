// The two-tree algorithm compiled over the archetype storage: every step,
// the checked-every-step build's included, uses only what the storage
// contract lists. Over the archetype's empty network each entry returns with
// no flow and no broken invariant.
#include "tree_storage_archetype.h"

#include <gtest/gtest.h>

#include <vector>

template class maxflow::detail::two_trees::Solver<archetype::Storage>;

namespace {

typedef maxflow::detail::two_trees::Solver<archetype::Storage> Trees;

TEST(TreeStorageArchetype, EveryEntryRunsOverAnEmptyNetwork)
{
    archetype::Fields fields;
    const archetype::Storage storage(fields);
    const archetype::Node listed[1] = {};

    Trees::init_fresh(storage);
    Trees::run(storage);
    Trees::init_fresh(storage, listed, 0);
    Trees::run(storage);
    Trees::init_reuse(storage);
    Trees::run(storage);
    EXPECT_EQ(fields.total_flow, 0);

    std::vector<const char*> broken;
    Trees::test_consistency(
        storage, [](archetype::Node) { return true; }, [](archetype::Node) {},
        [&broken](const char* statement) { broken.push_back(statement); });
    EXPECT_TRUE(broken.empty());
}

}  // namespace
