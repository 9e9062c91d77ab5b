// Storages that break the two-tree storage contract, each the archetype with
// one mistake; compiling the algorithm over the one named by BROKEN_STORAGE
// must fail, first with the contract's line naming the mistake.
#include "tree_storage_archetype.h"

namespace {

// Forgot sister(a): the member it declares hides the archetype's.
struct WithoutSister : archetype::Storage {
    using archetype::Storage::Storage;
    void sister() const;
};

// Hands out a copy of the residual, so that the algorithm's pushes would be lost.
struct ResidualByValue : archetype::Storage {
    using archetype::Storage::Storage;
    short rcap(archetype::Arc) const;
};

}  // namespace

template class maxflow::detail::two_trees::Solver<BROKEN_STORAGE>;
