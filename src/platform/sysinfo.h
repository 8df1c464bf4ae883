#pragma once
// Facts about the machine the program runs on.
#include <cstdint>
#include <string>

// Bytes of physical memory, limited by the control group's memory.max when set.
int64_t SysTotalMemory();
// Bytes available now (MemAvailable), limited by what the control group leaves.
int64_t SysAvailableMemory();
// The system's temporary folder: $TMPDIR when it names a folder, else "/tmp".
std::string SysTempFolder();
// The folder of the running program, with a trailing "/" (empty when unknown).
// Read-only data files are found beside the program.
std::string SysProgramFolder();
