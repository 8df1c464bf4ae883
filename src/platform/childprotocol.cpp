/*
 * Frames messages for local sockets and turns job requests, outcomes and format lists into payload
 * bytes and back. A frame is one kind byte, four length bytes and the payload; file descriptors
 * travel beside its first bytes as control data. Two pairs of calls share that frame: SendMessage
 * and ReceiveMessage work on a byte stream and finish partial transfers, while SendDatagram and
 * ReceiveDatagram need a socket that keeps message boundaries and treat a partial transfer as
 * failure. A received TMessage owns its descriptors until TakeDescriptor hands them out. The Write
 * and Read methods carry no field names, so both sides must keep the same order.
 */
#include "platform/childprotocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace childproto {

namespace {

constexpr size_t kHeaderSize = 5;

// The length goes lowest byte first whatever the machine's byte order: 300 becomes 44, 1, 0, 0.
// HeaderLength is the inverse and must change with it.
void PutHeader(uint8_t* head, uint8_t kind, uint32_t length) {
  head[0] = kind;
  for (int i = 0; i < 4; ++i) head[1 + i] = static_cast<uint8_t>(length >> (8 * i));
}

uint32_t HeaderLength(const uint8_t* head) {
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= uint32_t(head[1 + i]) << (8 * i);
  return length;
}

// The descriptors of a received control message, closed at once when the
// message was cut or carries more than MaxDescriptors.
bool TakeDescriptors(msghdr& msg, std::vector<int>& descriptors) {
  // A cut message does not end the work here: the descriptors that did fit are already open in
  // this process, so they are gathered first and closed below.
  bool ok = (msg.msg_flags & MSG_CTRUNC) == 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // The size of the data without its header, in ints: on 64-bit Linux two descriptors give a
    // cmsg_len of 24, less 16 for the header, so 8 / 4 = 2.
    const size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < n; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      descriptors.push_back(fd);
    }
  }
  // Counts the whole vector, so it must come in empty; both receivers reset their message first.
  if (descriptors.size() > size_t(MaxDescriptors)) ok = false;
  if (!ok) {
    for (int fd : descriptors) ::close(fd);
    descriptors.clear();
  }
  return ok;
}

// One recvmsg into buffer, the descriptors that came with it taken (none
// when the message was cut or carries too many); the bytes received, 0 at
// the end, -1 on an error; flags: the message's.
ssize_t ReceiveWithDescriptors(int fd, void* buffer, size_t size, std::vector<int>& descriptors, int& flags) {
  // Room for one more than is allowed, so that one too many arrives and is counted; when still
  // more come, the kernel sets MSG_CTRUNC. TakeDescriptors refuses both.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * (MaxDescriptors + 1))];
  iovec iov{buffer, size};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  do {
    // Close-on-exec is set as the descriptors arrive, leaving no moment in which a program started
    // meanwhile could inherit them.
    n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n > 0 && !TakeDescriptors(msg, descriptors)) return -1;
  flags = msg.msg_flags;
  return n;
}

// One sendmsg of iov with the descriptors; the rest of a stream message
// follows with plain sends.
bool SendWithDescriptors(int fd, iovec* iov, int iovCount, const int* descriptors, int descriptorCount,
                         ssize_t& sent) {
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MaxDescriptors)] = {};
  msghdr msg{};
  msg.msg_iov = iov;
  msg.msg_iovlen = static_cast<size_t>(iovCount);
  if (descriptorCount > 0) {
    // Must come before the copy below, since control has room for MaxDescriptors and no more.
    if (descriptorCount > MaxDescriptors) return false;
    msg.msg_control = control;
    // The buffer length counts the trailing padding, cmsg_len does not: for one descriptor on
    // 64-bit Linux 24 against 20.
    msg.msg_controllen = CMSG_SPACE(sizeof(int) * descriptorCount);
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * descriptorCount);
    std::memcpy(CMSG_DATA(c), descriptors, sizeof(int) * descriptorCount);
  }
  do {
    // With MSG_NOSIGNAL a peer that has gone gives an error return instead of a SIGPIPE. The
    // receiver gets duplicates, so the caller still has its own descriptors to close.
    sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent >= 0;
}

}  // namespace

// ---- messages

TMessage::TMessage(TMessage&& other) noexcept
    : Kind(other.Kind), Payload(std::move(other.Payload)), Descriptors(std::move(other.Descriptors)) {
  // The source must be left owning nothing, or two destructors would close the same numbers, the
  // second perhaps hitting a file opened since.
  other.Descriptors.clear();
}

TMessage& TMessage::operator=(TMessage&& other) noexcept {
  if (this != &other) {
    for (int fd : Descriptors) ::close(fd);
    Kind = other.Kind;
    Payload = std::move(other.Payload);
    Descriptors = std::move(other.Descriptors);
    other.Descriptors.clear();
  }
  return *this;
}

TMessage::~TMessage() {
  for (int fd : Descriptors)
    if (fd >= 0) ::close(fd);
}

int TMessage::TakeDescriptor(size_t index) {
  if (index >= Descriptors.size()) return -1;
  const int fd = Descriptors[index];
  // The slot stays, marked -1, so the other indexes keep their meaning, a second take gives -1 and
  // the destructor passes it over. From here the caller closes the descriptor.
  Descriptors[index] = -1;
  return fd;
}

bool SendMessage(int fd, uint8_t kind, const void* data, size_t size, const int* descriptors,
                 int descriptorCount) {
  // Refused before a byte is sent, so the stream stays in step for the next message.
  if (size > MaxMessage) return false;
  uint8_t head[kHeaderSize];
  PutHeader(head, kind, static_cast<uint32_t>(size));
  iovec iov[2] = {{head, kHeaderSize}, {const_cast<void*>(data), size}};
  ssize_t sent = 0;
  if (!SendWithDescriptors(fd, iov, size ? 2 : 1, descriptors, descriptorCount, sent)) return false;
  // What the first call did not take follows without descriptors.
  const size_t total = kHeaderSize + size;
  if (size_t(sent) >= total) return true;
  // With a payload of 10, total is 15. If 3 bytes went, the 2 missing header bytes follow, sent
  // becomes 5 and all 10 payload bytes go; if 9 went, the payload resumes at offset 4 with 6 left.
  if (size_t(sent) < kHeaderSize) {
    if (!WireSendAll(fd, head + sent, kHeaderSize - size_t(sent))) return false;
    sent = kHeaderSize;
  }
  return WireSendAll(fd, static_cast<const uint8_t*>(data) + (size_t(sent) - kHeaderSize), total - size_t(sent));
}

bool ReceiveMessage(int fd, TMessage& message, uint32_t maxSize) {
  message = TMessage();
  uint8_t head[kHeaderSize];
  int flags = 0;
  // Asks for the header alone, so no payload byte is taken before its length is known. The
  // descriptors come with this first read, which is why the later ones can be plain.
  const ssize_t n = ReceiveWithDescriptors(fd, head, kHeaderSize, message.Descriptors, flags);
  if (n <= 0) return false;
  if (size_t(n) < kHeaderSize && !WireReceiveAll(fd, head + n, kHeaderSize - size_t(n))) return false;
  const uint32_t length = HeaderLength(head);
  // Checked before the payload is allocated. The payload then stays unread, so after this failure
  // the stream no longer stands at the start of a message.
  if (length > maxSize) return false;
  message.Kind = head[0];
  message.Payload.resize(length);
  return WireReceiveAll(fd, message.Payload.data(), length);
}

bool SendDatagram(int fd, uint8_t kind, const TWriter& w, const int* descriptors, int descriptorCount) {
  if (w.Bytes.size() > MaxMessage) return false;
  uint8_t head[kHeaderSize];
  PutHeader(head, kind, static_cast<uint32_t>(w.Bytes.size()));
  iovec iov[2] = {{head, kHeaderSize}, {const_cast<uint8_t*>(w.Bytes.data()), w.Bytes.size()}};
  ssize_t sent = 0;
  // One call carries everything or the send has failed; nothing is sent afterwards. On a
  // non-blocking socket a full buffer is such a failure, which lets a caller drop a message rather
  // than wait.
  return SendWithDescriptors(fd, iov, 2, descriptors, descriptorCount, sent) &&
         size_t(sent) == kHeaderSize + w.Bytes.size();
}

bool ReceiveDatagram(int fd, TMessage& message, uint32_t maxSize) {
  message = TMessage();
  std::vector<uint8_t> buffer(kHeaderSize + size_t(maxSize) + 1);
  int flags = 0;
  const ssize_t n = ReceiveWithDescriptors(fd, buffer.data(), buffer.size(), message.Descriptors, flags);
  if (n <= 0) return false;
  // The rest of a cut datagram is lost, so it cannot be completed. The stated length must match
  // exactly: 12 bytes received must announce a payload of 7.
  if ((flags & MSG_TRUNC) || size_t(n) < kHeaderSize || HeaderLength(buffer.data()) != size_t(n) - kHeaderSize)
    return false;
  message.Kind = buffer[0];
  message.Payload.assign(buffer.begin() + kHeaderSize, buffer.begin() + n);
  return true;
}

// ---- jobs

void TJobRequest::Write(TWriter& w) const {
  w.Int(static_cast<int32_t>(Kind));
  w.Text(Library);
  // Flags and small numbers are widened to 64 bits to share one loop; the order must stay that of
  // the checks in Read.
  for (int64_t v : {int64_t(Format), int64_t(ParametersOnly), Position, Length, Width, Height, int64_t(PixelFormat),
                    int64_t(Background), MaxPixels, CpuSeconds, CpuBaseMillis, CpuNanosPerPixel, AddressAllowance,
                    BytesPerPixel, FileSizeLimit, int64_t(Fresh)})
    w.Int(v);
}

bool TJobRequest::Read(TReader& r) {
  constexpr int64_t kBig = std::numeric_limits<int64_t>::max();
  int32_t kind = 0;
  int64_t parametersOnly = 0, background = 0, fresh = 0;
  // Stops at the first value that is missing or out of range, leaving the fields before it already
  // overwritten, so a request is usable only after true. Leftover bytes fail too. A kind above 11
  // needs this bound raised.
  if (!r.Int32(kind, 1, 11) || !r.Text(Library) || !r.Int32(Format, 0, MaxFormats) ||
      !r.Int(parametersOnly, 0, 1) || !r.Int(Position, 0, kBig) || !r.Int(Length, 0, kBig) ||
      !r.Int(Width, 0, INT32_MAX) || !r.Int(Height, 0, INT32_MAX) || !r.Int32(PixelFormat, 0, 8) ||
      !r.Int(background, 0, UINT32_MAX) || !r.Int(MaxPixels, 0, kBig) || !r.Int(CpuSeconds, 0, kBig) ||
      !r.Int(CpuBaseMillis, 0, kBig) || !r.Int(CpuNanosPerPixel, 0, kBig) ||
      !r.Int(AddressAllowance, 0, kBig) || !r.Int(BytesPerPixel, 0, 1 << 16) || !r.Int(FileSizeLimit, 0, kBig) ||
      !r.Int(fresh, 0, 1) || !r.AtEnd())
    return false;
  Fresh = fresh != 0;
  Kind = static_cast<TJobKind>(kind);
  ParametersOnly = parametersOnly != 0;
  Background = static_cast<uint32_t>(background);
  return true;
}

void TChildOutcome::Write(TWriter& w) const {
  for (int64_t v : {int64_t(Status), Width, Height, int64_t(Format), BufferBytes, int64_t(HasOriginal), OriginalWidth,
                    OriginalHeight, Position})
    w.Int(v);
  w.Real(DpiX);
  w.Real(DpiY);
  w.Text(Flags);
  w.Text(Text);
}

bool TChildOutcome::Read(TReader& r) {
  constexpr int64_t kBig = std::numeric_limits<int64_t>::max();
  int64_t hasOriginal = 0;
  // Sides up to INT32_MAX keep the product of a width and a height below 2^62, within an int64_t.
  if (!r.Int32(Status, 0, 1) || !r.Int(Width, 0, INT32_MAX) || !r.Int(Height, 0, INT32_MAX) ||
      !r.Int32(Format, 0, 255) || !r.Int(BufferBytes, 0, kBig) || !r.Int(hasOriginal, 0, 1) ||
      !r.Int(OriginalWidth, 0, INT32_MAX) || !r.Int(OriginalHeight, 0, INT32_MAX) || !r.Int(Position, 0, kBig) ||
      !r.Real(DpiX) || !r.Real(DpiY) || !r.Text(Flags, MaxFormats) || !r.Text(Text) || !r.AtEnd())
    return false;
  HasOriginal = hasOriginal != 0;
  return true;
}

void WriteFormats(TWriter& w, const std::vector<TChildFormat>& formats) {
  w.Int(static_cast<int64_t>(formats.size()));
  for (const TChildFormat& f : formats) {
    w.Text(f.Name);
    w.Text(f.Extensions);
    w.Int(f.Capabilities);
    w.Int(f.TiffExif);
  }
}

bool ReadFormats(TReader& r, std::vector<TChildFormat>& formats) {
  formats.clear();
  int64_t count = 0;
  // The count is bounded before the loop relies on it; an empty list is refused, although
  // WriteFormats would write one.
  if (!r.Int(count, 1, MaxFormats)) return false;
  for (int64_t i = 0; i < count; ++i) {
    TChildFormat f;
    int64_t tiffExif = 0;
    if (!r.Text(f.Name) || !r.Text(f.Extensions) || !r.Int32(f.Capabilities, 0, INT32_MAX) ||
        !r.Int(tiffExif, 0, 1))
      return false;
    f.TiffExif = tiffExif != 0;
    formats.push_back(std::move(f));
  }
  return r.AtEnd();
}

}  // namespace childproto
