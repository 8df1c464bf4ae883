#pragma once
// DCX files: the 32-bit signature 987654321, a table of 32-bit page offsets
// from the signature's position (ended by an entry 0 or after 1024 entries),
// then the pages, each a PCX image. Numbers little-endian.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/stream.h"

inline constexpr uint32_t kDCXSignature = 987654321;
inline constexpr int kDCXMaxPages = 1024;

// The page offsets of the table at the stream's position (the table ends at
// an entry 0, after kDCXMaxPages entries, or where the stream ends).
std::vector<uint32_t> ReadDCXPageTable(TStream& stream);

// True when the stream begins with the signature and every page offset of the
// table lies inside the stream after the signature's position. The stream
// position is kept.
bool IsDCXStream(TStream& stream);

// The pages of the table after the four signature bytes at the stream's
// position (the signature is not tested); the position is restored.
int CountDCXImages(TStream& stream);
// The pages of a DCX file; 0 when it cannot be read.
int IEGetDCXImageCount(const std::string& fileName);
