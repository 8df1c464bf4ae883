/*
 * Decodes RLA images, whose 740-byte big-endian header is followed by a table with one file offset
 * per row. LoadFromStream gets size, depth, scheme and gamma from ReadImageProperties, checks the
 * table against the file length, then seeks to each row and unpacks its channels into separate
 * planes that the colour converter merges into a bitmap row. A file that ends early still gives a
 * picture: missing samples stay zero, and the state of each row is collected for the damage note.
 */
#include "readers/rla.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "ieimage/codecs/codeccommon.h"
#include "readers/decoders.h"

namespace {
constexpr int kRlaHeaderSize = 740;

// Stops at the first zero byte or after n bytes, so an unterminated header field is fine. Only A
// to Z are changed, independent of the locale.
std::string LowerText(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
// The row offset table after the header of the image at start.
void ReadRlaRowOffsets(TStream& stream, int64_t start, TCardinalArray& offsets) {
  stream.Position(start + kRlaHeaderSize);
  stream.ReadBuffer(offsets.data(), static_cast<int64_t>(offsets.size()) * 4);
  for (uint32_t& o : offsets) o = SwapLong(o);
}
}  // namespace

float ParseRLAGamma(const char* text, size_t length) {
  std::string s(text, strnlen(text, length));
  // Blanks are trimmed by hand because from_chars does not skip leading ones, and trailing ones
  // would fail the full-match test below.
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return 1.0f;
  s = s.substr(first, s.find_last_not_of(" \t") - first + 1);
  float value = 1.0f;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole text must be a number: " 2.2 " gives 2.2, but "2.2x" gives 1.0, and so does "+2.2",
  // as from_chars takes no plus sign.
  if (ec != std::errc() || end != s.data() + s.size()) return 1.0f;
  return value;
}

bool TRLAGraphic::CanLoadStream(TStream& stream) const {
  const int64_t start = stream.Position();
  if (BytesLeft(stream) <= kRlaHeaderSize) return false;
  uint8_t h[kRlaHeaderSize];
  stream.ReadBuffer(h, kRlaHeaderSize);
  stream.Position(start);
  const std::string space = LowerText(h + 580, 32);
  // "xyz" is accepted here although it cannot be loaded, so that LoadFromStream can name the
  // unsupported channel space.
  return IEGetBE16(h + 26) == 0xFFFE && (space == "rgb" || space == "xyz");
}

bool TRLAGraphic::ReadImageProperties(TStream& stream, uint32_t imageIndex) {
  TGraphicKitGraphic::ReadImageProperties(stream, imageIndex);
  // Cleared before anything can fail, so a flag from an earlier header cannot give the wrong error
  // message.
  FXYZ = false;
  uint8_t h[kRlaHeaderSize];
  if (stream.Read(h, kRlaHeaderSize) != kRlaHeaderSize) return false;
  // Signed fields: the job number (140) and the next image's offset (736) are not used.
  const int left = static_cast<int16_t>(IEGetBE16(h + 8)), right = static_cast<int16_t>(IEGetBE16(h + 10));
  const int bottom = static_cast<int16_t>(IEGetBE16(h + 12)), top = static_cast<int16_t>(IEGetBE16(h + 14));
  const unsigned colours = IEGetBE16(h + 20), mattes = IEGetBE16(h + 22), bits = IEGetBE16(h + 658);
  const unsigned samples = colours + (mattes == 1 ? 1 : 0);
  // Both values go into eight-bit fields, so larger ones are refused before the casts could cut
  // them. Their product can still exceed 255 and is capped instead.
  if (samples > 255 || bits > 255) return false;
  FProperties.Flags = ifBigEndian;
  FProperties.SampleCount = static_cast<uint8_t>(samples);
  FProperties.SampleBits = static_cast<uint8_t>(bits);
  FProperties.PixelBits = static_cast<uint8_t>(std::min(255u, samples * bits));
  const std::string space = LowerText(h + 580, 32);
  if (space == "xyz") {
    // Returning false with FXYZ set is how LoadFromStream tells this case from a damaged header.
    FXYZ = true;
    return false;
  }
  if (space == "rgb") FProperties.Scheme = mattes < 1 ? csRGB : csRGBA;
  FProperties.Gamma = ParseRLAGamma(reinterpret_cast<const char*>(h + 28), 16);
  FProperties.CompressionKind = ckRLE;
  if (right < left) return false;
  // Both edges belong to the picture: left 0 and right 639 make 640 columns. The edges are 16-bit
  // values, so the width is at most 65536.
  FProperties.ImageWidth = static_cast<uint32_t>(right - left + 1);
  FProperties.ImageHeight = static_cast<uint32_t>(std::abs(bottom - top) + 1);
  // Bottom 0 and top 479 give 480 rows with the first stored row lowest in the picture.
  FProperties.RowsBottomUp = bottom < top;
  return true;
}

void TRLAGraphic::LoadFromStream(TStream& stream) {
  ReleaseImage();
  FStreamStart = stream.Position();
  if (!ReadImageProperties(stream, 0)) {
    if (FXYZ) RaiseInvalidGraphicFmt(gs::UnsupportedFeature, "The XYZ channel space is", gs::RLAName);
    RaiseInvalidGraphicFmt(gs::InvalidImage, gs::RLAName);
  }
  const int64_t width = FProperties.ImageWidth, height = FProperties.ImageHeight;
  const bool alpha = FProperties.Scheme == csRGBA;
  const int channels = alpha ? 4 : 3;
  // Each row: its offset, and for each channel a length and at least two
  // bytes for every 128 bytes of samples (a run). Rows may share their data:
  // a file whose offsets all point at a row's least data inside it is whole.
  const int64_t runs = (width * (FProperties.SampleBits > 8 ? 2 : 1) + 127) / 128;
  const int64_t fileBytes = stream.Size() - FStreamStart, leastRow = channels * (2 + 2 * runs);
  TCardinalArray offsets(static_cast<size_t>(height));
  // The table is read early only when it fits into the file, as its offsets are needed for the
  // size check.
  bool tableRead = kRlaHeaderSize + height * 4 <= fileBytes;
  if (tableRead) ReadRlaRowOffsets(stream, FStreamStart, offsets);
  bool whole = tableRead;
  // The sum is 64-bit, so an offset near the 32-bit limit cannot wrap around and pass.
  for (size_t i = 0; whole && i < offsets.size(); ++i) whole = offsets[i] + leastRow <= fileBytes;
  CheckImageSize(width, height, alpha ? 32 : 24, height * (4 + leastRow), fileBytes, gs::RLAName, whole);
  FProgressArea = TRect{0, 0, static_cast<int32_t>(width), 1};
  StageStart(gs::Transfering);
  const int samples = std::clamp<int>(FProperties.SampleCount, 1, 4);
  FColors.SourceSamplesPerPixel(samples);
  FColors.TargetSamplesPerPixel(samples);
  FColors.SourceBitsPerSample(std::max<unsigned>(FProperties.SampleBits, 1));
  // Depths up to 8 are kept and deeper samples are reduced to 8 bits. The lower bound of 1 keeps a
  // zero depth from reaching the converter.
  FColors.TargetBitsPerSample(FProperties.SampleBits < 9 ? std::max<unsigned>(FProperties.SampleBits, 1) : 8);
  FColors.SourceColorScheme(FProperties.Scheme);
  FColors.TargetColorScheme(alpha ? csBGRA : csBGR);
  if (FProperties.SampleBits > 8) FColors.SourceFlags |= cfSwapBytes;  // samples stored high byte first
  // A gamma of 1.0, which is also the result for unreadable text, leaves the samples uncorrected.
  if (FProperties.Gamma != 1.0f) {
    FColors.SetGamma(FProperties.Gamma, 2.2f);
    FColors.TargetFlags |= cfApplyGamma;
    FProperties.Flags |= ifGammaApplied;
  }
  SetupBitmap(static_cast<int>(width), static_cast<int>(height), gs::RLAName);
  if (!tableRead) ReadRlaRowOffsets(stream, FStreamStart, offsets);
  const int64_t planeBytes = width * (FProperties.SampleBits > 8 ? 2 : 1);
  // Four planes exist even for three channels, so every pointer below is valid. The planes must
  // not be resized afterwards, or the pointers would dangle.
  std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(static_cast<size_t>(planeBytes)));
  const void* pointers[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};
  std::vector<uint8_t> packed;
  TRLADecoder decoder;
  std::vector<TIECodecRowRead> rowRead(static_cast<size_t>(height), rrWhole);
  for (int64_t i = 0; i < height; ++i) {
    stream.Position(FStreamStart + offsets[static_cast<size_t>(i)]);
    for (int k = 0; k < channels; ++k) {
      uint8_t length[2] = {};
      const bool lengthRead = stream.Read(length, 2) == 2;
      packed.resize(IEGetBE16(length));
      // A file that ends inside the row: what is there is decoded.
      const int64_t got = std::max<int64_t>(stream.Read(packed.data(), static_cast<int64_t>(packed.size())), 0);
      TIECodecRowRead& read = rowRead[static_cast<size_t>(i)];
      // Only the first shortfall in a row sets its state. With nothing read for channel 0 the row
      // counts as rrNone; if channel 0 was complete and channel 1 was short, it is rrPart.
      if ((!lengthRead || got < static_cast<int64_t>(packed.size())) && read == rrWhole)
        read = k == 0 && got == 0 ? rrNone : rrPart;
      packed.resize(static_cast<size_t>(got));
      // The planes are reused for each row, so without clearing, a short channel would show
      // samples of the previous row.
      std::fill(planes[static_cast<size_t>(k)].begin(), planes[static_cast<size_t>(k)].end(), 0);
      const uint8_t* source = packed.data();
      uint8_t* dest = planes[static_cast<size_t>(k)].data();
      decoder.Decode(source, dest, static_cast<int64_t>(packed.size()), planeBytes);
    }
    // For bottom-up files stored row 0 goes to scanline height - 1. Progress and rowRead still
    // count in file order.
    const int row = static_cast<int>(FProperties.RowsBottomUp ? height - 1 - i : i);
    FColors.ConvertRow(pointers, channels, FBitmap.Scanline(row), static_cast<uint32_t>(width));
    RowDone(static_cast<int>(i), static_cast<int>(height));
  }
  StageEnd();
  // rowRead is indexed by stored row, so the note also needs to know whether those rows run from
  // the top down.
  FDamage = IECodecRowsReadNote(rowRead, !FProperties.RowsBottomUp);
}
