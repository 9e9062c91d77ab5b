// The program's fixed-pair run with a cut limit that a small image passes.
#include "fixed_pair_run.h"

int main()
{
    return stereo::app::run_fixed_pair(STEREO_LOW_LIMIT);
}
