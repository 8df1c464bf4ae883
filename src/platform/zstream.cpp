/*
 * Runs zlib between the caller's memory and another stream, with a 64 KiB buffer on the compressed
 * side. Writing deflates and passes on whatever output appears; reading refills the buffer when it
 * is empty and inflates straight into the caller's memory. The other stream is held by reference
 * and must outlive these objects, as the compressor's destructor may still write the tail.
 */
#include "zstream.h"

#include <algorithm>

namespace {
constexpr uInt kZBufferSize = 64 * 1024;
// zlib counts in 32 bits; feed it at most this many bytes at once.
constexpr int64_t kZMaxStep = 1 << 30;
}  // namespace

// ---- compression

TZCompressionStream::TZCompressionStream(TStream& target, int level)
    : FTarget(target), FOut(new uint8_t[kZBufferSize]) {
  if (deflateInit(&FZ, level) != Z_OK) throw EZCompressionError("Error initialising compression");
}

TZCompressionStream::~TZCompressionStream() {
  try {
    Finish();
  } catch (...) {
    // A destructor cannot report; callers that need the outcome call Finish.
  }
  deflateEnd(&FZ);
}

void TZCompressionStream::Deflate(int flush) {
  int rc;
  // A full output buffer may mean that zlib holds more, so the loop goes on until some room is
  // left over; finishing also waits for the end mark.
  do {
    FZ.next_out = FOut.get();
    FZ.avail_out = kZBufferSize;
    rc = deflate(&FZ, flush);
    if (rc == Z_STREAM_ERROR) throw EZCompressionError("Compression error");
    const uInt produced = kZBufferSize - FZ.avail_out;
    if (produced) FTarget.WriteBuffer(FOut.get(), produced);
  } while (FZ.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
}

int64_t TZCompressionStream::Write(const void* buffer, int64_t count) {
  if (FFinished) throw EZCompressionError("Compression stream already finished");
  if (count <= 0) return 0;
  auto* p = static_cast<const uint8_t*>(buffer);
  for (int64_t done = 0; done < count;) {
    // A write of 3 GiB goes through in three steps of 1 GiB, each fitting the 32-bit avail_in.
    const int64_t n = std::min(count - done, kZMaxStep);
    FZ.next_in = const_cast<Bytef*>(p + done);
    FZ.avail_in = static_cast<uInt>(n);
    Deflate(Z_NO_FLUSH);
    done += n;
  }
  return count;
}

void TZCompressionStream::Finish() {
  if (FFinished) return;
  // Set before the work, so that the destructor does not try again after a failed finish.
  FFinished = true;
  FZ.next_in = nullptr;
  FZ.avail_in = 0;
  Deflate(Z_FINISH);
}

int64_t TZCompressionStream::Read(void*, int64_t) { throw EZCompressionError("Invalid stream operation"); }

int64_t TZCompressionStream::Seek(int64_t offset, int origin) {
  if (offset == 0 && origin == soCurrent) return static_cast<int64_t>(FZ.total_in);
  throw EZCompressionError("Invalid stream operation");
}

// ---- decompression

TZDecompressionStream::TZDecompressionStream(TStream& source)
    : FSource(source), FSourceStart(source.Position()), FIn(new uint8_t[kZBufferSize]) {
  if (inflateInit(&FZ) != Z_OK) throw EZDecompressionError("Error initialising decompression");
}

TZDecompressionStream::~TZDecompressionStream() { inflateEnd(&FZ); }

void TZDecompressionStream::Restart() {
  FSource.Position(FSourceStart);
  inflateReset(&FZ);
  // Input left in the buffer belongs to the old position and must be dropped.
  FZ.next_in = nullptr;
  FZ.avail_in = 0;
  FEnded = false;
}

int64_t TZDecompressionStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || FEnded) return 0;
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count && !FEnded) {
    if (FZ.avail_in == 0) {
      // Whole buffers are taken, so the source may end up positioned past the compressed data.
      const int64_t got = FSource.Read(FIn.get(), kZBufferSize);
      if (got <= 0) {
        if (done > 0) break;  // hand out what came; the next call raises
        throw EZDecompressionError("Unexpected end of compressed data");
      }
      FZ.next_in = FIn.get();
      FZ.avail_in = static_cast<uInt>(got);
    }
    const int64_t want = std::min(count - done, kZMaxStep);
    FZ.next_out = p + done;
    FZ.avail_out = static_cast<uInt>(want);
    // Z_BUF_ERROR just means no progress was possible; the loop then fetches more input.
    const int rc = inflate(&FZ, Z_NO_FLUSH);
    done += want - FZ.avail_out;
    if (rc == Z_STREAM_END) {
      FEnded = true;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      throw EZDecompressionError("Invalid compressed data");
    }
  }
  return done;
}

int64_t TZDecompressionStream::Write(const void*, int64_t) { throw EZDecompressionError("Invalid stream operation"); }

int64_t TZDecompressionStream::Seek(int64_t offset, int origin) {
  const auto here = static_cast<int64_t>(FZ.total_out);
  int64_t target;
  if (origin == soBeginning) target = offset;
  else if (origin == soCurrent) target = here + offset;
  else throw EZDecompressionError("Invalid stream operation");
  // Starting over works from any position, even after the end was reached.
  if (target == 0 && origin == soBeginning) {
    Restart();
    return 0;
  }
  if (target < here) throw EZDecompressionError("Invalid stream operation");
  uint8_t scratch[8192];
  // From 100 to 20000, this inflates and drops 19900 bytes in pieces of up to 8192. A target past
  // the end stops there, and the position reached is returned.
  for (int64_t left = target - here; left > 0;) {
    const int64_t n = Read(scratch, std::min<int64_t>(left, sizeof scratch));
    if (n <= 0) break;
    left -= n;
  }
  return static_cast<int64_t>(FZ.total_out);
}
