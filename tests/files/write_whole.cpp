// Writes a file of N bytes with write_file_whole: write_whole PATH N.
// Exit status 0 when written, 1 when not.
#include <cstdlib>
#include <vector>

#include "whole_file.h"

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    const std::vector<unsigned char> bytes(std::strtoull(argv[2], nullptr, 10), 'x');
    return write_file_whole(argv[1], bytes) ? 0 : 1;
}
