#pragma once
// LibRaw's data stream with its two text reads written over get_char, and a
// stream over a read-at function with a block of read-ahead, for the camera
// RAW decoder and the camera-raw plug-in.
#include <libraw.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

class TIERawTextStream : public LibRaw_abstract_datastream {
public:
  char* gets(char* s, int size) override {
    if (size < 1) return nullptr;
    int n = 0;
    while (n < size - 1) {
      const int c = get_char();
      if (c < 0) break;
      s[n++] = char(c);
      if (c == '\n') break;
    }
    s[n] = '\0';
    return n ? s : nullptr;
  }
  int scanf_one(const char* format, void* value) override {
    int c = get_char();
    while (c >= 0 && std::isspace(c)) c = get_char();
    if (c < 0) return -1;
    char token[32];
    int n = 0;
    while (c >= 0 && !std::isspace(c) && n < int(sizeof token) - 1) {
      token[n++] = char(c);
      c = get_char();
    }
    token[n] = '\0';
    return std::sscanf(token, format, value);
  }
  void* make_jas_stream() override { return nullptr; }
};

// LibRaw's input over a function that reads up to count bytes at a position
// (fewer at the end), with a block of read-ahead (LibRaw reads headers a byte
// at a time). No exception leaves these methods.
class TIERawBufferedStream : public TIERawTextStream {
public:
  using TReadAt = std::function<int32_t(int64_t position, void* buffer, int32_t count)>;
  TIERawBufferedStream(int64_t size, TReadAt readAt, int32_t readAhead)
      : FSize(std::max<int64_t>(size, 0)), FReadAt(std::move(readAt)), FReadAhead(std::max(readAhead, 1)) {}
  int valid() override { return 1; }
  int read(void* buffer, size_t size, size_t count) override {
    if (size == 0 || count == 0 || count > size_t(INT32_MAX) / size) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    const int64_t want = int64_t(size * count);
    int64_t done = 0;
    while (done < want && FPosition < FSize) {
      if (!Fill()) break;
      const int64_t n = std::min<int64_t>(want - done, FBlockStart + int64_t(FBlock.size()) - FPosition);
      std::memcpy(out + done, FBlock.data() + (FPosition - FBlockStart), size_t(n));
      done += n;
      FPosition += n;
    }
    return int(done / int64_t(size));
  }
  int seek(INT64 offset, int whence) override {
    int64_t to = offset;
    if (whence == SEEK_CUR) to += FPosition;
    else if (whence == SEEK_END) to += FSize;
    FPosition = std::clamp<int64_t>(to, 0, FSize);
    return 0;
  }
  INT64 tell() override { return FPosition; }
  INT64 size() override { return FSize; }
  int get_char() override {
    if (FPosition >= FSize || !Fill()) return -1;
    return FBlock[size_t(FPosition++ - FBlockStart)];
  }
  int eof() override { return FPosition >= FSize; }
  void ReadAhead(int32_t bytes) { FReadAhead = std::max(bytes, 1); }

private:
  // True when the block holds the byte at the position.
  bool Fill() {
    if (FPosition >= FBlockStart && FPosition < FBlockStart + int64_t(FBlock.size())) return true;
    try {
      FBlock.resize(size_t(std::min<int64_t>(FReadAhead, FSize - FPosition)));
      const int32_t got = FBlock.empty() ? 0 : FReadAt(FPosition, FBlock.data(), int32_t(FBlock.size()));
      FBlock.resize(size_t(std::clamp<int32_t>(got, 0, int32_t(FBlock.size()))));
    } catch (...) {
      FBlock.clear();
    }
    FBlockStart = FPosition;
    return !FBlock.empty();
  }
  const int64_t FSize;
  TReadAt FReadAt;
  int32_t FReadAhead;
  int64_t FPosition = 0;
  std::vector<uint8_t> FBlock;
  int64_t FBlockStart = 0;
};
