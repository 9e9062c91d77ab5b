// Two jobs on both cores: the matcher's work comes in pairs (the two views'
// census signatures, the two halves of the cost rows, the two views'
// labellings), and a pair should neither abort the program when no thread
// can start nor end it when one job fails.
#ifndef STEREO_MATCHER_SIDE_BY_SIDE_H
#define STEREO_MATCHER_SIDE_BY_SIDE_H

#include <exception>
#include <system_error>
#include <thread>

namespace stereo {

/// Runs `elsewhere` on a thread of its own and `here` on the calling thread,
/// both to the end. When the system cannot start a thread (a process, stack
/// or memory limit), `elsewhere` runs here after `here`. An exception from
/// either reaches the caller once both have ended, `here`'s first.
template <class Elsewhere, class Here> void side_by_side(Elsewhere elsewhere, Here here)
{
    std::exception_ptr elsewhere_failure, here_failure;
    const auto guarded = [&elsewhere_failure, &elsewhere] {
        try {
            elsewhere();
        } catch (...) {
            elsewhere_failure = std::current_exception();
        }
    };
    std::thread thread;
    try {
        thread = std::thread(guarded);
    } catch (const std::system_error&) {
    }
    try {
        here();
    } catch (...) {
        here_failure = std::current_exception();
    }
    if (thread.joinable()) thread.join();
    else if (!here_failure) guarded();
    if (here_failure) std::rethrow_exception(here_failure);
    if (elsewhere_failure) std::rethrow_exception(elsewhere_failure);
}

}  // namespace stereo

#endif
