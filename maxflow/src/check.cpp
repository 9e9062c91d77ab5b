// The check handler and the report of a failed check.
#include "maxflow/check.h"

#include <atomic>
#include <cstdio>

namespace maxflow {

namespace {

std::atomic<check_handler> installed_handler{nullptr};

// The report in the layout of the C library's assertion message, without its newline.
std::string report(const char* file, unsigned line, const char* function, const std::string& failure)
{
    return std::string(file) + ":" + std::to_string(line) + ": " + function + ": " + failure + ".";
}

[[noreturn]] void print_and_abort(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace

check_handler set_check_handler(check_handler handler) { return installed_handler.exchange(handler); }

check_handler current_check_handler() { return installed_handler.load(); }

void throw_on_failed_check(const char* report) { throw check_failure(report); }

namespace detail {

void fail_check(const char* file, unsigned line, const char* function, const std::string& failure)
{
    const std::string text = report(file, line, function, failure);
    if (const check_handler handler = installed_handler.load()) handler(text.c_str());
    print_and_abort(text);
}

// Printed without building a string: a contract check may fail where
// memory has run out.
void fail_assertion(const char* file, unsigned line, const char* function, const char* expression)
{
    std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", file, line, function, expression);
    std::fflush(stderr);
    std::abort();
}

void check_failed(const char* expression, const char* file, unsigned line, const char* function)
{
    fail_check(file, line, function, std::string("Assertion `") + expression + "' failed");
}

}  // namespace detail
}  // namespace maxflow
