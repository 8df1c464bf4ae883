#pragma once
// Number of processor cores this process may run on, and what the processor offers.
#include <string>
#include <vector>

// Physical cores (hyper-threads of one core count once) among the CPUs of the
// process's affinity mask; 1 when that cannot be learned. The answer is
// computed once and cached until IEResetCoreCount.
int IEGetCoreCount();
// Forgets the cached answer (library set-up).
void IEResetCoreCount();

// Distinct cores among the given CPUs, read from cpuRoot/cpuN/topology
// (cpuRoot is normally /sys/devices/system/cpu); 0 when a CPU's topology is missing.
int IECountCores(const std::string& cpuRoot, const std::vector<int>& cpus);

// The query behind IEGetCoreCount, replaceable for tests; it returns 0 when
// it learns nothing. Returns the previous query.
using TIECoreCountQuery = int (*)();
TIECoreCountQuery IESetCoreCountQuery(TIECoreCountQuery query);

// True when the processor offers the MMX instructions (every x86 processor
// of today does; other architectures have none).
bool IEProcessorHasMMX();
