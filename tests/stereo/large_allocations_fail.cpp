// Preloaded into the stereo program by its tests: every allocation of at
// least STEREO_FAIL_ALLOCATIONS_FROM bytes fails, as under a memory limit
// that the program's small allocations still fit, but without guessing what
// the libraries around it take. Smaller allocations go to the C library.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

// Read once; getenv and strtoull allocate nothing.
std::size_t failing_size()
{
    static std::size_t limit = 0;
    if (limit == 0) {
        const char* text = std::getenv("STEREO_FAIL_ALLOCATIONS_FROM");
        limit = text ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : SIZE_MAX;
        if (limit == 0) limit = SIZE_MAX;
    }
    return limit;
}

bool fails(std::size_t size)
{
    if (size < failing_size()) return false;
    errno = ENOMEM;
    return true;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size)
{
    return fails(size) ? nullptr : __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    return count && size > SIZE_MAX / count ? nullptr : fails(count * size) ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size)
{
    return fails(size) ? nullptr : __libc_realloc(p, size);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    return fails(size) ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    if (fails(size)) return ENOMEM;
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

}
