/*
 * Checks parameters against the rows of param_ranges and words the refusal; a field without a row
 * there passes validate() unchecked and makes param_range() throw.
 */
#include "matcher_params.h"

#include <stdexcept>

namespace stereo {

std::string ParamRange::text() const
{
    if (max == no_upper_bound) return std::to_string(min) + " or more";
    return std::to_string(min) + " to " + std::to_string(max);
}

std::string MatcherParams::validate() const
{
    for (const ParamRange& range : param_ranges) {
        // The row's member pointer selects the field in this object, so a new row needs no new
        // code here.
        const int value = this->*range.field;
        if (!range.accepts(value))
            return std::string(range.name) + " is " + std::to_string(value) + "; it must be " + range.text();
    }
    return std::string();
}

const ParamRange& param_range(int MatcherParams::*field)
{
    for (const ParamRange& range : param_ranges)
        if (range.field == field) return range;
    throw std::logic_error("no range is given for this matcher parameter");
}

}  // namespace stereo
