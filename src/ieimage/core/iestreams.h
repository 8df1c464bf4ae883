#pragma once
// Stream classes and helpers of the imaging library.
//
// Every stream here seeks the way TStream does: soEnd adds the offset to the
// size (Seek(0, soEnd) is the end, Seek(-3, soEnd) three bytes before it).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/stream.h"

// Read-only stream that reads another stream through a block buffer. With
// relative positions, position 0 is where the source stood at creation and
// Size is the source size minus that base. Bytes are delivered only when the
// source really gave them: a source shorter than the size it reported ends the
// reads there. The source's own position moves only when the buffer is
// refilled or a read of at least a buffer's length goes to it directly; a
// caller that goes on with the source positions it itself.
class TIEBufferedReadStream : public TStream {
public:
  TIEBufferedReadStream(TStream& source, bool relativePositions, int32_t bufferSize);
  TIEBufferedReadStream(const TIEBufferedReadStream&) = delete;
  TIEBufferedReadStream& operator=(const TIEBufferedReadStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;  // raises EWriteError
  int64_t Seek(int64_t offset, int origin) override;
  int64_t GetSize() override { return FSize - FBase; }

  // Replaces the buffer by one of the given size (at least 1 byte).
  void SetBufferSize(int32_t bytes);
  // Set by the last Read or Seek that hit the end.
  bool EndReached() const { return FEndReached; }

private:
  bool Refill();  // loads the buffer at FPosition; false when nothing came

  TStream& FSource;
  int32_t FBufferSize = 0;
  std::unique_ptr<uint8_t[]> FBuffer;
  int64_t FPosition = 0;    // absolute source position of the next byte
  int32_t FBufferIndex = 0; // index of that byte in the buffer
  int32_t FBufferValid = 0; // bytes of the buffer the source really delivered
  int64_t FSize = 0;
  int64_t FBase = 0;
  bool FEndReached = false;
};

// A buffered read that leaves its source where the reading stopped, as a
// read straight from the source would: the source takes the buffer's
// position when this ends.
class TIEFollowedReadStream : public TIEBufferedReadStream {
public:
  TIEFollowedReadStream(TStream& source, int32_t bufferSize)
      : TIEBufferedReadStream(source, false, bufferSize), FFollower(source) {}
  ~TIEFollowedReadStream() override { FFollower.Position(Position()); }

private:
  TStream& FFollower;
};

// Write-only stream that gathers small writes into blocks. When the target
// takes fewer bytes than a block holds, the stream fails for good: that Write
// and every later one return 0, so a short write is seen by IEStreamWriteChecked.
// The destructor flushes what is left; callers that must know whether the last
// block went out call Flush first.
class TIEBufferedWriteStream : public TStream {
public:
  TIEBufferedWriteStream(TStream& target, int32_t bufferSize);
  ~TIEBufferedWriteStream() override;
  TIEBufferedWriteStream(const TIEBufferedWriteStream&) = delete;
  TIEBufferedWriteStream& operator=(const TIEBufferedWriteStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;  // raises EReadError
  int64_t Write(const void* buffer, int64_t count) override;
  // Flushes, then seeks the target; raises EWriteError when the flush was short.
  int64_t Seek(int64_t offset, int origin) override;
  // Passes the waiting bytes on; false when the target took fewer (or had failed before).
  bool Flush();
  bool Failed() const { return FFailed; }

private:
  TStream& FTarget;
  std::unique_ptr<uint8_t[]> FBuffer;
  int32_t FBufferSize;
  int32_t FFill = 0;
  bool FFailed = false;
};

// File stream by UTF-8 name (mode fmCreate or an fmOpen* mode with sharing bits).
class TIEWideFileStream : public TFileStream {
public:
  using TFileStream::TFileStream;
};

// Read-only stream over a block the caller owns and keeps alive: writes return 0.
class TIEMemStream : public TCustomMemoryStream {
public:
  TIEMemStream(const void* block, int64_t size) {
    SetPointer(static_cast<uint8_t*>(const_cast<void*>(block)), size);
  }
};

// Stores nothing and only counts: Size is the largest position reached, i.e.
// what a real stream would have received.
class TNulStream : public TStream {
public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, int origin) override;

private:
  void Advance(int64_t count);
  int64_t FPosition = 0;
  int64_t FMaximum = 0;
};

// Copies count bytes from the source's position (0: the whole source from its
// start), bounded by what the source holds unless it is a zlib stream. Raises
// EReadError / EWriteError on a short transfer. Returns the count copied.
int64_t IECopyStream(TStream& destination, TStream& source, int64_t count);

// Writes the block; when fewer than length bytes went out, sets abortFlag (never clears it).
void IEStreamWriteChecked(TStream& stream, bool& abortFlag, const void* block, int64_t length);
// Write the text's bytes: alone, followed by CR LF, or followed by LF.
void IEWriteStr(TStream& stream, const std::string& text);
void IEWriteLine(TStream& stream, const std::string& text);
void IEWriteLineLF(TStream& stream, const std::string& text);

// Reads a count of bytes that came from outside input. Memory grows with what
// really arrives, so a false count costs no more than the stream holds.
// The Checked forms raise EReadError when count is negative or the stream ends
// first; IEReadBytesUpTo returns what came (nothing for a negative count).
std::vector<uint8_t> IEReadBytesChecked(TStream& stream, int64_t count);
std::string IEReadCharsChecked(TStream& stream, int64_t count);
std::vector<uint8_t> IEReadBytesUpTo(TStream& stream, int64_t count);
// Reads up to count bytes at the stream's position and moves back there, also
// when the stream raises; returns the number read.
int64_t IEPeekBytes(TStream& stream, void* buffer, int64_t count);
