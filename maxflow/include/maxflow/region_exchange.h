// RegionExchange<captype>: what region discharge (GridRegion::solve) needs
// from the transport between the slabs of one grid, and nothing else, so
// that the method runs the same over MPI, over threads in one process, or
// over anything else that can carry a few arrays between neighbours.
//
// Slab i of n (whole layers along the first axis, in order) shares one cut
// with slab i - 1 and one with slab i + 1. A slab's boundary arcs list the
// arcs of the cut before it, then those of the cut after it; both slabs of
// a cut list its arcs in the same order, so a trade is a copy of ranges.
// Every slab's solve calls the same members in the same order: each call is
// a meeting of all the slabs (the ones beside it, or all for any()), and an
// exchange may block until the others arrive.
#ifndef MAXFLOW_REGION_EXCHANGE_H
#define MAXFLOW_REGION_EXCHANGE_H

#include <cstddef>
#include <vector>

namespace maxflow {

template <typename captype> class RegionExchange {
public:
    virtual ~RegionExchange() = default;

    /// \brief This slab's place along the first axis, 0 for the first: slabs
    /// of one parity discharge together, since no two of them share a cut.
    virtual int slab() const = 0;

    /// \brief Sends `mine`, one value per boundary arc ([0, below) at the cut
    /// before, the rest at the cut after), to the slabs beside this one and
    /// fills `theirs`, in the same layout, with their values of the same arcs.
    virtual void trade_labels(std::size_t below, const std::vector<int>& mine, std::vector<int>& theirs) = 0;
    /// \brief Sends `mine`, the flow pushed over each boundary arc, to the
    /// slabs beside this one, which call receive_flows meanwhile.
    virtual void send_flows(std::size_t below, const std::vector<captype>& mine) = 0;
    /// \brief Fills `theirs` (resized to the boundary arcs, `below` at the
    /// cut before) with the flow the slabs beside this one send over each arc.
    virtual void receive_flows(std::size_t below, std::size_t arcs, std::vector<captype>& theirs) = 0;
    /// \brief Whether `mine` is true at any slab.
    virtual bool any(bool mine) = 0;
};

} // namespace maxflow

#endif
