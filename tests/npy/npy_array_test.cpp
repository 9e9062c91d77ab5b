// The .npy reader: every element type it takes, the format versions, and a
// clear refusal of every file it cannot read.
#include <gtest/gtest.h>

#include "npy_array.h"
#include "npy_writer.h"
#include "shrinking_file.h"

namespace {

TEST(NpyArray, ReadsEveryElementTypeInBothVersions)
{
    // Version 1 stores the header's length in two bytes and version 2 in four, so the header text
    // starts at a different place in each.
    for (int major : {1, 2}) {
        const std::vector<long long> shape{2, 3};
        // Writes one file, reads it back and compares the elements as doubles. The ASSERT leaves
        // the lambda alone, so later types are still checked after a failure.
        const auto check = [&](const std::string& descr, const std::string& data, NpyType type,
                               const std::vector<double>& expected) {
            const std::string path = write_scratch("types.npy", npy_bytes(descr, shape, data, major));
            const NpyArray array(path);
            EXPECT_EQ(array.type(), type) << descr;
            EXPECT_EQ(array.shape(), shape) << descr;
            ASSERT_EQ(array.size(), expected.size()) << descr;
            for (std::size_t k = 0; k < expected.size(); k++)
                EXPECT_EQ(array.real(k), expected[k]) << descr << " " << k;
        };
        // The values from here on sit at or near the limits of their types, where a wrong width or
        // sign would show: 255 read as signed would be -1, and 4000000000 does not fit an int.
        // Each is exact as a double, so plain equality works.
        check("|b1", raw(std::vector<unsigned char>{1, 0, 1, 1, 0, 0}), NpyType::boolean, {1, 0, 1, 1, 0, 0});
        check("|u1", raw(std::vector<unsigned char>{0, 255, 7, 1, 2, 3}), NpyType::uint8, {0, 255, 7, 1, 2, 3});
        check("|i1", raw(std::vector<signed char>{-128, 127, 0, 1, 2, 3}), NpyType::int8, {-128, 127, 0, 1, 2, 3});
        check("<i2", raw(std::vector<short>{-5, 300, 0, 1, 2, 3}), NpyType::int16, {-5, 300, 0, 1, 2, 3});
        check("<u2", raw(std::vector<unsigned short>{65535, 0, 1, 2, 3, 4}), NpyType::uint16, {65535, 0, 1, 2, 3, 4});
        check("<i4", raw(std::vector<int>{-7, 1 << 30, 0, 1, 2, 3}), NpyType::int32, {-7, 1 << 30, 0, 1, 2, 3});
        check("<u4", raw(std::vector<unsigned>{4000000000u, 0, 1, 2, 3, 4}), NpyType::uint32,
              {4000000000.0, 0, 1, 2, 3, 4});
        check("<i8", raw(std::vector<long long>{-(1LL << 40), 5, 0, 1, 2, 3}), NpyType::int64,
              {-1099511627776.0, 5, 0, 1, 2, 3});
        check("<f4", raw(std::vector<float>{0.5f, 1.25f, 0, 1, 2, 3}), NpyType::float32, {0.5, 1.25, 0, 1, 2, 3});
        check("<f8", raw(std::vector<double>{0.1, 1e300, 0, 1, 2, 3}), NpyType::float64, {0.1, 1e300, 0, 1, 2, 3});
    }
}

// as<T>() gives a pointer to the elements when T is the stored type and null otherwise, even for
// long long, which could hold each int. A caller must test the pointer before using it.
TEST(NpyArray, UsesAnArrayOfTheSolversTypeInPlace)
{
    const NpyArray ints(write_scratch("in_place.npy", npy_bytes("<i4", {3}, raw(std::vector<int>{1, 2, 3}))));
    ASSERT_NE(ints.as<int>(), nullptr);
    EXPECT_EQ(ints.as<int>()[2], 3);
    EXPECT_EQ(ints.as<long long>(), nullptr);
    EXPECT_EQ(ints.as<float>(), nullptr);
}

// The largest long long is 2^63 - 1, so 2^63 is the first value that does not fit. integer()
// reports this for the element asked for; the 1 beside it in the same array still converts.
TEST(NpyArray, Uint64BeyondLongLongIsNotAnInteger)
{
    const NpyArray big(
        write_scratch("u64.npy", npy_bytes("<u8", {2}, raw(std::vector<unsigned long long>{1, 1ULL << 63}))));
    long long v = 0;
    EXPECT_TRUE(big.integer(0, v));
    EXPECT_FALSE(big.integer(1, v));
}

// Holds a whole file as bytes and a piece of the text its refusal must contain.
struct Refusal {
    const char* name;
    std::string bytes;
    const char* message_part;
};

TEST(NpyArray, RefusesWhatItCannotRead)
{
    // Sixteen bytes, which also fit two "<c8" elements or a 2 x 2 array, so those cases have the
    // right length and are refused for their type or order.
    const std::string four_ints = raw(std::vector<int>{1, 2, 3, 4});
    // A version 1 file has 10 bytes before its header text, so a cut at 30 falls inside that text.
    // DataCutShort and TrailingData miss the promised 16 bytes from either side, with 12 and 20.
    const Refusal cases[] = {
        {"NotNpy", "P5\n2 2\n255\nabcd", "not a NumPy .npy file"},
        {"Empty", "", "not a NumPy .npy file"},
        {"HeaderCutShort", npy_bytes("<i4", {4}, four_ints).substr(0, 30), "the header is cut short"},
        {"DataCutShort", npy_bytes("<i4", {4}, four_ints.substr(0, 12)),
         "promises 16 bytes of data, the file holds 12"},
        {"TrailingData", npy_bytes("<i4", {4}, four_ints + "xxxx"), "promises 16 bytes of data, the file holds 20"},
        {"Fortran", npy_bytes("<i4", {2, 2}, four_ints, 1, true), "Fortran-ordered"},
        {"BigEndian", npy_bytes(">i4", {4}, four_ints), "big-endian elements ('>i4')"},
        {"Complex", npy_bytes("<c8", {2}, four_ints), "elements of type '<c8', not read"},
        // A crafted type must not reach the terminal as a control sequence.
        {"TypeClearingTheScreen", npy_bytes("<\x1b[2J\x1b[H", {2}, four_ints),
         "elements of type '<\\x1b[2J\\x1b[H', not read"},
        {"BigEndianTypeSettingTheTitle", npy_bytes(">\x1b]0;ok\x07", {2}, four_ints),
         "big-endian elements ('>\\x1b]0;ok\\x07'), not read; save the array with .astype('<\\x1b]0;ok\\x07')"},
        {"Version9",
         [&] {
             // The major version is the byte right after the six-byte magic string.
             std::string b = npy_bytes("<i4", {4}, four_ints);
             b[6] = 9;
             return b;
         }(),
         "format version 9"},
        {"BadShape",
         [&] {
             // The replacement has the same length as the original, so the stored header length
             // stays true and the shape is the one thing wrong.
             std::string b = npy_bytes("<i4", {4}, four_ints);
             b.replace(b.find("(4,)"), 4, "(x4)");
             return b;
         }(),
         "shape cannot be read"},
    };
    for (const Refusal& c : cases) {
        const std::string path = write_scratch(std::string(c.name) + ".npy", c.bytes);
        try {
            NpyArray array(path);
            ADD_FAILURE() << c.name << " was read";
        } catch (const NpyError& error) {
            // The message must name the file, so that a user who gave several knows which one to
            // look at.
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << c.name << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos)
                << c.name << ": " << error.what();
            // Accepts printable ASCII alone. Where char is signed, a byte above 0x7f is negative
            // and fails the first comparison; where it is unsigned, it fails the second.
            for (const char byte : std::string(error.what()))
                EXPECT_TRUE(byte >= 0x20 && byte < 0x7f) << c.name << ": byte " << int(byte) << " in the message";
        }
    }
    // Neither path is a readable file: the first does not exist and the second is a directory,
    // which some systems let a program open before the read fails.
    EXPECT_THROW(NpyArray(testing::TempDir() + "maxflow_npy_no_such_file.npy"), NpyError);
    EXPECT_THROW(NpyArray(testing::TempDir()), NpyError);
}

// A slab of a volume: runs that start and end off page boundaries, in both
// format versions, read the same elements as the whole array; a run past
// the end is refused.
TEST(NpyArray, ReadsARunOfItsElementsAlone)
{
    // The values differ from one another, so a run read from the wrong position cannot match by
    // chance.
    std::vector<int> values(3 * 1000);
    for (std::size_t k = 0; k < values.size(); k++) values[k] = static_cast<int>(k * 7 + 1);
    for (int major : {1, 2}) {
        const std::string path = write_scratch("run.npy", npy_bytes("<i4", {3, 1000}, raw(values), major));
        // Pairs of first element and count: the whole array, its middle row, runs that begin or
        // end off a row, the last element, and an empty run at the very end, which is allowed.
        for (const auto& [first, count] : std::vector<std::pair<std::size_t, std::size_t>>{
                 {0, 3000}, {1000, 1000}, {1, 2998}, {1023, 1025}, {2999, 1}, {3000, 0}}) {
            const NpyArray run(path, first, count);
            // shape() still describes the whole array, while size() and the element indices belong
            // to the run: element k of the run is element first + k of the file.
            EXPECT_EQ(run.shape(), (std::vector<long long>{3, 1000}));
            ASSERT_EQ(run.size(), count);
            // An empty run may give a null pointer, so the type is checked where there is
            // something to read.
            ASSERT_TRUE(count == 0 || run.as<int>() != nullptr) << first;
            for (std::size_t k = 0; k < count; k++) ASSERT_EQ(run.as<int>()[k], values[first + k]) << first << " " << k;
        }
        try {
            // Ends at 3001, one element past the end, the smallest overrun possible.
            NpyArray(path, 2000, 1001);
            ADD_FAILURE() << "a run past the end was read";
        } catch (const NpyError& error) {
            EXPECT_NE(std::string(error.what()).find("elements 2000 to 3001 asked of an array of 3000"),
                      std::string::npos)
                << error.what();
        }
    }
}

// A mapped file that shrank ended the process with SIGBUS at the first
// element past its new end; a read names the file instead.
TEST(NpyArray, RefusesAFileThatShrinksWhileItIsRead)
{
    const std::vector<int> values(3000, 7);
    for (const auto& [first, count] : std::vector<std::pair<std::size_t, std::size_t>>{{0, 3000}, {2000, 1000}}) {
        // Written anew on each pass, because the previous one cut the file short.
        const std::string path = write_scratch("shrinking.npy", npy_bytes("<i4", {3, 1000}, raw(values)));
        // Must be set up after the file is complete and before the array is constructed, and stays
        // alive during the read.
        const ShrinkWhenRead shrinking(path);
        try {
            const NpyArray array(path, first, count);
            ADD_FAILURE() << "read, last element " << array.real(count - 1);
        } catch (const NpyError& error) {
            // Compares the whole message, so nothing may be added around the path and the reason.
            EXPECT_EQ(std::string(error.what()), path + ": the file shrank while it was read");
        }
    }
}

TEST(NpyArray, WritesABoolArrayItReadsBack)
{
    const std::vector<unsigned char> values{1, 0, 0, 1, 1, 0};
    // Takes the shape and one byte per element, and returns the complete file in memory; what
    // exceeds the values is the header.
    const std::vector<unsigned char> file = npy_bool_file({2, 3}, values);
    ASSERT_EQ((file.size() - values.size()) % 64,
              0u); // NumPy's alignment of the data
    // Sends the bytes through the reader above, so the writer is checked against the same rules as
    // any other file.
    const NpyArray array(write_scratch("bool.npy", std::string(file.begin(), file.end())));
    EXPECT_EQ(array.type(), NpyType::boolean);
    EXPECT_EQ(array.shape(), (std::vector<long long>{2, 3}));
    for (std::size_t k = 0; k < values.size(); k++) EXPECT_EQ(array.real(k), values[k]);
}

} // namespace
