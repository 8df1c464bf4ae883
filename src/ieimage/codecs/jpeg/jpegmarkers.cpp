/*
 * Both jobs here walk a JPEG from marker to marker through NextMarker, which hands over the bytes
 * it passes so that a caller can drop or keep them. Reading drops them, files profile chunks in
 * numbered slots and joins the slots after the walk. Injecting sends them, with the copied
 * segments, into one memory buffer where writeEXIF places the new block once; the destination
 * receives that buffer only after the walk succeeded.
 */
#include "ieimage/codecs/jpeg/jpegmarkers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ieimage/codecs/jpeg/jpegbytes.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/meta/exif.h"

namespace {

constexpr char kICCSignature[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', '\0'};

// Reads FF and the code of the next marker, passing over fill bytes; false at
// the end of the data. Bytes before the FF are handed to copy (or dropped).
template <class Copy>
bool NextMarker(TJPEGByteReader& in, uint8_t& code, Copy copy) {
  uint8_t b = 0;
  for (;;) {
    if (!in.Next(b)) return false;
    if (b != 0xFF) {
      copy(b);
      continue;
    }
    // FF FF E1 is a marker with one fill byte: one FF is copied here, then E1 ends the loop and
    // the caller writes the remaining FF with the code. An FF that ends the data is handed over
    // too, so a copy loses no byte.
    do {
      if (!in.Next(code)) {
        copy(0xFF);
        return false;
      }
      if (code == 0xFF) copy(0xFF);  // fill byte
    } while (code == 0xFF);
    return true;
  }
}

}  // namespace

void ReadJPEGMarkers(TStream& stream, TIOParamsVals& params) {
  const int64_t start = stream.Position();
  std::vector<std::vector<uint8_t>> chunks;  // slot n: the profile bytes of chunk n + 1
  int found = 0;
  {
    TJPEGByteReader in(stream);
    uint8_t code = 0;
    bool done = false;
    while (!done && NextMarker(in, code, [](uint8_t) {})) {
      if (code == 0xD9) break;  // the end of the image
      if (code <= 0xBF || IEJPEGStandaloneMarker(code)) continue;
      int length = 0;
      // C4, C8 and CC lie among the frame header codes but do not end the search, so they are let
      // through by name.
      const bool segment = code == 0xC4 || code == 0xC8 || code == 0xCC || (code >= 0xDA && code <= 0xFE);
      if (!segment) break;  // a frame header: no profile comes after it
      if (!in.Word(length) || length < 2) break;
      if (code != 0xE2) {
        in.Skip(length - 2);
        continue;
      }
      std::vector<uint8_t> block(static_cast<size_t>(length - 2));
      if (in.Read(block.data(), static_cast<int64_t>(block.size())) != static_cast<int64_t>(block.size())) break;
      if (block.size() < 14 || std::memcmp(block.data(), kICCSignature, sizeof kICCSignature) != 0) continue;
      const int sequence = block[12], count = block[13];
      // The first signed chunk fixes the number of slots. A count of 0 leaves none, and the
      // sequence test below then rejects the chunk before a slot is indexed.
      if (chunks.empty()) chunks.resize(static_cast<size_t>(count));
      // An empty slot means "not yet received", so a chunk of 14 bytes, which carries no profile
      // data, must not be counted in found.
      if (count != static_cast<int>(chunks.size()) || sequence < 1 || sequence > count ||
          !chunks[static_cast<size_t>(sequence - 1)].empty() || block.size() == 14)
        continue;  // damaged, foreign to the first chunk's set, or a repeat
      chunks[static_cast<size_t>(sequence - 1)].assign(block.begin() + 14, block.end());
      done = ++found == count;
    }
  }
  stream.Position(start);
  std::vector<uint8_t> profile;
  // Slot order decides, not file order: chunks stored as 2, 1 are joined as 1, 2.
  for (const auto& chunk : chunks) profile.insert(profile.end(), chunk.begin(), chunk.end());
  if (!profile.empty()) params.GetInputICCProfile()->LoadFromBuffer(profile.data(), static_cast<int64_t>(profile.size()));
}

bool InjectJPEGEXIFBlock(TStream& source, TStream& destination, const uint8_t* payload, int64_t length,
                         TIEProgressRecord& progress) {
  // The length field counts its own two bytes, so the largest payload is 65533.
  if (length + 2 > 0xFFFF) return false;  // would not fit one segment
  const int64_t start = source.Position();
  const int64_t total = source.Size() - start;
  progress.PercentPerUnit = total > 0 ? 100.0 / static_cast<double>(total) : 0;
  int lastPercent = -1;

  std::vector<uint8_t> buffer;
  buffer.reserve(static_cast<size_t>(std::max<int64_t>(total, 0)) + static_cast<size_t>(length) + 4);
  auto put = [&](uint8_t b) { buffer.push_back(b); };
  bool written = false, seenApp01 = false, seenSOI = false;
  auto writeEXIF = [&] {
    if (written) return;
    // Set before the length test, so that removing the old block without a replacement still
    // counts as success at the end.
    written = true;
    if (length <= 0) return;
    const int64_t segment = length + 2;
    put(0xFF);
    put(0xE1);
    // High byte first: a payload of 300 bytes gives 302, or 0x012E, written as 01 2E.
    put(static_cast<uint8_t>(segment >> 8));
    put(static_cast<uint8_t>(segment));
    buffer.insert(buffer.end(), payload, payload + length);
  };

  TJPEGByteReader in(source);
  bool ok = true;
  uint8_t code = 0;
  while (NextMarker(in, code, put)) {
    if (code == 0xD9) {  // EOI: the rest is copied unchanged
      put(0xFF);
      put(code);
      uint8_t rest[4096];
      for (int64_t n; (n = in.Read(rest, sizeof rest)) > 0;) buffer.insert(buffer.end(), rest, rest + n);
      break;
    }
    // These codes have no length word to read. The test must stay ahead of the one for low codes,
    // which would fail the copy.
    if (IEJPEGStandaloneMarker(code)) {
      seenSOI = seenSOI || code == 0xD8;
      put(0xFF);
      put(code);
      continue;
    }
    if (code <= 0xBF) {  // cannot follow FF in a valid stream
      ok = false;
      break;
    }
    const bool app0 = code == 0xE0, app1 = code == 0xE1;
    // Runs before the current segment is copied, so the block lands ahead of it; seenSOI keeps it
    // from landing before the start of the image.
    if (!app0 && !app1 && !seenApp01 && seenSOI) writeEXIF();  // no APP0/APP1 before: right after SOI
    seenApp01 = seenApp01 || app0 || app1;
    int segLength = 0;
    if (!in.Word(segLength) || segLength < 2) {
      ok = false;
      break;
    }
    std::vector<uint8_t> data(static_cast<size_t>(segLength - 2));
    if (in.Read(data.data(), static_cast<int64_t>(data.size())) != static_cast<int64_t>(data.size())) {
      ok = false;  // truncated inside a segment
      break;
    }
    // APP1 also carries XMP, so the content decides. Later EXIF segments are dropped as well,
    // although writeEXIF acts only once.
    const bool oldEXIF = app1 && data.size() >= 4 && std::memcmp(data.data(), "Exif", 4) == 0;
    if (!oldEXIF) {
      put(0xFF);
      put(code);
      put(static_cast<uint8_t>(segLength >> 8));
      put(static_cast<uint8_t>(segLength));
      buffer.insert(buffer.end(), data.begin(), data.end());
    }
    if (app0 || app1) writeEXIF();
    if (progress.Callback) {
      // With 50000 bytes in all, a unit is 0.002 percent, and 12600 bytes done give 25.2, reported
      // as 25.
      const int percent = static_cast<int>(std::nearbyint((in.Position() - start) * progress.PercentPerUnit));
      if (percent != lastPercent) {
        lastPercent = percent;
        progress.Callback(progress.Sender, percent);
      }
    }
    if (progress.Aborted()) {
      ok = false;
      break;
    }
  }
  if (!ok || !written) return false;
  int64_t sent = 0;
  try {
    sent = destination.Write(buffer.data(), static_cast<int64_t>(buffer.size()));
  } catch (const Exception&) {
    sent = -1;
  }
  return sent == static_cast<int64_t>(buffer.size());
}

bool InjectJPEGEXIFStream(TStream& source, TStream& destination, TIOParamsVals& params, TIEProgressRecord& progress) {
  const std::vector<uint8_t> block = IEBuildEXIFBlock(params, true);
  // Passing an empty block on would remove the old EXIF data and report success.
  if (block.empty()) return false;  // the TIFF writer failed: the file keeps its block
  return InjectJPEGEXIFBlock(source, destination, block.data(), static_cast<int64_t>(block.size()), progress);
}
