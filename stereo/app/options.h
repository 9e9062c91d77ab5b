// The program's command line when it is given arguments.
#ifndef STEREO_OPTIONS_H
#define STEREO_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

#include "matcher/matcher.h"

namespace stereo::app {

enum class Method {
    expansion,  // the matcher for any pair
    label_sets  // the fixed-pair run's energy and moves: 32 labels, coarse-to-fine label-set moves
};

struct ToolOptions {
    std::string left, right;
    int disparities = MatcherParams().disparities;
    bool disparities_given = false;
    Method method = Method::expansion;
    MatcherParams matcher;       // its disparities follow `disparities`
    std::string output;          // empty: none
    std::string colour;          // empty: none
    std::string truth;           // empty: none
    double truth_scale = 0;      // 8-bit truths: grey = scale x disparity; 0: not given
    double memory_limit = 0;     // bytes a run may be expected to take; 0: a share of the machine's memory
    bool window = true;
    bool help = false;
};

/// The options of `stereo LEFT RIGHT [options]` (arguments after the
/// program's name), or an error message naming what is wrong.
struct ParsedOptions {
    std::optional<ToolOptions> options;
    std::string error;
};
ParsedOptions parse_options(const std::vector<std::string>& arguments);

/// The text of --help.
std::string usage_text();

}  // namespace stereo::app

#endif
