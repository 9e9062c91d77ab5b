#include "distributed_cut.h"

#include <mpi.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "grid_command.h"
#include "grid_files.h"
#include "maxflow/grid_region.h"

namespace {

[[noreturn]] void out_of_memory(const char*)
{
    throw std::bad_alloc();
}

// This process's place among the others, and what it has sent.
struct Process {
    int rank = 0, size = 1;
    long long messages = 0;  // boundary messages sent
};

// Whether some process failed, agreed by all before anything that waits on
// the others; the lowest failing process prints its reason, once.
bool any_failed(const Process& self, const std::string& failure)
{
    const int mine = failure.empty() ? INT_MAX : self.rank;
    int first = INT_MAX;
    MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    if (first == self.rank) std::fprintf(stderr, "maxflow_grid: %s\n", failure.c_str());
    return first != INT_MAX;
}

bool any_of(bool mine)
{
    int local = mine, any = 0;
    MPI_Allreduce(&local, &any, 1, MPI_INT, MPI_LOR, MPI_COMM_WORLD);
    return any != 0;
}

// Sends this slab's values of its `arcs` boundary arcs, the `below` arcs of
// the cut before first, to the process beside it at each cut (unless `mine`
// is null) and receives that process's values of the same arcs (unless
// `theirs` is null).
template <typename T>
void trade_across_cuts(Process& self, std::size_t below, std::size_t arcs, const T* mine, T* theirs)
{
    MPI_Request requests[4];
    int count = 0;
    const auto trade = [&](int neighbour, std::size_t from, std::size_t n) {
        const int bytes = static_cast<int>(n * sizeof(T));
        if (theirs) MPI_Irecv(theirs + from, bytes, MPI_BYTE, neighbour, 0, MPI_COMM_WORLD, &requests[count++]);
        if (mine) {
            MPI_Isend(mine + from, bytes, MPI_BYTE, neighbour, 0, MPI_COMM_WORLD, &requests[count++]);
            self.messages++;
        }
    };
    if (self.rank > 0) trade(self.rank - 1, 0, below);
    if (self.rank + 1 < self.size) trade(self.rank + 1, below, arcs - below);
    MPI_Waitall(count, requests, MPI_STATUSES_IGNORE);
}

// The slabs' exchange for region discharge: process r cuts slab r.
template <typename captype> class MpiExchange : public maxflow::RegionExchange<captype> {
public:
    explicit MpiExchange(Process& self) : self(self) {}
    int slab() const override { return self.rank; }
    void trade_labels(std::size_t below, const std::vector<int>& mine, std::vector<int>& theirs) override
    {
        theirs.resize(mine.size());
        trade_across_cuts(self, below, mine.size(), mine.data(), theirs.data());
    }
    void send_flows(std::size_t below, const std::vector<captype>& mine) override
    {
        trade_across_cuts<captype>(self, below, mine.size(), mine.data(), nullptr);
    }
    void receive_flows(std::size_t below, std::size_t arcs, std::vector<captype>& theirs) override
    {
        theirs.resize(arcs);
        trade_across_cuts<captype>(self, below, arcs, nullptr, theirs.data());
    }
    bool any(bool mine) override { return any_of(mine); }

private:
    Process& self;
};

template <typename F> MPI_Datatype flow_datatype()
{
    return std::is_integral_v<F> ? MPI_LONG_LONG : MPI_DOUBLE;
}

// The slab's region built once every process has read its files, cut
// together with the others, then the flow summed, the segments gathered
// and the figures printed by the first process.
template <typename T, typename F>
int cut_slab(Process& self, const GridCommand& command, const GridFileSlab& slab, WholeFiles& outputs,
             GridValueType type)
{
    typedef maxflow::GridRegion<T, T, F> Region;
    GridFileSlab::Fields<T> fields;
    std::string failure;
    std::unique_ptr<Region> region;
    try {
        const maxflow::GridDescription<T, T> grid = slab.description(fields);
        failure = maxflow::GridGraph<T, T, F>::problem(grid);
        if (!failure.empty())
            failure += " (cells numbered within the slab of layers " + std::to_string(slab.first_layer()) + " to " +
                       std::to_string(slab.first_layer() + slab.layers() - 1) + ")";
        else {
            std::vector<std::vector<T>> below;
            if (slab.first_layer() > 0)
                for (std::size_t k = 0; k < slab.offsets().size(); k++)
                    below.push_back(slab.layer_weights<T>(k, slab.first_layer() - 1));
            region = std::make_unique<Region>(grid, below, self.rank + 1 < self.size, out_of_memory);
            region->set_threads(command.grid.threads);
        }
    } catch (const std::bad_alloc&) {
        failure = "out of memory";
    }
    if (any_failed(self, failure)) return 1;

    long long sweeps = 0;
    try {
        MpiExchange<T> exchange(self);
        sweeps = region->solve(exchange);
    } catch (const std::bad_alloc&) {
        // The others may be waiting on this process: only an abort ends them all.
        std::fprintf(stderr, "maxflow_grid: out of memory (process %d)\n", self.rank);
        MPI_Abort(MPI_COMM_WORLD, 1);
    }

    const F local_flow = region->flow();
    F flow = 0;
    MPI_Reduce(&local_flow, &flow, 1, flow_datatype<F>(), MPI_SUM, 0, MPI_COMM_WORLD);

    // The segments travel to the first process slab by slab, in order, and
    // go to the file as they come: no process holds more than one slab's.
    std::string written;
    if (!command.segments.empty()) {
        std::vector<unsigned char> mine(static_cast<std::size_t>(region->cell_count()));
        for (std::size_t p = 0; p < mine.size(); p++) mine[p] = region->sink_side(static_cast<int>(p));
        if (self.rank == 0) {
            int from = 0;
            written = write_segments(command, outputs, [&](std::vector<unsigned char>& part) {
                if (from == self.size) return false;
                if (from == 0) {
                    part.swap(mine);
                } else {
                    MPI_Status status;
                    MPI_Probe(from, 1, MPI_COMM_WORLD, &status);
                    int count = 0;
                    MPI_Get_count(&status, MPI_UNSIGNED_CHAR, &count);
                    part.resize(static_cast<std::size_t>(count));
                    MPI_Recv(part.data(), count, MPI_UNSIGNED_CHAR, from, 1, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
                }
                from++;
                return true;
            });
        } else {
            MPI_Send(mine.data(), static_cast<int>(mine.size()), MPI_UNSIGNED_CHAR, 0, 1, MPI_COMM_WORLD);
        }
    }

    // Each process's figures, printed by the first.
    const long long mine[2] = {peak_memory(), self.messages};
    std::vector<long long> figures(2 * static_cast<std::size_t>(self.size));
    MPI_Gather(mine, 2, MPI_LONG_LONG, figures.data(), 2, MPI_LONG_LONG, 0, MPI_COMM_WORLD);
    int status = 0;
    if (self.rank == 0) {
        if (!written.empty()) {
            std::fprintf(stderr, "maxflow_grid: %s\n", written.c_str());
            status = 1;
        } else {
            std::vector<std::string> stats;
            if (command.stats) {
                stats.push_back(std::to_string(self.size) + " processes, " + std::to_string(sweeps) +
                                " sweeps, " + grid_value_type_name(type) + " capacities");
                for (int r = 0; r < self.size; r++)
                    stats.push_back("process " + std::to_string(r) + ": peak memory " +
                                    memory_text(figures[2 * static_cast<std::size_t>(r)]) + ", " +
                                    std::to_string(figures[2 * static_cast<std::size_t>(r) + 1]) +
                                    " boundary messages");
            }
            status = print_result(grid_flow_text(flow), stats);
        }
    }
    MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return status;
}

// The run of every process: the slab's files read and checked, every
// process agreeing on any refusal, then the cut.
int cut_in_slabs(Process& self, const GridCommand& command)
{
    const long long layers = command.grid.shape[0];
    WholeFiles outputs;
    std::string failure;
    if (layers < self.size)
        failure = std::to_string(self.size) + " processes need at least " + std::to_string(self.size) +
                  " layers along the grid's first axis; it has " + std::to_string(layers);
    if (failure.empty() && self.rank == 0) failure = create_segments(command, outputs);
    // The slab of each process: layers [rank * layers / size, (rank + 1) * layers / size).
    const long long first = self.rank * layers / self.size, last = (self.rank + 1) * layers / self.size;
    std::unique_ptr<GridFileSlab> slab;
    GridFileSlab::Values values{GridValueType::int32, 0};
    if (failure.empty()) {
        try {
            slab = std::make_unique<GridFileSlab>(command.grid, first, last - first);
            values = slab->values();
        } catch (const std::bad_alloc&) {
            failure = "out of memory";
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }
    if (any_failed(self, failure)) return 1;

    // The widest type any slab needs. An integer terminal residual must also
    // hold what a boundary cell can gain over its boundary arcs: up to two
    // pair sums per arc from each cut.
    const int type = static_cast<int>(values.type);
    int widest = 0;
    long long largest_of_all = 0;
    MPI_Allreduce(&type, &widest, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    MPI_Allreduce(&values.largest, &largest_of_all, 1, MPI_LONG_LONG, MPI_MAX, MPI_COMM_WORLD);
    long long crossing = 0;  // boundary arcs of a cell at one cut
    for (const std::vector<int>& o : slab->offsets()) crossing += o[0] == 1;
    switch (static_cast<GridValueType>(widest)) {
    case GridValueType::int32:
    case GridValueType::int64: {
        const long long per_cell = 1 + 2 * 2 * 2 * crossing;
        if (largest_of_all <= INT_MAX / per_cell)
            return cut_slab<int, long long>(self, command, *slab, outputs, GridValueType::int32);
        if (largest_of_all <= LLONG_MAX / per_cell)
            return cut_slab<long long, long long>(self, command, *slab, outputs, GridValueType::int64);
        // Every process sees the same largest value: all refuse together.
        if (self.rank == 0)
            std::fprintf(stderr,
                         "maxflow_grid: capacities up to %lld cannot be cut in slabs: a boundary cell's residual "
                         "could pass 64-bit integers (at most %lld)\n",
                         largest_of_all, LLONG_MAX / per_cell);
        return 1;
    }
    case GridValueType::float32:
        return cut_slab<float, double>(self, command, *slab, outputs, GridValueType::float32);
    default:
        return cut_slab<double, double>(self, command, *slab, outputs, GridValueType::float64);
    }
}

} // namespace

bool started_by_mpi_launcher()
{
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_SIZE", "PMI_RANK"})
        if (std::getenv(name)) return true;
    return false;
}

int distributed_main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    Process self;
    MPI_Comm_rank(MPI_COMM_WORLD, &self.rank);
    MPI_Comm_size(MPI_COMM_WORLD, &self.size);
    GridCommand command;
    const std::string problem = parse_grid_command(argc, argv, command);
    int status = 0;
    if (!problem.empty()) {
        // Every process read the same command line: the first one speaks.
        status = answer_command_problem(problem, self.rank == 0);
    } else if (self.size == 1) {
        status = run_grid_command(command);
    } else {
        status = cut_in_slabs(self, command);
    }
    MPI_Finalize();
    return status;
}
