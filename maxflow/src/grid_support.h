// What the grid builder and the grid solver share: how a refused
// description stops the process, and how their large arrays are obtained.
#ifndef MAXFLOW_SRC_GRID_SUPPORT_H
#define MAXFLOW_SRC_GRID_SUPPORT_H

#include <cstddef>
#include <string>

namespace maxflow::detail {

/// Reports an invalid description of a `subject` ("grid", "labelling") in
/// the layout of a failed library check and stops the process.
[[noreturn]] void refuse(const char* subject, const std::string& problem, const char* file, unsigned line,
                         const char* function);

/// `bytes` from the standard allocator (free() releases them); arrays of
/// 2 MB or more start on a 2 MB boundary, so that all of them can lie in
/// 2 MB pages. Null when memory runs out.
void* fresh_array(std::size_t bytes);

/// Asks Linux for 2 MB pages in the whole 2 MB blocks of [p, p + bytes).
/// Fresh memory costs a page fault per page on first touch, and with 4 KB
/// pages those faults took more time than writing the records (on a
/// 1024 x 1024 grid, 174 MB: about 200 ms against 60 ms with 2 MB pages,
/// writes included). Elsewhere, and where the advice is refused, the pages
/// stay as they are.
void advise_huge_pages(void* p, std::size_t bytes);

}  // namespace maxflow::detail

#endif
