/*
 * Parses a RIFF file of form "ACON" from memory into frames that each own a decoded icon, and
 * paints those frames into one strip bitmap. LoadAnimatedCursorStrip runs the whole path:
 * LoadFromFile reads the bytes, ReadAniStream walks the chunks, and DrawFramesToBitmap blends the
 * icons. The "anih" chunk creates the frames, "rate" and "seq " alter them, and the icons of the
 * "fram" list are then matched to them by Number, so the order of the chunks in the file matters.
 * Frames still without an icon at the end are removed, and drawing relies on that.
 */
#include "readers/anifile.h"

#include <algorithm>
#include <cstring>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/codecs/codeccommon.h"
#include "ieimage/codecs/ico.h"
#include "ieimage/io/ioparams.h"
#include "readers/bitmap24.h"
#include "readers/curgraph.h"
#include "readers/graphickit.h"

namespace {

[[noreturn]] void StreamReadError() { throw EReadError("Stream read error"); }

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened to unsigned before the shift; as an int, a value of 128 or more shifted
// by 24 would run into the sign bit.
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Compares exactly four bytes, because chunk ids carry no terminating zero. Shorter names need
// their padding blank, as in "seq ".
bool IdIs(const char id[4], const char* name) { return std::memcmp(id, name, 4) == 0; }

// A reader over the in-memory copy of the file.
class TCursor {
public:
  explicit TCursor(const std::vector<uint8_t>& data) : FData(data) {}
  size_t Left() const { return FData.size() - FAt; }
  // Copies all n bytes or nothing; on false the position has not moved.
  bool Read(void* out, size_t n) {
    if (Left() < n) return false;
    std::memcpy(out, FData.data() + FAt, n);
    FAt += n;
    return true;
  }
  bool ReadHeader(TChunkHeader& h) {
    uint8_t b[8];
    if (!Read(b, 8)) return false;
    std::memcpy(h.ckID, b, 4);
    h.ckSize = Get32(b + 4);
    return true;
  }
  bool Read32(uint32_t& v) {
    uint8_t b[4];
    if (!Read(b, 4)) return false;
    v = Get32(b);
    return true;
  }
  // Skips n bytes and the pad byte of an odd n; false when the data end first.
  bool Skip(uint64_t n, bool pad = true) {
    // The count is 64 bits wide, so adding the pad byte to a 32-bit size of 0xFFFFFFFF cannot wrap
    // to 0.
    if (pad) n += n & 1;
    if (n > Left()) {
      // Moving to the end makes the next ReadHeader fail, which ends any loop that still reads.
      FAt = FData.size();
      return false;
    }
    FAt += static_cast<size_t>(n);
    return true;
  }
  const uint8_t* Here() const { return FData.data() + FAt; }

private:
  // Held by reference, so the vector must outlive the cursor and keep its size while it is read.
  const std::vector<uint8_t>& FData;
  size_t FAt = 0;
};

uint16_t PaletteSize(int bitCount) { return bitCount == 1 ? 2 : bitCount == 4 ? 16 : bitCount == 8 ? 256 : 0; }

}  // namespace

// ---- TIcon

bool TIcon::LoadFromBytes(const std::vector<uint8_t>& data) {
  // 6 bytes of directory header and at least one entry of 16 bytes.
  if (data.size() < 6 + 16) return false;
  const int count = Get16(data.data() + 4);
  if (count <= 0 || data.size() < 6 + size_t(16) * count) return false;
  // The image nearest to 32 x 32, the deepest among equals, the first among those.
  int chosen = 0, bestDistance = 1 << 30, bestBits = -1;
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = data.data() + 6 + 16 * i;
    // One byte cannot hold 256, so the directory writes that width as 0.
    const int w = e[0] ? e[0] : 256;
    const uint32_t size = Get32(e + 8), offset = Get32(e + 12);
    int bits = 0;
    // The bit count sits 14 bytes into an image's bitmap header. An entry whose data lie outside
    // the file keeps depth 0. Testing the offset first stops the subtraction from wrapping.
    if (offset < data.size() && size >= 16 && data.size() - offset >= 16) bits = Get16(data.data() + offset + 14);
    const int distance = std::abs(w - 32);
    // Widths 16, 32 and 48 give distances 16, 0 and 16, so the second entry wins. A tie needs
    // strictly more bits, which keeps the earlier of two equal images.
    if (distance < bestDistance || (distance == bestDistance && bits > bestBits)) {
      chosen = i;
      bestDistance = distance;
      bestBits = bits;
    }
  }
  TMemoryStream stream(data);
  TIOParamsVals params;
  params.ICO_IMAGEINDEX = chosen;
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  TIEBitmap bitmap;
  std::unique_ptr<TIEMask> mask;
  try {
    ReadICOStream(stream, bitmap, params, false, progress, mask, false);
  } catch (const std::exception&) {
    return false;
  }
  if (aborted || bitmap.IsEmpty()) return false;
  // The alpha channel is copied before the conversion to 24 bits, so the opacity below does not
  // depend on what the conversion does with it.
  std::unique_ptr<TIEBitmap> alpha;
  if (bitmap.HasAlphaChannel()) {
    alpha = std::make_unique<TIEBitmap>();
    alpha->Assign(bitmap.GetAlphaChannel());
  }
  if (!bitmap.SetPixelFormat(ie24RGB)) return false;
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  TBitmap pixels(w, h, pf24bit);
  // Opacity starts at 255 and mask and alpha can only lower it: mask 255 with alpha 200 gives 200,
  // mask 0 with alpha 200 gives 0. A mask or alpha of another size is ignored.
  std::vector<uint8_t> opacity(size_t(w) * h, 255);
  for (int y = 0; y < h; ++y) {
    std::memcpy(pixels.Scanline(y), bitmap.GetScanline(y), size_t(w) * 3);
    uint8_t* o = opacity.data() + size_t(y) * w;
    if (mask && mask->GetWidth() == w && mask->GetHeight() == h) {
      const uint8_t* m = mask->GetScanline(y);
      for (int x = 0; x < w; ++x) o[x] = std::min(o[x], m[x]);
    }
    if (alpha && alpha->GetWidth() == w && alpha->GetHeight() == h) {
      const uint8_t* a = alpha->GetScanline(y);
      for (int x = 0; x < w; ++x) o[x] = std::min(o[x], a[x]);
    }
  }
  // The members change only here, after the last step that can fail, so an unsuccessful load keeps
  // the previous picture.
  FPixels = std::move(pixels);
  FAlpha = std::move(opacity);
  return true;
}

void TIcon::Draw(TBitmap& target, int left, int top) const {
  if (target.PixelFormat() != pf24bit) return;
  // A negative top skips the hidden rows: with top -5 the first row drawn is 5, landing on target
  // row 0. Columns are clipped the same way.
  for (int y = std::max(0, -top); y < Height() && top + y < target.Height(); ++y) {
    const uint8_t* s = FPixels.Scanline(y);
    const uint8_t* a = FAlpha.data() + size_t(y) * Width();
    uint8_t* d = target.Scanline(top + y);
    for (int x = std::max(0, -left); x < Width() && left + x < target.Width(); ++x) {
      uint8_t* q = d + 3 * (left + x);
      const int alpha = a[x];
      // Weighted mean, with 127 added to round to the nearest value. Source 200 over 100 at alpha
      // 128 gives (25600 + 12700 + 127) / 255 = 150.
      for (int c = 0; c < 3; ++c) q[c] = static_cast<uint8_t>((s[3 * x + c] * alpha + q[c] * (255 - alpha) + 127) / 255);
    }
  }
}

// ---- TIconFrame

void TIconFrame::Assign(const TIconFrame& source) {
  // Copies the picture itself, so the two frames never share an icon.
  Icon = source.Icon ? std::make_unique<TIcon>(*source.Icon) : nullptr;
  IsIcon = source.IsIcon;
  ChunkHeader = source.ChunkHeader;
  HotSpotX = source.HotSpotX;
  HotSpotY = source.HotSpotY;
  Rate = source.Rate;
  Number = source.Number;
}

// ---- TAnimatedCursorImage

void TAnimatedCursorImage::Clear() {
  FFrames.clear();
  Title.clear();
  Author.clear();
  Header = TAniHeader{};
  SourceColorCount = 0;
}

void TAnimatedCursorImage::Assign(const TAnimatedCursorImage& source) {
  // Without this test, assigning an object to itself would clear the frames before they are
  // copied.
  if (&source == this) return;
  Clear();
  Header = source.Header;
  Title = source.Title;
  Author = source.Author;
  SourceColorCount = source.SourceColorCount;
  for (const auto& frame : source.FFrames) {
    auto copy = std::make_unique<TIconFrame>();
    copy->Assign(*frame);
    FFrames.push_back(std::move(copy));
  }
}

void TAnimatedCursorImage::LoadFromStream(TStream& stream) {
  const int64_t count = stream.Size() - stream.Position();
  if (count <= 0) return;
  std::vector<uint8_t> data(static_cast<size_t>(count));
  stream.ReadBuffer(data.data(), count);
  ReadAniStream(data);
}

void TAnimatedCursorImage::LoadFromFile(const std::string& fileName) {
  try {
    TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
    LoadFromStream(file);
  } catch (...) {
    // Covers a file that cannot be opened as well as one that fails halfway through parsing; the
    // caller still gets the original exception.
    Clear();
    throw;
  }
}

void TAnimatedCursorImage::SaveToStream(TStream&) {
  throw EInvalidGraphicOperation("Function not yet implemented");
}

void TAnimatedCursorImage::ReadAniStream(const std::vector<uint8_t>& data) {
  TCursor in(data);
  TChunkHeader riff;
  char form[4];
  // Checked before Clear, so data with a wrong signature leave the current content alone. The size
  // in the RIFF header is not used; the walk is bounded by the actual data.
  if (!in.ReadHeader(riff) || !IdIs(riff.ckID, "RIFF") || !in.Read(form, 4) || !IdIs(form, "ACON"))
    StreamReadError();
  Clear();
  size_t rateCounter = 0, sequenceCounter = 0;
  int32_t iconCounter = 0;

  // Reads one "icon" sub-chunk into a frame's fields; false when it holds no icon.
  auto readIcon = [&](const TChunkHeader& h, TIconFrame& into) {
    if (h.ckSize > in.Left()) return false;
    // A private copy, because the type field is patched below while the file data stay const.
    std::vector<uint8_t> copy(in.Here(), in.Here() + h.ckSize);
    // The pad byte is left to the caller, which skips it once the icon has been accepted.
    in.Skip(h.ckSize, false);
    if (copy.size() < 6) return false;
    const uint16_t type = Get16(copy.data() + 2);
    if (type != 1 && type != 2) return false;
    into.IsIcon = type == 1;
    // Icon and cursor directories share one layout and differ in this type field, 1 or 2. Setting
    // it to 1 lets the icon codec decode both; IsIcon keeps the original kind.
    copy[2] = 1;
    copy[3] = 0;
    into.HotSpotX = into.HotSpotY = 0;
    const int images = Get16(copy.data() + 4);
    for (int i = 0; i < images && 6 + size_t(16) * (i + 1) <= copy.size(); ++i) {
      const uint8_t* e = copy.data() + 6 + 16 * i;
      const uint32_t size = Get32(e + 8), offset = Get32(e + 12);
      // Only images that lie wholly inside the chunk and can hold a 40-byte bitmap header count
      // towards the source colours.
      if (offset < copy.size() && size >= 40 && copy.size() - offset >= size) {
        const uint16_t colors = PaletteSize(Get16(copy.data() + offset + 14));
        SourceColorCount = std::max(SourceColorCount, colors);
      }
      into.HotSpotX = Get16(e + 4);
      into.HotSpotY = Get16(e + 6);
    }
    auto icon = std::make_unique<TIcon>();
    if (!icon->LoadFromBytes(copy)) return false;
    // In an icon's directory the two words read above are planes and bit count, not a hot spot, so
    // the centre replaces them: (16, 16) for a 32 x 32 picture.
    if (into.IsIcon) {
      into.HotSpotX = icon->Width() / 2;
      into.HotSpotY = icon->Height() / 2;
    }
    into.Icon = std::move(icon);
    return true;
  };

  // Every frame holds its picture (pixels and alpha) at once, and a sequence
  // may show one icon in many frames. Together they may hold the codecs'
  // allowance for pictures without data, or 256 bytes for each byte of the
  // file, whichever is more; a real cursor's frames hold far less. A small
  // file of icons that claim large empty pictures, or a sequence that repeats
  // one, would otherwise take gigabytes.
  const int64_t allowance = std::max<int64_t>(IECodecFreeBytes, int64_t{256} * static_cast<int64_t>(data.size()));
  int64_t held = 0;
  auto hold = [&](const TIconFrame& loaded) {
    // Three colour bytes and one opacity byte a pixel, so a 32 x 32 icon counts 4096. The product
    // is formed in 64 bits.
    held += int64_t{loaded.Icon->Width()} * loaded.Icon->Height() * 4;
    if (held > allowance) throw EInvalidGraphic("Cannot load image. The frames are too large.");
  };

  TChunkHeader chunk;
  while (in.ReadHeader(chunk)) {
    if (IdIs(chunk.ckID, "anih")) {
      // Zero-filled, so a chunk shorter than 36 bytes leaves the remaining fields 0. Of a longer
      // one, the surplus is skipped below.
      uint8_t record[36] = {};
      const size_t n = std::min<uint64_t>(chunk.ckSize, 36);
      if (!in.Read(record, n)) break;
      if (!in.Skip(uint64_t(chunk.ckSize) + (chunk.ckSize & 1) - n, false)) break;
      // The nine fields are filled as one run starting at cbSizeof, so the members of TAniHeader
      // must stay in file order.
      uint32_t* fields = &Header.cbSizeof;
      for (int i = 0; i < 9; ++i) fields[i] = Get32(record + 4 * i);
      // Bit 0 of the flags says that the frames are stored as icon or cursor data, the only kind
      // read here.
      if (!(Header.flags & 1) || Header.cSteps == 0) StreamReadError();
      // Every frame needs an icon chunk of at least 8 bytes: entries beyond
      // what the data can hold would never receive one.
      const uint64_t frames = std::min<uint64_t>(Header.cFrames, in.Left() / 8);
      for (uint64_t i = 0; i < frames; ++i) {
        auto frame = std::make_unique<TIconFrame>();
        // By default frame i takes the i-th icon; a "seq " value may replace this number before
        // the icons arrive.
        frame->Number = static_cast<int32_t>(i);
        frame->Rate = static_cast<int32_t>(Header.jifRate);
        FFrames.push_back(std::move(frame));
      }
    } else if (IdIs(chunk.ckID, "rate") || IdIs(chunk.ckID, "seq ")) {
      uint32_t value;
      if (chunk.ckSize < 4 || !in.Read32(value)) break;
      const bool rate = IdIs(chunk.ckID, "rate");
      size_t& counter = rate ? rateCounter : sequenceCounter;
      // Values beyond the last frame are read but dropped. Before "anih" there are no frames, so
      // such chunks then have no effect.
      if (counter < FFrames.size()) (rate ? FFrames[counter]->Rate : FFrames[counter]->Number) = static_cast<int32_t>(value);
      ++counter;
      if (!in.Skip(uint64_t(chunk.ckSize) + (chunk.ckSize & 1) - 4, false)) break;
    } else if (IdIs(chunk.ckID, "LIST")) {
      int64_t left = chunk.ckSize + (chunk.ckSize & 1);
      char type[4];
      if (!in.Read(type, 4)) break;
      left -= 4;
      if (IdIs(type, "fram")) {
        TChunkHeader sub;
        while (left >= 8 && in.ReadHeader(sub)) {
          left -= 8;
          if (IdIs(sub.ckID, "icon")) {
            TIconFrame loaded;
            loaded.ChunkHeader = sub;
            if (!readIcon(sub, loaded)) break;
            in.Skip(sub.ckSize & 1, false);
            bool given = false;
            // Each frame that asks for this icon gets its own copy: with the numbers 0, 1, 0 the
            // first icon goes to frames 0 and 2. The memory is charged once per copy, before the
            // copy is made.
            for (auto& frame : FFrames)
              if (frame->Number == iconCounter) {
                hold(loaded);
                // Assign overwrites both, but they belong to the place in the sequence and not to
                // the icon.
                const int32_t number = frame->Number, rate = frame->Rate;
                frame->Assign(loaded);
                frame->Number = number;
                frame->Rate = rate;
                given = true;
              }
            if (!given) {
              hold(loaded);
              auto frame = std::make_unique<TIconFrame>();
              frame->Assign(loaded);
              // iconCounter starts at 0 and only grows, so -1 keeps a later icon from replacing
              // this appended frame.
              frame->Number = -1;
              frame->Rate = static_cast<int32_t>(Header.jifRate);
              FFrames.push_back(std::move(frame));
            }
            ++iconCounter;
          } else if (!in.Skip(sub.ckSize)) {
            break;
          }
          left -= sub.ckSize + (sub.ckSize & 1);
        }
      } else if (IdIs(type, "INFO")) {
        TChunkHeader sub;
        while (left >= 8 && in.ReadHeader(sub)) {
          left -= 8;
          const bool title = IdIs(sub.ckID, "INAM"), author = IdIs(sub.ckID, "IART");
          if (title || author) {
            if (left < sub.ckSize || in.Left() < sub.ckSize) break;
            const size_t n = std::min<size_t>(sub.ckSize, 255);
            std::string text(reinterpret_cast<const char*>(in.Here()), n);
            // Cuts at the first zero byte; text without one is kept at its full length of at most
            // 255 bytes.
            text = text.substr(0, text.find('\0'));
            (title ? Title : Author) = text;
            if (!in.Skip(sub.ckSize)) break;
          } else if (!in.Skip(sub.ckSize)) {
            break;
          }
          left -= sub.ckSize + (sub.ckSize & 1);
        }
      } else if (left > 0 && !in.Skip(static_cast<uint64_t>(left), false)) {
        break;
      }
    } else if (!in.Skip(chunk.ckSize)) {
      break;
    }
  }
  // Runs backwards, so an erase does not move the entries still to be visited.
  for (size_t i = FFrames.size(); i-- > 0;)
    if (!FFrames[i]->Icon) FFrames.erase(FFrames.begin() + static_cast<std::ptrdiff_t>(i));
  // From here on cSteps is the number of frames really held, not the file's claim.
  Header.cSteps = static_cast<uint32_t>(FFrames.size());
  if (FFrames.empty()) StreamReadError();
}

void TAnimatedCursorImage::DrawFramesToBitmap(TBitmap& dest, uint32_t background, bool reduceColors,
                                              bool vertical) const {
  TBitmap strip;
  if (!FFrames.empty()) {
    const TIcon& first = *FFrames[0]->Icon;
    // Counted in 64 bits so that the size test below sees the true products. Ten 32 x 32 frames
    // make 320 x 32, or 32 x 320 when vertical.
    const int64_t count = static_cast<int64_t>(FFrames.size());
    const int64_t w = vertical ? first.Width() : first.Width() * count;
    const int64_t h = vertical ? first.Height() * count : first.Height();
    if (w > 0x7FFFFFFF || h > 0x7FFFFFFF || w * h > kGraphicMaxPixels)
      throw EInvalidGraphic("Cannot load image. The frame strip is too large.");
    strip = TBitmap(static_cast<int>(w), static_cast<int>(h), pf24bit);
    // The colour has red in its lowest byte while pixels are stored blue first: 0x0000FF fills
    // p[2] with 255 and paints red.
    const uint8_t r = background & 0xFF, g = (background >> 8) & 0xFF, b = (background >> 16) & 0xFF;
    for (int y = 0; y < strip.Height(); ++y) {
      uint8_t* p = strip.Scanline(y);
      for (int x = 0; x < strip.Width(); ++x, p += 3) p[0] = b, p[1] = g, p[2] = r;
    }
    for (size_t i = 0; i < FFrames.size(); ++i) {
      const TIcon* icon = FFrames[i]->Icon.get();
      if (!icon) continue;
      const int at = static_cast<int>(i);
      if (vertical) icon->Draw(strip, 0, at * icon->Height());
      else icon->Draw(strip, at * icon->Width(), 0);
    }
    if (reduceColors) ReduceBitmapColors(&strip, std::max<int>(SourceColorCount, 16));
  }
  // The strip is built apart and moved in last, so dest keeps its content if an exception is
  // thrown above.
  dest = std::move(strip);
}

TBitmap LoadAnimatedCursorStrip(const std::string& fileName, uint32_t background, bool vertical, bool reduceColors) {
  TAnimatedCursorImage cursor;
  cursor.LoadFromFile(fileName);
  TBitmap strip;
  cursor.DrawFramesToBitmap(strip, background, reduceColors, vertical);
  // Ensures 24 bits whatever pixel format the colour reduction left.
  IEVclSetPixelFormat24(strip);
  return strip;
}
