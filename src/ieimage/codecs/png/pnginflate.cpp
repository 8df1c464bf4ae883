// The rows of a PNG file without interlace, inflated by ISA-L.
#include "ieimage/codecs/png/pnginflate.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "ieimage/core/iehelpers.h"
#include "platform/byteorder.h"
#include "platform/cpuinfo.h"

namespace {

// Bytes read from the stream at once (few: a JPEG encoder may be working
// beside the reader, and the reads are cheap).
constexpr size_t kInputBytes = size_t{1} << 15;
// Past this many reads the image data is read ahead on a thread of its own,
// in pieces of kAheadBytes, kAheadPieces of them at most waiting: the reads
// and check values of a large file (a sixth of its inflating thread's time)
// go beside the inflate, which alone sets the pace of the rows. A small
// file starts no thread.
constexpr int kReadsBeforeAhead = 8;
constexpr size_t kAheadBytes = size_t{1} << 17;
constexpr int kAheadPieces = 4;
constexpr uint32_t kLargestLength = 0x7FFFFFFF;

bool IsType(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// What a zlib stream's first two bytes must be for zlib (and libpng) to inflate it.
bool ZlibHeaderValid(uint8_t cmf, uint8_t flg) {
  return (cmf * 256u + flg) % 31 == 0 && (cmf & 15) == 8 && (cmf >> 4) <= 7 && !(flg & 0x20);
}

}  // namespace

bool PNGUnfilterRow(uint8_t filter, uint8_t* row, const uint8_t* above, size_t bytes, size_t bpp) {
  switch (filter) {
    case 0: return true;
    case 1:
      for (size_t i = bpp; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      return true;
    case 2:
      for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + above[i]);
      return true;
    case 3:
      for (size_t i = 0; i < std::min(bpp, bytes); ++i) row[i] = static_cast<uint8_t>(row[i] + (above[i] >> 1));
      for (size_t i = bpp; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + ((row[i - bpp] + above[i]) >> 1));
      return true;
    case 4:
      for (size_t i = 0; i < std::min(bpp, bytes); ++i) row[i] = static_cast<uint8_t>(row[i] + above[i]);
      for (size_t i = bpp; i < bytes; ++i) {
        const int a = row[i - bpp], b = above[i], c = above[i - bpp];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        row[i] = static_cast<uint8_t>(row[i] + predicted);
      }
      return true;
    default: return false;  // libpng: "bad adaptive filter value"
  }
}

namespace {

// The image data as read from the stream: the chunks walked, their check
// values checked. Used by one thread at a time: the inflating one, or while
// the data are read ahead the reading one alone.
struct TPNGDataFeed {
  TStream& Stream;
  TPNGChunkLimits Limits;
  bool Failed = false;
  bool Ended = false;  // the stream ended before a read was done
  // The chunk being read: its bytes not yet read and the check value so far.
  uint8_t Header[8] = {};
  uint32_t ChunkLeft = 0, Crc = 0;
  bool DataEnded = false;  // Header is the first chunk after the image data
  bool FailPending = false;  // a failure met after the data of the last Fill

  TPNGDataFeed(TStream& stream, const TPNGChunkLimits& limits) : Stream(stream), Limits(limits) {}

  bool Fail() {
    Failed = true;
    return false;
  }

  // count bytes into out; fewer (any when partial) only where the stream ends.
  int64_t ReadSome(uint8_t* out, size_t count) {
    int64_t got = -1;
    try {
      got = Stream.Read(out, static_cast<int64_t>(count));
    } catch (...) {
      return -1;
    }
    if (got >= 0 && got < static_cast<int64_t>(count)) Ended = true;
    return got;
  }

  bool ReadExact(uint8_t* out, size_t count) { return ReadSome(out, count) == static_cast<int64_t>(count) || Fail(); }

  // Takes the chunk whose length and type are in Header, checked as libpng's
  // png_read_chunk_header checks them.
  bool StartChunk() {
    const uint32_t length = IEGetBE32(Header);
    if (length > kLargestLength) return Fail();
    for (int i = 4; i < 8; ++i)
      if (!((Header[i] >= 'A' && Header[i] <= 'Z') || (Header[i] >= 'a' && Header[i] <= 'z'))) return Fail();
    const bool idat = IsType(Header + 4, "IDAT");
    if (!idat && Limits.MaxAncillary != 0 && length > Limits.MaxAncillary) return Fail();
    if (!idat) DataEnded = true;
    ChunkLeft = length;
    Crc = crc32_gzip_refl(0, Header + 4, 4);
    return true;
  }

  // The chunk's check value, then the next chunk's header.
  bool EndChunk(bool critical) {
    uint8_t stored[4];
    if (!ReadExact(stored, 4)) return false;
    if (IEGetBE32(stored) != Crc && critical) return Fail();
    return ReadExact(Header, 8) && StartChunk();
  }

  // Reads up to buffer's size of the chunk (its check value follows); of a
  // chunk that the stream's end cuts, what is there.
  bool ReadChunkData(std::vector<uint8_t>& buffer) {
    const int64_t got = ReadSome(buffer.data(), std::min<size_t>(ChunkLeft, buffer.size()));
    if (got <= 0) return Fail();
    const auto n = static_cast<size_t>(got);
    Crc = crc32_gzip_refl(Crc, buffer.data(), n);
    ChunkLeft -= static_cast<uint32_t>(n);
    return true;
  }

  // More image data into buffer (size: how much), from as many chunks as it
  // holds: a file of tiny chunks is inflated in large pieces, not a call a
  // chunk. False at its end (Failed unset) or on a failure. A failure after
  // some data is kept for the next call, so that the rows that data completes
  // come first, as when each chunk is read only once its data is needed.
  bool Fill(std::vector<uint8_t>& buffer, size_t& size) {
    size = 0;
    if (FailPending) return Fail();
    const auto failAfterData = [&] {
      if (size == 0) return false;
      Failed = false, FailPending = true;
      return true;
    };
    while (size < buffer.size()) {
      if (ChunkLeft == 0) {
        if (DataEnded) break;
        if (!EndChunk(true)) return failAfterData();
        continue;
      }
      if (DataEnded) break;
      const size_t asked = std::min<size_t>(ChunkLeft, buffer.size() - size);
      const int64_t got = ReadSome(buffer.data() + size, asked);
      if (got <= 0) {
        Fail();
        return failAfterData();
      }
      const auto n = static_cast<size_t>(got);
      Crc = crc32_gzip_refl(Crc, buffer.data() + size, n);
      ChunkLeft -= static_cast<uint32_t>(n);
      size += n;
      if (n < asked) break;  // the stream's end: the next read fails
    }
    return size > 0;
  }
};

// A piece of image data read ahead, with what the feed's Fill said of it.
struct TPNGDataPiece {
  std::vector<uint8_t> Bytes;
  size_t Size = 0;
  bool More = false, Failed = false, Ended = false;
};

}  // namespace

struct TPNGInflatedRows::TState {
  TPNGDataFeed Feed;
  TPNGInflatedLayout Layout;
  int Width;
  size_t Bpp, RowBytes;
  bool Failed = false;
  std::vector<uint8_t> In = std::vector<uint8_t>(kInputBytes);
  size_t InPos = 0, InSize = 0;
  uint8_t ZlibHead[2] = {};
  int ZlibHeadGot = 0;
  inflate_state Inflate{};
  std::vector<uint8_t> Row, Above;

  // The reading ahead, tried once, at the kReadsBeforeAhead-th read: while
  // Ahead, the feed belongs to Reader, which hands its pieces over in Ready
  // and takes empty buffers from Spare.
  int Reads = 0;
  bool Ahead = false;
  bool EndedSeen = false;  // the feed's Ended as of the last piece taken
  std::thread Reader;
  std::mutex Lock;
  std::condition_variable Changed;
  std::deque<TPNGDataPiece> Ready;
  std::vector<std::vector<uint8_t>> Spare;
  bool Stop = false;

  TState(TStream& stream, TPNGInflatedLayout layout, int width, int channels, const TPNGChunkLimits& limits)
      : Feed(stream, limits),
        Layout(layout),
        Width(width),
        Bpp(static_cast<size_t>(channels)),
        RowBytes(static_cast<size_t>(width) * static_cast<size_t>(channels)),
        Row(RowBytes + 1),
        Above(RowBytes + 1) {
    isal_inflate_init(&Inflate);
    Inflate.crc_flag = ISAL_ZLIB_NO_HDR_VER;  // the header is read here, the check value there
  }

  ~TState() { EndAhead(); }

  bool Fail() {
    Failed = true;
    return false;
  }

  bool Ended() const { return Ahead ? EndedSeen : Feed.Ended; }

  void ReadAhead() {
    for (;;) {
      TPNGDataPiece piece;
      {
        std::unique_lock<std::mutex> hold(Lock);
        Changed.wait(hold, [this] { return Stop || !Spare.empty(); });
        if (Stop) return;
        piece.Bytes = std::move(Spare.back());
        Spare.pop_back();
      }
      piece.More = Feed.Fill(piece.Bytes, piece.Size);
      piece.Failed = Feed.Failed, piece.Ended = Feed.Ended;
      const bool more = piece.More;
      {
        std::lock_guard<std::mutex> hold(Lock);
        Ready.push_back(std::move(piece));
      }
      Changed.notify_all();
      if (!more) return;
    }
  }

  // Stops the reading ahead; the feed is the inflating thread's again.
  void EndAhead() {
    if (!Reader.joinable()) return;
    {
      std::lock_guard<std::mutex> hold(Lock);
      Stop = true;
    }
    Changed.notify_all();
    Reader.join();
  }

  // More image data into In, as the feed's Fill gives it: read here, or
  // taken from the pieces read ahead.
  bool Fill() {
    InPos = InSize = 0;
    if (!Ahead) {
      const bool more = Feed.Fill(In, InSize);
      if (!more && Feed.Failed) Failed = true;
      if (more && ++Reads == kReadsBeforeAhead && IEGetCoreCount() > 1 && !Feed.DataEnded &&
          !Feed.FailPending) {
        Spare.assign(kAheadPieces, std::vector<uint8_t>(kAheadBytes));
        EndedSeen = Feed.Ended;
        try {
          Reader = std::thread([this] { ReadAhead(); });
          Ahead = true;
        } catch (const std::system_error&) {
          Spare.clear();  // no thread to be had: read here to the end
        }
      }
      return more;
    }
    TPNGDataPiece piece;
    {
      std::unique_lock<std::mutex> hold(Lock);
      Changed.wait(hold, [this] { return !Ready.empty(); });
      piece = std::move(Ready.front());
      Ready.pop_front();
      if (In.size() == kAheadBytes) Spare.push_back(std::move(In));
    }
    Changed.notify_all();
    In = std::move(piece.Bytes);
    InSize = piece.Size;
    EndedSeen = piece.Ended;
    if (!piece.More) {  // the reader's last piece: the feed is here again
      EndAhead();
      Ahead = false;
      if (piece.Failed) Failed = true;
    }
    return piece.More;
  }

  // The next row's bytes, filter byte first, into Row.
  bool InflateRow() {
    while (ZlibHeadGot < 2) {
      if (InPos == InSize && !Fill()) return Fail();
      ZlibHead[ZlibHeadGot++] = In[InPos++];
      if (ZlibHeadGot == 2 && !ZlibHeaderValid(ZlibHead[0], ZlibHead[1])) return Fail();
    }
    Inflate.next_out = Row.data();
    Inflate.avail_out = static_cast<uint32_t>(Row.size());
    while (Inflate.avail_out > 0) {
      // The stream ended before the rows: libpng's "Not enough image data".
      if (Inflate.block_state == ISAL_BLOCK_FINISH) return Fail();
      Inflate.next_in = In.data() + InPos;
      Inflate.avail_in = static_cast<uint32_t>(InSize - InPos);
      const uint32_t outBefore = Inflate.avail_out, inBefore = Inflate.avail_in;
      const int result = isal_inflate(&Inflate);
      InPos = InSize - Inflate.avail_in;
      if (result < 0 || result == ISAL_NEED_DICT) return Fail();
      if (Inflate.avail_out == outBefore && InPos == InSize && !Fill()) return Fail();
      if (Inflate.avail_out == outBefore && Inflate.avail_in == inBefore && inBefore > 0) return Fail();  // stuck
    }
    return true;
  }
};

TPNGInflatedRows::TPNGInflatedRows(TStream& stream, const uint8_t header[8], TPNGInflatedLayout layout, int width,
                                   int channels, const TPNGChunkLimits& limits)
    : S(std::make_unique<TState>(stream, layout, width, channels, limits)) {
  std::memcpy(S->Feed.Header, header, 8);
  if (!S->Feed.StartChunk() || S->Feed.DataEnded) S->Failed = true;
}

TPNGInflatedRows::~TPNGInflatedRows() = default;

bool TPNGInflatedRows::Ended() const { return S->Ended(); }

bool TPNGInflatedRows::Read(uint8_t* target) {
  TState& s = *S;
  if (s.Failed || !s.InflateRow()) return false;
  uint8_t* row = s.Row.data() + 1;
  if (!PNGUnfilterRow(s.Row[0], row, s.Above.data() + 1, s.RowBytes, s.Bpp)) return s.Fail();
  switch (s.Layout) {
    case TPNGInflatedLayout::AsIs: std::memcpy(target, row, s.RowBytes); break;
    case TPNGInflatedLayout::SwapRB3: IECopySwapRB(target, row, s.Width); break;
    case TPNGInflatedLayout::SwapRB4:
      for (size_t i = 0; i < s.RowBytes; i += 4) {
        target[i] = row[i + 2], target[i + 1] = row[i + 1], target[i + 2] = row[i], target[i + 3] = row[i + 3];
      }
      break;
    case TPNGInflatedLayout::GrayToBGR:
      for (int x = 0; x < s.Width; ++x) target[3 * x] = target[3 * x + 1] = target[3 * x + 2] = row[x];
      break;
  }
  s.Row.swap(s.Above);
  return true;
}

bool TPNGInflatedRows::Finish() {
  TState& s = *S;
  if (s.Failed) return false;
  // The rest of the image data, as libpng takes it when it comes with the
  // last row: damaged deflate data or a wrong check value fail; more bytes
  // than the rows, or an end before the check value, do not.
  std::vector<uint8_t> scratch(size_t{1} << 16);
  inflate_state& z = s.Inflate;
  while (z.block_state != ISAL_BLOCK_FINISH) {
    z.next_in = s.In.data() + s.InPos;
    z.avail_in = static_cast<uint32_t>(s.InSize - s.InPos);
    z.next_out = scratch.data();
    z.avail_out = static_cast<uint32_t>(scratch.size());
    const uint32_t inBefore = z.avail_in;
    const int result = isal_inflate(&z);
    s.InPos = s.InSize - z.avail_in;
    if (result < 0 || result == ISAL_NEED_DICT) return s.Fail();
    if (z.avail_out == scratch.size() && s.InPos == s.InSize && !s.Fill()) break;
    if (z.avail_out == scratch.size() && z.avail_in == inBefore && inBefore > 0) break;  // stuck
  }
  // Its chunks' check values all count.
  while (s.Fill()) {
  }
  if (s.Failed) return false;
  // The chunks after it, to IEND: a critical one there fails (a PLTE only as
  // a duplicate), an ancillary one with a wrong check value is dropped.
  for (;;) {
    TPNGDataFeed& feed = s.Feed;
    const uint8_t* type = feed.Header + 4;
    const bool critical = !(type[0] & 0x20);
    const bool end = IsType(type, "IEND");
    if (critical && !end && !IsType(type, "IDAT") && (!IsType(type, "PLTE") || feed.Limits.HadPLTE)) return s.Fail();
    while (feed.ChunkLeft > 0)
      if (!feed.ReadChunkData(s.In)) return s.Fail();
    if (end) {
      uint8_t stored[4];
      return (feed.ReadExact(stored, 4) || s.Fail()) && (IEGetBE32(stored) == feed.Crc || s.Fail());
    }
    if (!feed.EndChunk(critical)) return s.Fail();
  }
}
