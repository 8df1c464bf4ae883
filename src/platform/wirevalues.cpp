/*
 * Packs values into a byte vector and takes them out again in the same order. The bytes carry no
 * types, so both ends must agree on the sequence. Reals and text lengths go through Int, and the
 * socket functions loop until the whole size has moved.
 */
#include "platform/wirevalues.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

void TWireWriter::Int(int64_t v) {
  // Shifting puts the lowest byte first whatever the host's order: 258 gives 2, 1 and six zeros.
  for (int i = 0; i < 8; ++i) Bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
}

void TWireWriter::Real(double v) {
  int64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  Int(bits);
}

void TWireWriter::Text(const std::string& v) {
  Int(static_cast<int64_t>(v.size()));
  Raw(v.data(), v.size());
}

void TWireWriter::Raw(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  Bytes.insert(Bytes.end(), p, p + size);
}

bool TWireReader::Int(int64_t& v) {
  if (FEnd - FPos < 8) return false;
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= uint64_t(FPos[i]) << (8 * i);
  v = static_cast<int64_t>(u);
  FPos += 8;
  return true;
}

// A value out of range has still been stored in v and its eight bytes taken.
bool TWireReader::Int(int64_t& v, int64_t low, int64_t high) { return Int(v) && v >= low && v <= high; }

bool TWireReader::Int32(int32_t& v, int32_t low, int32_t high) {
  int64_t w;
  if (!Int(w, low, high)) return false;
  v = static_cast<int32_t>(w);
  return true;
}

bool TWireReader::Real(double& v) {
  int64_t bits;
  if (!Int(bits)) return false;
  std::memcpy(&v, &bits, sizeof v);
  return true;
}

bool TWireReader::Text(std::string& v, size_t limit) {
  int64_t n;
  // The sign is tested before the cast, which would turn -1 into a huge size.
  if (!Int(n) || n < 0 || static_cast<uint64_t>(n) > limit || n > FEnd - FPos) return false;
  v.assign(reinterpret_cast<const char*>(FPos), static_cast<size_t>(n));
  FPos += n;
  return true;
}

bool WireSendAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WireReceiveAll(int fd, void* data, size_t size) {
  auto* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, p, size, 0);
    // A signal before any byte arrived is no failure; 0 means the peer closed.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}
