// How the grid builder, the grid solver and the labelling engine refuse a
// description: as a failed check, so the check handler hears of it.
#ifndef MAXFLOW_SRC_REFUSAL_H
#define MAXFLOW_SRC_REFUSAL_H

#include <string>

#include "maxflow/check.h"

namespace maxflow::detail {

/// Reports "Invalid <subject>: <problem>" for the check at `file`:`line` in
/// `function`, where `subject` is what was described ("grid", "labelling").
[[noreturn]] inline void refuse(const char* subject, const std::string& problem, const char* file, unsigned line,
                                const char* function)
{
    fail_check(file, line, function, std::string("Invalid ") + subject + ": " + problem);
}

}  // namespace maxflow::detail

#endif
