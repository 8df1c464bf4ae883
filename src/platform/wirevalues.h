#pragma once
// The values in the messages between the program and its helper programs
// (scannerprotocol.h, childprotocol.h): 64-bit integers (little-endian),
// doubles as their bits, texts as their length and bytes; and whole
// transfers over a stream socket.
//
//   TWireWriter w;  w.Int(5);  w.Text("name");
//   TWireReader r(w.Bytes);  int64_t v;  r.Int(v);
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Builds a message's bytes.
struct TWireWriter {
  std::vector<uint8_t> Bytes;
  void Int(int64_t v);
  void Real(double v);
  void Text(const std::string& v);
  void Raw(const void* data, size_t size);
};

// Takes values back out; every call checks what is left and fails (false)
// past the end, and a text fails when longer than its limit.
class TWireReader {
public:
  TWireReader(const uint8_t* data, size_t size) : FPos(data), FEnd(data + size) {}
  explicit TWireReader(const std::vector<uint8_t>& bytes) : TWireReader(bytes.data(), bytes.size()) {}
  bool Int(int64_t& v);
  // An integer within [low, high].
  bool Int(int64_t& v, int64_t low, int64_t high);
  bool Int32(int32_t& v, int32_t low, int32_t high);
  bool Real(double& v);
  bool Text(std::string& v, size_t limit = SIZE_MAX);
  bool AtEnd() const { return FPos == FEnd; }

private:
  const uint8_t* FPos;
  const uint8_t* FEnd;
};

// All size bytes, or false when the peer has gone (never SIGPIPE).
bool WireSendAll(int fd, const void* data, size_t size);
// Exactly size bytes, or false when the socket ended or failed first.
bool WireReceiveAll(int fd, void* data, size_t size);
