#pragma once
// Content detection: which registered format a stream or file holds, by an
// ordered series of content tests (the first that answers decides), and the
// 12-byte stream header that the stream savers put in front of JPEG, TIFF and
// PCX data.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/stream.h"

// ---- stream header: an 8-byte magic ("JFIF", "TIFF" or "PCX2" followed by
// zero bytes) and a signed 32-bit count of the data bytes that follow.
constexpr int64_t kIEStreamHeaderSize = 12;
// Reads a header at the position, which moves past it. magic: the text of its
// first five bytes up to the first zero byte. False when fewer than 12 bytes
// are there.
bool IEReadStreamHeader(TStream& stream, std::string& magic, int32_t& length);
// Writes 12 zero bytes as a placeholder and returns where they start.
int64_t IEBeginStreamHeader(TStream& stream);
// Writes the header at start (magic and the count of bytes from start + 12 to
// the current position), then returns to that position. EWriteError when the
// data exceed the 32-bit count.
void IEEndStreamHeader(TStream& stream, int64_t start, const std::string& magic);

// ---- detection
// The FileType of the content at the stream's position (0: not recognised).
// The position is back where it was on return; a test that raises ends the
// detection with 0.
int32_t IEDetectStreamFormat(TStream& stream);
// The content of the file combined with its extension's registry entry: a
// TIFF in a file with a camera RAW extension is camera RAW, the extension of
// a plug-in format that reads wins over the content. With checkExtension a
// content that another registered format's extension contradicts gives 0
// (icons and cursors are told apart by the extension). 0 for a missing or
// unreadable file.
int32_t IEDetectFileFormat(const std::string& fileName, bool checkExtension);

// True when the bytes are text: printable ASCII, tabs and line ends, and
// UTF-8 (a sequence cut by the end included). Empty bytes are text.
bool IELooksLikeText(const uint8_t* head, size_t size);

// Content tests of formats without a codec of their own here. Each reads from
// the position and puts it back; a stream too short for the test answers false.
// "RIFF", 4 bytes, "AVI ".
bool IEIsAVIStream(TStream& stream);
// "IEV" and a version character "1".."R".
bool IEIsIEVStream(TStream& stream);
// A 32-bit offset, a layers stream behind it, and a vector-objects block at
// the (absolute) offset.
bool IEIsALLStream(TStream& stream);
// Record type 1 and the signature " EMF" at 40.
bool IsEMFStream(TStream& stream);
// A metafile header (type 1, 9 words, no parameters), after the 22-byte
// placeable header when the stream starts with its key.
bool IsWMFStream(TStream& stream);
