// NumPy .npy files: the arrays maxflow_grid reads (terminal capacities,
// weights) and the one it writes (the cut). A file's elements are read once
// into memory the array owns, aligned for every element type, so that an
// array in the solver's own type is used in place: a 512^3 volume's arrays
// then cost no second copy. A part of an array (a run of its elements in C
// order, such as a slab of layers) can be read alone, so that a process
// cutting one slab of a volume holds only it.
#ifndef NPY_NPY_ARRAY_H
#define NPY_NPY_ARRAY_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

/// The element types read: NumPy's bool, integers of 1 to 8 bytes and
/// 32- and 64-bit floats, little-endian (or of one byte). The reader's table of names
/// follows this order.
enum class NpyType { boolean, int8, uint8, int16, uint16, int32, uint32, int64, uint64, float32, float64 };

/// A file that cannot be read as an array: its path and why, as one sentence.
class NpyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Called, when set, after a file's header and size are checked and before
/// its elements are read: a test's way to change the file in between.
extern void (*npy_before_reading_elements)(const std::string& path);

/// A C-ordered array of a .npy file (format versions 1 to 3), or a run of
/// its elements, read into memory.
class NpyArray {
public:
    /// The whole array. Throws NpyError naming `path` when the file cannot be
    /// opened, is not a .npy file, is Fortran-ordered, big-endian or of
    /// another element type, holds more or fewer bytes than its header
    /// promises, or shrinks while it is read; std::bad_alloc when its
    /// elements do not fit in memory.
    explicit NpyArray(const std::string& path);
    /// The elements [first, first + count) of the array in C order, element k
    /// of this object being element first + k of the file's; shape() stays
    /// the file's. Throws as above, and when the run passes the array's end.
    NpyArray(const std::string& path, std::size_t first, std::size_t count);
    NpyArray(const NpyArray&) = delete;
    NpyArray& operator=(const NpyArray&) = delete;
    NpyArray(NpyArray&& other) noexcept = default;
    NpyArray& operator=(NpyArray&&) = delete;

    const std::string& path() const { return path_; }
    NpyType type() const { return type_; }
    /// NumPy's name of the type, as its dtype prints it ("float32").
    const char* type_name() const;
    /// The file's shape, also for a run of its elements.
    const std::vector<long long>& shape() const { return shape_; }
    /// The number of elements held: the whole array's, or the run's.
    std::size_t size() const { return size_; }
    /// The element of the file that element 0 is: 0, or the run's first.
    std::size_t first() const { return first_; }
    bool is_integer() const { return type_ != NpyType::float32 && type_ != NpyType::float64; }
    /// Element k as a double (exact for every integer below 2^53).
    double real(std::size_t k) const;
    /// Element k of an integer array; false when it leaves long long.
    bool integer(std::size_t k, long long& value) const;
    /// The elements in place when they are of type T; else null.
    template <typename T> const T* as() const;

private:
    std::string path_;
    NpyType type_ = NpyType::boolean;
    std::vector<long long> shape_;
    std::size_t size_ = 0, first_ = 0;
    std::unique_ptr<unsigned char[]> data_;  // the elements held, null when none
};

/// A shape as NumPy prints it: "(2, 3)", "(5,)" or "()".
std::string npy_shape_text(const std::vector<long long>& shape);

/// The bytes of a .npy file (version 1.0) holding `values` (0 or 1) as a
/// bool array of `shape`.
std::vector<unsigned char> npy_bool_file(const std::vector<long long>& shape, const std::vector<unsigned char>& values);

#endif
