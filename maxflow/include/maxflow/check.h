// Precondition checks of the max-flow library.
//
// Both macros stay active under NDEBUG: the library's preconditions guard
// memory safety, so release builds and clients compiled with NDEBUG keep
// them. A failure reports the expression, the source file, the line and the
// function in the layout of the C library's assertion message:
//
//   grid_graph.cpp:302: void GridGraph<int, int, int>::...: Assertion `p >= 0 && p < cells' failed.
//
// MAXFLOW_ASSERT guards Graph, Block and DBlock, whose contract fixes that a
// failed precondition stops the process: it prints the report and aborts.
// So does the two-tree body's check of the flow during a solve, which the
// grid solver shares with Graph: half way through an augmentation there is
// no state an exception could leave behind.
//
// MAXFLOW_CHECK guards the rest of the library (GridGraph, build_grid,
// GridRegion, the labelling engine, whose refused descriptions report
// "Invalid grid: ..." or "Invalid labelling: ..." in the same layout). By
// default it too prints the report and aborts. A program that embeds the
// library, an interpreter say, can instead install a check handler:
//
//   maxflow::set_check_handler(maxflow::throw_on_failed_check);
//   try { GridGraph<int, int, int> g(description); ... }
//   catch (const maxflow::check_failure& e) { /* e.what(): the report */ }
//
// The handler is one per process, set at run time (the checks run inside
// the compiled library, where a macro of the client's could not reach).
// Setting and reading it is atomic, so threads may solve while another
// sets it; a check that fails on one of the library's worker threads throws
// there, and the exception reaches the caller once every thread stopped. A
// handler that returns does not resume the library: the report is printed
// and the process aborts as without one. An exception leaves the object
// that threw destroyable, nothing more: a failed check means the call was
// wrong, not that the library can go on from where it stopped.
#ifndef MAXFLOW_CHECK_H
#define MAXFLOW_CHECK_H

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace maxflow {

/// Hears the report of a failed MAXFLOW_CHECK, the line the default prints
/// without its newline; to stop the library it must throw.
typedef void (*check_handler)(const char* report);

/// Installs `handler` (null: the default, print and abort) and returns the
/// one it replaces.
check_handler set_check_handler(check_handler handler);

/// The handler in use; null for the default.
check_handler current_check_handler();

/// What throw_on_failed_check throws: what() is the report.
struct check_failure : std::logic_error {
    using std::logic_error::logic_error;
};

/// A ready-made handler: throws check_failure(report).
[[noreturn]] void throw_on_failed_check(const char* report);

namespace detail {

/// Reports `failure` ("Assertion `...' failed", "Invalid grid: ...") of the
/// check at `file`:`line` in `function`: to the check handler, else (and
/// when the handler returns) on standard error before aborting.
[[noreturn]] void fail_check(const char* file, unsigned line, const char* function, const std::string& failure);

/// Prints the same report on standard error and aborts, whatever handler is set.
[[noreturn]] void fail_assertion(const char* file, unsigned line, const char* function, const char* expression);

/// Reports the failed check of `expression` through fail_check.
[[noreturn]] void check_failed(const char* expression, const char* file, unsigned line, const char* function);

// Fatal errors that the caller's callback hears about: the process ends with
// status 1 even when the callback returns, since the library has no error codes.
[[noreturn]] inline void fatal(void (*error_handler)(const char*), const char* message)
{
    if (error_handler) error_handler(message);
    std::exit(1);
}

}  // namespace detail
}  // namespace maxflow

#define MAXFLOW_CHECK(expression)                                                   \
    ((expression) ? static_cast<void>(0)                                            \
                  : ::maxflow::detail::check_failed(#expression, __FILE__, __LINE__, __PRETTY_FUNCTION__))

#define MAXFLOW_ASSERT(expression)                                                  \
    ((expression) ? static_cast<void>(0)                                            \
                  : ::maxflow::detail::fail_assertion(__FILE__, __LINE__, __PRETTY_FUNCTION__, #expression))

#endif
