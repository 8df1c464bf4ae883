// What a worker of the decoder host sends back (childconversation.h): any
// sequence of messages, with memory attached or not, sealed or not, is
// served or refused without harm; an outcome taken for a plug-in read gives
// an image (or none) from no byte beyond its memory, and the parameters it
// set reach the record.
//
// The input: a job kind byte, then records of a message kind, a flags byte
// (1: memory attached, 2: sealed), a 16-bit length and the payload, and with
// memory its 16-bit length and bytes.
#include <sys/mman.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/cameraraw/rawjob.h"
#include "ieimage/codecs/hdphoto/hdphotojob.h"
#include "ieimage/io/ieplugins.h"
#include "ieimage/io/ioparams.h"
#include "platform/childconversation.h"
#include "platform/metafile.h"

namespace {

class TFuzzServices : public TChildServices {
public:
  explicit TFuzzServices(TIOParamsVals& params) : FParams(params) {}
  int32_t ReadAt(int64_t position, void* buffer, int32_t count) override {
    std::memset(buffer, int(position & 0xFF), size_t(count));
    return count;
  }
  void Write(const void*, size_t size) override { Written += size; }
  std::string Parameter(const std::string& name) override { return FParams.GetProperty(name); }
  void SetParameter(const std::string& name, const std::string& value) override {
    try {
      FParams.SetProperty(name, value);
    } catch (...) {
    }
  }
  size_t Written = 0;

private:
  TIOParamsVals& FParams;
};

// A memory file of the bytes, sealed against changes when seal is set.
int Memory(const uint8_t* data, size_t size, bool seal) {
  const int fd = ::memfd_create("fuzz", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  if (size > 0 && ::write(fd, data, size) != ssize_t(size)) {
    ::close(fd);
    return -1;
  }
  if (seal) ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE);
  return fd;
}

uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The check the program gives each kind of job.
TChildOutcomeCheck ChildReplyCheckOf(childproto::TJobKind kind) {
  switch (kind) {
    case childproto::TJobKind::HDPhotoDecode: return CheckHDPhotoOutcome;
    case childproto::TJobKind::MetafileLoad:
    case childproto::TJobKind::MetafileDraw: return CheckMetafileOutcome;
    case childproto::TJobKind::RawIdentify:
    case childproto::TJobKind::RawDevelop: return CheckCameraRawOutcome;
    default: return IECheckPluginOutcome;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  childproto::TJobRequest request;
  request.Kind = childproto::TJobKind(2 + data[0] % 8);  // PluginRead ... RawDevelop
  request.Format = 3;
  request.Length = 4096;
  request.Width = 7;
  request.Height = 5;
  request.MaxPixels = 1 << 20;
  TChildLimits limits;
  limits.MaxResultBytes = 1 << 20;
  TIOParamsVals params;
  TFuzzServices services(params);
  TChildConversation conversation(request, limits, ChildReplyCheckOf(request.Kind), services);
  bool sound = true;
  for (size_t at = 1; sound && at + 4 <= size;) {
    childproto::TMessage message;
    message.Kind = data[at];
    const uint8_t flags = data[at + 1];
    const size_t length = std::min<size_t>(Read16(data + at + 2), size - at - 4);
    message.Payload.assign(data + at + 4, data + at + 4 + length);
    at += 4 + length;
    if ((flags & 1) && at + 2 <= size) {
      const size_t bytes = std::min<size_t>(Read16(data + at), size - at - 2);
      const int fd = Memory(data + at + 2, bytes, flags & 2);
      at += 2 + bytes;
      if (fd >= 0) message.Descriptors.push_back(fd);
    }
    sound = conversation.Handle(message, -1);
  }
  const TChildResult result = conversation.TakeResult();
  if (result.Ran && result.Buffer.Size() != size_t(result.Outcome.BufferBytes)) __builtin_trap();
  if (request.Kind == childproto::TJobKind::RawDevelop && result.Done() &&
      result.Buffer.Size() != size_t(8 * result.Outcome.OriginalWidth * result.Outcome.OriginalHeight))
    __builtin_trap();
  if (request.Kind == childproto::TJobKind::PluginRead && result.Ran) {
    TIEBitmap bitmap;
    if (IETakeHostedRead(result, bitmap, params, false) && bitmap.GetWidth() != result.Outcome.Width &&
        result.Outcome.Format != 0)
      __builtin_trap();
  }
  return 0;
}
