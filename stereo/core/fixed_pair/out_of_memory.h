// The error handler of the moves' networks.
#ifndef STEREO_FIXED_PAIR_OUT_OF_MEMORY_H
#define STEREO_FIXED_PAIR_OUT_OF_MEMORY_H

#include <new>

namespace stereo {

/// The library's fatal errors are its failed allocations, after which it
/// would end the process with status 1 and nothing said, while another
/// thread may still be matching; thrown as std::bad_alloc they unwind to the
/// program's one report of a lack of memory.
[[noreturn]] inline void throw_out_of_memory(const char*)
{
    throw std::bad_alloc();
}

}  // namespace stereo

#endif
