// libFuzzer target for maxflow_grid's .npy reader. Every input must either
// be refused with an NpyError, or read as an array whose element count is
// its shape's product and whose every element can be read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "npy_array.h"

namespace {

// A broken check is a crash, which libFuzzer reports with the input.
void require(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "npy_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The reader reads a file: the input becomes one in memory.
    const int fd = memfd_create("npy_fuzz", 0);
    require(fd >= 0, "memfd_create failed");
    require(write(fd, data, size) == static_cast<ssize_t>(size), "write failed");
    try {
        const NpyArray array("/proc/self/fd/" + std::to_string(fd));
        std::size_t product = 1;
        for (long long extent : array.shape()) product *= static_cast<std::size_t>(extent);
        require(product == array.size(), "the element count is not the shape's product");
        double sum = 0;
        for (std::size_t k = 0; k < array.size(); k++) sum += array.real(k);
        (void)sum;
        const std::vector<unsigned char> file = npy_bool_file(array.shape(), std::vector<unsigned char>(array.size(), 1));
        require(file.size() >= array.size() + 10, "the written file is too short");
    } catch (const NpyError&) {
    }
    close(fd);
    return 0;
}
