/*
 * Feeds small network files, written as strings, to the DIMACS reader and checks what comes back.
 * Malformed files must fail with the expected line number and message; well-formed ones must fill
 * the network with the right nodes, arcs and capacities. Tables drive the tests for faults, for
 * capacities at the edge of a type and for the choice of a type, and their entries name the
 * generated tests. Each test starts with its own network and error, and just one reads into the
 * same network twice, to see that the old contents go.
 */
#include "dimacs_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Wraps the text in a stream, since the reader takes one. The whole std::string is passed on, so a
// NUL byte within it reaches the reader.
bool read_text(const std::string& text, CapacityType type, DimacsNetwork& network, DimacsError& error)
{
    std::istringstream in(text);
    return read_dimacs(in, type, network, error);
}

// ---- Malformed files: the first fault is reported on its own line ---------

struct MalformedCase {
    const char* name;
    // A C string ends at its first NUL, so a file containing one needs a test outside the table.
    const char* text;
    CapacityType type;
    // Counted from 1, with comments and blank lines included.
    int line;
    // A part is enough to tell the fault apart, and leaves the rest of the wording free to change.
    const char* message_part;
};

const char* const header = "p max 4 1\nn 1 s\nn 4 t\n";  // lines 1-3

const MalformedCase malformed_cases[] = {
    {"EmptyFile", "", CapacityType::Int, 1, "no problem line"},
    {"OnlyComments", "c nothing\n\nc here\n", CapacityType::Int, 3, "no problem line"},
    {"UnknownLineType", "p max 4 0\nx 1 2\n", CapacityType::Int, 2, "unknown line type 'x'"},
    {"NodeLineBeforeProblemLine", "n 1 s\np max 4 0\n", CapacityType::Int, 1, "before the problem line"},
    {"ArcLineBeforeProblemLine", "a 1 2 3\n", CapacityType::Int, 1, "before the problem line"},
    {"SecondProblemLine", "p max 4 0\np max 4 0\n", CapacityType::Int, 2, "second problem line"},
    {"ProblemTypeNotMax", "p min 4 0\n", CapacityType::Int, 1, "problem type 'min'"},
    {"ProblemLineShort", "p max 4\n", CapacityType::Int, 1, "must read 'p max N M'"},
    {"NodeCountNotNumeric", "p max four 0\n", CapacityType::Int, 1, "node count 'four'"},
    {"NodeCountBelowTwo", "p max 1 0\n", CapacityType::Int, 1, "node count '1'"},
    {"NodeCountBeyondInt", "p max 2147483648 0\n", CapacityType::Int, 1, "node count"},
    {"ArcCountNegative", "p max 4 -1\n", CapacityType::Int, 1, "arc count '-1'"},
    {"SourceMissing", "p max 4 0\nn 4 t\n", CapacityType::Int, 2, "no source line"},
    {"SinkMissing", "p max 4 0\nn 1 s\n\n", CapacityType::Int, 3, "no sink line"},
    {"SecondSource", "p max 4 0\nn 1 s\nn 2 s\n", CapacityType::Int, 3, "second source"},
    {"SecondSink", "p max 4 0\nn 3 t\nn 4 t\n", CapacityType::Int, 3, "second sink"},
    {"SourceEqualsSink", "p max 4 0\nn 2 s\nn 2 t\n", CapacityType::Int, 3, "already the source"},
    {"NodeKindUnknown", "p max 4 0\nn 2 x\n", CapacityType::Int, 2, "node kind 'x'"},
    {"NodeIdZero", "p max 4 0\nn 0 s\n", CapacityType::Int, 2, "node id '0'"},
    {"NodeIdBeyondCount", "p max 4 0\nn 5 t\n", CapacityType::Int, 2, "node id '5'"},
    {"NodeIdNotNumeric", "p max 4 0\nn one s\n", CapacityType::Int, 2, "node id 'one'"},
    {"NodeLineAfterArcLine", "p max 4 1\nn 1 s\nn 4 t\na 1 2 3\nn 3 s\n", CapacityType::Int, 5,
     "after the first arc line"},
    {"ArcLineBeforeSinkLine", "p max 4 1\nn 1 s\na 1 2 3\n", CapacityType::Int, 3, "before the sink line"},
    {"ArcTailBeyondCount", "p max 4 1\nn 1 s\nn 4 t\na 5 2 3\n", CapacityType::Int, 4, "node id '5'"},
    {"ArcHeadNegative", "p max 4 1\nn 1 s\nn 4 t\na 1 -2 3\n", CapacityType::Int, 4, "node id '-2'"},
    {"SelfLoop", "p max 4 1\nn 1 s\nn 4 t\na 2 2 3\n", CapacityType::Int, 4, "to itself"},
    {"ArcLineMissingCapacity", "p max 4 1\nn 1 s\nn 4 t\na 1 2\n", CapacityType::Int, 4, "'a U V CAP'"},
    {"ArcLineExtraField", "p max 4 1\nn 1 s\nn 4 t\na 1 2 3 4\n", CapacityType::Int, 4, "'a U V CAP'"},
    {"NegativeCapacity", "p max 4 1\nn 1 s\nn 4 t\na 1 2 -3\n", CapacityType::Int, 4, "'-3' is negative"},
    {"NegativeFloatCapacity", "p max 4 1\nn 1 s\nn 4 t\na 1 2 -0.5\n", CapacityType::Float, 4, "negative"},
    {"CapacityNotNumeric", "p max 4 1\nn 1 s\nn 4 t\na 1 2 ten\n", CapacityType::Int, 4, "'ten' is not a number"},
    {"CapacityNaN", "p max 4 1\nn 1 s\nn 4 t\na 1 2 nan\n", CapacityType::Double, 4, "not a number"},
    {"CapacityInfinite", "p max 4 1\nn 1 s\nn 4 t\na 1 2 inf\n", CapacityType::Float, 4, "not a number"},
    {"HexadecimalCapacityForDouble", "p max 4 1\nn 1 s\nn 4 t\na 1 2 0x10\n", CapacityType::Double, 4,
     "'0x10' is not a number"},
    {"HexadecimalExponentForFloat", "p max 4 1\nn 1 s\nn 4 t\na 1 2 0x1p3\n", CapacityType::Float, 4,
     "'0x1p3' is not a number"},
    {"ExponentWithoutDigits", "p max 4 1\nn 1 s\nn 4 t\na 1 2 1e\n", CapacityType::Double, 4, "'1e' is not a number"},
    {"ControlCharacterEscaped", "p max 4 1\nn 1 s\nn 4 t\na 1 2 5\x01\n", CapacityType::Double, 4,
     "'5\\x01' is not a number"},
    {"FractionalCapacityForInt", "p max 4 1\nn 1 s\nn 4 t\na 1 2 2.5\n", CapacityType::Int, 4, "not an integer"},
    {"CapacityBeyondInt", "p max 4 1\nn 1 s\nn 4 t\na 1 2 2147483648\n", CapacityType::Int, 4,
     "exceeds the range of type int"},
    {"CapacityBeyondShort", "p max 4 1\nn 1 s\nn 4 t\na 2 3 32768\n", CapacityType::Short, 4,
     "exceeds the range of type short"},
    {"CapacityBeyondFloat", "p max 4 1\nn 1 s\nn 4 t\na 2 3 1e39\n", CapacityType::Float, 4,
     "exceeds the range of type float"},
    {"CapacityBeyondDouble", "p max 4 1\nn 1 s\nn 4 t\na 2 3 1e400\n", CapacityType::Double, 4,
     "exceeds the range of type double"},
    // The flow is bounded by the smaller of the two sums: refused when both pass the type.
    {"SourceAndSinkCapacitiesOverflowInt",
     "p max 4 4\nn 1 s\nn 4 t\na 1 2 2000000000\na 1 3 2000000000\na 2 4 2000000000\na 3 4 2000000000\n",
     CapacityType::Int, 7, "the capacities out of the source and those into the sink both add up beyond the range of type int"},
    {"SourceLinkOfOneNodeOverflowsIntType", "p max 4 2\nn 1 s\nn 4 t\na 1 2 2000000000\na 1 2 2000000000\n",
     CapacityType::Int, 5, "the capacities from the source into node 2 add up beyond the range of the terminal capacities of type int"},
    {"CapacityBeyondInt64", "p max 4 1\nn 1 s\nn 4 t\na 2 3 9223372036854775808\n", CapacityType::Int64, 4,
     "exceeds the range of type int64"},
    {"FractionalCapacityForInt64", "p max 4 1\nn 1 s\nn 4 t\na 2 3 1e3\n", CapacityType::Int64, 4,
     "is not an integer, as type int64 needs"},
    {"SourceAndSinkCapacitiesOverflowInt64",
     "p max 4 4\nn 1 s\nn 4 t\na 2 4 9000000000000000000\na 1 2 9000000000000000000\na 1 3 9000000000000000000\n"
     "a 3 4 9000000000000000000\n",
     CapacityType::Int64, 7, "out of the source and those into the sink both add up beyond the range of type int64"},
    {"SinkLinkOfOneNodeOverflowsInt64",
     "p max 4 2\nn 1 s\nn 4 t\na 3 4 9000000000000000000\na 3 4 9000000000000000000\n", CapacityType::Int64, 5,
     "the capacities from node 3 into the sink add up beyond the range of the terminal capacities of type int64"},
    // A 64-bit flow leaves each node's terminal capacities in an int.
    {"SourceLinkOfOneNodeOverflowsInt", "p max 4 3\nn 1 s\nn 4 t\na 1 3 2000000000\na 1 2 2000000000\na 1 2 2000000000\n",
     CapacityType::IntWithFlow64, 6,
     "the capacities from the source into node 2 add up beyond the range of the terminal capacities of type int/int64"},
    {"SinkLinkOfOneNodeOverflowsInt", "p max 4 2\nn 1 s\nn 4 t\na 3 4 2000000000\na 3 4 2000000000\n",
     CapacityType::IntWithFlow64, 5, "from node 3 into the sink add up beyond the range of the terminal capacities"},
    {"SourceLinkOfOneNodeOverflowsFloat", "p max 4 2\nn 1 s\nn 4 t\na 1 2 3e38\na 1 2 3e38\n",
     CapacityType::FloatWithDouble, 5, "from the source into node 2 add up beyond the range of the terminal"},
    {"MoreArcLinesThanDeclared", "p max 4 1\nn 1 s\nn 4 t\na 1 2 3\na 2 4 3\n", CapacityType::Int, 5,
     "more arc lines than the 1 declared"},
    {"FewerArcLinesThanDeclared", "p max 4 2\nn 1 s\nn 4 t\na 1 2 3\nc end\n", CapacityType::Int, 5,
     "1 arc lines, but the problem line (line 1) declares 2"},
};

// GoogleTest finds this by the argument's type and prints the case's name in its messages; without
// it, it would dump the bytes of the struct.
void PrintTo(const MalformedCase& c, std::ostream* os)
{
    *os << c.name;
}

class MalformedFile : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedFile, IsRejectedAtItsLine)
{
    const MalformedCase& c = GetParam();
    DimacsNetwork network;
    DimacsError error;
    // An assertion that ends the test, because the line and message checked next are worth
    // comparing only after a refusal.
    ASSERT_FALSE(read_text(c.text, c.type, network, error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_NE(error.message.find(c.message_part), std::string::npos) << error.message;
}

// Faults a table of C strings cannot hold: a NUL byte, very long lines and tokens.
TEST(MalformedFile, NulByteIsShownNotCutAt)
{
    DimacsNetwork network;
    DimacsError error;
    // An array keeps its length, so the bytes after the NUL survive; a string built from the
    // pointer alone would stop at the 7 and give a valid capacity. The - 1 drops the terminator
    // that sizeof counts.
    const char text[] = "p max 4 1\nn 1 s\nn 4 t\na 1 2 7\0" "8\n";
    ASSERT_FALSE(read_text(std::string(text, sizeof text - 1), CapacityType::Double, network, error));
    EXPECT_EQ(error.line, 4);
    // The NUL must appear as the four characters of its escape, between the 7 and the 8.
    EXPECT_NE(error.message.find("'7\\x008' is not a number"), std::string::npos) << error.message;
}

TEST(MalformedFile, LineBeyondTheLimitIsRefusedWithoutReadingItAll)
{
    DimacsNetwork network;
    DimacsError error;
    // The letter c, a space and 4094 x make exactly 4096 bytes, the longest line accepted; the
    // line break is not counted. One more x in the next text makes 4097.
    ASSERT_TRUE(read_text("p max 4 0\nc " + std::string(4094, 'x') + "\nn 1 s\nn 4 t\n", CapacityType::Int,
                          network, error))
        << error.message;
    ASSERT_FALSE(read_text("p max 4 0\nc " + std::string(4095, 'x') + "\nn 1 s\nn 4 t\n", CapacityType::Int,
                           network, error));
    EXPECT_EQ(error.line, 2);
    EXPECT_NE(error.message.find("line longer than 4096 bytes"), std::string::npos) << error.message;
    // A megabyte of NUL bytes without a line break: the limit must also hold where no line end
    // ever comes, and for bytes that are not text.
    ASSERT_FALSE(read_text(std::string(1 << 20, '\0'), CapacityType::Int, network, error));
    EXPECT_EQ(error.line, 1);
    EXPECT_NE(error.message.find("line longer than 4096 bytes"), std::string::npos) << error.message;
}

TEST(MalformedFile, LongTokenIsShortenedInTheMessage)
{
    DimacsNetwork network;
    DimacsError error;
    // The x added below makes the token 4001 bytes long and no number. The message must give that
    // length while staying under 200 characters itself, so it cannot quote the token whole.
    const std::string token(4000, '9');
    ASSERT_FALSE(read_text(std::string(header) + "a 1 2 " + token + "x\n", CapacityType::Double, network, error));
    EXPECT_EQ(error.line, 4);
    EXPECT_LT(error.message.size(), 200u) << error.message;
    EXPECT_NE(error.message.find("(4001 bytes) is not a number"), std::string::npos) << error.message;
}

// The case names become test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Dimacs, MalformedFile, testing::ValuesIn(malformed_cases),
                         [](const testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

// ---- Capacities at the edge of each type's range are accepted -------------

struct EdgeCapacityCase {
    const char* name;
    CapacityType type;
    const char* capacity;
    // The capacity as a double, rounded where a double cannot hold it exactly.
    double value;
    long long whole;  // what an integer type keeps exactly; 0 for the floating types
};

// The integer maxima are the last values accepted; the malformed cases hold the values one above
// them. Int64BeyondDoublePrecision is 2^53 + 1, which a double rounds to 9007199254740992, so only
// the whole field can show that the last digit was kept.
const EdgeCapacityCase edge_capacity_cases[] = {
    {"IntMaximum", CapacityType::Int, "2147483647", 2147483647.0, 2147483647},
    {"ShortMaximum", CapacityType::Short, "32767", 32767.0, 32767},
    {"Zero", CapacityType::Int, "0", 0.0, 0},
    {"Int64Maximum", CapacityType::Int64, "9223372036854775807", 9223372036854775807.0, 9223372036854775807},
    {"Int64BeyondDoublePrecision", CapacityType::Int64, "9007199254740993", 9007199254740992.0, 9007199254740993},
    {"FloatFraction", CapacityType::Float, "2.5e-1", 0.25, 0},
    {"DoubleLarge", CapacityType::Double, "1e300", 1e300, 0},
};

void PrintTo(const EdgeCapacityCase& c, std::ostream* os)
{
    *os << c.name;
}

class EdgeCapacity : public testing::TestWithParam<EdgeCapacityCase> {};

TEST_P(EdgeCapacity, IsAccepted)
{
    const EdgeCapacityCase& c = GetParam();
    DimacsNetwork network;
    DimacsError error;
    // The arc joins two inner nodes, 2 and 3, so it adds nothing to the source or sink sums, and
    // the range of a single capacity is all that is tested.
    const std::string text = std::string(header) + "a 2 3 " + c.capacity + "\n";
    ASSERT_TRUE(read_text(text, c.type, network, error)) << error.message;
    ASSERT_EQ(network.arcs.size(), 1u);
    // Compared exactly, without a tolerance: the expected double is the nearest one to the text.
    EXPECT_EQ(network.arcs[0].capacity, c.value);
    EXPECT_EQ(network.arcs[0].whole, c.whole);
}

INSTANTIATE_TEST_SUITE_P(Dimacs, EdgeCapacity, testing::ValuesIn(edge_capacity_cases),
                         [](const testing::TestParamInfo<EdgeCapacityCase>& info) { return info.param.name; });

// ---- Without a type: the narrowest integer type that holds the network ------

struct ChoiceCase {
    const char* name;
    const char* arcs;  // two arc lines between nodes 1 (the source) to 4 (the sink)
    CapacityType type;
};

// Three limits decide the type: each capacity between inner nodes, each node's total from the
// source or into the sink, and the flow, bounded by the smaller of the two terminal sums. Two arcs
// of 2000000000 from the source to different nodes still fit int, since the sink sum is 0.
// Straight from source to sink they count on both sides, so the flow alone needs 64 bits. Into one
// node they total 4000000000 there, which needs 64-bit capacities as well.
const ChoiceCase choice_cases[] = {
    {"SmallCapacities", "a 1 2 3\na 2 4 5\n", CapacityType::Int},
    {"SourceSumAtTheIntMaximum", "a 1 2 2147483647\na 2 3 2147483647\n", CapacityType::Int},
    // The flow is bounded by the smaller sum: one side beyond int still fits.
    {"SourceSumBeyondInt", "a 1 2 2000000000\na 1 3 2000000000\n", CapacityType::Int},
    {"SinkSumBeyondInt", "a 2 4 2000000000\na 3 4 2000000000\n", CapacityType::Int},
    {"SourceStraightToSinkBeyondInt", "a 1 4 2000000000\na 1 4 2000000000\n", CapacityType::IntWithFlow64},
    {"InnerArcBeyondInt", "a 2 3 2147483648\na 3 2 1\n", CapacityType::Int64},
    {"SourceLinkOfOneNodeBeyondInt", "a 1 2 2000000000\na 1 2 2000000000\n", CapacityType::Int64},
    {"SinkLinkOfOneNodeBeyondInt", "a 2 4 2000000000\na 2 4 2000000000\n", CapacityType::Int64},
};

void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChosenType : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChosenType, IsTheNarrowestExactOne)
{
    const ChoiceCase& c = GetParam();
    // Two arcs are declared, so each table entry must hold exactly two arc lines.
    std::istringstream in(std::string("p max 4 2\nn 1 s\nn 4 t\n") + c.arcs);
    DimacsNetwork network;
    DimacsError error;
    // Starts as a type that no case expects, so a reader that left it unset would fail the test.
    CapacityType type = CapacityType::Short;
    ASSERT_TRUE(read_dimacs_choosing_type(in, type, network, error)) << error.message;
    // Comparing names makes a failure readable, and the std::string makes it a comparison of text,
    // not of pointers.
    EXPECT_EQ(capacity_type_name(type), std::string(capacity_type_name(c.type)));
    EXPECT_EQ(network.arcs.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Dimacs, ChosenType, testing::ValuesIn(choice_cases),
                         [](const testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

// No wider integer type is left to try in these cases, so the reader must give up and say why. For
// a single unsuitable capacity the message also points to the double type.
TEST(ChosenType, RefusesWhatNoIntegerTypeHolds)
{
    const struct {
        const char* name;
        const char* arcs;  // after the problem, source and sink lines
        const char* message_part;
    } cases[] = {
        {"FractionalCapacity", "a 1 2 0.5\n", "capacity '0.5' is not an integer, as type int needs; --type double takes fractions"},
        {"CapacityBeyondInt64", "a 1 2 9223372036854775808\n",
         "capacity '9223372036854775808' exceeds the range of type int64; --type double takes it"},
        {"SourceAndSinkSumsBeyondInt64",
         "a 1 2 9000000000000000000\na 1 3 9000000000000000000\na 2 4 9000000000000000000\na 3 4 9000000000000000000\n",
         "the capacities out of the source and those into the sink both add up beyond the range of type int64"},
    };
    for (const auto& c : cases) {
        // Four arcs are declared for every case although the first two give one, so their capacity
        // must be reported ahead of the missing arc lines.
        std::istringstream in(std::string("p max 4 4\nn 1 s\nn 4 t\n") + c.arcs);
        DimacsNetwork network;
        DimacsError error;
        CapacityType type = CapacityType::Int;
        // A failed expectation lets the loop go on to the other cases; the name tells which one
        // failed.
        EXPECT_FALSE(read_dimacs_choosing_type(in, type, network, error)) << c.name;
        EXPECT_NE(error.message.find(c.message_part), std::string::npos) << c.name << ": " << error.message;
    }
}

// ---- A well-formed file --------------------------------------------------

TEST(DimacsReader, ReadsCommentsBlankLinesTabsAndCarriageReturns)
{
    // Mixes what the format leaves free: tabs and repeated spaces between fields, lines of blanks
    // only, a bare comment letter, and the sink named before the source. Every line ends in a
    // carriage return, which must not become part of the last field, such as the t of the sink
    // line or a capacity.
    const char* text =
        "c a network\r\n"
        "\r\n"
        "p\tmax 5 3\r\n"
        "c\r\n"
        "n 5 t\r\n"
        "n 2 s\r\n"
        "   \r\n"
        "a 2 1 7\r\n"
        "a 1  5\t4\r\n"
        "a 5 2 0\r\n";
    DimacsNetwork network;
    DimacsError error;
    ASSERT_TRUE(read_text(text, CapacityType::Int, network, error)) << error.line << ": " << error.message;
    EXPECT_EQ(network.node_count, 5);
    EXPECT_EQ(network.source, 2);
    EXPECT_EQ(network.sink, 5);
    // The arc of capacity 0 from the sink to the source is kept and counted, not dropped as
    // useless.
    ASSERT_EQ(network.arcs.size(), 3u);
    // The second arc is the one with uneven spacing; finding it at index 1 also shows that the
    // arcs keep the file's order.
    EXPECT_EQ(network.arcs[1].tail, 1);
    EXPECT_EQ(network.arcs[1].head, 5);
    EXPECT_EQ(network.arcs[1].capacity, 4.0);
}

TEST(DimacsReader, ReadingAgainClearsThePreviousNetwork)
{
    DimacsNetwork network;
    DimacsError error;
    ASSERT_TRUE(read_text(std::string(header) + "a 1 2 3\n", CapacityType::Int, network, error));
    // The second file has two nodes and no arcs, so a node count of 4 or an arc left over from the
    // first would show.
    ASSERT_TRUE(read_text("p max 2 0\nn 1 s\nn 2 t\n", CapacityType::Int, network, error));
    EXPECT_EQ(network.node_count, 2);
    EXPECT_TRUE(network.arcs.empty());
}

}  // namespace
