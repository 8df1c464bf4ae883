#pragma once
// Creating and opening files by UTF-8 name, returning POSIX descriptors.
#include <cstdint>
#include <string>

// The invalid descriptor that both routines return on failure (errno tells why).
constexpr int IEInvalidHandle = -1;

// Creates a new, empty file for reading and writing (an existing one is truncated).
int IEWideFileCreate(const std::string& fileName);

// Opens an existing file. The low two bits of mode select the access (0 read,
// 1 write, 2 read and write); bits 0xF0 the sharing (0x00..0x40), which Linux
// does not enforce. Any other value fails with EINVAL without touching the file.
int IEWideFileOpen(const std::string& fileName, uint16_t mode);

// The absolute, normalised form of a file name, as error messages show it.
std::string IEExpandFileName(const std::string& fileName);

// The folder name with a "/" at its end ("/" for an empty name).
std::string IEIncludeTrailingSlash(std::string folder);
