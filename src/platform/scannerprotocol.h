#pragma once
// The messages between TIEScanner and its helper program, mvnscan, over a
// stream socket: a kind byte, a 64-bit length, then that many bytes.
//
// The program asks and the helper answers:
//   Devices                      -> DeviceList (count, then name, vendor, model, type each)
//   Open (device, count, then name and value each)
//                                -> Ready | Failed (text)
//   Scan (largest page in bytes) -> Progress (percent)..., then
//                                   Page (width, height, depth, channels, bytes per line,
//                                   dpi x, dpi y) and PageData (the rows),
//                                   or Failed (text) | NoDocuments (text)
// A failed Open or Scan ends the session: the helper cancels, closes the
// device and exits. So does the end of the socket.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wirevalues.h"

namespace scanproto {

enum Kind : uint8_t {
  Devices = 'D',
  Open = 'O',
  Scan = 'S',
  DeviceList = 'L',
  Ready = 'K',
  Failed = 'E',
  NoDocuments = 'N',
  Progress = 'P',
  Page = 'G',
  PageData = 'B',
};

// The largest message other than PageData.
constexpr uint64_t MaxSmallMessage = 1 << 20;

using TWriter = TWireWriter;
using TReader = TWireReader;

// False when the peer has gone. Never raises SIGPIPE.
bool SendMessage(int fd, Kind kind, const void* data, size_t size);
inline bool SendMessage(int fd, Kind kind, const TWriter& w = {}) {
  return SendMessage(fd, kind, w.Bytes.data(), w.Bytes.size());
}

// Waits for the next message; false when the socket ended, failed, or the
// message is longer than maxSize.
bool ReceiveMessage(int fd, uint8_t& kind, std::vector<uint8_t>& payload, uint64_t maxSize);

}  // namespace scanproto
