#pragma once
// Text and run-length encoders of the PostScript, PDF and text writers, with
// their decoders (which trust nothing in their input).
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/stream.h"

// ASCII85: groups of 4 bytes as 5 characters ("z" for a zero group, a short last
// group as n + 1 characters), CR LF once a line holds 75 or more characters,
// "~>" CR LF at the end. Advances source and dest; adds the group characters to
// charCount; returns the bytes written in all. dest needs IEASCII85MaxSize(count).
int64_t IEASCII85Encode(const uint8_t*& source, int64_t count, uint8_t*& dest, int64_t& charCount);
int64_t IEASCII85MaxSize(int64_t count);
// Decodes up to "~>" (required); blanks and line ends are skipped, a leading
// "<~" is accepted. False for a character outside the alphabet, a group above
// 2^32 - 1, a lone last character or a missing end marker.
bool IEASCII85Decode(std::string_view text, std::vector<uint8_t>& out);

// PackBits (the PostScript RunLengthDecode form): runs of 2..128 equal bytes as
// 257 - run and the byte, literal stretches of up to 128 bytes as length - 1 and
// the bytes, ended by 128. Returns the bytes written; dest needs IEPackBitsMaxSize.
int64_t IEPackBitsCompress(const uint8_t* source, int64_t length, uint8_t* dest);
int64_t IEPackBitsMaxSize(int64_t length);
// Decodes until the end-of-data byte 128 or the end of the input. False when a
// code needs bytes past the end of the input or the output would exceed maxOut.
bool IEPackBitsDecompress(const uint8_t* source, int64_t length, std::vector<uint8_t>& out, int64_t maxOut);

// PackBits of one row as TIFF and Photoshop files hold it: runs of 4 to 128
// equal bytes as 1 - run and the byte, everything else in literal stretches
// of up to 128 bytes as length - 1 and the bytes; no end code. Appended to out.
void IEPackBitsEncodeRow(const uint8_t* row, int64_t length, std::vector<uint8_t>& out);

// Base64 (RFC 4648, "=" padding) of 1 to 3 bytes into 4 characters.
void IEBase64EncodeGroup(const uint8_t* bytes, int count, char out[4]);
// Writes the stream's bytes from its position to its end as Base64 lines of
// lineLength characters (whole groups), each ended by CR LF.
void IEBase64EncodeStream(TStream& source, TStream& text, int lineLength);
// Decodes Base64 text; blanks and line ends are skipped. False for a character
// outside the alphabet, a short last group or padding anywhere but at the end.
bool IEBase64Decode(std::string_view text, std::vector<uint8_t>& out);
