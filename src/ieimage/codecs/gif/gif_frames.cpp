// Operations on whole GIF files: counting and removing frames, inserting a
// frame, the loop block.
#include <algorithm>
#include <cstring>
#include <functional>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/codeccommon.h"
#include "ieimage/codecs/gif/gif.h"
#include "ieimage/codecs/gif/gifframe.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/io/ioparams.h"

namespace {

constexpr uint8_t kLoopBlockHead[14] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
constexpr int kLoopBlockSize = 19;

// Reads the blocks of a GIF and copies them to Out (none: only walks).
struct TGIFWalker {
  TGIFWalker(TStream& source, TStream* out) : In(source, false, 65536), Size(In.Size()), Out(out) {}

  bool Byte(uint8_t& b) { return In.Position() < Size && In.Read(&b, 1) == 1; }
  void Put(const void* bytes, int64_t count) {
    if (Out && count > 0) Out->WriteBuffer(bytes, count);
  }

  // The 13 header bytes (version made "GIF89a") and the global colour table;
  // false, with nothing written, when the stream does not begin with "GIF".
  bool Header(uint8_t header[13]) {
    if (In.Read(header, 13) != 13 || std::memcmp(header, "GIF", 3) != 0) return false;
    std::memcpy(header, "GIF89a", 6);
    Put(header, 13);
    if (header[10] & 0x80) CopyBytes(3 << ((header[10] & 7) + 1));
    return true;
  }
  // Copies count bytes as far as the stream goes; false when it ended first.
  bool CopyBytes(int64_t count) {
    uint8_t buffer[768];
    while (count > 0) {
      const int64_t got = In.Read(buffer, std::min<int64_t>(count, sizeof buffer));
      Put(buffer, got);
      if (got <= 0) return false;
      count -= got;
    }
    return true;
  }
  // Sub-blocks up to and with the terminator, copied or skipped; false when
  // the end of the stream cut them (what was there is copied). data, when
  // given, receives the bytes they hold.
  bool SubBlocks(bool copy, int64_t* data = nullptr) {
    for (;;) {
      uint8_t length = 0;
      if (!Byte(length)) return false;
      if (copy) Put(&length, 1);
      if (length == 0) return true;
      if (data) *data += std::min<int64_t>(length, Size - In.Position());
      if (copy) {
        if (!CopyBytes(length)) return false;
      } else if (In.Seek(length, soCurrent) >= Size) {
        return false;
      }
    }
  }
  // An extension whose introducer was read: label and sub-blocks.
  bool Extension(uint8_t label, bool copy) {
    const uint8_t head[2] = {0x21, label};
    if (copy) Put(head, 2);
    return SubBlocks(copy);
  }
  // A frame whose introducer was read: descriptor, local table, code size,
  // data (its bytes counted into data when given).
  bool Frame(bool copy, int64_t* data = nullptr) {
    uint8_t block[10] = {0x2C};
    if (In.Read(block + 1, 9) != 9) return false;
    if (copy) Put(block, 10);
    const int64_t table = block[9] & 0x80 ? 3 << ((block[9] & 7) + 1) : 0;
    if (!copy) return In.Seek(table + 1, soCurrent) < Size && SubBlocks(false, data);
    return CopyBytes(table + 1) && SubBlocks(true, data);
  }
  void Trailer() {
    const uint8_t trailer = 0x3B;
    Put(&trailer, 1);
  }

  TIEBufferedReadStream In;
  int64_t Size;
  TStream* Out;
};

// The walk of an insertion: every block copied, the new frame put in at
// frame k. Tells where it went.
struct TInsertWalk {
  int32_t Frames = 0;           // frames in the result
  bool Inserted = false;
  bool AfterFrame = false;      // inserted right behind a copied frame...
  int64_t Position = -1;        // ...at this source position
  bool DroppedBefore = false;   // stray bytes left out ahead of the insertion
  bool FramesAfter = false;     // frames follow the insertion point
  bool Failed = false;          // frame data cut by the end, or the insertion gave up
};

// Runs the walk; insert(afterFrame) writes the new frame into the copy and
// returns false to give up.
TInsertWalk WalkForInsertion(TGIFWalker& w, int32_t k, const std::function<bool(bool)>& insert) {
  TInsertWalk r;
  int32_t i = 0;
  const auto place = [&](bool afterFrame) {
    r.Inserted = true;
    r.AfterFrame = afterFrame;
    r.Position = w.In.Position();
    k = -1;
    ++i;
    r.Failed = !insert(afterFrame);
    return !r.Failed;
  };
  for (;;) {
    uint8_t b = 0;
    if (!w.Byte(b) || b == 0x3B) {
      if (i == k && !place(false)) break;
      w.Trailer();
      break;
    }
    if (b == 0x21) {
      uint8_t label = 0;
      if (!w.Byte(label)) {  // cut: copied as far as it goes
        w.Put(&b, 1);
        w.Trailer();
        break;
      }
      if (label == 0xF9 && i == k && !place(false)) break;
      if (!w.Extension(label, true)) {
        w.Trailer();
        break;
      }
    } else if (b == 0x2C) {
      r.FramesAfter = r.Inserted;
      if (i == k && !place(false)) break;
      if (!w.Frame(true)) {
        r.Failed = true;
        break;
      }
      if (++i == k && !place(true)) break;
    } else if (!r.Inserted) {
      r.DroppedBefore = true;
    }
  }
  r.Frames = i;
  return r;
}

// The new frame: control extension, descriptor with a local table, LZW data.
bool WriteInsertedFrame(TStream& out, const TGIFFramePixels& frame, const TIOParamsVals& params, bool& failed) {
  const TIEGIFLZWCompressHook encode = IEGIFEncoder(params);
  if (!encode) return false;
  IEWriteGIFControl(out, failed, params, frame.TransparentIndex);
  IEWriteGIFDescriptor(out, failed, params, frame,
                       static_cast<uint8_t>(0x80 | (params.GIF_INTERLACED ? 0x40 : 0) | (frame.Bits - 1)));
  IEWriteGIFTable(out, failed, frame);
  encode(out, frame.Height, frame.Width, params.GIF_INTERLACED, frame.Indexes.data(), frame.Bits);
  return !failed;
}

// What an insertion leaves to be written: either the whole new content (from
// the start position) or, for an append, the bytes from Position on.
struct TInsertResult {
  int32_t Frames = 0;
  bool Done = false;       // false: nothing to write (not a GIF, or a failure)
  bool Append = false;
  int64_t Start = 0;
  int64_t Position = 0;    // append: where the bytes go
  bool PatchVersion = false;
  TMemoryStream Bytes;
};

void BuildInsertion(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                    TInsertResult& result) {
  TIECodecProgress report(progress);
  report.Report(0);
  if (progress.Aborted()) return;
  result.Start = stream.Position();
  uint8_t header[13] = {};
  stream.Read(header, 6);
  result.PatchVersion = std::memcmp(header, "GIF89a", 6) != 0;
  stream.Position(result.Start);
  if (!TGIFWalker(stream, nullptr).Header(header)) return;

  TGIFFramePixels frame;
  if (!IEPrepareGIFFrame(bitmap, params, true, frame)) {
    progress.Abort();
    return;
  }
  report.Report(30);
  if (progress.Aborted()) return;
  const int32_t k = params.GIF_IMAGEINDEX;
  bool failed = false;
  const auto insertFrame = [&](bool afterFrame) {
    if (afterFrame) report.Report(70);
    return !progress.Aborted() && WriteInsertedFrame(result.Bytes, frame, params, failed);
  };

  // A first walk finds where the frame goes without copying anything.
  stream.Position(result.Start);
  TGIFWalker dry(stream, nullptr);
  dry.Header(header);
  const TInsertWalk plan = WalkForInsertion(dry, k, [&](bool afterFrame) {
    if (afterFrame) report.Report(70);
    return !progress.Aborted();
  });
  if (plan.Failed) {
    progress.Abort();
    return;
  }
  result.Frames = plan.Frames;

  // An append behind the last frame with nothing left out ahead of it: only
  // the frame and the blocks behind it are written.
  if (plan.AfterFrame && !plan.FramesAfter && !plan.DroppedBefore) {
    if (!insertFrame(true)) {
      progress.Abort();
      return;
    }
    stream.Position(plan.Position);
    TGIFWalker tail(stream, &result.Bytes);
    WalkForInsertion(tail, -1, nullptr);
    result.Append = true;
    result.Position = plan.Position;
    result.Done = true;
    return;
  }

  stream.Position(result.Start);
  TGIFWalker copy(stream, &result.Bytes);
  copy.Header(header);
  if (WalkForInsertion(copy, k, insertFrame).Failed) {
    progress.Abort();
    return;
  }
  result.Done = true;
}

// Writes an append into the stream; on a failure the old bytes go back.
bool WriteAppend(TStream& stream, TInsertResult& r) {
  stream.Position(r.Position);
  const std::vector<uint8_t> old = IEReadBytesUpTo(stream, stream.Size() - r.Position);
  const int64_t oldSize = stream.Size();
  bool failed = false;
  try {
    stream.Position(r.Position);
    IEStreamWriteChecked(stream, failed, r.Bytes.Memory(), r.Bytes.Size());
    if (!failed) stream.SetSize(r.Position + r.Bytes.Size());
    if (!failed && r.PatchVersion) {
      stream.Position(r.Start);
      IEStreamWriteChecked(stream, failed, "GIF89a", 6);
    }
  } catch (const Exception&) {
    failed = true;
  }
  if (failed) {
    bool again = false;
    stream.Position(r.Position);
    IEStreamWriteChecked(stream, again, old.data(), static_cast<int64_t>(old.size()));
    stream.SetSize(oldSize);
  }
  return !failed;
}

}  // namespace

int32_t InsertGIFFrameStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress) {
  TInsertResult r;
  const int64_t start = stream.Position();
  BuildInsertion(stream, bitmap, params, progress, r);
  if (!r.Done) {
    stream.Position(start);
    return 0;
  }
  if (r.Append) {
    if (!WriteAppend(stream, r)) {
      progress.Abort();
      return 0;
    }
  } else {
    bool failed = false;
    stream.Position(r.Start);
    IEStreamWriteChecked(stream, failed, r.Bytes.Memory(), r.Bytes.Size());
    stream.SetSize(r.Start + r.Bytes.Size());
    if (failed) progress.Abort();
  }
  if (!progress.Aborted()) TIECodecProgress(progress).Report(100);
  return r.Frames;
}

int32_t InsertGIFFrameFile(const std::string& fileName, TIEBitmap& bitmap, TIOParamsVals& params,
                           TIEProgressRecord& progress) {
  TInsertResult r;
  {
    TFileStream file(fileName, fmOpenReadWrite);
    BuildInsertion(file, bitmap, params, progress, r);
    if (!r.Done) return 0;
    if (r.Append) {
      if (!WriteAppend(file, r)) {
        progress.Abort();
        return 0;
      }
      if (!progress.Aborted()) TIECodecProgress(progress).Report(100);
      return r.Frames;
    }
  }
  WriteFileBytesAtomic(fileName, r.Bytes.Memory(), static_cast<size_t>(r.Bytes.Size()));
  if (!progress.Aborted()) TIECodecProgress(progress).Report(100);
  return r.Frames;
}

std::vector<TGIFFrameRect> GIFFrameRects(TStream& stream) {
  const int64_t start = stream.Position();
  std::vector<TGIFFrameRect> rects;
  {
    TGIFWalker w(stream, nullptr);
    uint8_t header[13];
    if (w.Header(header)) {
      for (;;) {
        uint8_t b = 0;
        if (!w.Byte(b) || b == 0x3B) break;
        if (b == 0x21) {
          uint8_t label = 0;
          if (!w.Byte(label) || !w.Extension(label, false)) break;
        } else if (b == 0x2C) {
          const int64_t at = w.In.Position();
          uint8_t d[8];
          if (w.In.Read(d, 8) != 8) break;
          rects.push_back({IEGetLE16(d), IEGetLE16(d + 2), IEGetLE16(d + 4), IEGetLE16(d + 6)});
          w.In.Position(at);
          if (!w.Frame(false, &rects.back().DataBytes)) break;
        }
      }
    }
  }
  stream.Position(start);
  return rects;
}

int32_t GIFFileFrames(const std::string& fileName, int32_t frameIndex, bool save) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
  TMemoryStream copy;
  TGIFWalker w(file, save ? &copy : nullptr);
  uint8_t header[13];
  if (!w.Header(header)) return 0;
  int32_t frame = 0, kept = 0;
  for (;;) {
    uint8_t b = 0;
    if (!w.Byte(b) || b == 0x3B) break;
    if (b == 0x21) {
      uint8_t label = 0;
      if (!w.Byte(label)) {  // cut: copied as far as it goes
        w.Put(&b, 1);
        break;
      }
      if (!w.Extension(label, !(label == 0xF9 && frame == frameIndex))) break;
    } else if (b == 0x2C) {
      const bool keep = frame != frameIndex;
      if (keep) ++kept;
      if (!w.Frame(keep)) return kept;  // image data cut: the file stays as it is
      ++frame;
    }
  }
  w.Trailer();
  if (save) WriteFileBytesAtomic(fileName, copy.Memory(), static_cast<size_t>(copy.Size()));
  return kept;
}

void UpdateGIFFileHeader(const std::string& fileName, uint16_t loopCount, int32_t width, int32_t height) {
  TFileStream file(fileName, fmOpenReadWrite);
  TMemoryStream copy;
  TGIFWalker w(file, &copy);
  uint8_t header[13];
  if (!w.Header(header)) return;
  // Header() wrote the stored screen; the grown one replaces it.
  IEPutLE16(header + 6, static_cast<uint32_t>(std::clamp(std::max<int32_t>(width, IEGetLE16(header + 6)), 0, 65535)));
  IEPutLE16(header + 8, static_cast<uint32_t>(std::clamp(std::max<int32_t>(height, IEGetLE16(header + 8)), 0, 65535)));
  copy.Position(0);
  copy.WriteBuffer(header, 13);
  copy.Seek(0, soEnd);

  // An old loop block right after the table is replaced, whatever its length.
  const int64_t at = w.In.Position();
  int64_t oldLength = 0;
  uint8_t head[14] = {};
  if (w.In.Read(head, 14) == 14 && std::memcmp(head, kLoopBlockHead, 14) == 0 && w.SubBlocks(false))
    oldLength = w.In.Position() - at;
  uint8_t block[kLoopBlockSize];
  std::memcpy(block, kLoopBlockHead, 14);
  block[14] = 3;
  block[15] = 1;
  IEPutLE16(block + 16, loopCount);
  block[18] = 0;

  if (oldLength == kLoopBlockSize) {
    // Same length: the header and the block are rewritten where they stand.
    file.Position(0);
    file.WriteBuffer(header, 13);
    file.Position(at);
    file.WriteBuffer(block, kLoopBlockSize);
    return;
  }
  copy.WriteBuffer(block, kLoopBlockSize);
  w.In.Position(at + oldLength);
  w.CopyBytes(w.Size - w.In.Position());
  WriteFileBytesAtomic(fileName, copy.Memory(), static_cast<size_t>(copy.Size()));
}
