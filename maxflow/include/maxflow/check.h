// Precondition checks of the max-flow library.
//
// Unlike assert(), MAXFLOW_CHECK stays active under NDEBUG: the library's
// preconditions guard memory safety, so release builds and clients compiled
// with NDEBUG keep them. A failure prints the standard assertion report (the
// expression, the source file, the line and the function) and aborts.
#ifndef MAXFLOW_CHECK_H
#define MAXFLOW_CHECK_H

#include <cstdio>
#include <cstdlib>

namespace maxflow::detail {

// Prints the report in the layout of the C library's assertion message.
[[noreturn]] inline void check_failed(const char* expression, const char* file, unsigned line,
                                      const char* function)
{
    std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", file, line, function, expression);
    std::fflush(stderr);
    std::abort();
}

#define MAXFLOW_CHECK(expression)                                                   \
    ((expression) ? static_cast<void>(0)                                            \
                  : ::maxflow::detail::check_failed(#expression, __FILE__, __LINE__, __PRETTY_FUNCTION__))

// Fatal errors that the caller's callback hears about: the process ends with
// status 1 even when the callback returns, since the library has no error codes.
[[noreturn]] inline void fatal(void (*error_handler)(const char*), const char* message)
{
    if (error_handler) error_handler(message);
    std::exit(1);
}

}  // namespace maxflow::detail

#endif
