// The thread helper shared by the library and the matcher: every work runs
// exactly once whatever thread runs it, and a work's exception reaches the
// caller only after every other work of the round has ended.
#include "maxflow/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Failure : std::runtime_error {
    explicit Failure(int k) : std::runtime_error(std::to_string(k)) {}
};

// The message of what `run` throws, or "" when it throws nothing.
template <typename Run> std::string thrown_by(Run run)
{
    try {
        run();
    } catch (const Failure& failure) {
        return failure.what();
    }
    return "";
}

TEST(CrewTest, EachRoundRunsEveryWorkOnce)
{
    maxflow::Crew crew(4);
    for (std::size_t n : {4, 1, 3, 0, 4}) {
        std::vector<std::atomic<int>> runs(4);
        crew.round(n, [&](std::size_t k) { runs[k]++; });
        for (std::size_t k = 0; k < runs.size(); k++) EXPECT_EQ(runs[k].load(), k < n ? 1 : 0) << n << " works";
    }
}

TEST(CrewTest, RethrowsTheFirstFailureAfterEveryWorkEnded)
{
    struct Case {
        const char* name;
        std::vector<int> failing;  // the works that throw
        const char* rethrown;      // the failure the round reports
    };
    const Case cases[] = {
        {"none fails", {}, ""},
        {"the caller's work fails", {0}, "0"},
        {"a member's work fails", {2}, "2"},
        {"several fail, the lowest reported", {3, 1}, "1"},
    };
    maxflow::Crew crew(4);
    for (const Case& c : cases) {
        std::atomic<int> ended{0};
        const auto work = [&](std::size_t k) {
            ended++;
            for (int f : c.failing)
                if (static_cast<std::size_t>(f) == k) throw Failure(f);
        };
        EXPECT_EQ(thrown_by([&] { crew.round(4, work); }), c.rethrown) << c.name;
        EXPECT_EQ(ended.load(), 4) << c.name;
        // A failure is reported once: the next round starts clean.
        EXPECT_EQ(thrown_by([&] { crew.round(4, [](std::size_t) {}); }), "") << c.name;
    }
}

TEST(SideBySideTest, RunsBothAndReportsTheCallersFailureFirst)
{
    struct Case {
        const char* name;
        bool elsewhere_fails, here_fails;
        const char* rethrown;
    };
    const Case cases[] = {
        {"neither fails", false, false, ""},
        {"elsewhere fails", true, false, "1"},
        {"here fails", false, true, "0"},
        {"both fail", true, true, "0"},
    };
    for (const Case& c : cases) {
        std::atomic<int> ran{0};
        const std::string rethrown = thrown_by([&] {
            maxflow::side_by_side(
                [&] {
                    ran++;
                    if (c.elsewhere_fails) throw Failure(1);
                },
                [&] {
                    ran++;
                    if (c.here_fails) throw Failure(0);
                });
        });
        EXPECT_EQ(rethrown, c.rethrown) << c.name;
        EXPECT_EQ(ran.load(), 2) << c.name;
    }
}

}  // namespace
