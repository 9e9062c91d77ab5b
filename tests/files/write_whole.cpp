// Writes files of N bytes each, whole and together, as one WholeFiles:
// write_whole N PATH... Exit status 0 when written, 1 when not.
#include <cstdlib>
#include <vector>

#include "whole_file.h"

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    const std::vector<unsigned char> bytes(std::strtoull(argv[1], nullptr, 10), 'x');
    WholeFiles files;
    for (int k = 2; k < argc; k++)
        if (!files.add(argv[k])) return 1;
    for (int k = 2; k < argc; k++)
        if (!files.write(static_cast<std::size_t>(k - 2), bytes)) return 1;
    return files.publish() ? 0 : 1;
}
