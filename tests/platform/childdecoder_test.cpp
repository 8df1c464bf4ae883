// The decoder host from our side: what a worker's messages may say (the
// result in sealed memory or sent whole, the order of the conversation),
// and real jobs: metafiles drawn there.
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

// A read's check as the plug-ins' is, for 3-byte pixels: the rows of its size.
bool RowsOfTheirSize(const TJobRequest&, const TChildOutcome& o, TChildResultSize& size, std::string&) {
  size.Bytes = 3 * o.Width * o.Height;
  return true;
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
    TChildConversation talk(request, TChildLimits{}, RowsOfTheirSize, services);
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
  TChildConversation talk(request, TChildLimits{}, RowsOfTheirSize, services);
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
