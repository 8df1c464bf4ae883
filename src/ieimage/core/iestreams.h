#pragma once
// Stream classes and helpers of the imaging library.
#include <string>

#include "platform/stream.h"

// Writes the block; when fewer than length bytes went out, sets abortFlag (never clears it).
void IEStreamWriteChecked(TStream& stream, bool& abortFlag, const void* block, int64_t length);
// Writes the text followed by CR LF, without a length prefix.
void IEWriteLine(TStream& stream, const std::string& text);
