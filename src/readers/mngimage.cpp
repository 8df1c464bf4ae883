#include "readers/mngimage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

// The shared library is built with writing, chunk access and stored chunks.
#define MNG_USE_SO
#include <libmng.h>
#include <zlib.h>

#include "ieimage/codecs/codeccommon.h"
#include "ieimage/core/iestreams.h"
#include "platform/byteorder.h"
#include "readers/bitmap24.h"
#include "readers/graphickit.h"
#include "readers/jpegimage.h"

namespace {

constexpr int kSuccess = MNG_NOERROR;
// What one call of libmng's display may draw before it is ended: the frames
// shown so far stay, the animation stops.
constexpr int kMaxRefreshesPerCall = 1000;
int64_t ThreadProcessorTime() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}
constexpr int kTimerWait = MNG_NEEDTIMERWAIT;  // an animation waits for its next frame

mng_handle H(void* handle) { return static_cast<mng_handle>(handle); }

// Every block libmng takes through the callbacks is linked into the list of
// the bitmap whose call it was made in (the list that is current on this
// thread), so that what libmng leaves behind on a damaged file (the row
// buffers of a JNG) is freed with the bitmap.
using TBlock = TNGBlock;
static_assert(sizeof(TBlock) == 16, "blocks keep the 16-byte alignment of calloc");
thread_local TBlock* gCurrentBlocks = nullptr;
// The bitmap whose animation libmng is showing on this thread (see Display).
thread_local TNGBitmap* gShowing = nullptr;
std::atomic<int64_t> gLiveBlocks{0};

// Makes a bitmap's list current on this thread while libmng is called.
class TBlocksCurrent {
public:
  explicit TBlocksCurrent(TBlock& list) : FPrevious(gCurrentBlocks) { gCurrentBlocks = &list; }
  ~TBlocksCurrent() { gCurrentBlocks = FPrevious; }
  TBlocksCurrent(const TBlocksCurrent&) = delete;
  TBlocksCurrent& operator=(const TBlocksCurrent&) = delete;

private:
  TBlock* FPrevious;
};

void Unlink(TBlock* b) {
  b->Prev->Next = b->Next;
  b->Next->Prev = b->Prev;
}

constexpr const char* kTooLarge = "Cannot load image. The picture is too large.";
constexpr const char* kNoPixels = "PNG/JNG/MNG error: an image of zero width or height";

bool IsType(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }


// Images up to this size are made whatever data follow them.
constexpr uint64_t kNGFreePixels = uint64_t{1} << 20;

// Loops nested deeper than this are played once.
constexpr size_t kMaxLoopNesting = 8;

// While it reads a stream libmng plays every finite loop through (counts
// below 0x7FFFFFFF; that count is endless and played only on the timer),
// calling nothing of ours but the allocator: per pass it copies each image
// of the body into a new block (0.25 microseconds and 0.2 nanoseconds a
// pixel; 40 microseconds and 100 nanoseconds in the sanitized fuzzing build)
// and steps over the other chunks. What all the loops of a stream make it do
// again is bounded here: four million units, where a chunk is one unit and
// an image 64 more and one for every 8 pixels, so at most 65,000 frames of
// small images (11 minutes at 100 frames a second) or 2^25 pixels (1,700
// frames of 160 x 120, 110 of 640 x 480) repeated by finite loops; beyond
// that a finite loop plays fewer passes. A few hundredths of a second (three
// seconds in the fuzzing build).
constexpr uint64_t kLoopWork = uint64_t{1} << 22;
constexpr uint64_t kLoopImageUnits = 64;
constexpr uint64_t kLoopPixelsPerUnit = 8;
constexpr uint32_t kEndlessLoop = 0x7FFFFFFF;

// What libmng is given of a stream: its chunks up to the end chunk, without
// what would keep libmng busy for no picture and with every image weighed
// before libmng reserves it. An image (IHDR, JHDR, BASI, a delta's block)
// larger than the largest picture, also once MAGN has magnified it, is
// refused, and so is a magnified image larger than the free size and twice
// its frame; so is an image (IHDR, JHDR, BASI) of zero width or height, a PNG
// or JPEG image (IHDR, JHDR) whose data the rest of the stream could not
// fill, and a large frame (MHDR) more than twice the size of every image on
// it (libmng visits each pixel of both whatever the data). A MAGN whose ids
// run to 65535, with a factor of 0, or replicating rows whose bottom rows
// (MB) outnumber its left columns (ML), is left out, and so is a FRAM
// shorter than its flags say. A stream that is not animated
// (the first frame only) loses its LOOP, ENDL and TERM chunks: none of them
// changes the first frame. An animated one loses the loops whose body shows
// no image (they would repeat without ever waiting for the timer), loops
// nested too deep and loops never closed, and a TERM that no image follows
// (a repeat starts after it); the counts of finite loops are lowered, the
// innermost first, until what they repeat fits kLoopWork (the chunk's CRC
// rewritten when it was right). What still draws without pausing is ended by
// the display's own bound. A JPEG image's consecutive JDAT (or JDAA) chunks
// become one, of their data joined (its CRC made anew; libmng checks none):
// libmng decodes the JPEG stream of the first chunk alone, and writers cut
// it into pieces of 64 KB, ours too. The chunks are compacted in place.
void PrepareNGStream(std::vector<uint8_t>& b, bool animated) {
  static const uint8_t kMNG[8] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() < 8) return;  // libmng refuses it
  const bool mng = std::memcmp(b.data(), kMNG, 8) == 0;
  struct TChunk {
    size_t Start, End;
    bool Keep = true;
    bool Joins = false;  // its data go on the previous chunk's
  };
  uint64_t joinedLength = 0;  // of the JDAT or JDAA chunk the last ones join
  std::vector<TChunk> chunks;
  struct TLoop {
    size_t Chunk;
    uint8_t Level;
    bool ShowsImage = false;
    uint64_t Body = 0;  // the work of one pass (kLoopWork's units)
  };
  std::vector<TLoop> loops;
  uint64_t work = 0;  // of what no open loop holds
  auto addWork = [&](uint64_t units) { (loops.empty() ? work : loops.back().Body) += units; };
  // The passes a finite loop gets of the work left: at least one.
  auto capLoop = [&](const TLoop& loop) -> uint64_t {
    uint8_t* chunk = b.data() + chunks[loop.Chunk].Start;
    const uint32_t length = IEGetBE32(chunk);
    if (length < 5) return 1;
    uint8_t* data = chunk + 8;
    const uint32_t count = IEGetBE32(data + 1);
    if (count < 2 || count >= kEndlessLoop) return 1;
    uint64_t used = work;
    for (const TLoop& open : loops) used += open.Body;
    const uint64_t body = std::max<uint64_t>(loop.Body, 1);
    const uint64_t passes = std::clamp<uint64_t>(used < kLoopWork ? (kLoopWork - used) / body : 0, 1, count);
    if (passes < count) {
      const bool crcRight = crc32(crc32(0, chunk + 4, 4), data, length) == IEGetBE32(data + length);
      IEPutBE32(data + 1, static_cast<uint32_t>(passes));
      if (crcRight) IEPutBE32(data + length, static_cast<uint32_t>(crc32(crc32(0, chunk + 4, 4), data, length)));
    }
    return passes;
  };
  std::vector<size_t> terms;  // TERM chunks that no image has followed yet
  uint64_t magnifyX = 1, magnifyY = 1, widest = 0, tallest = 0, largest = 0;
  uint64_t frameWidth = 0, frameHeight = 0;
  auto weigh = [&](uint64_t w, uint64_t h) {
    widest = std::max(widest, w);
    tallest = std::max(tallest, h);
    const uint64_t limit = uint64_t(kGraphicMaxPixels);
    const uint64_t x = widest * magnifyX, y = tallest * magnifyY;  // below 2^48
    if (x > limit || y > limit || x * y > limit) throw EMNGImageError(kTooLarge);
    // A magnified image (up to 8 bytes a pixel in libmng) is made from a few
    // bytes: past the free size it may cover twice the frame, no more (what
    // lies beyond is never shown).
    if (magnifyX * magnifyY > 1 && x * y > uint64_t(IECodecFreeBytes) / 8 && x * y / 2 > frameWidth * frameHeight)
      throw EMNGImageError(kTooLarge);
    largest = std::max(largest, w * h);
  };
  // An image's raw bytes (rawBytes) are at best 1032 times what deflate or
  // JPEG makes of them. libmng copies each image an animation shows every
  // time it shows it, so from a million pixels on half of that data must be
  // there (a cut smaller image still shows as far as it goes).
  auto weighData = [&](uint64_t w, uint64_t h, uint64_t rawBytes, size_t following) {
    if (w * h > kNGFreePixels && rawBytes / 1032 / 2 > following) throw EMNGImageError(kTooLarge);
  };
  auto dropLoop = [&](const TLoop& loop) { chunks[loop.Chunk].Keep = false; };
  size_t at = 8;
  bool ended = false;  // at the end chunk: what follows is not given to libmng
  while (at + 12 <= b.size()) {
    const uint32_t length = IEGetBE32(b.data() + at);
    if (length > 0x7FFFFFFF || length > b.size() - at - 12) break;  // for libmng to find the stream cut short
    const uint8_t* type = b.data() + at + 4;
    const uint8_t* data = type + 4;
    chunks.push_back({at, at + 12 + length});
    if (IsType(type, "JDAT") || IsType(type, "JDAA")) {
      const TChunk* last = chunks.size() > 1 ? &chunks[chunks.size() - 2] : nullptr;
      const bool joins = last && IsType(b.data() + last->Start + 4, reinterpret_cast<const char*>(type)) &&
                         joinedLength + length <= 0x7FFFFFFF;
      chunks.back().Joins = joins;
      joinedLength = joins ? joinedLength + length : length;
    }
    at += 12 + length;
    addWork(1);
    if (IsType(type, "IHDR") || IsType(type, "JHDR") || IsType(type, "BASI")) {
      // libmng reserves rows for an image of no rows: 14 bytes a pixel of its width.
      if (length >= 8 && (IEGetBE32(data) == 0 || IEGetBE32(data + 4) == 0)) throw EMNGImageError(kNoPixels);
      if (length >= 8) weigh(IEGetBE32(data), IEGetBE32(data + 4));
      // (sides below 2^28 now; a PNG pixel: up to 4 samples of 16 bits; a JPEG one: a byte at least)
      const uint64_t w = length >= 8 ? IEGetBE32(data) : 0, h = length >= 8 ? IEGetBE32(data + 4) : 0;
      addWork(kLoopImageUnits + w * h / kLoopPixelsPerUnit);
      if (IsType(type, "IHDR") && length >= 10) {
        const uint64_t samples = data[9] == 2 ? 3 : data[9] == 4 ? 2 : data[9] == 6 ? 4 : 1;
        weighData(w, h, ((w * std::min<uint64_t>(data[8], 16) * samples + 7) / 8 + 1) * h, b.size() - at);
      } else if (IsType(type, "JHDR")) {
        weighData(w, h, w * h, b.size() - at);
      }
    } else if (IsType(type, "MHDR")) {
      if (length >= 8) frameWidth = IEGetBE32(data), frameHeight = IEGetBE32(data + 4);
    } else if (IsType(type, "DHDR")) {
      if (length >= 12) {
        weigh(IEGetBE32(data + 4), IEGetBE32(data + 8));
        addWork(kLoopImageUnits + uint64_t{IEGetBE32(data + 4)} * IEGetBE32(data + 8) / kLoopPixelsPerUnit);
      }
    } else if (IsType(type, "FRAM") && length > 1) {
      // After the mode and the name, four flags announce a delay, a timeout
      // (four bytes each) and clipping bounds (17); the sync ids take the
      // rest. libmng reads the fields a flag announces whether they are there
      // or not, and sizes the sync ids from what is left below zero.
      const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data + 1, 0, length - 1));
      const size_t flags = end ? size_t(end - data) + 1 : length;
      if (flags < length && (length < flags + 4 || length < flags + 4 + (data[flags] ? 4 : 0) +
                                                          (data[flags + 1] ? 4 : 0) + (data[flags + 2] ? 17 : 0)))
        chunks.back().Keep = false;
    } else if (IsType(type, "MAGN")) {
      // libmng walks the object ids up to the last one in 16 bits: a last id
      // of 65535 (the first when no last is given) would never end.
      if (length >= 2 && IEGetBE16(data + (length >= 4 ? 2 : 0)) == 0xFFFF) chunks.back().Keep = false;
      // The factors a short chunk leaves out take their defaults: MY that of
      // MX, ML and MR that of MX, MT and MB that of MY; the Y method that of
      // the X method (a method of 0 leaves its side as it is).
      const auto field = [&](uint32_t offset, uint64_t fallback) -> uint64_t {
        return length >= offset + 2 ? IEGetBE16(data + offset) : fallback;
      };
      const uint8_t methodX = length >= 5 ? data[4] : 0, methodY = length >= 18 ? data[17] : methodX;
      const uint64_t mx = field(5, 1), my = field(7, mx), ml = field(9, mx), mr = field(11, mx), mt = field(13, my),
                     mb = field(15, my);
      if (methodX > 5 || methodY > 5 || (methodX == 0 && methodY == 0)) {
        // libmng refuses other methods; none magnifies nothing.
      } else if (std::min({mx, my, ml, mr, mt, mb}) == 0 || (methodY == 1 && mb > ml)) {
        // libmng reserves no column or row for a factor of 0 and then writes
        // one; and its replicating Y method sizes the magnified image with ML
        // where MB belongs, so a larger MB writes rows past its end. Left out.
        chunks.back().Keep = false;
      } else {
        // What libmng reserves for an image of w x h: with method 1 (pixel
        // replication) ML + (w - 2) MX + MR columns and MT + (h - 2) MY + ML
        // rows (ML again, not MB); with the interpolating methods 2 to 5
        // ML + (w - 3) MX + MR + 1 columns and MT + (h - 3) MY + MB + 1 rows
        // (one side of 1 gives ML or MT, of 2 ML + 1 or MT + 1). Neither
        // passes w times the largest factor of its side, which is what the
        // images are weighed with, whichever the MAGN comes before or after.
        if (methodX != 0) magnifyX = std::max({magnifyX, mx, ml, mr});
        if (methodY != 0) magnifyY = std::max({magnifyY, my, mt, methodY == 1 ? ml : mb});
        weigh(0, 0);
      }
    }
    if (!mng) {
      if (IsType(type, "IEND")) {
        ended = true;
        break;
      }
      continue;
    }
    if (IsType(type, "IHDR") || IsType(type, "JHDR") || IsType(type, "BASI") || IsType(type, "DHDR")) {
      terms.clear();
      for (TLoop& loop : loops) loop.ShowsImage = true;
    } else if (IsType(type, "LOOP")) {
      if (!animated || length < 1) chunks.back().Keep = false;
      else loops.push_back({chunks.size() - 1, data[0]});
    } else if (IsType(type, "ENDL")) {
      chunks.back().Keep = false;
      if (!animated || length < 1) continue;
      // The innermost loop of its level; loops opened inside it are never closed.
      size_t i = loops.size();
      while (i > 0 && loops[i - 1].Level != data[0]) --i;
      if (i == 0) continue;  // closes nothing
      for (size_t j = loops.size() - 1; j >= i; --j) {
        dropLoop(loops[j]);
        loops[j - 1].Body += loops[j].Body;
      }
      const TLoop loop = loops[i - 1];
      loops.resize(i - 1);
      uint64_t passes = 1;
      if (loop.ShowsImage && i <= kMaxLoopNesting) {
        chunks.back().Keep = true;
        passes = capLoop(loop);
      } else {
        dropLoop(loop);
      }
      addWork(loop.Body * passes);
    } else if (IsType(type, "TERM")) {
      if (!animated) chunks.back().Keep = false;
      else terms.push_back(chunks.size() - 1);
    } else if (IsType(type, "MEND")) {
      ended = true;
      break;
    }
  }
  // In 128 bits: two 32-bit sides and the magnification overflow 64.
  using TWide = unsigned __int128;
  const TWide framePixels = TWide{frameWidth} * frameHeight;
  if (framePixels * 4 > TWide{uint64_t(IECodecFreeBytes)} && framePixels / 2 > TWide{largest} * magnifyX * magnifyY)
    throw EMNGImageError(kTooLarge);
  for (const TLoop& loop : loops) dropLoop(loop);
  for (const size_t term : terms) chunks[term].Keep = false;  // a repeat would show nothing
  chunks.push_back({ended ? b.size() : at, b.size()});  // bytes no chunk could be made of, as they are
  // A run of joined chunks: the first's length, type and data, the others'
  // data, then the length and CRC of all (the output never passes the input).
  size_t out = 8, open = 0;
  const auto close = [&] {
    if (!open) return;
    const uint32_t length = static_cast<uint32_t>(out - open - 8);
    IEPutBE32(b.data() + open, length);
    IEPutBE32(b.data() + out, static_cast<uint32_t>(crc32(crc32(0, b.data() + open + 4, 4), b.data() + open + 8, length)));
    out += 4;
    open = 0;
  };
  for (size_t i = 0; i < chunks.size(); ++i) {
    const TChunk& c = chunks[i];
    if (!c.Keep) continue;
    if (c.Joins) {
      std::memmove(b.data() + out, b.data() + c.Start + 8, c.End - c.Start - 12);
      out += c.End - c.Start - 12;
      continue;
    }
    close();
    const bool opens = i + 1 < chunks.size() && chunks[i + 1].Joins;
    const size_t bytes = c.End - c.Start - (opens ? 4 : 0);
    if (out != c.Start) std::memmove(b.data() + out, b.data() + c.Start, bytes);
    if (opens) open = out;
    out += bytes;
  }
  close();
  b.resize(out);
}

bool IsAnyOf(const uint8_t* type, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (IsType(type, name)) return true;
  return false;
}

}  // namespace

std::vector<uint8_t> NGFirstFrameAsPNG(const std::vector<uint8_t>& b) {
  static const uint8_t kMNG[8] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  static const uint8_t kPNG[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() < 8 || std::memcmp(b.data(), kMNG, 8) != 0) return {};
  std::vector<uint8_t> png(kPNG, kPNG + 8);
  uint32_t frameWidth = 0, frameHeight = 0;
  bool inImage = false;
  for (size_t at = 8; at + 12 <= b.size();) {
    const uint32_t length = IEGetBE32(b.data() + at);
    if (length > 0x7FFFFFFF || length > b.size() - at - 12) return {};
    const uint8_t* type = b.data() + at + 4;
    const uint8_t* data = type + 4;
    const size_t start = at;
    at += 12 + length;
    // A gamma of 1/2.2 (or none) is what libmng draws without a change.
    const bool plainGamma = !IsType(type, "gAMA") || (length == 4 && IEGetBE32(data) == 45455);
    if (!inImage) {
      if (IsType(type, "MHDR")) {
        if (length < 8) return {};
        frameWidth = IEGetBE32(data);
        frameHeight = IEGetBE32(data + 4);
      } else if (IsType(type, "IHDR")) {
        // Opaque (gray, colour, or palette without tRNS) and the frame's size.
        if (length != 13 || IEGetBE32(data) != frameWidth || IEGetBE32(data + 4) != frameHeight || (data[9] != 0 && data[9] != 2 && data[9] != 3))
          return {};
        inImage = true;
      } else if (!(IsAnyOf(type, {"TERM", "LOOP", "ENDL", "SAVE", "SEEK", "nEED", "sRGB", "tEXt", "zTXt", "iTXt", "tIME"}) ||
                   (IsType(type, "gAMA") && plainGamma) || (IsType(type, "FRAM") && length <= 1) ||
                   (IsType(type, "BACK") && length <= 7))) {
        return {};  // anything that could move, clip, magnify, colour or cover the image
      }
      if (!inImage) continue;
    } else if (IsType(type, "tRNS") || IsAnyOf(type, {"iCCP", "cHRM", "sBIT"}) || !plainGamma) {
      return {};
    }
    png.insert(png.end(), b.begin() + static_cast<std::ptrdiff_t>(start), b.begin() + static_cast<std::ptrdiff_t>(at));
    if (IsType(type, "IEND")) return png;
  }
  return {};
}

int64_t NGLiveBlocks() { return gLiveBlocks.load(); }

// libmng's callbacks: C functions that never let an exception pass; a failure
// is kept in FCallbackError and reported by the call that caused it.
struct TNGBitmap::TCallbacks {
  static TNGBitmap* Self(mng_handle h) { return static_cast<TNGBitmap*>(mng_get_userdata(h)); }

  static mng_ptr MNG_DECL Alloc(mng_size_t size) {
    if (TNGBitmap* shown = gShowing; shown && ThreadProcessorTime() > shown->FDisplayDeadline) {
      shown->FDisplayCut = true;
      return nullptr;
    }
    if (size > SIZE_MAX - sizeof(TBlock)) return nullptr;
    auto* b = static_cast<TBlock*>(std::calloc(1, sizeof(TBlock) + size));
    if (!b) return nullptr;
    TBlock* list = gCurrentBlocks;
    if (list) {
      b->Next = list->Next;
      b->Prev = list;
      list->Next->Prev = b;
      list->Next = b;
    } else {
      b->Next = b->Prev = b;
    }
    ++gLiveBlocks;
    return b + 1;
  }
  static void MNG_DECL Free(mng_ptr p, mng_size_t) {
    if (!p) return;
    TBlock* b = static_cast<TBlock*>(p) - 1;
    Unlink(b);
    --gLiveBlocks;
    std::free(b);
  }
  static mng_bool MNG_DECL OpenStream(mng_handle) { return MNG_TRUE; }
  static mng_bool MNG_DECL CloseStream(mng_handle h) {
    TNGBitmap* self = Self(h);
    if (self->FOwnedStream && self->FStream == self->FOwnedStream.get()) {
      self->FStream = nullptr;
      // A file being written is put in place by SaveToFile, not here.
    }
    return MNG_TRUE;
  }
  static mng_bool MNG_DECL ReadData(mng_handle h, mng_ptr buffer, mng_uint32 size, mng_uint32p read) {
    TNGBitmap* self = Self(h);
    *read = 0;
    if (!self->FStream) return MNG_TRUE;
    try {
      const int64_t n = self->FStream->Read(buffer, size);
      *read = n > 0 ? static_cast<mng_uint32>(n) : 0;
    } catch (const std::exception& e) {
      self->FCallbackError = e.what();
      return MNG_FALSE;
    }
    return MNG_TRUE;
  }
  static mng_bool MNG_DECL WriteData(mng_handle h, mng_ptr buffer, mng_uint32 size, mng_uint32p written) {
    TNGBitmap* self = Self(h);
    *written = 0;
    if (!self->FStream) return MNG_FALSE;
    try {
      const int64_t n = self->FStream->Write(buffer, size);
      *written = n > 0 ? static_cast<mng_uint32>(n) : 0;
    } catch (const std::exception& e) {
      self->FCallbackError = e.what();
      return MNG_FALSE;
    }
    return MNG_TRUE;
  }
  static mng_bool MNG_DECL Error(mng_handle, mng_int32, mng_int8, mng_chunkid, mng_uint32, mng_int32, mng_int32,
                                 mng_pchar) {
    return MNG_TRUE;
  }
  static mng_bool MNG_DECL ProcessHeader(mng_handle h, mng_uint32 width, mng_uint32 height) {
    TNGBitmap* self = Self(h);
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        uint64_t(width) * height > uint64_t(kGraphicMaxPixels)) {
      self->FCallbackError = "Cannot load image. The picture is too large.";
      return MNG_FALSE;
    }
    try {
      self->SetPixelFormat(pf24bit);
      self->SetSize(static_cast<int>(width), static_cast<int>(height));
    } catch (const std::exception& e) {
      self->FCallbackError = e.what();
      return MNG_FALSE;
    }
    self->FHeaderSeen = true;
    return MNG_TRUE;
  }
  static mng_ptr MNG_DECL CanvasLine(mng_handle h, mng_uint32 line) {
    TNGBitmap* self = Self(h);
    if (line >= static_cast<mng_uint32>(self->Height())) return nullptr;
    return self->Scanline(static_cast<int>(line));
  }
  static mng_bool MNG_DECL Refresh(mng_handle h, mng_uint32, mng_uint32, mng_uint32, mng_uint32) {
    TNGBitmap* self = Self(h);
    // One call of the display that keeps drawing without waiting for the
    // timer (frames of no delay repeated without end) is ended here, never
    // before its first frame is whole.
    if (++self->FRefreshes > kMaxRefreshesPerCall ||
        (self->FRefreshes > 1 && ThreadProcessorTime() > self->FDisplayDeadline)) {
      self->FDisplayCut = true;
      return MNG_FALSE;
    }
    self->UpdateStatus();
    for (auto it = self->FClients.rbegin(); it != self->FClients.rend(); ++it) (*it)->Redraw();
    return MNG_TRUE;
  }
  static mng_uint32 MNG_DECL TickCount(mng_handle) {
    using namespace std::chrono;
    return static_cast<mng_uint32>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  static mng_bool MNG_DECL SetTimer(mng_handle h, mng_uint32 ms) {
    TNGBitmap* self = Self(h);
    if (self->FirstFrameOnly) return MNG_TRUE;  // no next frame is wanted
    self->FTimer.SetInterval(ms);
    self->FTimer.SetEnabled(true);
    return MNG_TRUE;
  }
};

TNGBitmap::TNGBitmap() {
  SetPixelFormat(pf24bit);
  FTimer.OnTimer = [this] { ProcessTimer(); };
  FBlocks = std::make_unique<TBlock>();
  FBlocks->Prev = FBlocks->Next = FBlocks.get();
  CreateHandle();
  UpdateStatus();
}

void TNGBitmap::CreateHandle() {
  const TBlocksCurrent current(*FBlocks);
  FHandle = mng_initialize(this, TCallbacks::Alloc, TCallbacks::Free, MNG_NULL);
  if (!FHandle) throw EMNGImageError("PNG/JNG/MNG error: the library cannot be initialised");
  try {
    Check(mng_set_storechunks(H(FHandle), MNG_TRUE));
    Check(mng_setcb_openstream(H(FHandle), TCallbacks::OpenStream));
    Check(mng_setcb_closestream(H(FHandle), TCallbacks::CloseStream));
    Check(mng_setcb_readdata(H(FHandle), TCallbacks::ReadData));
    Check(mng_setcb_writedata(H(FHandle), TCallbacks::WriteData));
    Check(mng_setcb_errorproc(H(FHandle), TCallbacks::Error));
    Check(mng_setcb_processheader(H(FHandle), TCallbacks::ProcessHeader));
    Check(mng_setcb_getcanvasline(H(FHandle), TCallbacks::CanvasLine));
    Check(mng_setcb_refresh(H(FHandle), TCallbacks::Refresh));
    Check(mng_setcb_gettickcount(H(FHandle), TCallbacks::TickCount));
    Check(mng_setcb_settimer(H(FHandle), TCallbacks::SetTimer));
    Check(mng_set_canvasstyle(H(FHandle), MNG_CANVAS_BGR8));
    Check(mng_set_bkgdstyle(H(FHandle), MNG_CANVAS_BGR8));
    // Frames are drawn whole: a refresh (see Refresh) ends a frame.
    Check(mng_set_doprogressive(H(FHandle), MNG_FALSE));
  } catch (...) {
    DestroyHandle();
    throw;
  }
}

void TNGBitmap::DestroyHandle() {
  {
    const TBlocksCurrent current(*FBlocks);
    mng_handle h = H(FHandle);
    if (h) mng_cleanup(&h);
  }
  FHandle = nullptr;
  FreeLeftBlocks();
}

TNGBitmap::~TNGBitmap() {
  FTimer.SetEnabled(false);
  DestroyHandle();
}

void TNGBitmap::FreeLeftBlocks() {
  TBlock& head = *FBlocks;
  while (head.Next != &head) TCallbacks::Free(head.Next + 1, 0);
}

void TNGBitmap::Check(int32_t code) {
  if (code == kSuccess) return;
  mng_int8 severity = 0;
  mng_chunkid chunk = 0;
  mng_uint32 sequence = 0;
  mng_int32 extra1 = 0, extra2 = 0;
  mng_pchar text = nullptr;
  const mng_retcode last = mng_getlasterror(H(FHandle), &severity, &chunk, &sequence, &extra1, &extra2, &text);
  std::string reason = text ? text : "";
  if (!FCallbackError.empty()) {
    reason = FCallbackError;
    FCallbackError.clear();
  }
  char message[512];
  std::snprintf(message, sizeof message, "PNG/JNG/MNG error: %s [Code=%d; Severity=%d; Chunknr=%u; Extra=%d/%d]",
                reason.c_str(), static_cast<int>(last ? last : code), static_cast<int>(severity),
                static_cast<unsigned>(sequence), static_cast<int>(extra1), static_cast<int>(extra2));
  throw EMNGImageError(message);
}

void TNGBitmap::Read(TStream& stream) {
  FTimer.SetEnabled(false);  // an animation shown so far ends
  const TBlocksCurrent current(*FBlocks);
  FCallbackError.clear();
  try {
    const bool animated = !FirstFrameOnly;
    FDisplayCut = false;
    std::vector<uint8_t> bytes = IEReadBytesUpTo(stream, stream.Size() - stream.Position());
    FOwnedStream.reset();
    PrepareNGStream(bytes, animated);
    FOwnedStream = std::make_unique<TMemoryStream>(std::move(bytes));
    FStream = FOwnedStream.get();
    Check(mng_reset(H(FHandle)));
    if (animated) {
      Check(mng_read(H(FHandle)));
      Display(dmStart);
    } else {
      // The first frame only: drawn as the stream is read. libmng keeps its
      // playback cache: without it some chunks (MAGN) make it read a null
      // object.
      Display(dmRead);
    }
  } catch (...) {
    FStream = nullptr;
    FOwnedStream.reset();
    UpdateStatus();
    throw;
  }
  FStream = nullptr;
  FOwnedStream.reset();
  UpdateStatus();
}

void TNGBitmap::LoadFromStream(TStream& stream) { Read(stream); }

void TNGBitmap::LoadFromFile(const std::string& fileName) {
  FOwnedStream = std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
  Read(*FOwnedStream);
}

void TNGBitmap::SaveToStream(TStream& stream) {
  const TBlocksCurrent current(*FBlocks);
  FStream = &stream;
  FCallbackError.clear();
  try {
    Check(mng_write(H(FHandle)));
  } catch (...) {
    FStream = nullptr;
    UpdateStatus();
    throw;
  }
  FStream = nullptr;
  UpdateStatus();
}

void TNGBitmap::SaveToFile(const std::string& fileName) {
  TAtomicFileStream file(fileName);
  SaveToStream(file);
  file.Commit();
}

void TNGBitmap::LoadFromClipboardFormat() { throw EMNGImageError("PNG/JNG/MNG clipboard not yet supported"); }
void TNGBitmap::SaveToClipboardFormat() { throw EMNGImageError("PNG/JNG/MNG clipboard not yet supported"); }

void TNGBitmap::Display(TDisplayStep step) {
  if (FDisplayCut) return;  // an animation ended for drawing without a pause
  FRefreshes = 0;
  FDisplayDeadline = ThreadProcessorTime() + DisplayNanoseconds;
  // An animation can also draw without a refresh (frames of no delay in an
  // endless loop, or images off the canvas): that is ended at the first block
  // libmng asks for past the deadline, which libmng takes as a lack of memory.
  // The first frame alone (dmRead) has no loops; it decodes while it draws.
  TNGBitmap* const showing = gShowing;
  if (step != dmRead) gShowing = this;
  const mng_retcode shown = step == dmRead    ? mng_readdisplay(H(FHandle))
                            : step == dmStart ? mng_display(H(FHandle))
                                              : mng_display_resume(H(FHandle));
  gShowing = showing;
  if (FDisplayCut) {
    FCallbackError.clear();
    FTimer.SetEnabled(false);
    return;
  }
  if (shown != kSuccess && shown != kTimerWait) Check(shown);
}

void TNGBitmap::ProcessTimer() {
  FTimer.SetEnabled(false);
  const TBlocksCurrent current(*FBlocks);
  Display(dmResume);
  UpdateStatus();
}

void TNGBitmap::UpdateStatus() {
  if (FBusy || !FHandle) return;
  FBusy = true;
  const bool now[5] = {mng_status_reading(H(FHandle)) != 0, mng_status_creating(H(FHandle)) != 0,
                       mng_status_writing(H(FHandle)) != 0, mng_status_displaying(H(FHandle)) != 0,
                       mng_status_running(H(FHandle)) != 0};
  const bool changed = !std::equal(now, now + 5, FStatus);
  std::copy(now, now + 5, FStatus);
  if (changed)
    for (auto it = FClients.rbegin(); it != FClients.rend(); ++it)
      if ((*it)->OnStatus) (*it)->OnStatus(*it);
  FBusy = false;
}

std::vector<uint8_t> NGDeflate(const std::vector<uint8_t>& data, int level, int method, int windowBits, int memLevel,
                               int strategy) {
  size_t room = data.size() + 1000;
  for (;;) {
    std::vector<uint8_t> out(room);
    z_stream z{};
    if (deflateInit2(&z, level, method, windowBits, memLevel, strategy) != Z_OK) return {};
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    const uLong total = z.total_out;
    deflateEnd(&z);
    if (result == Z_STREAM_END) {
      out.resize(total);
      return out;
    }
    if (result != Z_OK && result != Z_BUF_ERROR) return {};
    room += 1000;
  }
}

void TNGBitmap::CreateJNG() {
  IEVclSetPixelFormat24(*this);
  if (Empty()) throw EMNGImageError("JNG save not supported for an empty image");
  if (JPEGQuality < 1 || JPEGQuality > 100) throw EMNGImageError("JPEG quality must lie between 1 and 100");
  uint8_t colorType = 10;

  std::vector<uint8_t> jpeg;
  {
    TJPEGImage encoder;
    encoder.Assign(static_cast<const TBitmap&>(*this));
    encoder.WriteProgressive = ProgressiveJPEG;
    encoder.EncodeQuality = JPEGQuality;
    encoder.EncodeBitmap();
    jpeg = encoder.CompressedData();
  }
  if (jpeg.empty()) throw EMNGImageError("JNG save failed: the JPEG encoding gave no data");

  // Alpha rows: a filter byte 0 and one alpha byte per pixel.
  std::vector<uint8_t> alpha;
  const int width = Width(), height = Height();
  const size_t alphaRow = static_cast<size_t>(width) + 1;
  if (AlphaMask && !AlphaMask->Empty()) {
    TBitmap mask;
    IECopyVclBitmap(*AlphaMask, mask);
    mask.ColorTable() = AlphaMask->ColorTable();
    IEVclSetPixelFormat24(mask);
    alpha.assign(alphaRow * height, 0);
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = mask.Scanline(static_cast<int>(int64_t(y) * mask.Height() / height));
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = row + 3 * (int64_t(x) * mask.Width() / width);
        // The mask is black and white: a pixel nearer white is opaque.
        alpha[y * alphaRow + 1 + x] = (p[0] + p[1] + p[2]) >= 384 ? 255 : 0;
      }
    }
    colorType = 14;
  } else if (TransparentColor >= 0) {
    const uint8_t r = TransparentColor & 0xFF, g = (TransparentColor >> 8) & 0xFF, b = (TransparentColor >> 16) & 0xFF;
    alpha.assign(alphaRow * height, 0);
    for (int y = 0; y < height; ++y) {
      const uint8_t* p = Scanline(y);
      for (int x = 0; x < width; ++x, p += 3) alpha[y * alphaRow + 1 + x] = p[0] == b && p[1] == g && p[2] == r ? 0 : 255;
    }
    colorType = 14;
  }
  std::vector<uint8_t> deflated;
  if (!alpha.empty()) {
    deflated = NGDeflate(alpha, DeflateLevel, DeflateMethod, DeflateWindowBits, DeflateMemLevel, DeflateStrategy);
    if (deflated.empty()) throw EMNGImageError("Serious ZLIB error...");
  }

  FCallbackError.clear();
  const TBlocksCurrent current(*FBlocks);
  mng_handle h = H(FHandle);
  Check(mng_reset(h));
  Check(mng_create(h));
  Check(mng_putchunk_jhdr(h, static_cast<mng_uint32>(width), static_cast<mng_uint32>(height), colorType, 8, 8, 0,
                          colorType == 14 ? 8 : 0, 0, 0, 0));
  Check(mng_putchunk_srgb(h, MNG_FALSE, 0));
  auto putPieces = [&](std::vector<uint8_t>& bytes, int32_t piece, bool jdat) {
    const size_t step = piece > 0 ? static_cast<size_t>(piece) : 65536;
    for (size_t at = 0; at < bytes.size(); at += step) {
      const mng_uint32 n = static_cast<mng_uint32>(std::min(step, bytes.size() - at));
      Check(jdat ? mng_putchunk_jdat(h, n, bytes.data() + at) : mng_putchunk_idat(h, n, bytes.data() + at));
    }
  };
  putPieces(deflated, AlphaChunkSize, false);
  putPieces(jpeg, JPEGChunkSize, true);
  Check(mng_putchunk_iend(h));
  UpdateStatus();
}

// ---- TNGImage

TNGImage::TNGImage() { Attach(std::make_shared<TNGBitmap>()); }

TNGImage::~TNGImage() { Detach(); }

void TNGImage::Attach(std::shared_ptr<TNGBitmap> bitmap) {
  FBitmap = std::move(bitmap);
  FBitmap->Clients().push_back(this);
}

void TNGImage::Detach() {
  if (!FBitmap) return;
  auto& clients = FBitmap->Clients();
  clients.erase(std::remove(clients.begin(), clients.end(), this), clients.end());
  FBitmap.reset();  // the last client frees the bitmap
  FCanvas = nullptr;
}

void TNGImage::MakePrivate() {
  if (FBitmap->Clients().size() <= 1) return;
  Detach();
  Attach(std::make_shared<TNGBitmap>());
}

void TNGImage::Assign(const TNGImage& source) {
  if (&source == this || source.FBitmap == FBitmap) return;
  std::shared_ptr<TNGBitmap> shared = source.FBitmap;
  Detach();
  Attach(std::move(shared));
}

void TNGImage::Assign(const TBitmap& source) {
  auto bitmap = std::make_shared<TNGBitmap>();
  IECopyVclBitmap(source, *bitmap);
  bitmap->ColorTable() = source.ColorTable();
  Detach();
  Attach(std::move(bitmap));
}

void TNGImage::LoadFromStream(TStream& stream) {
  MakePrivate();
  FBitmap->LoadFromStream(stream);
}

void TNGImage::LoadFromFile(const std::string& fileName) {
  MakePrivate();
  FBitmap->LoadFromFile(fileName);
}

void TNGImage::AssignTo(TBitmap& dest) const {
  IECopyVclBitmap(*FBitmap, dest);
  dest.ColorTable() = FBitmap->ColorTable();
}

bool TNGImage::IsCreating() {
  FBitmap->UpdateStatus();
  return FBitmap->IsCreating();
}

bool TNGImage::IsWriting() {
  FBitmap->UpdateStatus();
  return FBitmap->IsWriting();
}

bool TNGImage::IsDisplaying() {
  FBitmap->UpdateStatus();
  return FBitmap->IsDisplaying();
}

void TNGImage::SaveAsJNG(const std::string& fileName) {
  FBitmap->UpdateStatus();
  if (FBitmap->IsCreating() || FBitmap->IsWriting() || FBitmap->IsDisplaying())
    throw EMNGImageError("JNG save not supported in this state");
  FBitmap->CreateJNG();
  SaveToFile(fileName);
}

void TNGImage::Draw(TBitmap& canvas, int left, int top, int right, int bottom) {
  FCanvas = &canvas;
  FBounds[0] = left;
  FBounds[1] = top;
  FBounds[2] = right;
  FBounds[3] = bottom;
  Redraw();
}

void TNGImage::Redraw() {
  if (!FCanvas || FDrawing || !FBitmap->HeaderSeen() || FCanvas->PixelFormat() != pf24bit) return;
  FDrawing = true;
  const TNGBitmap& source = *FBitmap;
  const int w = FBounds[2] - FBounds[0], h = FBounds[3] - FBounds[1];
  if (w > 0 && h > 0 && !source.Empty()) {
    // Nearest-neighbour stretch, clipped to the canvas.
    for (int y = std::max(0, FBounds[1]); y < std::min(FCanvas->Height(), FBounds[3]); ++y) {
      const uint8_t* src = source.Scanline(static_cast<int>(int64_t(y - FBounds[1]) * source.Height() / h));
      uint8_t* dst = FCanvas->Scanline(y);
      for (int x = std::max(0, FBounds[0]); x < std::min(FCanvas->Width(), FBounds[2]); ++x)
        std::memcpy(dst + 3 * x, src + 3 * (int64_t(x - FBounds[0]) * source.Width() / w), 3);
    }
  }
  FDrawing = false;
}

void RegisterNGPictures(TPictureRegistry& registry) {
  RegisterJPEGImagePicture(registry);  // later modules register their own JPEG picture over it
  registry.RegisterFileFormat("MNG", "Multiple-image Network Graphics", GraphicClassOf<TMNGImage>());
  registry.RegisterFileFormat("JNG", "JPEG Network Graphics", GraphicClassOf<TJNGImage>());
}
