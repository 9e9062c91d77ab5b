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
// terminal link or in the flow, so that building the network can never
// overflow. The first fault stops the reading and names its line.
#ifndef DIMACS_DIMACS_READER_H
#define DIMACS_DIMACS_READER_H

#include <istream>
#include <string>
#include <vector>

/// The value type a network is solved in: int (the default), short arc
/// capacities with int terminal capacities, float or double.
enum class CapacityType { Int, Short, Float, Double };

/// A max-flow problem as read, with DIMACS node ids (1..node_count).
struct DimacsNetwork {
    struct Arc {
        int tail;
        int head;
        double capacity;  // exact for every integer an int can hold
    };
    int node_count = 0;
    int source = 0;
    int sink = 0;
    std::vector<Arc> arcs;  // every arc line, in file order
};

/// The first fault of a file: its 1-based line and what is wrong there.
/// Faults found at the end of the file (a missing line) name the last line.
struct DimacsError {
    int line = 0;
    std::string message;
};

/// Parses `in` into `network`; returns false and fills `error` on the first fault.
bool read_dimacs(std::istream& in, CapacityType type, DimacsNetwork& network, DimacsError& error);

/// "int", "short", "float" or "double".
const char* capacity_type_name(CapacityType type);

#endif
