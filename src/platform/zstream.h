#pragma once
// zlib streams (RFC 1950 framing): a write-only stream that deflates into a
// target and a read-only stream that inflates from a source.
#include <zlib.h>

#include <memory>

#include "stream.h"

MORVANE_EXCEPTION(EZCompressionError, EStreamError);
MORVANE_EXCEPTION(EZDecompressionError, EStreamError);

class TZCompressionStream : public TStream {
public:
  // level: 0..9, or Z_DEFAULT_COMPRESSION (-1).
  explicit TZCompressionStream(TStream& target, int level = Z_DEFAULT_COMPRESSION);
  ~TZCompressionStream() override;  // finishes the zlib stream when Finish was not called
  TZCompressionStream(const TZCompressionStream&) = delete;
  TZCompressionStream& operator=(const TZCompressionStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;  // raises
  int64_t Write(const void* buffer, int64_t count) override;
  // Only Seek(0, soCurrent) is allowed: it answers the uncompressed bytes taken so far.
  int64_t Seek(int64_t offset, int origin) override;
  // Writes the rest of the compressed data and the checksum; later writes raise.
  void Finish();

private:
  void Deflate(int flush);
  TStream& FTarget;
  z_stream FZ{};
  std::unique_ptr<uint8_t[]> FOut;
  bool FFinished = false;
};

class TZDecompressionStream : public TStream {
public:
  // Starts at the source's current position.
  explicit TZDecompressionStream(TStream& source);
  ~TZDecompressionStream() override;
  TZDecompressionStream(const TZDecompressionStream&) = delete;
  TZDecompressionStream& operator=(const TZDecompressionStream&) = delete;

  // Fewer bytes than asked only at the end of the compressed data; damaged data raises.
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;  // raises
  // Forward seeks inflate and drop; Seek(0, soBeginning) starts over from the
  // source's starting position; seeks backwards or from the end raise.
  int64_t Seek(int64_t offset, int origin) override;
  // True once the end of the compressed data was reached.
  bool AtEnd() const { return FEnded; }

private:
  void Restart();
  TStream& FSource;
  int64_t FSourceStart;
  z_stream FZ{};
  std::unique_ptr<uint8_t[]> FIn;
  bool FEnded = false;
};
