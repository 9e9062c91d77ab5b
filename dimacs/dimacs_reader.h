// Reading a maximum-flow problem in the DIMACS format:
//
//   c <comment>          comment line, ignored (so are blank lines)
//   p max <N> <M>        problem line: N nodes (ids 1..N), M arc lines
//   n <ID> s             the source
//   n <ID> t             the sink
//   a <U> <V> <CAP>      an arc from U to V with capacity CAP
//
// The problem line comes before every node and arc line, and node lines
// before arc lines. Capacities are checked against the value type the
// network will be solved in, including the sums that end up in one
// terminal link and the smaller of the sums out of the source and into the
// sink, which bounds the flow, so that building and solving the network can
// never overflow. Numbers are decimal; lines are at most 4096 bytes. Memory
// follows the arcs read, not the node count declared. Without a type, the narrowest integer type that holds the
// network exactly is chosen. The first fault stops the reading and names
// its line.
#ifndef DIMACS_DIMACS_READER_H
#define DIMACS_DIMACS_READER_H

#include <istream>
#include <string>
#include <vector>

/// The Graph instantiation a network is solved in, as <arc capacity,
/// terminal capacity, flow>.
enum class CapacityType {
    Int,              // <int, int, int>
    Short,            // <short, int, int>
    Float,            // <float, float, float>
    Double,           // <double, double, double>
    IntWithFlow64,    // <int, int, long long>: int capacities, a flow beyond int
    Int64,            // <long long, long long, long long>
    FloatWithDouble,  // <float, float, double>: float capacities, the flow summed in double
};

/// A max-flow problem as read, with DIMACS node ids (1..node_count).
struct DimacsNetwork {
    struct Arc {
        int tail;
        int head;
        double capacity;  // the capacity, rounded to double beyond 2^53
        long long whole;  // the exact capacity for the integer types; 0 for the floating ones
    };
    int node_count = 0;
    int source = 0;
    int sink = 0;
    std::vector<Arc> arcs;  // every arc line, in file order
};

/// The first fault of a file: its 1-based line and what is wrong there.
/// Faults found at the end of the file (a missing line) name the last line.
struct DimacsError {
    long long line = 0;
    std::string message;
};

/// Parses `in` into `network` for solving in `type`; returns false and
/// fills `error` on the first fault.
bool read_dimacs(std::istream& in, CapacityType type, DimacsNetwork& network, DimacsError& error);

/// Parses `in` into `network` as read_dimacs does for Int64, then sets `type`
/// to the narrowest integer type that solves it exactly: Int when the
/// capacities, every node's terminal sums and the smaller of the sums out of
/// the source and into the sink fit in an int, else IntWithFlow64 when every
/// capacity and every node's terminal sums do, else Int64. A fractional
/// capacity is a fault.
bool read_dimacs_choosing_type(std::istream& in, CapacityType& type, DimacsNetwork& network, DimacsError& error);

/// The name the command line uses: "int", "short", "float", "double",
/// "int/int64", "int64" or "float/double".
const char* capacity_type_name(CapacityType type);

#endif
