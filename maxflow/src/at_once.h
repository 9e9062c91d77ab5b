// Running independent pieces of work on threads of their own, for the
// labelling engine's parallel moves and the grid solver's regions.
#ifndef MAXFLOW_SRC_AT_ONCE_H
#define MAXFLOW_SRC_AT_ONCE_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace maxflow::detail {

// Threads started once and handed rounds of work, so that a run of many
// short rounds starts no thread per round. A round of n (at most size())
// runs work(0), ..., work(n - 1) at once: work(0) on the calling thread,
// work(k) on member k, and on the calling thread too, after work(0), each
// work whose member could not start. Works touch disjoint state, so the
// outcome is the same whichever thread runs them. What a work throws is
// caught on its thread, one record per member, and the first of them (by k)
// rethrown from round() once every work of the round has ended, so that no
// work is left running and no exception ends the process.
//
// Rounds may be far shorter than a thread's wake-up from sleep, so a member
// and the caller first wait for each other by yielding, a few hundred
// times, and only then sleep.
class Crew {
public:
    /// A crew of `size` members, the calling thread and size - 1 threads.
    explicit Crew(std::size_t size) : started(size, 0), failures(size)
    {
        threads.reserve(size);
        for (std::size_t k = 1; k < size; k++) {
            try {
                threads.emplace_back([this, k] { serve(k); });
                started[k] = 1;
            } catch (const std::system_error&) {
            } catch (const std::bad_alloc&) {
            }
        }
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;
    ~Crew()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            round_number++;
        }
        wake.notify_all();
        for (std::thread& t : threads) t.join();
    }

    std::size_t size() const { return started.size(); }

    /// Runs work(0), ..., work(n - 1), n <= size(), as the class comment says.
    template <typename Work> void round(std::size_t n, Work work)
    {
        if (n == 0) return;
        std::size_t helpers = 0;
        for (std::size_t k = 1; k < n; k++) helpers += started[k];
        if (helpers) {
            std::lock_guard<std::mutex> lock(mutex);
            job = &work;
            call = [](void* job, std::size_t k) { (*static_cast<Work*>(job))(k); };
            count = n;
            pending.store(helpers);
            round_number++;
        }
        if (helpers) wake.notify_all();
        guarded(0, work);
        for (std::size_t k = 1; k < n; k++)
            if (!started[k]) guarded(k, work);
        if (helpers && !yield_until([this] { return pending.load() == 0; })) {
            std::unique_lock<std::mutex> lock(mutex);
            done.wait(lock, [this] { return pending.load() == 0; });
        }
        for (std::size_t k = 0; k < n; k++)
            if (failures[k]) std::rethrow_exception(first_failure(n));
    }

private:
    // Whether `ready` came true while yielding a few hundred times.
    template <typename Ready> static bool yield_until(Ready ready)
    {
        for (int i = 0; i < 256; i++) {
            if (ready()) return true;
            std::this_thread::yield();
        }
        return ready();
    }

    template <typename Job> void guarded(std::size_t k, const Job& job)
    {
        try {
            job(k);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    }

    // The first failure of a round of n, each record cleared for the next round.
    std::exception_ptr first_failure(std::size_t n)
    {
        std::exception_ptr first;
        for (std::size_t k = 0; k < n; k++) {
            if (!first) first = failures[k];
            failures[k] = nullptr;
        }
        return first;
    }

    // Member k's thread: each round with a work for k runs it, until the crew stops.
    void serve(std::size_t k)
    {
        unsigned long long seen = 0;
        for (;;) {
            const auto next = [&] { return round_number.load() != seen; };
            if (!yield_until(next)) {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, next);
            }
            std::size_t works;
            void* round_job;
            void (*round_call)(void*, std::size_t);
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stopping) return;
                seen = round_number.load();
                works = count;
                round_job = job;
                round_call = call;
            }
            if (k >= works) continue;
            guarded(k, [&](std::size_t member) { round_call(round_job, member); });
            if (pending.fetch_sub(1) == 1) {
                std::lock_guard<std::mutex> lock(mutex);
                done.notify_one();
            }
        }
    }

    std::vector<char> started;                 // per member, whether its thread runs (member 0: the caller)
    std::vector<std::exception_ptr> failures;  // per member, what its work of the round threw
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable wake, done;
    // The current round, written under the mutex before its number changes.
    void* job = nullptr;
    void (*call)(void*, std::size_t) = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> pending{0};       // the round's works that members have yet to finish
    std::atomic<unsigned long long> round_number{0};
    bool stopping = false;
};

// Runs work(0), ..., work(n - 1) at once on threads of their own, as one
// round of a crew of n.
template <typename Work> void at_once(std::size_t n, Work work)
{
    Crew crew(n);
    crew.round(n, work);
}

}  // namespace maxflow::detail

#endif
