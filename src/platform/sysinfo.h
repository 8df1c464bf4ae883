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
std::string SysProgramFolder();
// The folder of the read-only data files (pictures, masks, help, skins,
// languages), with a trailing "/": "data/" beside the program in a build
// tree, else the installed share/morvane/ (from lib/morvane/, the program's
// folder, as the build's install layout has it).
std::string SysDataFolder();
