// The program's run with arguments: any pair, the options of options.h.
#ifndef STEREO_TOOL_RUN_H
#define STEREO_TOOL_RUN_H

#include <string>
#include <vector>

namespace stereo::app {

/// The whole run for the arguments after the program's name; returns the
/// exit status: 0, or 1 after a message on standard error.
int run_tool(const std::vector<std::string>& arguments);

}  // namespace stereo::app

#endif
