// The resident memory of this process, for measuring what a solver adds.
#ifndef BENCH_MEMORY_USE_H
#define BENCH_MEMORY_USE_H

#include <string>

/// A "Vm..." figure of this process in kB, from /proc/self/status; -1 when absent.
long status_kb(const std::string& field);

/// Hands freed scratch memory back to the system and restarts the peak
/// (VmHWM) from the current resident size, so that the peak read later is
/// the high-water mark above this point; returns that resident size in kB.
long start_peak_measurement();

#endif
