// The messages between TIEScanner and mvnscan.
#include "platform/scannerprotocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace scanproto {

// The length goes out in the machine's own byte order, so both ends must share it.
bool SendMessage(int fd, Kind kind, const void* data, size_t size) {
  uint8_t head[1 + sizeof(uint64_t)];
  head[0] = kind;
  const uint64_t length = size;
  std::memcpy(head + 1, &length, sizeof length);
  return WireSendAll(fd, head, sizeof head) && WireSendAll(fd, data, size);
}

bool ReceiveMessage(int fd, uint8_t& kind, std::vector<uint8_t>& payload, uint64_t maxSize) {
  uint8_t head[1 + sizeof(uint64_t)];
  if (!WireReceiveAll(fd, head, sizeof head)) return false;
  uint64_t length;
  std::memcpy(&length, head + 1, sizeof length);
  // Checked before the resize, so a wrong length cannot demand memory beyond the caller's limit.
  // The payload then stays unread in the socket.
  if (length > maxSize) return false;
  kind = head[0];
  payload.resize(static_cast<size_t>(length));
  return WireReceiveAll(fd, payload.data(), payload.size());
}

}  // namespace scanproto
