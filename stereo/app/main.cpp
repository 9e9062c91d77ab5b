// stereo: without arguments, the disparity map of the fixed pair leftb.bmp /
// rightb.bmp in the working folder; with arguments, of any pair (see
// `stereo --help`).
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "fixed_pair_run.h"
#include "image_io.h"
#include "tool_run.h"

int main(int argc, char** argv)
{
    try {
        if (argc <= 1) return stereo::app::run_fixed_pair();
        return stereo::app::run_tool(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
    } catch (const cv::Exception& e) {
        if (!stereo::app::out_of_memory(e)) throw;
    }
    std::fprintf(stderr, "stereo: out of memory\n");
    return 1;
}
