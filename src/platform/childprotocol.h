#pragma once
// The messages between the program and its decoder host, mvndecode
// (childdecoder.h): a kind byte, a 32-bit length (little-endian), then that
// many bytes; descriptors travel with the kind byte (SCM_RIGHTS).
//
// The program sends a job to the host's server over the control socket
// (one datagram, with the job's own socket attached, and for a write the
// pixels' memory), and the worker the server forks for it talks back over
// the job's socket:
//   Hello (pid; its pidfd attached)
//   Budget (the processor time, in milliseconds of the worker's own clock,
//   at which its limit ends it; the job's budget in milliseconds), again
//   whenever the picture's size changes it
//   ReadAt (position, count)            -> Data (the bytes there, maybe fewer)
//   GetParameter (name)                 -> Value (text)
//   SetParameter (name, value), Progress (percent), Write (bytes): no answer
//   Outcome (TChildOutcome; the result's memory attached) as its last word,
//   or, where the system gives no such memory, Result (bytes of the
//   result, in order) before an Outcome without it, or, for a result sent
//   as it is made, Picture (a TChildOutcome of status 0 announcing it:
//   its size, format and BufferBytes), then its bytes in Result messages,
//   then an Outcome without memory that repeats what Picture said.
// A job the server answers itself (Describe) gets Formats or Failed.
// The server tells the program over the control socket how each worker
// that ended during a job ended: Ended (pid, wait status, processor time in
// milliseconds, 1 when the kernel killed a process of the server's cgroup
// for want of memory during the job).
//
// Everything read here comes from a process that decoded untrusted data:
// every reader checks each length against what is there and the limits.
//
//   childproto::TWriter w;  w.Int(5);  w.Text("name");
//   childproto::SendMessage(fd, childproto::Progress, w);
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wirevalues.h"

namespace childproto {

enum Kind : uint8_t {
  Job = 'J',
  Hello = 'H',
  ReadAt = 'R',
  Data = 'D',
  GetParameter = 'G',
  Value = 'V',
  SetParameter = 'S',
  Progress = 'P',
  Write = 'W',
  Result = 'B',
  Outcome = 'O',
  Picture = 'I',
  Formats = 'F',
  Failed = 'E',
  Budget = 'L',
  Ended = 'X',
};

// Bytes of one message at most: a Data or Write message carries at most
// MaxChunk bytes, every other one far less.
constexpr uint32_t MaxChunk = 1 << 24;
constexpr uint32_t MaxMessage = MaxChunk + 64;
// A parameter's name and value, a format's name and a failure's text at most.
constexpr size_t MaxText = 4096;
// Descriptors one message may carry.
constexpr int MaxDescriptors = 2;

using TWriter = TWireWriter;

// A message's values; its texts are at most MaxText bytes unless said.
class TReader : public TWireReader {
public:
  using TWireReader::TWireReader;
  bool Text(std::string& v, size_t limit = MaxText) { return TWireReader::Text(v, limit); }
};

// A received message: its kind, bytes and the descriptors that came with it
// (closed when it goes, unless taken).
struct TMessage {
  uint8_t Kind = 0;
  std::vector<uint8_t> Payload;
  std::vector<int> Descriptors;
  TMessage() = default;
  TMessage(TMessage&& other) noexcept;
  TMessage& operator=(TMessage&& other) noexcept;
  ~TMessage();
  // The descriptor at index, which the caller then owns; -1 when there is none.
  int TakeDescriptor(size_t index);
};

// Sends a message on a stream socket, with up to MaxDescriptors descriptors.
// False when the peer has gone. Never raises SIGPIPE.
bool SendMessage(int fd, uint8_t kind, const void* data, size_t size, const int* descriptors = nullptr,
                 int descriptorCount = 0);
inline bool SendMessage(int fd, uint8_t kind, const TWriter& w, const int* descriptors = nullptr,
                        int descriptorCount = 0) {
  return SendMessage(fd, kind, w.Bytes.data(), w.Bytes.size(), descriptors, descriptorCount);
}
// Waits for the next message on a stream socket; false when the socket ended
// or failed, or the message is longer than maxSize.
bool ReceiveMessage(int fd, TMessage& message, uint32_t maxSize = MaxMessage);

// A datagram on a SOCK_SEQPACKET socket (the control socket): one message
// whole, with its descriptors.
bool SendDatagram(int fd, uint8_t kind, const TWriter& w, const int* descriptors, int descriptorCount);
bool ReceiveDatagram(int fd, TMessage& message, uint32_t maxSize);

// ---- jobs

enum class TJobKind : int32_t {
  Describe = 1,      // the formats of a plug-in library (the server answers)
  PluginRead = 2,    // IEX_ExecuteRead of one format
  PluginTry = 3,     // IEX_ExecuteTry of every format that reads, from the same position
  PluginWrite = 4,   // IEX_ExecuteWrite of one format, the pixels in the attached memory
  HDPhotoDecode = 5, // jxrlib's decoder over the whole input
  MetafileLoad = 6,  // a metafile's kind and own size
  MetafileDraw = 7,  // a metafile drawn at a size
  RawIdentify = 8,   // LibRaw's identification of a camera file
  RawDevelop = 9,    // a camera file developed by LibRaw into linear 16-bit RGB
  VideoInfo = 10,    // a video's first stream: size, frame count and rate (ffprobe)
  VideoFrame = 11,   // one frame of it as 24-bit blue-green-red rows (ffmpeg)
};

// What a job asks; limits are the worker's (see TChildLimits).
struct TJobRequest {
  TJobKind Kind = TJobKind::Describe;
  std::string Library;            // plug-in jobs: the library's absolute path
  int32_t Format = 0;             // PluginRead/Write: the format index; PluginTry: the library's format count; RawDevelop: the options
  bool ParametersOnly = false;    // PluginRead: size and parameters only; HDPhotoDecode: the same
  int64_t Position = 0;           // where the input stream stands
  int64_t Length = 0;             // the input stream's length
  int64_t Width = 0, Height = 0;  // PluginWrite: the pixels'; MetafileDraw: the picture's; VideoFrame: the stream's
  int32_t PixelFormat = 0;        // PluginWrite: IEX_PF_* of the pixels
  uint32_t Background = 0;        // MetafileDraw: red in the low byte
  int64_t MaxPixels = 0;          // HDPhotoDecode, RawDevelop: larger pictures are refused
  int64_t CpuSeconds = 0;         // seconds of processor time the worker may use at most (RLIMIT_CPU)
  int64_t CpuBaseMillis = 0;      // milliseconds of it before the picture declares its size, and besides the picture's after
  int64_t CpuNanosPerPixel = 0;   // nanoseconds of it per declared pixel
  int64_t AddressAllowance = 0;   // RLIMIT_AS beyond the declared picture; 0: none
  int64_t BytesPerPixel = 0;      // RLIMIT_AS per declared pixel
  int64_t FileSizeLimit = 0;      // RLIMIT_FSIZE beyond the declared picture
  bool Fresh = false;             // in a worker that has served no job before

  void Write(TWriter& w) const;
  bool Read(TReader& r);
};

// What a worker reports at its end. The meaning of the fields depends on
// the job; the program checks each against its job before use.
struct TChildOutcome {
  int32_t Status = 1;             // 0: done
  int64_t Width = 0, Height = 0;  // the picture's
  int32_t Format = 0;             // plug-ins: IEX_PF_*; HD Photo: its layout; metafiles: 1 when enhanced; camera files: what LibRaw found; VideoInfo: the bits of the stream's pixels
  int64_t BufferBytes = 0;        // bytes of the attached memory that hold the result
  bool HasOriginal = false;       // plug-ins: the size before scaling is given
  int64_t OriginalWidth = 0, OriginalHeight = 0;  // RawDevelop: the developed image's size; VideoInfo: the frame rate's numerator and denominator
  int64_t Position = 0;           // where the plug-in left the stream; VideoInfo: the frame count
  double DpiX = 0, DpiY = 0;      // HD Photo; camera files: DpiX is the pixel aspect; VideoInfo: DpiX is the video stream's start in seconds after the file's
  std::string Flags;              // PluginTry: one byte per format, 1 when it took the data
  std::string Text;               // why it failed; camera files: make, model and model2, apart by zeros

  void Write(TWriter& w) const;
  bool Read(TReader& r);
};

// One format of a plug-in library, as Describe reports it.
struct TChildFormat {
  std::string Name;
  std::string Extensions;
  int32_t Capabilities = 0;
  bool TiffExif = false;
};
constexpr int32_t MaxFormats = 256;

void WriteFormats(TWriter& w, const std::vector<TChildFormat>& formats);
bool ReadFormats(TReader& r, std::vector<TChildFormat>& formats);

}  // namespace childproto
