// The decoder host from our side: what a worker's messages may say (sizes
// checked against the job and the memory, the result in sealed memory or
// sent whole, the order of the conversation), and real jobs: HD Photo as
// jxrlib decodes it here, files that crash jxrlib, metafiles drawn there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "metafilegen.h"
#include "platform/childconversation.h"
#include "platform/childdecoder.h"
#include "platform/hdphoto.h"
#include "platform/metafile.h"

namespace childdecoder_test {

namespace {

using childproto::TChildOutcome;
using childproto::TJobKind;
using childproto::TJobRequest;

TJobRequest Request(TJobKind kind) {
  TJobRequest r;
  r.Kind = kind;
  r.Format = 3;
  r.Length = 100;
  r.Width = 4;
  r.Height = 2;
  r.MaxPixels = 1000;
  return r;
}

TChildOutcome Done(int64_t width, int64_t height, int32_t format, int64_t bytes) {
  TChildOutcome o;
  o.Status = 0;
  o.Width = width;
  o.Height = height;
  o.Format = format;
  o.BufferBytes = bytes;
  return o;
}

// Each job's outcome is taken only when its sizes fit the job.
TEST(ChildOutcome, SizesMustFitTheJob) {
  struct TCase {
    const char* What;
    TJobKind Kind;
    TChildOutcome Outcome;
    bool Taken;
  };
  TChildOutcome flags = Done(0, 0, 0, 0);
  flags.Flags = std::string("\0\1\0", 3);
  TChildOutcome otherFlags = flags;
  otherFlags.Flags = std::string("\0\2\0", 3);
  TChildOutcome shortFlags = flags;
  shortFlags.Flags = std::string("\1", 1);
  TChildOutcome failedWithBytes = Done(2, 2, 5, 12);
  failedWithBytes.Status = 1;
  TChildOutcome past = Done(2, 1, 5, 6);
  past.Position = 101;
  // A camera file developed into width x height pixels of 8 bytes.
  auto developed = [](int64_t width, int64_t height, int64_t bytes) {
    TChildOutcome o = Done(width + 2, height + 2, 3, bytes);
    o.OriginalWidth = width;
    o.OriginalHeight = height;
    return o;
  };
  const TCase cases[] = {
      {"rgb rows", TJobKind::PluginRead, Done(3, 2, 5, 18), true},
      {"rows short of the picture", TJobKind::PluginRead, Done(3, 2, 5, 17), false},
      {"rows past the picture", TJobKind::PluginRead, Done(3, 2, 5, 19), false},
      {"1-bit rows, rounded up", TJobKind::PluginRead, Done(9, 2, 1, 4), true},
      {"an unknown pixel format", TJobKind::PluginRead, Done(3, 2, 9, 54), false},
      {"bytes without a size", TJobKind::PluginRead, Done(0, 2, 5, 6), false},
      {"sides whose product overflows", TJobKind::PluginRead, Done(INT32_MAX, INT32_MAX, 8, 6), false},
      {"an encoded file", TJobKind::PluginRead, Done(0, 0, 0, 1234), true},
      {"only the size", TJobKind::PluginRead, Done(3, 2, 5, 0), true},
      {"a failure with bytes", TJobKind::PluginRead, failedWithBytes, false},
      {"the stream left past its end", TJobKind::PluginRead, past, false},
      {"a flag per format", TJobKind::PluginTry, flags, true},
      {"a flag that is no flag", TJobKind::PluginTry, otherFlags, false},
      {"flags for fewer formats", TJobKind::PluginTry, shortFlags, false},
      {"gray HD Photo", TJobKind::HDPhotoDecode, Done(10, 10, 1, 100), true},
      {"HD Photo past its pixel limit", TJobKind::HDPhotoDecode, Done(100, 100, 1, 10000), false},
      {"HD Photo of an unknown layout", TJobKind::HDPhotoDecode, Done(2, 2, 7, 12), false},
      {"a drawing of its size", TJobKind::MetafileDraw, Done(4, 2, 1, 24), true},
      {"a drawing of another size", TJobKind::MetafileDraw, Done(4, 3, 1, 36), false},
      {"a metafile's size", TJobKind::MetafileLoad, Done(500, 300, 1, 0), true},
      {"a camera identified", TJobKind::RawIdentify, Done(6000, 4000, 3, 0), true},
      {"no camera", TJobKind::RawIdentify, Done(0, 0, 0, 0), true},
      {"an identification with bytes", TJobKind::RawIdentify, Done(64, 64, 3, 8), false},
      {"a camera of unknown flags", TJobKind::RawIdentify, Done(64, 64, 8, 0), false},
      {"a camera past 16-bit sides", TJobKind::RawIdentify, Done(70000, 64, 3, 0), false},
      {"a developed camera file", TJobKind::RawDevelop, developed(32, 16, 4096), true},
      {"developed pixels short of the picture", TJobKind::RawDevelop, developed(32, 16, 4095), false},
      {"a development past the pixel limit", TJobKind::RawDevelop, developed(40, 30, 9600), false},
      {"a development without size", TJobKind::RawDevelop, developed(0, 16, 0), false},
  };
  for (const TCase& c : cases) {
    std::string failure;
    EXPECT_EQ(CheckChildOutcome(Request(c.Kind), c.Outcome, TChildLimits{}, failure), c.Taken) << c.What;
    EXPECT_EQ(failure.empty(), c.Taken) << c.What;
  }
  TChildLimits small;
  small.MaxResultBytes = 17;
  std::string failure;
  EXPECT_FALSE(CheckChildOutcome(Request(TJobKind::PluginRead), Done(3, 2, 5, 18), small, failure));
}

childproto::TMessage Message(uint8_t kind, const childproto::TWriter& w, int fd = -1) {
  childproto::TMessage m;
  m.Kind = kind;
  m.Payload = w.Bytes;
  if (fd >= 0) m.Descriptors.push_back(fd);
  return m;
}

childproto::TMessage Hello() {
  childproto::TWriter w;
  w.Int(4321);
  w.Int(0);
  return Message(childproto::Hello, w);
}

childproto::TMessage OutcomeMessage(const TChildOutcome& o, int fd = -1) {
  childproto::TWriter w;
  o.Write(w);
  return Message(childproto::Outcome, w, fd);
}

int MemoryOf(const std::string& bytes, int seals) {
  const int fd = ::memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  if (seals) ::fcntl(fd, F_ADD_SEALS, seals);
  return fd;
}

// The result's memory is taken only sealed and of its length; sent over the
// socket it must be whole; the greeting comes first and nothing after the
// outcome.
TEST(ChildConversation, TakesTheResultOnlyAsTheProtocolSays) {
  constexpr int kSealed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
  const std::string rows = "abcdefghijklmnopqr";  // 3 x 2 RGB
  struct TCase {
    const char* What;
    std::function<std::vector<childproto::TMessage>()> Messages;
    bool Taken;
  };
  auto sent = [&](const std::string& bytes) {
    childproto::TWriter w;
    w.Raw(bytes.data(), bytes.size());
    return Message(childproto::Result, w);
  };
  std::vector<TCase> cases;
  cases.push_back({"sealed memory", [&] {
                     std::vector<childproto::TMessage> m;
                     m.push_back(Hello());
                     m.push_back(OutcomeMessage(Done(3, 2, 5, 18), MemoryOf(rows, kSealed)));
                     return m;
                   },
                   true});
  cases.push_back({"memory that can still shrink", [&] {
                     std::vector<childproto::TMessage> m;
                     m.push_back(Hello());
                     m.push_back(OutcomeMessage(Done(3, 2, 5, 18), MemoryOf(rows, F_SEAL_WRITE)));
                     return m;
                   },
                   false});
  cases.push_back({"memory shorter than its rows", [&] {
                     std::vector<childproto::TMessage> m;
                     m.push_back(Hello());
                     m.push_back(OutcomeMessage(Done(3, 2, 5, 18), MemoryOf(rows.substr(4), kSealed)));
                     return m;
                   },
                   false});
  cases.push_back({"the rows sent in two parts", [&] {
                     std::vector<childproto::TMessage> m;
                     m.push_back(Hello());
                     m.push_back(sent(rows.substr(0, 10)));
                     m.push_back(sent(rows.substr(10)));
                     m.push_back(OutcomeMessage(Done(3, 2, 5, 18)));
                     return m;
                   },
                   true});
  cases.push_back({"rows sent short", [&] {
                     std::vector<childproto::TMessage> m;
                     m.push_back(Hello());
                     m.push_back(sent(rows.substr(1)));
                     m.push_back(OutcomeMessage(Done(3, 2, 5, 18)));
                     return m;
                   },
                   false});
  cases.push_back({"no greeting first", [&] {
                     std::vector<childproto::TMessage> m;
                     m.push_back(OutcomeMessage(Done(3, 2, 5, 18), MemoryOf(rows, kSealed)));
                     return m;
                   },
                   false});
  cases.push_back({"a message after the outcome", [&] {
                     std::vector<childproto::TMessage> m;
                     m.push_back(Hello());
                     m.push_back(OutcomeMessage(Done(3, 2, 0 + 5, 18), MemoryOf(rows, kSealed)));
                     childproto::TWriter w;
                     w.Int(10);
                     m.push_back(Message(childproto::Progress, w));
                     return m;
                   },
                   false});
  for (const TCase& c : cases) {
    const TJobRequest request = Request(TJobKind::PluginRead);
    TChildServices services;
    TChildConversation talk(request, TChildLimits{}, services);
    bool sound = true;
    for (childproto::TMessage& m : c.Messages()) sound = sound && talk.Handle(m, -1);
    const TChildResult result = talk.TakeResult();
    EXPECT_EQ(sound && result.Ran, c.Taken) << c.What;
    if (c.Taken) {
      ASSERT_EQ(result.Buffer.Size(), rows.size()) << c.What;
      EXPECT_EQ(std::memcmp(result.Buffer.Data(), rows.data(), rows.size()), 0) << c.What;
    }
  }
}

// Questions: reads only within the input, parameters answered, a write only
// in a write job.
TEST(ChildConversation, ServesOnlyWhatTheJobHas) {
  struct TServices : TChildServices {
    int32_t ReadAt(int64_t position, void* buffer, int32_t count) override {
      Asked.push_back(position);
      std::memset(buffer, 7, size_t(count));
      return count;
    }
    std::string Parameter(const std::string& name) override { return name == "DPIX" ? "300" : ""; }
    void SetParameter(const std::string& name, const std::string& value) override { Set += name + "=" + value; }
    std::vector<int64_t> Asked;
    std::string Set;
  } services;
  const TJobRequest request = Request(TJobKind::PluginRead);
  TChildConversation talk(request, TChildLimits{}, services);
  childproto::TMessage hello = Hello();
  ASSERT_TRUE(talk.Handle(hello, -1));
  childproto::TWriter inside, past, name, set, bytes;
  inside.Int(90);
  inside.Int(50);  // 10 bytes are there
  past.Int(101);
  past.Int(1);
  name.Text("DPIX");
  set.Text("DPIY");
  set.Text("72");
  bytes.Raw("xy", 2);
  childproto::TMessage read = Message(childproto::ReadAt, inside), readPast = Message(childproto::ReadAt, past),
                       ask = Message(childproto::GetParameter, name), tell = Message(childproto::SetParameter, set),
                       write = Message(childproto::Write, bytes);
  EXPECT_TRUE(talk.Handle(read, -1));
  EXPECT_TRUE(talk.Handle(ask, -1));
  EXPECT_TRUE(talk.Handle(tell, -1));
  EXPECT_EQ(services.Asked, (std::vector<int64_t>{90}));
  EXPECT_EQ(services.Set, "DPIY=72");
  EXPECT_FALSE(talk.Handle(readPast, -1));
  EXPECT_FALSE(talk.Handle(write, -1));
}

std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// HD Photo decoded in the host gives what jxrlib gives here; the files that
// crash jxrlib fail with a reason.
TEST(ChildDecoder, HDPhotoAsJxrlibDecodesItHere) {
  THDPhotoImage image;
  image.Width = 37;
  image.Height = 5;
  image.Layout = THDPhotoLayout::RGB24;
  image.DpiX = image.DpiY = 150;
  for (int i = 0; i < 37 * 5 * 3; ++i) image.Pixels.push_back(uint8_t(i * 7));
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(HDPhotoEncode(image, 1, true, file, error)) << error;
  THDPhotoImage here;
  ASSERT_TRUE(HDPhotoDecode(file.data(), file.size(), false, 1 << 20, here, error)) << error;
  TMemoryStream stream(file);
  THDPhotoPicture there;
  ASSERT_TRUE(HDPhotoDecodeInChild(stream, false, 1 << 20, there, error)) << error;
  EXPECT_EQ(there.Width, 37);
  EXPECT_EQ(there.Height, 5);
  EXPECT_EQ(there.DpiX, here.DpiX);
  ASSERT_EQ(there.Pixels.Size(), here.Pixels.size());
  EXPECT_EQ(std::memcmp(there.Pixels.Data(), here.Pixels.data(), here.Pixels.size()), 0);
  // The fault of the first needs the C library's heap: under the sanitizers'
  // allocator it may decode.
  const bool sanitized = std::getenv("MORVANE_SANITIZED") != nullptr;
  for (const char* name : {"segv_in_jxrlib.jxr", "abort_in_jxrlib.jxr"}) {
    TMemoryStream crashing(ReadFile(std::string(MORVANE_TEST_DATA) + "/hdphoto/" + name));
    error.clear();
    if (HDPhotoDecodeInChild(crashing, false, 1 << 20, there, error)) {
      EXPECT_TRUE(sanitized && std::string(name) == "segv_in_jxrlib.jxr") << name;
    } else {
      EXPECT_FALSE(error.empty()) << name;
    }
  }
}

// A metafile is read and drawn in the host: its size, and its red middle.
TEST(ChildDecoder, MetafilesAreDrawnThere) {
  const std::vector<uint8_t> wmf = MakeWMF();
  TMetafile metafile;
  std::string error;
  ASSERT_TRUE(metafile.LoadFromBytes(wmf.data(), wmf.size(), &error)) << error;
  EXPECT_FALSE(metafile.Enhanced());
  EXPECT_GT(metafile.Width(), 0);
  std::vector<uint8_t> middle;
  ASSERT_TRUE(metafile.Draw(40, 30, 0xFFFFFF, [&](int y, const uint8_t* row) {
    if (y == 15) middle.assign(row + 3 * 20, row + 3 * 21);
  }));
  EXPECT_EQ(middle, (std::vector<uint8_t>{0, 0, 255}));
  std::vector<uint8_t> cut(wmf.begin(), wmf.begin() + 10);
  EXPECT_FALSE(metafile.LoadFromBytes(cut.data(), cut.size(), &error));
}

}  // namespace

}  // namespace childdecoder_test
