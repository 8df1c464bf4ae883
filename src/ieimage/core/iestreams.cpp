/*
 * Puts block buffers between callers and a source or target stream, counts bytes without storing
 * them, and copies or reads data with length checks. The buffered reader keeps its own absolute
 * position and touches the source only to refill or for a long direct read. The buffered writer
 * gathers bytes until its block is full and then flushes, and one short flush makes it fail for
 * good. The read helpers share one piecewise loop, whose checked form turns a shortfall into an
 * exception.
 */
#include "iestreams.h"

#include <algorithm>
#include <cstring>

#include "platform/zstream.h"

// ---- buffered read stream

TIEBufferedReadStream::TIEBufferedReadStream(TStream& source, bool relativePositions, int32_t bufferSize)
    : FSource(source) {
  // The source's position and size are taken once, here. Data appended to the source later lies
  // beyond FSize and is not delivered.
  FPosition = source.Position();
  FBase = relativePositions ? FPosition : 0;
  FSize = source.Size();
  SetBufferSize(bufferSize);
}

// Bytes already loaded are dropped, but FPosition stays, so the next read reloads from the same
// place and the caller notices no jump.
void TIEBufferedReadStream::SetBufferSize(int32_t bytes) {
  FBufferSize = std::max<int32_t>(bytes, 1);
  FBuffer.reset(new uint8_t[static_cast<size_t>(FBufferSize)]);
  // The buffer is loaded on the next read.
  FBufferIndex = 0;
  FBufferValid = 0;
}

bool TIEBufferedReadStream::Refill() {
  // The source is positioned before each load because its owner, or a direct read, may have moved
  // it since the last one.
  FSource.Position(FPosition);
  const int64_t got = FSource.Read(FBuffer.get(), FBufferSize);
  FBufferValid = static_cast<int32_t>(std::max<int64_t>(got, 0));
  FBufferIndex = 0;
  return FBufferValid > 0;
}

// Serves what the buffer holds first, then either refills it or reads straight from the source.
// With a 4-byte buffer holding 3 unread bytes, a read of 5 copies 3, refills and copies 2, while a
// read of 10 copies 3 and takes the other 7 directly.
int64_t TIEBufferedReadStream::Read(void* buffer, int64_t count) {
  FEndReached = false;
  // Asking for more than is left sets the end flag even though bytes are still returned: size 10,
  // position 8 and count 5 give 2 bytes. A read that stops exactly at the end leaves the flag
  // clear.
  if (FSize - FPosition < count) {
    count = FSize - FPosition;
    FEndReached = true;
  }
  if (count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  // Short path for byte-wise parsing, without the loop and memcpy.
  if (count == 1) {
    if (FBufferIndex >= FBufferValid && !Refill()) {
      FEndReached = true;
      return 0;
    }
    *out = FBuffer[static_cast<size_t>(FBufferIndex++)];
    ++FPosition;
    return 1;
  }
  int64_t done = 0;
  for (;;) {
    const int64_t n = std::min<int64_t>(count - done, FBufferValid - FBufferIndex);
    if (n > 0) {
      std::memcpy(out + done, FBuffer.get() + FBufferIndex, static_cast<size_t>(n));
      FBufferIndex += static_cast<int32_t>(n);
      FPosition += n;
      done += n;
    }
    if (done == count) return done;
    if (count - done >= FBufferSize) {  // a long read goes straight into the caller's memory
      FSource.Position(FPosition);
      const int64_t got = std::max<int64_t>(FSource.Read(out + done, count - done), 0);
      FPosition += got;
      done += got;
      // The buffer was used up before the direct read and no longer lines up with FPosition.
      // Marking it empty forces a reload and keeps Seek from finding stale bytes in it.
      FBufferIndex = FBufferValid = 0;
      if (done < count) FEndReached = true;
      return done;
    }
    if (!Refill()) {
      FEndReached = true;
      return done;
    }
  }
}

int64_t TIEBufferedReadStream::Write(const void*, int64_t) {
  throw EWriteError("TIEBufferedReadStream cannot write!");
}

// Moves only this stream's position; the source is not touched until bytes are needed. Targets are
// worked out as absolute source positions, and FBase is taken off the result alone. Landing on or
// past the end stops at FSize and sets the end flag.
int64_t TIEBufferedReadStream::Seek(int64_t offset, int origin) {
  FEndReached = false;
  int64_t target = FPosition;
  switch (origin) {
    case soBeginning: target = FBase + offset; break;
    case soCurrent: target = FPosition + offset; break;
    case soEnd: target = FSize + offset; break;
    default: break;
  }
  if (target < 0) target = 0;
  if (target >= FSize) {
    target = FSize;
    FEndReached = true;
  }
  // Translates the target into a buffer index. With FPosition 100 at index 10 and 64 valid bytes,
  // the buffer covers 90 to 153, so target 95 gives index 5 and keeps the data, while 160 gives 70
  // and drops it.
  const int64_t index = FBufferIndex + (target - FPosition);
  if (index >= 0 && index < FBufferValid) {
    FBufferIndex = static_cast<int32_t>(index);
  } else {
    FBufferIndex = 0;  // outside the window: reload there on the next read
    FBufferValid = 0;
  }
  FPosition = target;
  return FPosition - FBase;
}

// ---- buffered write stream

TIEBufferedWriteStream::TIEBufferedWriteStream(TStream& target, int32_t bufferSize)
    : FTarget(target), FBufferSize(std::max<int32_t>(bufferSize, 1)) {
  FBuffer.reset(new uint8_t[static_cast<size_t>(FBufferSize)]);
}

TIEBufferedWriteStream::~TIEBufferedWriteStream() {
  try {
    Flush();
  } catch (...) {
    // The target raised; a destructor cannot pass it on.
  }
}

bool TIEBufferedWriteStream::Flush() {
  if (FFill > 0 && !FFailed) {
    if (FTarget.Write(FBuffer.get(), FFill) < FFill) FFailed = true;
  }
  // The fill count is cleared after a failure too: the waiting bytes are given up, not tried
  // again.
  FFill = 0;
  return !FFailed;
}

// Returning count means the bytes were accepted, not that the target has them; a failure may show
// only at a later Write or Flush. A result of 0 does not mean that nothing went out, as earlier
// blocks of the same call may have.
int64_t TIEBufferedWriteStream::Write(const void* buffer, int64_t count) {
  if (count <= 0 || FFailed) return 0;
  auto* p = static_cast<const uint8_t*>(buffer);
  for (int64_t done = 0; done < count;) {
    const int64_t n = std::min<int64_t>(count - done, FBufferSize - FFill);
    std::memcpy(FBuffer.get() + FFill, p + done, static_cast<size_t>(n));
    FFill += static_cast<int32_t>(n);
    done += n;
    // Flushing as soon as the block is full leaves room at the start of each pass, so n is at
    // least 1 and the loop advances.
    if (FFill == FBufferSize && !Flush()) return 0;
  }
  return count;
}

int64_t TIEBufferedWriteStream::Read(void*, int64_t) {
  throw EReadError("TIEBufferedWriteStream cannot read!");
}

// Waiting bytes belong at the target's old position, so they go out before it moves. Seek(0,
// soCurrent) flushes as well, and its answer therefore counts them.
int64_t TIEBufferedWriteStream::Seek(int64_t offset, int origin) {
  if (!Flush()) throw EWriteError("Stream write error");
  return FTarget.Seek(offset, origin);
}

// ---- null stream

void TNulStream::Advance(int64_t count) {
  FPosition += count;
  // Moving back lowers the position but not the maximum, so rewriting a header does not shrink the
  // counted size.
  FMaximum = std::max(FMaximum, FPosition);
}

int64_t TNulStream::Read(void*, int64_t count) {
  if (count <= 0) return 0;
  // Reading advances like writing and can raise the maximum; the caller's buffer is left unfilled.
  Advance(count);
  return count;
}

int64_t TNulStream::Write(const void*, int64_t count) {
  if (count <= 0) return 0;
  Advance(count);
  return count;
}

int64_t TNulStream::Seek(int64_t offset, int origin) {
  switch (origin) {
    case soBeginning: FPosition = 0; Advance(offset); break;
    case soCurrent: Advance(offset); break;
    // Does not go through Advance, so a seek past the end raises the maximum only once something
    // is written or read there.
    case soEnd: FPosition = FMaximum + offset; break;
    default: break;
  }
  return FPosition;
}

// ---- helpers

int64_t IECopyStream(TStream& destination, TStream& source, int64_t count) {
  if (count == 0) {
    source.Position(0);
    count = source.Size();
  }
  // A zlib stream does not know its size.
  const bool sized = !dynamic_cast<TZCompressionStream*>(&source) && !dynamic_cast<TZDecompressionStream*>(&source);
  if (sized) count = std::min(count, source.Size() - source.Position());
  count = std::max<int64_t>(count, 0);
  if (count == 0) return 0;
  // The buffer is no larger than the copy itself and at most 0x2FFFF bytes, so small copies stay
  // cheap.
  const int64_t chunk = count < 0x30000 ? count : 0x2FFFF;
  std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
  for (int64_t left = count; left > 0;) {
    const int64_t n = std::min(chunk, left);
    source.ReadBuffer(buffer.data(), n);
    destination.WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

void IEStreamWriteChecked(TStream& stream, bool& abortFlag, const void* block, int64_t length) {
  if (length <= 0) return;
  if (stream.Write(block, length) < length) abortFlag = true;
}

void IEWriteStr(TStream& stream, const std::string& text) {
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void IEWriteLine(TStream& stream, const std::string& text) {
  IEWriteStr(stream, text);
  static const char crlf[2] = {13, 10};
  stream.WriteBuffer(crlf, 2);
}

void IEWriteLineLF(TStream& stream, const std::string& text) {
  IEWriteStr(stream, text);
  static const char lf = 10;
  stream.WriteBuffer(&lf, 1);
}

// Reads up to count bytes in pieces, so that memory follows the data.
template <class Container>
static Container ReadUpTo(TStream& stream, int64_t count) {
  constexpr int64_t kPiece = 1 << 20;
  Container out;
  while (static_cast<int64_t>(out.size()) < count) {
    const int64_t have = static_cast<int64_t>(out.size());
    const int64_t n = std::min(kPiece, count - have);
    // Grows by at most 1 MiB ahead of the data: a count of 2 GB on a 10-byte stream allocates one
    // piece, which is then cut to 10 bytes.
    out.resize(static_cast<size_t>(have + n));
    int64_t got = 0;
    while (got < n) {  // a stream may hand out less than it has
      const int64_t r = stream.Read(out.data() + have + got, n - got);
      if (r <= 0) break;
      got += r;
    }
    if (got < n) {
      out.resize(static_cast<size_t>(have + got));
      break;
    }
  }
  return out;
}

template <class Container>
static Container ReadChecked(TStream& stream, int64_t count) {
  // Needs its own test: a negative count makes ReadUpTo return an empty container, which the size
  // comparison below would accept.
  if (count < 0) throw EReadError("Stream read error");
  Container out = ReadUpTo<Container>(stream, count);
  if (static_cast<int64_t>(out.size()) < count) throw EReadError("Stream read error");
  return out;
}

std::vector<uint8_t> IEReadBytesChecked(TStream& stream, int64_t count) {
  return ReadChecked<std::vector<uint8_t>>(stream, count);
}

std::string IEReadCharsChecked(TStream& stream, int64_t count) {
  return ReadChecked<std::string>(stream, count);
}

std::vector<uint8_t> IEReadBytesUpTo(TStream& stream, int64_t count) {
  return ReadUpTo<std::vector<uint8_t>>(stream, count);
}

int64_t IEPeekBytes(TStream& stream, void* buffer, int64_t count) {
  const int64_t start = stream.Position();
  int64_t got = 0;
  try {
    got = stream.Read(buffer, count);
  } catch (...) {
    // The position is restored before the exception goes on, so a caller that catches it can try
    // another format from the same place.
    stream.Position(start);
    throw;
  }
  stream.Position(start);
  return got;
}
