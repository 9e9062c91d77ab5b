// Running independent pieces of work on threads of their own, for the
// labelling engine's parallel moves and the grid solver's regions.
#ifndef MAXFLOW_SRC_AT_ONCE_H
#define MAXFLOW_SRC_AT_ONCE_H

#include <cstddef>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace maxflow::detail {

// Runs work(0), ..., work(n - 1) at once, work(0) on the calling thread,
// and on it too, after work(0), each work whose thread could not start:
// works touch disjoint state, so the outcome is the same whichever thread
// runs them. What a work throws is caught on its thread and the first of
// them (by k) rethrown here once every thread has been joined, so that no
// thread is left running and no exception ends the process.
template <typename Work> void at_once(std::size_t n, Work work)
{
    std::vector<std::exception_ptr> failures(n);
    const auto guarded = [&failures, &work](std::size_t k) {
        try {
            work(k);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    std::vector<std::size_t> unstarted;
    threads.reserve(n);
    unstarted.reserve(n);
    for (std::size_t k = 1; k < n; k++) {
        try {
            threads.emplace_back(guarded, k);
        } catch (const std::system_error&) {
            unstarted.push_back(k);
        } catch (const std::bad_alloc&) {
            unstarted.push_back(k);
        }
    }
    guarded(0);
    for (std::size_t k : unstarted) guarded(k);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

}  // namespace maxflow::detail

#endif
