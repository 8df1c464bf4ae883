// Texts of the JPEG library's message codes, as the error manager reports them.
#include <array>
#include <cstdio>
#include <string>

#include "ieimage/codecs/jpeg/jpeg.h"

namespace {

// The index is the library's message code, so an entry may not be moved, dropped or inserted, not
// even a blank one. The filling overload below takes a ? as the place of the next value. The size
// is fixed at 124 for codes 0 to 123: one text too many does not compile, but one too few leaves a
// null pointer at the end, and building a std::string from that is undefined.
constexpr std::array<const char*, 124> kMessages = {
    "Bogus message code ?",                                                  // 0
    "Sorry, there are legal restrictions on arithmetic coding",
    "ALIGN_TYPE is wrong, please fix",
    "MAX_ALLOC_CHUNK is wrong, please fix",
    "Bogus buffer control mode",
    "Invalid component ID ? in SOS",
    "DCT coefficient out of range",
    "IDCT output block size ? not supported",
    "Bogus Huffman table definition",
    "Bogus input colorspace",
    "Bogus JPEG colorspace",                                                 // 10
    "Bogus marker length",
    "Wrong JPEG library version: library is ?, caller expects ?",
    "Sampling factors too large for interleaved scan",
    "Invalid memory pool code ?",
    "Unsupported JPEG data precision ?",
    "Invalid progressive parameters Ss=? Se=? Ah=? Al=?",
    "Invalid progressive parameters at scan script entry ?",
    "Bogus sampling factors",
    "Invalid scan script at entry ?",
    "Improper call to JPEG library in state ?",                              // 20
    "JPEG parameter struct mismatch: library thinks size is ?, caller expects ?",
    "Bogus virtual array access",
    "Buffer passed to JPEG library is too small",
    "Suspension not allowed here",
    "CCIR601 sampling not implemented yet",
    "Too many color components: ?, max ?",
    "Unsupported color conversion request",
    "Bogus DAC index ?",
    "Bogus DAC value 0x?",
    "Bogus DHT index ?",                                                     // 30
    "Bogus DQT index ?",
    "Empty JPEG image (DNL not supported)",
    "Read from EMS failed",
    "Write to EMS failed",
    "Didn't expect more than one scan",
    "Input file read error",
    "Output file write error --- out of disk space?",
    "Fractional sampling not implemented yet",
    "Huffman code size table overflow",
    "Missing Huffman code table entry",                                      // 40
    "Maximum supported image dimension is ? pixels",
    "Empty input file",
    "Premature end of input file",
    "Cannot transcode due to multiple use of quantization table ?",
    "Scan script does not transmit all data",
    "Invalid color quantization mode change",
    "Not implemented yet",
    "Requested feature was omitted at compile time",
    "Backing store not supported",
    "Huffman table was not defined",                                         // 50
    "JPEG datastream contains no image",
    "Quantization table was not defined",
    "Not a JPEG file: starts with ?",
    "Insufficient memory (case ?)",
    "Cannot quantize more than ? color components",
    "Cannot quantize to fewer than ? colors",
    "Cannot quantize to more than ? colors",
    "Invalid JPEG file structure: two SOF markers",
    "Invalid JPEG file structure: missing SOS marker",
    "Unsupported JPEG process: SOF type ?",                                  // 60
    "Invalid JPEG file structure: two SOI markers",
    "Invalid JPEG file structure: SOS before SOF",
    "Failed to create temporary file ?",
    "Read failed on temporary file",
    "Seek failed on temporary file",
    "Write failed on temporary file --- out of disk space?",
    "Application transferred too few scanlines",
    "Unsupported marker type ?",
    "Virtual array controller messed up",
    "Image too wide for this implementation",                                // 70
    "Read from XMS failed",
    "Write to XMS failed",
    "",
    "",
    "Caution: quantization tables are too coarse for baseline JPEG",
    "Adobe APP14 marker: version ?, flags ?, transform ?",
    "Unknown APP0 marker (not JFIF), length ?",
    "Unknown APP14 marker (not Adobe), length ?",
    "Define Arithmetic Table ?",
    "Define Huffman Table ?",                                                // 80
    "Define Quantization Table ?  precision ?",
    "Define Restart Interval ?",
    "Freed EMS handle ?",
    "Obtained EMS handle ?",
    "End Of Image",
    "?",
    "JFIF APP0 marker: version ?, density ?",
    "Warning: thumbnail image size does not match data length ?",
    "JFIF extension marker: type ?, length ?",
    "with ? x ? thumbnail image",                                            // 90
    "Miscellaneous marker ?, length ?",
    "Unexpected marker ?",
    "?",
    "Quantizing to ? = ?*?*? colors",
    "Quantizing to ? colors",
    "Selected ? colors for quantization",
    "At marker ?, recovery action ?",
    "RST?",
    "Smoothing not supported with nonstandard sampling ratios",
    "Start Of Frame ?: width=?, height=?, components=?",                     // 100
    "Component ?: ?hx?v q=?",
    "Start of Image",
    "Start Of Scan: ? components",
    "Component ?: dc=? ac=?",
    "Ss=?, Se=?, Ah=?, Al=?",
    "Closed temporary file ?",
    "Opened temporary file ?",
    "JFIF extension marker: JPEG-compressed thumbnail image, length ?",
    "JFIF extension marker: palette thumbnail image, length ?",
    "JFIF extension marker: RGB thumbnail image, length ?",                  // 110
    "Unrecognized component IDs ? ? ?, assuming YCbCr",
    "Freed XMS handle ?",
    "Obtained XMS handle ?",
    "Unknown Adobe color transform code ?",
    "Inconsistent progression sequence for component ? coefficient ?",
    "Corrupt JPEG data: ? extraneous bytes before marker ?",
    "Corrupt JPEG data: premature end of data segment",
    "Corrupt JPEG data: bad Huffman code",
    "Warning: unknown JFIF revision number ?",
    "Premature end of JPEG file",                                            // 120
    "Corrupt JPEG data: found marker ? instead of RST?",
    "Invalid SOS parameters for sequential JPEG",
    "Application transferred too many scanlines",
};

}  // namespace

// Gives the text with its ? marks still in place, both for callers without values and as the
// template that the other overload fills.
std::string IEJpegMessageText(int code) {
  // Both ends are tested while the code is still signed, since a negative one cast to size_t would
  // become a huge index. 123 is the last code with a text; -1 and 124 both give the fallback,
  // which holds no ? and so passes through the filling unchanged.
  if (code < 0 || code >= static_cast<int>(kMessages.size())) return "Corrupted";
  return kMessages[static_cast<size_t>(code)];
}

// Replaces the ? marks from left to right, one value each. The array must hold at least count
// ints; with a count of 0 it is not read and may be null. Code 16 with the values 1, 5, 0, 2 gives
// "Invalid progressive parameters Ss=1 Se=5 Ah=0 Al=2".
std::string IEJpegMessageText(int code, const int* values, int count) {
  const std::string text = IEJpegMessageText(code);
  // A temporary file's name, the only values of the table that are texts.
  if (code == 63 || code == 106 || code == 107) return text;
  // Built apart from text, so that i stays valid while the result grows and the look back for 0x
  // sees the template, not digits already filled in.
  std::string filled;
  int next = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Once the values run out, later marks are copied as they stand: code 12 with the single value
    // 62 gives "library is 62, caller expects ?". Values left over after the last mark are
    // ignored.
    if (text[i] != '?' || next >= count) {
      filled += text[i];
      continue;
    }
    // The test i >= 2 keeps i - 2 from wrapping round when the mark is among the first two
    // characters, as in code 86, whose text is just a ?. Code 29 has its mark after 0x, so a value
    // of 27 appears there as 0x1b.
    const bool hex = i >= 2 && text.compare(i - 2, 2, "0x") == 0;
    // Room for the longest 32-bit int: -2147483648 takes 11 characters and a terminator, and
    // hexadecimal needs at most 8 digits.
    char value[16];
    // The cast gives %x the unsigned type it expects, so -1 would print as ffffffff. Whichever
    // branch runs moves next on by one, which keeps marks and values in step.
    if (hex) std::snprintf(value, sizeof value, "%x", static_cast<unsigned>(values[next++]));
    else std::snprintf(value, sizeof value, "%d", values[next++]);
    filled += value;
  }
  return filled;
}
