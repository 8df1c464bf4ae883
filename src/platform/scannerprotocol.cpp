// The messages between TIEScanner and mvnscan.
#include "platform/scannerprotocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace scanproto {

void TWriter::Int(int64_t v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  Bytes.insert(Bytes.end(), p, p + sizeof v);
}

void TWriter::Real(double v) {
  int64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  Int(bits);
}

void TWriter::Text(const std::string& v) {
  Int(static_cast<int64_t>(v.size()));
  Bytes.insert(Bytes.end(), v.begin(), v.end());
}

bool TReader::Int(int64_t& v) {
  if (FEnd - FPos < static_cast<ptrdiff_t>(sizeof v)) return false;
  std::memcpy(&v, FPos, sizeof v);
  FPos += sizeof v;
  return true;
}

bool TReader::Real(double& v) {
  int64_t bits;
  if (!Int(bits)) return false;
  std::memcpy(&v, &bits, sizeof v);
  return true;
}

bool TReader::Text(std::string& v) {
  int64_t n;
  if (!Int(n) || n < 0 || n > FEnd - FPos) return false;
  v.assign(reinterpret_cast<const char*>(FPos), static_cast<size_t>(n));
  FPos += n;
  return true;
}

namespace {
bool SendAll(int fd, const void* data, size_t size) {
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

bool ReceiveAll(int fd, void* data, size_t size) {
  auto* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

bool SendMessage(int fd, Kind kind, const void* data, size_t size) {
  uint8_t head[1 + sizeof(uint64_t)];
  head[0] = kind;
  const uint64_t length = size;
  std::memcpy(head + 1, &length, sizeof length);
  return SendAll(fd, head, sizeof head) && SendAll(fd, data, size);
}

bool ReceiveMessage(int fd, uint8_t& kind, std::vector<uint8_t>& payload, uint64_t maxSize) {
  uint8_t head[1 + sizeof(uint64_t)];
  if (!ReceiveAll(fd, head, sizeof head)) return false;
  uint64_t length;
  std::memcpy(&length, head + 1, sizeof length);
  if (length > maxSize) return false;
  kind = head[0];
  payload.resize(static_cast<size_t>(length));
  return ReceiveAll(fd, payload.data(), payload.size());
}

}  // namespace scanproto
