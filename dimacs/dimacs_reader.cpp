#include "dimacs_reader.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quoted_text.h"

namespace {

// A bound or a running sum of capacities, exact for the integer types; the
// floating types use `real`.
struct Amount {
    unsigned long long whole = 0;
    long double real = 0;

    /// Adds an arc's capacity; `whole` stops at ULLONG_MAX, beyond every bound.
    void add(const DimacsNetwork::Arc& arc)
    {
        const auto w = static_cast<unsigned long long>(arc.whole);
        whole = w > ULLONG_MAX - whole ? ULLONG_MAX : whole + w;
        real += arc.capacity;
    }
};

// What a value type can hold: an arc capacity, the sum of the capacities that
// end up in one node's terminal link, and the sum that ends up in the flow.
struct TypeLimits {
    bool integral;
    Amount max_arc;
    Amount max_link;
    Amount max_flow;

    bool beyond(const Amount& sum, const Amount& bound) const
    {
        return integral ? sum.whole > bound.whole : sum.real > bound.real;
    }
    /// Whether a flow may pass `bound`: a flow is at most the smaller of the
    /// sums out of the source and into the sink, so only both passing it count.
    bool flow_beyond(const Amount& source_sum, const Amount& sink_sum, const Amount& bound) const
    {
        return beyond(source_sum, bound) && beyond(sink_sum, bound);
    }
};

TypeLimits integer_limits(long long arc, long long link, long long flow)
{
    auto bound = [](long long v) { return Amount{static_cast<unsigned long long>(v), 0}; };
    return {true, bound(arc), bound(link), bound(flow)};
}

TypeLimits floating_limits(long double arc, long double link, long double flow)
{
    return {false, Amount{0, arc}, Amount{0, link}, Amount{0, flow}};
}

TypeLimits limits_of(CapacityType type)
{
    switch (type) {
    case CapacityType::Short: return integer_limits(SHRT_MAX, INT_MAX, INT_MAX);
    case CapacityType::Float: return floating_limits(FLT_MAX, FLT_MAX, FLT_MAX);
    case CapacityType::Double: return floating_limits(DBL_MAX, DBL_MAX, DBL_MAX);
    case CapacityType::IntWithFlow64: return integer_limits(INT_MAX, INT_MAX, LLONG_MAX);
    case CapacityType::Int64: return integer_limits(LLONG_MAX, LLONG_MAX, LLONG_MAX);
    case CapacityType::FloatWithDouble: return floating_limits(FLT_MAX, FLT_MAX, DBL_MAX);
    case CapacityType::Int: break;
    }
    return integer_limits(INT_MAX, INT_MAX, INT_MAX);
}

const int max_tokens = 5;

// No line of a well-formed file comes near this; it bounds the memory a file
// without line ends (such as /dev/zero) can take.
const std::size_t max_line_bytes = 4096;

// The whitespace-separated words of a line; `count` may exceed max_tokens,
// only the first max_tokens are kept.
struct Tokens {
    std::string_view word[max_tokens];
    int count = 0;
};

Tokens split(std::string_view line)
{
    Tokens t;
    std::size_t pos = 0;
    for (;;) {
        pos = line.find_first_not_of(" \t\r\v\f", pos);
        if (pos == std::string_view::npos) return t;
        std::size_t end = line.find_first_of(" \t\r\v\f", pos);
        if (end == std::string_view::npos) end = line.size();
        if (t.count < max_tokens) t.word[t.count] = line.substr(pos, end - pos);
        t.count++;
        pos = end;
    }
}

// Whether a token is a number written in decimal: an optional sign, digits
// with at most one point, and an optional decimal exponent. strtod alone
// would also take hexadecimal numbers, "inf" and "nan".
bool is_decimal(std::string_view s)
{
    std::size_t k = 0;
    auto digits = [&] {
        const std::size_t start = k;
        while (k < s.size() && s[k] >= '0' && s[k] <= '9') k++;
        return k - start;
    };
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) k++;
    std::size_t mantissa = digits();
    if (k < s.size() && s[k] == '.') {
        k++;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
        k++;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) k++;
        if (digits() == 0) return false;
    }
    return k == s.size();
}

// A whole token as a decimal integer, with an optional sign; false when it
// is not one or does not fit a long long.
bool parse_integer(std::string_view s, long long& value)
{
    // from_chars takes a minus sign only.
    if (s.size() > 1 && s[0] == '+' && s[1] >= '0' && s[1] <= '9') s.remove_prefix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

enum class Number { Ok, NotNumber, TooLarge };

// A whole token as a decimal number; one beyond the range of double is
// TooLarge (with its sign kept in `value`).
Number parse_real(std::string_view s, double& value)
{
    if (!is_decimal(s)) return Number::NotNumber;
    const std::string text(s);
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size()) return Number::NotNumber;
    if (errno == ERANGE && std::fabs(value) == HUGE_VAL) return Number::TooLarge;
    return std::isfinite(value) ? Number::Ok : Number::NotNumber;
}

class Reader {
public:
    /// Reads for `type`; with `choosing`, `type` is the widest the choice may reach.
    Reader(CapacityType type, bool choosing, DimacsNetwork& network, DimacsError& error)
        : type_(type), limits_(limits_of(type)), choosing_(choosing), net_(network), error_(error)
    {
        net_ = DimacsNetwork();
    }

    /// After a successful read while choosing: the narrowest integer type
    /// whose limits the network keeps.
    CapacityType narrowest_integer_type() const
    {
        const TypeLimits int_limits = limits_of(CapacityType::Int);
        const bool arcs_and_links_fit = !int_limits.beyond(largest_arc_, int_limits.max_arc) &&
                                        !int_limits.beyond(largest_link_, int_limits.max_link);
        if (arcs_and_links_fit && !int_limits.flow_beyond(source_sum_, sink_sum_, int_limits.max_flow))
            return CapacityType::Int;
        if (arcs_and_links_fit) return CapacityType::IntWithFlow64;
        return CapacityType::Int64;
    }

    bool read(std::istream& in)
    {
        // One byte more than the longest line, which getline keeps for its
        // terminating NUL.
        std::vector<char> buffer(max_line_bytes + 1);
        for (;;) {
            in.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto extracted = static_cast<std::size_t>(in.gcount());
            if (extracted == 0) break;
            line_++;
            // getline fails without reaching the end only when the line
            // fills the buffer; a line ended by '\n' counts the '\n' too.
            if (in.fail() && !in.eof())
                return fail("line longer than " + std::to_string(max_line_bytes) + " bytes");
            const std::size_t length = in.eof() ? extracted : extracted - 1;
            if (!read_line(std::string_view(buffer.data(), length))) return false;
            if (in.eof()) break;
        }
        if (in.bad()) {
            line_++;
            return fail("the file cannot be read");
        }
        return check_complete();
    }

private:
    bool read_line(std::string_view text)
    {
        const Tokens t = split(text);
        if (t.count == 0 || t.word[0] == "c") return true;
        if (t.word[0] == "p") return read_problem(t);
        if (t.word[0] == "n") return read_node(t);
        if (t.word[0] == "a") return read_arc(t);
        return fail("unknown line type " + quoted(t.word[0]) + " (expected c, p, n or a)");
    }

    bool read_problem(const Tokens& t)
    {
        if (has_problem_) return fail("second problem line (the first is on line " +
                                      std::to_string(problem_line_) + ")");
        if (t.count != 4) return fail("the problem line must read 'p max N M'");
        if (t.word[1] != "max") return fail("problem type " + quoted(t.word[1]) + " is not 'max'");
        long long nodes = 0, arcs = 0;
        if (!parse_integer(t.word[2], nodes) || nodes < 2 || nodes > INT_MAX)
            return fail("node count " + quoted(t.word[2]) + " is not an integer from 2 to " +
                        std::to_string(INT_MAX));
        if (!parse_integer(t.word[3], arcs) || arcs < 0 || arcs > INT_MAX)
            return fail("arc count " + quoted(t.word[3]) + " is not an integer from 0 to " +
                        std::to_string(INT_MAX));
        has_problem_ = true;
        problem_line_ = line_;
        net_.node_count = static_cast<int>(nodes);
        declared_arcs_ = arcs;
        return true;
    }

    bool read_node(const Tokens& t)
    {
        if (!has_problem_) return fail("node line before the problem line");
        if (arc_lines_ > 0) return fail("node line after the first arc line");
        if (t.count != 3) return fail("a node line must read 'n ID s' or 'n ID t'");
        int id = 0;
        if (!parse_node_id(t.word[1], id)) return false;
        if (t.word[2] == "s") return set_terminal(net_.source, id, "source", net_.sink, "sink");
        if (t.word[2] == "t") return set_terminal(net_.sink, id, "sink", net_.source, "source");
        return fail("node kind " + quoted(t.word[2]) + " is neither 's' nor 't'");
    }

    bool set_terminal(int& terminal, int id, const char* name, int other, const char* other_name)
    {
        if (terminal != 0) return fail(std::string("second ") + name + " line");
        if (id == other)
            return fail("node " + std::to_string(id) + " is already the " + other_name);
        terminal = id;
        return true;
    }

    bool read_arc(const Tokens& t)
    {
        if (!has_problem_) return fail("arc line before the problem line");
        if (net_.source == 0) return fail("arc line before the source line 'n ID s'");
        if (net_.sink == 0) return fail("arc line before the sink line 'n ID t'");
        if (t.count != 4) return fail("an arc line must read 'a U V CAP'");
        if (++arc_lines_ > declared_arcs_)
            return fail("more arc lines than the " + std::to_string(declared_arcs_) +
                        " declared on line " + std::to_string(problem_line_));
        DimacsNetwork::Arc arc{};
        if (!parse_node_id(t.word[1], arc.tail) || !parse_node_id(t.word[2], arc.head)) return false;
        if (arc.tail == arc.head) return fail("arc from node " + std::to_string(arc.tail) + " to itself");
        if (!parse_capacity(t.word[3], arc)) return false;
        if (!add_to_terminal_sums(arc)) return false;
        net_.arcs.push_back(arc);
        return true;
    }

    bool parse_node_id(std::string_view s, int& id)
    {
        long long value = 0;
        if (!parse_integer(s, value) || value < 1 || value > net_.node_count)
            return fail("node id " + quoted(s) + " is not an integer from 1 to " +
                        std::to_string(net_.node_count));
        id = static_cast<int>(value);
        return true;
    }

    // An integer type takes the decimal integer exactly; a number written
    // otherwise is out of its range when large, else not an integer.
    bool parse_capacity(std::string_view s, DimacsNetwork::Arc& arc)
    {
        double value = 0;
        const Number kind = parse_real(s, value);
        if (kind == Number::NotNumber) return fail("capacity " + quoted(s) + " is not a number");
        if (value < 0) return fail("capacity " + quoted(s) + " is negative");
        long long whole = 0;
        if (limits_.integral && parse_integer(s, whole)) {
            if (static_cast<unsigned long long>(whole) > limits_.max_arc.whole) return out_of_range(s);
            arc.whole = whole;
            arc.capacity = static_cast<double>(whole);
            if (static_cast<unsigned long long>(whole) > largest_arc_.whole)
                largest_arc_.whole = static_cast<unsigned long long>(whole);
            return true;
        }
        const long double max_arc =
            limits_.integral ? static_cast<long double>(limits_.max_arc.whole) : limits_.max_arc.real;
        if (kind == Number::TooLarge || value > max_arc) return out_of_range(s);
        if (limits_.integral)
            return fail("capacity " + quoted(s) + " is not an integer, as type " +
                        capacity_type_name(choosing_ ? CapacityType::Int : type_) + " needs" +
                        (choosing_ ? "; --type double takes fractions" : ""));
        arc.capacity = value;
        return true;
    }

    bool out_of_range(std::string_view s)
    {
        return fail("capacity " + quoted(s) + " exceeds the range of type " + capacity_type_name(type_) +
                    (choosing_ ? "; --type double takes it" : ""));
    }

    // The smaller of the sums out of the source and into the sink bounds the
    // flow, and with it what building the network settles at once; each
    // node's sums from the source and into the sink must fit the terminal
    // capacities. An arc from the source straight to the sink is in no link.
    bool add_to_terminal_sums(const DimacsNetwork::Arc& arc)
    {
        const bool straight = arc.tail == net_.source && arc.head == net_.sink;
        if (arc.tail == net_.source) source_sum_.add(arc);
        if (arc.head == net_.sink) sink_sum_.add(arc);
        if (limits_.flow_beyond(source_sum_, sink_sum_, limits_.max_flow))
            return fail(std::string("the capacities out of the source and those into the sink both add up beyond "
                                    "the range of type ") +
                        capacity_type_name(type_));
        if (arc.tail == net_.source) {
            if (!straight && !add_to_link(source_links_, arc.head, arc))
                return fail("the capacities from the source into node " + std::to_string(arc.head) +
                            " add up beyond the range of the terminal capacities of type " +
                            capacity_type_name(type_));
        }
        if (arc.head == net_.sink) {
            if (!straight && !add_to_link(sink_links_, arc.tail, arc))
                return fail("the capacities from node " + std::to_string(arc.tail) +
                            " into the sink add up beyond the range of the terminal capacities of type " +
                            capacity_type_name(type_));
        }
        return true;
    }

    // Adds the arc to node `id`'s sum in `links`; false when that sum leaves
    // the terminal capacity type's range.
    bool add_to_link(std::unordered_map<int, Amount>& links, int id, const DimacsNetwork::Arc& arc)
    {
        Amount& link = links[id];
        link.add(arc);
        if (link.whole > largest_link_.whole) largest_link_.whole = link.whole;
        return !limits_.beyond(link, limits_.max_link);
    }

    bool check_complete()
    {
        if (line_ == 0) line_ = 1;
        if (!has_problem_) return fail("no problem line 'p max N M'");
        if (net_.source == 0) return fail("no source line 'n ID s'");
        if (net_.sink == 0) return fail("no sink line 'n ID t'");
        if (arc_lines_ != declared_arcs_)
            return fail(std::to_string(arc_lines_) + " arc lines, but the problem line (line " +
                        std::to_string(problem_line_) + ") declares " + std::to_string(declared_arcs_));
        return true;
    }

    bool fail(const std::string& message)
    {
        error_.line = line_;
        error_.message = message;
        return false;
    }

    CapacityType type_;
    TypeLimits limits_;
    bool choosing_;
    DimacsNetwork& net_;
    DimacsError& error_;
    long long line_ = 0;
    bool has_problem_ = false;
    long long problem_line_ = 0;
    long long declared_arcs_ = 0;
    long long arc_lines_ = 0;
    Amount source_sum_;
    Amount sink_sum_;
    // By node id, only for nodes that arcs reach, so that memory follows the
    // arcs read rather than the node count declared.
    std::unordered_map<int, Amount> source_links_;  // the capacities from the source into the node
    std::unordered_map<int, Amount> sink_links_;    // the capacities from the node into the sink
    Amount largest_arc_;                // the largest integer capacity so far
    Amount largest_link_;               // the largest node sum so far, where node sums are kept
};

}  // namespace

bool read_dimacs(std::istream& in, CapacityType type, DimacsNetwork& network, DimacsError& error)
{
    return Reader(type, false, network, error).read(in);
}

bool read_dimacs_choosing_type(std::istream& in, CapacityType& type, DimacsNetwork& network, DimacsError& error)
{
    Reader reader(CapacityType::Int64, true, network, error);
    if (!reader.read(in)) return false;
    type = reader.narrowest_integer_type();
    return true;
}

const char* capacity_type_name(CapacityType type)
{
    switch (type) {
    case CapacityType::Short: return "short";
    case CapacityType::Float: return "float";
    case CapacityType::Double: return "double";
    case CapacityType::IntWithFlow64: return "int/int64";
    case CapacityType::Int64: return "int64";
    case CapacityType::FloatWithDouble: return "float/double";
    case CapacityType::Int: break;
    }
    return "int";
}
