// A grid cut by region discharge in one process: its slabs as GridRegions,
// each solved on a thread of its own, trading through memory. What an MPI
// run does across processes, without MPI, so that the method itself can be
// tested beside GridGraph.
#ifndef TESTS_MAXFLOW_IN_MEMORY_SLABS_H
#define TESTS_MAXFLOW_IN_MEMORY_SLABS_H

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "maxflow/grid_region.h"
#include "maxflow/region_exchange.h"

// The meeting place of the slabs' threads. Every call of an exchange posts
// this slab's values, waits for every slab to arrive, reads what the slabs
// beside it posted, and waits again, so that no slab changes its values
// before the others have read them.
template <typename captype> class SlabMeeting {
    // What one slab shows the others at a meeting.
    struct Post {
        std::size_t below = 0;                        // its arcs at the cut before it
        const std::vector<int>* labels = nullptr;
        const std::vector<captype>* flows = nullptr;  // null while it receives
        bool vote = false;
    };

    // Returns once every slab has called it as often as this one.
    void wait_for_all()
    {
        std::unique_lock<std::mutex> lock(mutex);
        const long long round = rounds;
        if (++waiting == static_cast<int>(posts.size())) {
            waiting = 0;
            rounds++;
            everyone_arrived.notify_all();
        } else {
            everyone_arrived.wait(lock, [&] { return rounds != round; });
        }
    }

    std::vector<Post> posts;  // by slab
    std::mutex mutex;
    std::condition_variable everyone_arrived;
    int waiting = 0;       // slabs at the current meeting
    long long rounds = 0;  // meetings completed

public:
    explicit SlabMeeting(int slabs) : posts(static_cast<std::size_t>(slabs)) {}

    class End : public maxflow::RegionExchange<captype> {
    public:
        End(SlabMeeting& meeting, int slab) : meeting(meeting), place(slab) {}
        int slab() const override { return place; }
        void trade_labels(std::size_t below, const std::vector<int>& mine, std::vector<int>& theirs) override
        {
            post().labels = &mine;
            meet(below, mine.size(), &Post::labels, theirs);
        }
        void send_flows(std::size_t below, const std::vector<captype>& mine) override
        {
            post().flows = &mine;
            std::vector<captype> none;
            meet(below, 0, &Post::flows, none);
        }
        void receive_flows(std::size_t below, std::size_t arcs, std::vector<captype>& theirs) override
        {
            post().flows = nullptr;
            meet(below, arcs, &Post::flows, theirs);
        }
        bool any(bool mine) override
        {
            post().vote = mine;
            meeting.wait_for_all();
            const bool any =
                std::any_of(meeting.posts.begin(), meeting.posts.end(), [](const Post& p) { return p.vote; });
            meeting.wait_for_all();
            return any;
        }

    private:
        Post& post() { return meeting.posts[static_cast<std::size_t>(place)]; }

        // Posts `below`, meets, and (unless `arcs` is 0) copies into
        // `theirs` the values the slabs beside this one posted in `field`
        // for the arcs of the cuts they share with it.
        template <typename T>
        void meet(std::size_t below, std::size_t arcs, const std::vector<T>* Post::*field, std::vector<T>& theirs)
        {
            post().below = below;
            meeting.wait_for_all();
            if (arcs > 0) {
                theirs.assign(arcs, T());
                const std::size_t s = static_cast<std::size_t>(place);
                if (place > 0) {
                    const Post& before = meeting.posts[s - 1];
                    const std::vector<T>& values = *(before.*field);
                    std::copy(values.begin() + static_cast<std::ptrdiff_t>(before.below), values.end(), theirs.begin());
                }
                if (s + 1 < meeting.posts.size()) {
                    const Post& after = meeting.posts[s + 1];
                    const std::vector<T>& values = *(after.*field);
                    std::copy(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(after.below),
                              theirs.begin() + static_cast<std::ptrdiff_t>(below));
                }
            }
            meeting.wait_for_all();
        }

        SlabMeeting& meeting;
        int place;
    };

};

// The cut of a grid in slabs: its flow and every cell's side, in cell order.
template <typename flowtype> struct SlabsCut {
    flowtype flow = 0;
    std::vector<bool> sink_side;
    long long sweeps = 0;
};

// The layers [first, first + layers) of `grid`'s first axis as a grid of
// their own, pointing into the same arrays.
template <typename captype, typename tcaptype>
maxflow::GridDescription<captype, tcaptype> layers_of(const maxflow::GridDescription<captype, tcaptype>& grid, long long first,
                                             long long layers)
{
    long long layer_cells = 1;
    for (std::size_t axis = 1; axis < grid.shape.size(); axis++) layer_cells *= grid.shape[axis];
    const auto part = [&](auto field) {
        if (field.data)
            field = decltype(field)::array(field.data + first * layer_cells,
                                           static_cast<std::size_t>(layers * layer_cells));
        return field;
    };
    maxflow::GridDescription<captype, tcaptype> slab = grid;
    slab.shape[0] = static_cast<int>(layers);
    slab.source_caps = part(grid.source_caps);
    slab.sink_caps = part(grid.sink_caps);
    for (maxflow::GridNeighbour<captype>& n : slab.neighbours) {
        n.weight = part(n.weight);
        if (n.reverse_weight) n.reverse_weight = part(*n.reverse_weight);
    }
    return slab;
}

// Cuts `grid` in `count` slabs of whole layers, slab s holding the layers
// [s * L / count, (s + 1) * L / count) of its L, as maxflow_grid under
// mpirun splits a grid among its processes.
template <typename captype, typename tcaptype, typename flowtype>
SlabsCut<flowtype> cut_in_slabs(const maxflow::GridDescription<captype, tcaptype>& grid, int count)
{
    typedef maxflow::GridRegion<captype, tcaptype, flowtype> Region;
    const long long layers = grid.shape[0];
    const long long layer_cells = grid.cell_count() / layers;
    std::vector<std::unique_ptr<Region>> regions;
    for (int s = 0; s < count; s++) {
        const long long first = s * layers / count, last = (s + 1) * layers / count;
        std::vector<std::vector<captype>> below;
        if (first > 0)
            for (const maxflow::GridNeighbour<captype>& n : grid.neighbours) {
                std::vector<captype> weights(static_cast<std::size_t>(layer_cells), n.weight.value);
                if (n.weight.data)
                    weights.assign(n.weight.data + (first - 1) * layer_cells, n.weight.data + first * layer_cells);
                below.push_back(weights);
            }
        regions.push_back(std::make_unique<Region>(layers_of(grid, first, last - first), below, s + 1 < count));
    }

    SlabMeeting<captype> meeting(count);
    std::vector<typename SlabMeeting<captype>::End> ends;
    for (int s = 0; s < count; s++) ends.emplace_back(meeting, s);
    std::vector<long long> sweeps(static_cast<std::size_t>(count));
    std::vector<std::thread> threads;
    for (std::size_t s = 0; s < regions.size(); s++)
        threads.emplace_back([&, s] { sweeps[s] = regions[s]->solve(ends[s]); });
    for (std::thread& t : threads) t.join();

    SlabsCut<flowtype> cut;
    cut.sweeps = sweeps[0];
    for (const std::unique_ptr<Region>& region : regions) {
        cut.flow += region->flow();
        for (int p = 0; p < region->cell_count(); p++) cut.sink_side.push_back(region->sink_side(p));
    }
    return cut;
}

#endif
