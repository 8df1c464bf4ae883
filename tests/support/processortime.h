#pragma once
// Processor time, the measure of the tests' bounds on work: a busy machine
// stretches the time on the clock, never this. Elapsed-time goals belong to
// the benchmarks.
//
//   const double before = ProcessorSecondsOfWaitedChildren();
//   RunProcess(...);
//   EXPECT_LT(ProcessorSecondsOfWaitedChildren() - before, 3.0);
#include <sys/resource.h>
#include <time.h>

// Seconds of processor time this process has used, all its threads.
inline double ProcessorSecondsOfThisProcess() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Seconds of processor time used by the children this process has waited
// for (and theirs that they waited for).
inline double ProcessorSecondsOfWaitedChildren() {
  rusage r{};
  ::getrusage(RUSAGE_CHILDREN, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
}
