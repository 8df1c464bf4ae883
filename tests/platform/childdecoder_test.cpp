// The decoder host from our side: what a worker's messages may say (the
// result in sealed memory or sent whole, the order of the conversation),
// real jobs (metafiles drawn there), the reasons of jobs that got no
// outcome as the loads of a file hear them, and the private folders of
// processes that ended without removing them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "childjobs.h"
#include "metafilegen.h"
#include "platform/childconversation.h"
#include "platform/childdecoder.h"
#include "platform/metafile.h"
#include "platform/privatefolder.h"
#include "tempdir.h"

namespace childdecoder_test {

namespace {

using childproto::TChildOutcome;
using childproto::TJobKind;
using childproto::TJobRequest;
using childtest::Done;
using childtest::Request;

// A read's check as the plug-ins' is, for 3-byte pixels: the rows of its size.
bool RowsOfTheirSize(const TJobRequest&, const TChildOutcome& o, TChildResultSize& size, std::string&) {
  size.Bytes = 3 * o.Width * o.Height;
  return true;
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
// socket it must be whole; a picture announced comes whole, as announced, to
// the services that take it in bands (else into the result); the greeting
// comes first and nothing after the outcome.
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
  // A picture announced, then sent as it is made.
  auto announced = [&](std::vector<std::string> bands, TChildOutcome last, bool twice = false) {
    return [=] {
      std::vector<childproto::TMessage> m;
      m.push_back(Hello());
      childproto::TWriter w;
      Done(3, 2, 5, 18).Write(w);
      for (int i = 0; i < (twice ? 2 : 1); ++i) m.push_back(Message(childproto::Picture, w));
      for (const std::string& band : bands) m.push_back(sent(band));
      m.push_back(OutcomeMessage(last));
      return m;
    };
  };
  cases.push_back({"a picture announced, then sent in bands", announced({"abcde", "fghijklmnopqr"}, Done(3, 2, 5, 18)),
                   true});
  cases.push_back({"a picture announced twice", announced({rows}, Done(3, 2, 5, 18), true), false});
  cases.push_back({"bands past the announced picture", announced({rows, "s"}, Done(3, 2, 5, 18)), false});
  cases.push_back({"bands short of it", announced({rows.substr(3)}, Done(3, 2, 5, 18)), false});
  cases.push_back({"an outcome of another picture", announced({rows}, Done(2, 3, 5, 18)), false});
  cases.push_back({"a picture announced larger than it is", [&] {
                     std::vector<childproto::TMessage> m;
                     m.push_back(Hello());
                     childproto::TWriter w;
                     Done(3, 2, 5, 24).Write(w);
                     m.push_back(Message(childproto::Picture, w));
                     return m;
                   },
                   false});
  // The services of a read that take a picture in bands, or not.
  struct TBandServices : TChildServices {
    bool Take = false;
    std::string Received;
    bool BeginBands(const TChildOutcome&) override { return Take; }
    bool Band(const uint8_t* data, size_t size) override {
      Received.append(reinterpret_cast<const char*>(data), size);
      return true;
    }
  };
  for (const TCase& c : cases)
    for (bool take : {false, true}) {
      const TJobRequest request = Request(TJobKind::PluginRead);
      TBandServices services;
      services.Take = take;
      TChildConversation talk(request, TChildLimits{}, RowsOfTheirSize, services);
      bool sound = true;
      for (childproto::TMessage& m : c.Messages()) sound = sound && talk.Handle(m, -1);
      const TChildResult result = talk.TakeResult();
      EXPECT_EQ(sound && result.Ran, c.Taken) << c.What;
      if (!c.Taken) continue;
      if (result.Banded) {  // the bytes went to the services, in order
        EXPECT_TRUE(take) << c.What;
        EXPECT_EQ(services.Received, rows) << c.What;
        EXPECT_EQ(result.Buffer.Size(), 0u) << c.What;
        continue;
      }
      EXPECT_TRUE(services.Received.empty()) << c.What;
      ASSERT_EQ(result.Buffer.Size(), rows.size()) << c.What;
      EXPECT_EQ(std::memcmp(result.Buffer.Data(), rows.data(), rows.size()), 0) << c.What;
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

// A large drawing comes a band of rows at a time from the worker, which
// never holds it whole: every row once, in order, and the rectangle of the
// EMF (rows 12 to 37 of 50, drawn from the middle of the first to the middle
// of the last) over the same rows and columns in every band, without a seam
// where two bands meet.
TEST(ChildDecoder, ALargeDrawingComesInBandsWithoutSeams) {
  const std::vector<uint8_t> emf = MakeEMF();
  TMetafile metafile;
  std::string error;
  ASSERT_TRUE(metafile.LoadFromBytes(emf.data(), emf.size(), &error)) << error;
  constexpr int kWidth = 3000, kHeight = 2999;  // bands of 1398 rows (16 MB of the renderer's surface)
  std::map<std::vector<uint8_t>, int> patterns;  // distinct rows and how many of each
  int next = 0, firstRed = -1, lastRed = -1;
  const std::vector<uint8_t> white(3 * kWidth, 255);
  ASSERT_TRUE(metafile.Draw(kWidth, kHeight, 0xFFFFFF, [&](int y, const uint8_t* row) {
    EXPECT_EQ(y, next++);
    const std::vector<uint8_t> bytes(row, row + 3 * kWidth);
    ++patterns[bytes];
    if (bytes[3 * kWidth / 2 + 2] == 255 && bytes[3 * kWidth / 2] < 128) {
      if (firstRed < 0) firstRed = y;
      lastRed = y;
    }
  }));
  EXPECT_EQ(next, kHeight);
  EXPECT_NEAR(firstRed, 11.5 * kHeight / 50, 2);
  EXPECT_NEAR(lastRed, 37.5 * kHeight / 50, 2);
  // White rows, rows of the rectangle, and at most its two edges between.
  EXPECT_GT(patterns[white], 2 * kHeight / 5);
  EXPECT_LE(patterns.size(), 4u);
  int most = 0;
  for (const auto& [row, count] : patterns)
    if (row != white) most = std::max(most, count);
  EXPECT_NEAR(most, lastRed - firstRed + 1, 2);
}


// TMPDIR set for the life of the object.
struct TTemporaryFolder {
  explicit TTemporaryFolder(const std::string& folder) {
    if (const char* previous = std::getenv("TMPDIR")) Previous = previous;
    ::setenv("TMPDIR", folder.c_str(), 1);
    StopChildHost();  // the next job starts a host there
  }
  ~TTemporaryFolder() {
    StopChildHost();
    if (Previous.empty()) ::unsetenv("TMPDIR");
    else ::setenv("TMPDIR", Previous.c_str(), 1);
  }
  std::string Previous;
};

// A metafile job of the host: its outcome, or why there is none.
TChildResult MetafileJob(TChildServices* services = nullptr) {
  static const std::vector<uint8_t> wmf = MakeWMF();
  TChildJob job;
  job.Request.Kind = childproto::TJobKind::MetafileLoad;
  job.Request.Length = int64_t(wmf.size());
  job.Check = CheckMetafileOutcome;
  TChildBytesInput input(wmf.data(), wmf.size());
  return RunChildJob(job, services ? *services : input);
}

// The loads of a file hear why its jobs got no outcome: the innermost note
// the first reason of its own jobs, not what its owner stopped.
TEST(ChildFailureNote, TellsTheFirstReasonOfItsOwnJobs) {
  TChildJob refused;
  refused.Request.Kind = childproto::TJobKind::PluginRead;
  refused.Request.Library = "/nonexistent/library.so";
  refused.Check = CheckMetafileOutcome;
  TChildServices services;
  TChildFailureNote outer;
  {
    TChildFailureNote inner;
    EXPECT_FALSE(RunChildJob(refused, services).Ran);
    EXPECT_EQ(inner.Reason().rfind("the decoder host could not take the job (", 0), 0u) << inner.Reason();
    EXPECT_TRUE(MetafileJob().Done());
    EXPECT_EQ(inner.Reason().rfind("the decoder host could not take the job (", 0), 0u) << inner.Reason();
  }
  EXPECT_TRUE(outer.Reason().empty());
  struct TStopping : TChildBytesInput {
    using TChildBytesInput::TChildBytesInput;
    bool Stopped() override { return true; }
  };
  const std::vector<uint8_t> wmf = MakeWMF();
  TStopping stopping(wmf.data(), wmf.size());
  EXPECT_FALSE(MetafileJob(&stopping).Done());
  EXPECT_TRUE(outer.Reason().empty());
  {
    TTemporaryFolder none("/proc");  // no one may make a folder there
    EXPECT_FALSE(MetafileJob().Ran);
  }
  EXPECT_EQ(outer.Reason().rfind("no private temporary folder for the decoder host (", 0), 0u) << outer.Reason();
}

// How a worker ended, as its server told it, gives the line the user reads:
// its processor-time limit only when its own clock reached the budget it
// said (or the system's limit signalled it), a kill by another otherwise,
// the kernel's kill for want of memory as that.
TEST(ChildWorkerEnd, TheReasonIsWhatEndedTheWorker) {
  const TChildBudget budget{2400, 1500};  // ends at 2.4 s of its clock, a job of 1.5 s
  const int killed = SIGKILL, overTime = SIGXCPU, crashed = SIGSEGV, exited = 1 << 8;
  const struct {
    const char* What;
    bool Told;
    TChildWorkerEnd End;
    TChildBudget Budget;
    const char* Reason;
  } cases[] = {
      {"killed at its budget", true, {killed, 2400, false}, budget, "the decoder took more than 1.5 s of processor time"},
      {"killed a tick past it", true, {killed, 2410, false}, budget, "the decoder took more than 1.5 s of processor time"},
      {"killed within the clock's rounding", true, {killed, 2360, false}, budget,
       "the decoder took more than 1.5 s of processor time"},
      {"killed 0.3 s into its job", true, {killed, 1200, false}, budget, "the decoder was killed (signal 9)"},
      {"killed before it said its budget", true, {killed, 5000, false}, {}, "the decoder was killed (signal 9)"},
      {"the system's limit", true, {overTime, 3000, false}, budget, "the decoder took more than 1.5 s of processor time"},
      {"killed for want of memory", true, {killed, 1200, true}, budget, "not enough memory"},
      {"at its budget while memory ran out elsewhere", true, {killed, 2400, true}, budget,
       "the decoder took more than 1.5 s of processor time"},
      {"ended by SIGTERM", true, {SIGTERM, 100, false}, budget, "the decoder was killed (signal 15)"},
      {"a crash", true, {crashed, 2400, false}, budget, "the decoder crashed or was killed at a limit"},
      {"an exit", true, {exited, 2400, false}, budget, "the decoder crashed or was killed at a limit"},
      {"no account of its end", false, {killed, 2400, false}, budget, "the decoder crashed or was killed at a limit"},
  };
  for (const auto& c : cases) EXPECT_EQ(ChildWorkerEndReason(c.Told, c.End, c.Budget), c.Reason) << c.What;
}

// A process id that no process has (one that has ended).
int EndedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return int(pid);
}

// The host's private folder carries our process id and goes with the host;
// folders of processes that ended without removing theirs go when the next
// host starts there, and nothing else does.
TEST(PrivateFolders, ThoseOfEndedProcessesGoAtTheNextStart) {
  namespace fs = std::filesystem;
  TempDir temp;
  const std::string ended = "morvane-decode-" + std::to_string(EndedProcess());
  const std::string ours = "morvane-decode-" + std::to_string(::getpid());
  fs::create_directories(temp.File(ended + "-aaaaaa/worker-1/sub"));
  std::ofstream(temp.File(ended + "-aaaaaa/worker-1/sub/file")) << "left";
  fs::create_directories(temp.File(ours + "-bbbbbb"));
  fs::create_directories(temp.File("morvane-decode-notaprocess"));
  fs::create_directories(temp.File("elsewhere/kept"));
  fs::create_directory_symlink(temp.File("elsewhere"), temp.File(ended + "-link"));
  {
    TTemporaryFolder here(temp.File(""));
    EXPECT_TRUE(MetafileJob().Done());
    EXPECT_FALSE(fs::exists(temp.File(ended + "-aaaaaa")));
    EXPECT_TRUE(fs::exists(temp.File(ours + "-bbbbbb")));        // we run
    EXPECT_TRUE(fs::is_symlink(temp.File(ended + "-link")));      // not a folder: not followed

    EXPECT_TRUE(fs::exists(temp.File("morvane-decode-notaprocess")));
    EXPECT_TRUE(fs::exists(temp.File("elsewhere/kept")));
    int hosts = 0;
    for (const auto& entry : fs::directory_iterator(temp.File("")))
      hosts += entry.path().filename().string().rfind(ours + "-", 0) == 0;
    EXPECT_EQ(hosts, 2);  // the one made here, and the host's
  }
  int left = 0;
  for (const auto& entry : fs::directory_iterator(temp.File("")))
    left += entry.path().filename().string().rfind(ours + "-", 0) == 0;
  EXPECT_EQ(left, 1);  // the host's has gone with it
  // The removal on its own: only the ended process's folders of the prefix.
  fs::create_directories(temp.File("morvane-test-" + std::to_string(EndedProcess()) + "-cccccc/x"));
  fs::create_directories(temp.File("morvane-test-" + std::to_string(::getpid()) + "-dddddd"));
  TTemporaryFolder here(temp.File(""));
  RemoveFoldersOfEndedProcesses("morvane-test-");
  int tests = 0;
  for (const auto& entry : fs::directory_iterator(temp.File("")))
    tests += entry.path().filename().string().rfind("morvane-test-", 0) == 0;
  EXPECT_EQ(tests, 1);
}

}  // namespace

}  // namespace childdecoder_test
