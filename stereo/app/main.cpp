// stereo: without arguments, the disparity map of the fixed pair leftb.bmp /
// rightb.bmp in the working folder; with arguments, of any pair (see
// `stereo --help`).
#include <cstdio>
#include <new>

#include <opencv2/core.hpp>

#include "fixed_pair_run.h"

int main()
{
    try {
        return run_fixed_pair();
    } catch (const std::bad_alloc&) {
    } catch (const cv::Exception& e) {
        if (e.code != cv::Error::StsNoMem) throw;
    }
    std::fprintf(stderr, "stereo: out of memory\n");
    return 1;
}
