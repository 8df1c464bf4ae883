#pragma once
// The lossless JPEG cut: a rectangle of a JPEG file written as a new JPEG
// from its compressed data (no decoding), every marker kept.
#include <string>

enum class TCutResult { Written, NoSource, SameFile, Failed };

// Cuts left..right, top..bottom (inclusive, image pixels) of source into
// target. A target that is the source itself (by any name) is refused, so
// the source can never be lost; a failed cut leaves an existing target as it
// was.
TCutResult LosslessCut(const std::string& source, const std::string& target, int left, int top, int right,
                       int bottom);
