/*
 * Reads .npy arrays, whole or as a run of elements, into memory and builds the bytes of a boolean
 * one. The constructor works from the outside in: magic, version, header length, dictionary, then
 * the promised size against the file's real size, and only then the elements asked for. The type
 * it settles on is what integer(), real() and as() later decode the raw bytes by. Their index
 * counts from the start of the held run, not of the file, and is not checked. Any failure throws
 * an NpyError that starts with the path.
 */
#include "npy_array.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quoted_text.h"

// When set, runs after the header's checks and before the elements are read, the one window in
// which a file that shrinks shows up as a short read.
void (*npy_before_reading_elements)(const std::string& path) = nullptr;

namespace {

// Shared by the reader and npy_bool_file. It is a plain byte array without a terminating zero, so
// sizeof gives exactly the six bytes to compare or write.
const unsigned char magic[] = {0x93, 'N', 'U', 'M', 'P', 'Y'};

struct TypeName {
    const char* descr; // as a header gives it
    NpyType type;
    std::size_t bytes;
    const char* name; // as NumPy prints the dtype
};

// In NpyType's order, so that a type's entry is found by its value.
const TypeName type_names[] = {
    {"|b1", NpyType::boolean, 1, "bool"},    {"|i1", NpyType::int8, 1, "int8"},
    {"|u1", NpyType::uint8, 1, "uint8"},     {"<i2", NpyType::int16, 2, "int16"},
    {"<u2", NpyType::uint16, 2, "uint16"},   {"<i4", NpyType::int32, 4, "int32"},
    {"<u4", NpyType::uint32, 4, "uint32"},   {"<i8", NpyType::int64, 8, "int64"},
    {"<u8", NpyType::uint64, 8, "uint64"},   {"<f4", NpyType::float32, 4, "float32"},
    {"<f8", NpyType::float64, 8, "float64"},
};

const TypeName& type_name_of(NpyType type)
{
    return type_names[static_cast<std::size_t>(type)];
}

// The quoted or bare value after `'key':` in a header's dictionary, up to
// the next comma outside parentheses; empty when the key is missing.
std::string header_value(const std::string& header, const std::string& key)
{
    // Finds the key by its quoted text rather than by parsing the dictionary, so the first place
    // where it occurs counts.
    const std::size_t at = header.find("'" + key + "'");
    if (at == std::string::npos) return std::string();
    std::size_t k = header.find(':', at);
    if (k == std::string::npos) return std::string();
    k++;
    while (k < header.size() && header[k] == ' ') k++;
    std::string value;
    // Commas within parentheses belong to the value: from "(3, 4), }" this takes "(3, 4)". An
    // unmatched ')' ends the value, with that character included.
    int depth = 0;
    for (; k < header.size(); k++) {
        const char c = header[k];
        if (c == '(') depth++;
        if (c == ')') depth--;
        if ((c == ',' || c == '}') && depth == 0) break;
        value += c;
        if (depth < 0) break;
    }
    while (!value.empty() && value.back() == ' ') value.pop_back();
    return value;
}

// "(3, 4)", "(5,)" or "()": the extents; false when it is not such a tuple.
bool parse_shape(const std::string& text, std::vector<long long>& shape)
{
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') return false;
    std::size_t k = 1;
    // The bound k + 1 keeps the loop off the closing parenthesis. "(5,)" reads 5, steps over the
    // comma and stops with {5}; "()" never enters and leaves no extents, which is an array of one
    // element.
    while (k + 1 < text.size()) {
        while (text[k] == ' ') k++;
        if (k + 1 >= text.size()) break;
        long long extent = 0;
        const std::size_t digits_from = k;
        while (k + 1 < text.size() && text[k] >= '0' && text[k] <= '9') {
            // Stops before extent * 10 + 9 could pass the largest long long, whatever the next
            // digit is.
            if (extent > (std::numeric_limits<long long>::max() - 9) / 10) return false;
            extent = extent * 10 + (text[k] - '0');
            k++;
        }
        // No digit where an extent should start: a minus sign, a letter or a doubled comma is
        // refused here.
        if (k == digits_from) return false;
        shape.push_back(extent);
        while (text[k] == ' ') k++;
        if (text[k] == ',')
            k++;
        else if (k + 1 != text.size())
            return false;
    }
    return true;
}

// Copies the bytes because `at` points into raw storage, where reading through a cast pointer
// would need the right alignment and type. The bytes are taken in the machine's own order, so the
// '<' types need a little-endian machine.
template <typename T> T load(const unsigned char* at)
{
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// Declared without a body: only the four types specialised below can be used with as().
template <typename T> constexpr NpyType type_of();
template <> constexpr NpyType type_of<int>()
{
    return NpyType::int32;
}
template <> constexpr NpyType type_of<long long>()
{
    return NpyType::int64;
}
template <> constexpr NpyType type_of<float>()
{
    return NpyType::float32;
}
template <> constexpr NpyType type_of<double>()
{
    return NpyType::float64;
}

} // namespace

NpyArray::NpyArray(const std::string& path) : NpyArray(path, 0, static_cast<std::size_t>(-1)) {}

NpyArray::NpyArray(const std::string& path, std::size_t first, std::size_t count) : path_(path)
{
    // Never returns, so the code after each call may take the checked condition as met.
    const auto fail = [&](const std::string& why) { throw NpyError(path + ": " + why); };
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(std::strerror(errno));
    // The descriptor is closed on every way out of the header's checks.
    struct Descriptor {
        int fd;
        ~Descriptor() { close(fd); }
    } descriptor{fd};
    struct stat info;
    // The size from fstat is compared with the header's promise below, which makes sense only for
    // a regular file.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) fail("not a regular file");
    const std::size_t file_bytes = static_cast<std::size_t>(info.st_size);
    // Reads up to `length` bytes at `offset` into `to`; fewer at the file's end.
    const auto read_into = [&](void* to, std::size_t offset, std::size_t length) {
        // One pread may return less than was asked for, so it goes on until the length is reached
        // or the file ends. A signal's interruption is retried; other errors throw.
        std::size_t done = 0;
        while (done < length) {
            // Linux reads at most about 2 GiB at a time.
            const ssize_t got = pread(fd, static_cast<unsigned char*>(to) + done,
                                      std::min<std::size_t>(length - done, std::size_t(1) << 30),
                                      static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) fail(std::string("cannot be read: ") + std::strerror(errno));
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    };
    // The string comes back shorter than `length` when the file ends first.
    const auto read_at = [&](std::size_t offset, std::size_t length) {
        std::string bytes(length, '\0');
        bytes.resize(read_into(&bytes[0], offset, length));
        return bytes;
    };

    // Twelve bytes cover the longest fixed part: six of magic, two of version and up to four of
    // header length. Version 1 needs only ten.
    const std::string lead = read_at(0, 12);
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(lead[k]); };
    if (file_bytes < 10 || lead.size() < 10 || std::memcmp(lead.data(), magic, sizeof magic) != 0)
        fail("not a NumPy .npy file");
    const int major = byte(6);
    if (major < 1 || major > 3) fail("a .npy format version " + std::to_string(major) + " file, not read");
    const std::size_t length_bytes = major == 1 ? 2 : 4;
    if (file_bytes < 8 + length_bytes) fail("the header is cut short");
    std::size_t header_length = 0;
    // Low byte first: 0x76 0x00 gives 118, so a version 1 file has its data at 10 + 118 = 128.
    for (std::size_t k = 0; k < length_bytes; k++) header_length |= std::size_t{byte(8 + k)} << (8 * k);
    const std::size_t data_offset = 8 + length_bytes + header_length;
    // Checked before the header is read, so a wild four-byte length cannot ask for a string larger
    // than the file.
    if (data_offset > file_bytes) fail("the header is cut short");
    const std::string header = read_at(8 + length_bytes, header_length);

    std::string descr = header_value(header, "descr");
    if (descr.size() < 2 || (descr.front() != '\'' && descr.front() != '"')) fail("the header names no element type");
    descr = descr.substr(1, descr.size() - 2);
    // Byte order means nothing for one-byte elements, so their first character may be anything:
    // "<i1" is taken as "|i1". Wider types must match exactly.
    const TypeName* known = nullptr;
    for (const TypeName& t : type_names)
        if (descr == t.descr || (t.bytes == 1 && descr.size() == 3 && descr.substr(1) == std::string(t.descr).substr(1)))
            known = &t;
    if (!known) {
        if (!descr.empty() && descr[0] == '>')
            fail("big-endian elements (" + quoted(descr) + "), not read; save the array with .astype(" +
                 quoted("<" + descr.substr(1)) + ")");
        fail("elements of type " + quoted(descr) + ", not read; save bool, integers or float32/float64");
    }
    type_ = known->type;
    // Compared as text, so a missing key, which gives an empty value, is refused as well.
    if (header_value(header, "fortran_order") != "False")
        fail("a Fortran-ordered array, not read; save np.ascontiguousarray(a)");
    if (!parse_shape(header_value(header, "shape"), shape_)) fail("the header's shape cannot be read");
    // A long double takes a product that would overflow an integer, such as extents of 2^40 by
    // 2^40. With no extents it stays 1, and a zero extent makes it 0.
    long double elements = 1;
    for (long long extent : shape_) elements *= static_cast<long double>(extent);
    const long double expected = elements * static_cast<long double>(known->bytes);
    const std::size_t held = file_bytes - data_offset;
    // The sizes must agree exactly: extra bytes at the end are refused like missing ones. The
    // promised number is printed only up to a limit, to keep far larger values out of the cast to
    // unsigned long long.
    if (expected != static_cast<long double>(held))
        fail((expected > static_cast<long double>(held) * 2 + 1e18L
                  ? std::string("the header promises more bytes of data than any "
                                "file holds")
                  : "the header promises " + std::to_string(static_cast<unsigned long long>(expected)) +
                        " bytes of data") +
             ", the file holds " + std::to_string(held));
    const std::size_t total = static_cast<std::size_t>(elements);
    // The largest size_t stands for "to the end": from 4 in an array of 10 it becomes 6. The min
    // keeps a start past the end from wrapping round; the next check then refuses it.
    if (count == static_cast<std::size_t>(-1)) count = total - std::min(first, total);
    // Compares with total - first because first + count could wrap for a huge count.
    if (first > total || count > total - first)
        fail("elements " + std::to_string(first) + " to " + std::to_string(first + count) + " asked of an array of " +
             std::to_string(total));
    // size_ is the length of the held run, while shape_ stays that of the whole array.
    size_ = count;
    first_ = first;
    if (count == 0) return;

    // Read, not mapped: a mapped file that shrinks (rewritten meanwhile, a
    // network file system) ends the process with SIGBUS at the first
    // element past its new end; a read sees the end and says so.
    const std::size_t bytes = count * known->bytes;
    // An array of unsigned char from new is aligned for any fundamental type that fits in it,
    // which is what lets as() hand out typed pointers to its start.
    data_.reset(new unsigned char[bytes]);
    if (npy_before_reading_elements) npy_before_reading_elements(path);
    if (read_into(data_.get(), data_offset + first * known->bytes, bytes) < bytes)
        fail("the file shrank while it was read");
}

const char* NpyArray::type_name() const
{
    return type_name_of(type_).name;
}

double NpyArray::real(std::size_t k) const
{
    const unsigned char* at = data_.get() + k * type_name_of(type_).bytes;
    switch (type_) {
    case NpyType::float32:
        return load<float>(at);
    case NpyType::float64:
        return load<double>(at);
    // Read apart from the other integers: above LLONG_MAX, integer() gives a wrapped, negative
    // value. 64-bit integers beyond 2^53 may be rounded here.
    case NpyType::uint64:
        return static_cast<double>(load<std::uint64_t>(at));
    default: {
        long long v = 0;
        integer(k, v);
        return static_cast<double>(v);
    }
    }
}

// Returns false in two different cases: for floating-point arrays `value` is left untouched, while
// for a uint64 above LLONG_MAX, such as 2^63, it holds the wrapped number.
bool NpyArray::integer(std::size_t k, long long& value) const
{
    const unsigned char* at = data_.get() + k * type_name_of(type_).bytes;
    switch (type_) {
    case NpyType::boolean:
        value = at[0] != 0;
        return true;
    case NpyType::int8:
        value = load<std::int8_t>(at);
        return true;
    case NpyType::uint8:
        value = at[0];
        return true;
    case NpyType::int16:
        value = load<std::int16_t>(at);
        return true;
    case NpyType::uint16:
        value = load<std::uint16_t>(at);
        return true;
    case NpyType::int32:
        value = load<std::int32_t>(at);
        return true;
    case NpyType::uint32:
        value = load<std::uint32_t>(at);
        return true;
    case NpyType::int64:
        value = load<std::int64_t>(at);
        return true;
    case NpyType::uint64: {
        const std::uint64_t v = load<std::uint64_t>(at);
        value = static_cast<long long>(v);
        return v <= static_cast<std::uint64_t>(std::numeric_limits<long long>::max());
    }
    default:
        return false;
    }
}

// Gives a pointer only when the stored type is exactly T; no conversion takes place. The pointer
// refers to the array's own storage, so it is good only as long as that is.
template <typename T> const T* NpyArray::as() const
{
    if (type_ != type_of<T>()) return nullptr;
    return reinterpret_cast<const T*>(data_.get());
}

template const int* NpyArray::as<int>() const;
template const long long* NpyArray::as<long long>() const;
template const float* NpyArray::as<float>() const;
template const double* NpyArray::as<double>() const;

std::string npy_shape_text(const std::vector<long long>& shape)
{
    // A single extent keeps its comma, "(5,)", as Python writes a tuple of one; two give "(3, 4)".
    std::string text = "(";
    for (std::size_t k = 0; k < shape.size(); k++)
        text += std::to_string(shape[k]) + (shape.size() == 1 ? "," : k + 1 < shape.size() ? ", " : "");
    return text + ")";
}

// The values are appended as they stand, one byte per element, so the caller must pass as many as
// the shape's extents multiply to, with the last axis running fastest.
std::vector<unsigned char> npy_bool_file(const std::vector<long long>& shape, const std::vector<unsigned char>& values)
{
    std::string header = "{'descr': '|b1', 'fortran_order': False, 'shape': " + npy_shape_text(shape);
    // For shape (3, 4) the dictionary has 59 characters; with the ten bytes before it and the
    // newline that is 70, so 58 spaces bring the data to 128.
    header += ", }";
    // The data starts at a multiple of 64 bytes, as NumPy aligns it.
    while ((10 + header.size() + 1) % 64 != 0) header += ' ';
    header += '\n';
    std::vector<unsigned char> file(magic, magic + sizeof magic);
    file.push_back(1);
    file.push_back(0);
    // Version 1.0 stores the length in two bytes, low byte first, so the padded header has to stay
    // below 65536 characters.
    file.push_back(static_cast<unsigned char>(header.size() & 0xff));
    file.push_back(static_cast<unsigned char>(header.size() >> 8));
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), values.begin(), values.end());
    return file;
}
