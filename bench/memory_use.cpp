/*
 * Reads this process's memory figures from Linux's /proc files and resets its recorded peak.
 */
#include "memory_use.h"

#include <malloc.h>

#include <fstream>

long status_kb(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The colon stops a field from matching longer names.
    while (std::getline(status, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

long start_peak_measurement()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_kb("VmRSS");
}
