// The decoder host with the test plug-in's misbehaving files (testplugin.c):
// a crash, a runaway, a hang that the owner stops, a writer and a content
// test that crash each fail their own file and nothing else, and the host
// leaves no folder behind. A worker is sealed: what a file could make a
// library try (sealprobe.c) reaches its input and its own folder only.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "ieimage/core/iesetup.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ieplugins.h"
#include "platform/childdecoder.h"
#include "platform/process.h"
#include "platform/processclock.h"
#include "platform/sandbox.h"
#include "platform/sanitizer.h"
#include "metafilegen.h"
#include "tempdir.h"
#include "waitfor.h"

namespace hostedplugins_test {

namespace {

namespace fs = std::filesystem;

const std::string kPlugin = std::string(MORVANE_PLUGIN_DIR) + "/testplugin.so";

const std::string kSealProbe = std::string(MORVANE_PLUGIN_DIR) + "/sealprobe.so";

// The host limits a worker's address space, and tells a job when memory ran
// out, except under the address sanitizer.
constexpr bool kAddressSpaceLimited = !MORVANE_ADDRESS_SANITIZER;
constexpr const char* kNoAddressSpaceLimit =
    "the address sanitizer's shadow memory takes terabytes, and its allocator is its own: the host sets no "
    "address-space limit";

void PutLE32(std::vector<uint8_t>& b, int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

// A 2 x 2 gray file of the test format; its quality picks the misbehaviour.
std::vector<uint8_t> TestFile(int32_t quality) {
  std::vector<uint8_t> b = {'T', 'R', 'G', 'B'};
  for (int32_t v : {2, 2, 3, quality}) PutLE32(b, v);
  for (uint8_t level : {10, 20, 30, 40}) b.push_back(level);
  return b;
}

// A side x side gray file of the test format, of the given quality.
std::vector<uint8_t> SquareFile(int32_t side, int32_t quality) {
  std::vector<uint8_t> b = {'T', 'R', 'G', 'B'};
  for (int32_t v : {side, side, 3, quality}) PutLE32(b, v);
  b.resize(b.size() + size_t(side) * side, 0x80);
  return b;
}

// The processes our hosts run (our children's children), by process id:
// their host and the processor time they have used (clock ticks).
struct TWorkerTicks {
  int Host = 0;
  uint64_t Ticks = 0;
};
std::map<int, TWorkerTicks> WorkersOfOurHosts() {
  std::map<int, TWorkerTicks> workers;
  for (int host : ChildProcesses(::getpid()))
    for (int worker : ChildProcesses(host)) {
      TProcessClock clock;
      if (ReadProcessClock(worker, clock)) workers[worker] = {host, clock.Ticks};
    }
  return workers;
}

// A read of bytes with the test plug-in in the decoder host.
TChildJob ReadJob(const std::vector<uint8_t>& bytes) {
  TChildJob job;
  job.Request.Kind = childproto::TJobKind::PluginRead;
  job.Request.Library = kPlugin;
  job.Request.Length = int64_t(bytes.size());
  job.Check = IECheckPluginOutcome;
  return job;
}

void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class HostedPlugin : public ::testing::Test {
protected:
  void SetUp() override {
    IEInitialize();
    ASSERT_EQ(IEAddHostedIOPlugin(kPlugin), 4097);
    WriteBytes(Dir.File("good.trgb"), TestFile(7));
  }
  void TearDown() override {
    IEFreeExtIOPlugins();
    IEFinalize();
  }
  // Loads name; true when it gave the good file's picture.
  static bool LoadsTheGoodPicture(const std::string& name) {
    TIEImageIO io;
    io.LoadFromFile(name);
    return !io.Aborting && io.WorkingBitmap()->GetWidth() == 2 &&
           io.WorkingBitmap()->GetPixel_ie24RGB(1, 1) == (TRGB{40, 40, 40}) && io.Params.JPEG_QUALITY == 7;
  }
  // The reason the read of a test file of the given misbehaviour fails for.
  std::string ReasonOfAFailedRead(int32_t misbehaviour) {
    WriteBytes(Dir.File("failing.trgb"), TestFile(misbehaviour));
    TChildFailureNote note;
    TIEImageIO io;
    io.LoadFromFile(Dir.File("failing.trgb"));
    EXPECT_TRUE(io.Aborting);
    return note.Reason();
  }
  TempDir Dir;
};

// A file that crashes the library fails alone, also in a worker that has
// served files before (the next file is read again at once).
TEST_F(HostedPlugin, ACrashFailsOnlyItsOwnFile) {
  WriteBytes(Dir.File("crash.trgb"), TestFile(-1));
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(LoadsTheGoodPicture(Dir.File("good.trgb")));
    TIEImageIO io;
    io.LoadFromFile(Dir.File("crash.trgb"));
    EXPECT_TRUE(io.Aborting);
    EXPECT_TRUE(io.WorkingBitmap()->IsEmpty() || io.WorkingBitmap()->GetWidth() != 2);
  }
  EXPECT_TRUE(LoadsTheGoodPicture(Dir.File("good.trgb")));
}

// A read the plug-in fails with a reason fails with it; one whose library
// cannot go on for want of memory ends at once with that reason (not when
// the worker is found standing still), and the next file is read.
TEST_F(HostedPlugin, AReadFailsWithThePluginsReason) {
  const struct {
    int32_t Misbehaviour;
    const char* Reason;
  } cases[] = {{-4, "not enough memory"}, {-5, "the test file says no"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Reason);
    EXPECT_EQ(ReasonOfAFailedRead(c.Misbehaviour), c.Reason);
    EXPECT_TRUE(LoadsTheGoodPicture(Dir.File("good.trgb")));
  }
}

// A decoder that spins is killed at the processor-time limit (by the
// system; nothing here looks at the clock for it), and the reason says which
// limit ended it.
TEST_F(HostedPlugin, ARunawayIsKilledAtTheProcessorLimit) {
  const std::vector<uint8_t> spin = TestFile(-2);
  TChildJob job;
  job.Request.Kind = childproto::TJobKind::PluginRead;
  job.Request.Library = kPlugin;
  job.Request.Length = int64_t(spin.size());
  job.Limits.CpuSeconds = 1;
  job.Limits.StallSeconds = 600;
  job.Check = IECheckPluginOutcome;
  TChildBytesInput input(spin.data(), spin.size());
  const TChildResult result = RunChildJob(job, input);
  EXPECT_FALSE(result.Ran);
  EXPECT_EQ(result.Failure, "the decoder took more than 1 s of processor time");
  EXPECT_TRUE(LoadsTheGoodPicture(Dir.File("good.trgb")));
}

// The processor budget follows the picture a file declares (or the work the
// plug-in announces for it) and the file's bytes: what a small picture may
// not spend, a large one may, and so may one in a large file. Nothing here
// looks at the clock.
TEST_F(HostedPlugin, TheProcessorBudgetFollowsThePictureAndTheFile) {
  struct TCase {
    const char* What;
    int32_t Side, Quality;
    bool Decodes;
    size_t Tail = 0;  // bytes after the picture (never read)
  };
  const TCase cases[] = {
      {"a small picture that spends past the first budget", 2, -1600, false},
      {"a large picture that spends as much, within its own", 4000, -1600, true},
      {"a small picture that announced its work", 2, -2600, true},
      {"a small picture in a file of 40 MB", 2, -1600, true, size_t(40) << 20},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> file = SquareFile(c.Side, c.Quality);
    file.resize(file.size() + c.Tail);
    TChildJob job = ReadJob(file);
    job.Limits.CpuBaseSeconds = 0.2;
    job.Limits.CpuNanosPerPixel = 300;  // 4.8 s for 16 million pixels (reading them takes a part)
    job.Limits.CpuNanosPerByte = c.Tail ? 50 : 0;  // 2 s for 40 MB
    TChildBytesInput input(file.data(), file.size());
    const TChildResult result = RunChildJob(job, input);
    EXPECT_EQ(result.Done(), c.Decodes) << c.What << ": " << result.Failure;
    if (c.Decodes) {
      EXPECT_EQ(result.Outcome.Width, c.Side) << c.What;
    } else {
      EXPECT_EQ(result.Failure, "the decoder took more than 0.2 s of processor time") << c.What;
    }
  }
}

// A decoder does not get address space past its allowance (beyond what
// the picture it declares needs): a gigabyte asked for fails its read, and
// the same file reads under an allowance that holds the gigabyte.
TEST_F(HostedPlugin, AddressSpacePastTheAllowanceIsRefused) {
  if (!kAddressSpaceLimited) GTEST_SKIP() << kNoAddressSpaceLimit;
  const std::vector<uint8_t> greedy = TestFile(-6);
  for (const int64_t allowance : {int64_t(256) << 20, int64_t(4) << 30}) {
    SCOPED_TRACE(allowance >> 20);
    TChildJob job = ReadJob(greedy);
    job.Limits.AddressAllowance = allowance;
    TChildBytesInput input(greedy.data(), greedy.size());
    const TChildResult result = RunChildJob(job, input);
    EXPECT_TRUE(result.Ran) << result.Failure;  // the decoder's own failure, not a crash
    EXPECT_EQ(result.Done(), allowance > (int64_t(1) << 30)) << result.Failure;
  }
}

// Memory that runs out in a decoder is the reason its read fails, whatever
// the library makes of the failure: an allocation or a thread's stack
// refused and the read failed without a word (as MagickCore's SVG reader
// does when libxml2 cannot allocate its parser), the process ended (as
// OpenMP's runtime does when a thread cannot start) or aborted (as GLib
// does), or the stack could not grow, or a library could not be loaded (as
// MagickCore's MVG coder, which its SVG reader needs). A crash with memory to
// spare stays a crash. (The gigabyte is past the worker's address-space
// allowance.)
TEST_F(HostedPlugin, MemoryThatRanOutIsTheReasonWhateverTheLibraryMakesOfIt) {
  if (!kAddressSpaceLimited) GTEST_SKIP() << kNoAddressSpaceLimit;
  const struct {
    const char* What;
    int32_t Misbehaviour;
    const char* Reason;
  } cases[] = {
      {"an allocation refused, the read failed", -6, "not enough memory"},
      {"a thread's stack refused, the read failed", -7, "not enough memory"},
      {"a thread's stack refused, the process ended", -8, "not enough memory"},
      {"an allocation refused, the process aborted", -9, "not enough memory"},
      {"no address space left for the stack to grow", -10, "not enough memory"},
      {"no address space left to load a library", -12, "not enough memory"},
      {"an abort with memory to spare", -1, "the decoder crashed or was killed at a limit"},
      {"a write through a null pointer", -11, "the decoder crashed or was killed at a limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(ReasonOfAFailedRead(c.Misbehaviour), c.Reason);
  }
  EXPECT_TRUE(LoadsTheGoodPicture(Dir.File("good.trgb")));
}

// A decoder that stands still is ended: one asleep without using the
// processor once it has slept too long, one stopped (SIGSTOP to the host and
// its workers) at once; the stopped server is replaced, and the next file
// reads in a new one.
TEST_F(HostedPlugin, ADecoderThatStandsStillIsEnded) {
  const std::vector<uint8_t> sleeping = TestFile(-3);
  TChildJob job = ReadJob(sleeping);
  job.Limits.StallSeconds = 1;
  TChildBytesInput asleep(sleeping.data(), sleeping.size());
  TChildResult result = RunChildJob(job, asleep);
  EXPECT_FALSE(result.Ran);
  EXPECT_EQ(result.Failure, "the decoder stopped answering");

  const std::vector<uint8_t> spinning = TestFile(-2);
  job = ReadJob(spinning);
  job.Limits.CpuBaseSeconds = 60;
  TChildBytesInput busy(spinning.data(), spinning.size());
  std::atomic<int> stoppedHost{0};
  const std::map<int, TWorkerTicks> before = WorkersOfOurHosts();
  std::thread stopper([&] {
    // Once a worker has spent a while on the file since it was asked (not
    // one that a host ended before): its host is whichever child of ours
    // forked it, and the host's group holds its workers.
    for (;;) {
      for (const auto& [worker, now] : WorkersOfOurHosts()) {
        const auto was = before.find(worker);
        const uint64_t spent = now.Ticks - (was != before.end() ? was->second.Ticks : 0);
        if (spent > 20 && ::getpgid(worker) == now.Host) {
          ::kill(-now.Host, SIGSTOP);
          stoppedHost = now.Host;
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  result = RunChildJob(job, busy);
  stopper.join();
  EXPECT_FALSE(result.Ran);
  EXPECT_EQ(result.Failure, "the decoder stopped answering");
  EXPECT_TRUE(LoadsTheGoodPicture(Dir.File("good.trgb")));
  EXPECT_NE(ChildHostProcess(), stoppedHost.load());
  EXPECT_NE(::kill(stoppedHost, 0), 0);  // gone and reaped
}

// Kills a process of our hosts (a worker, or with host its server) each
// time a worker has spent more than ticks of processor time on its job,
// until done: at most times kills, the killed processes' ids in Killed.
class TKiller {
public:
  TKiller(uint64_t ticks, bool host, int times) : FThread([=, this] {
    const std::map<int, TWorkerTicks> before = WorkersOfOurHosts();
    int killed = 0;
    while (!FDone && killed < times) {
      for (const auto& [worker, now] : WorkersOfOurHosts()) {
        const auto was = before.find(worker);
        const uint64_t spent = now.Ticks - (was != before.end() ? was->second.Ticks : 0);
        const int victim = host ? now.Host : worker;
        if (spent > ticks && ::getpgid(worker) == now.Host && !Seen(victim)) {
          ::kill(victim, SIGKILL);
          std::lock_guard<std::mutex> lock(FMutex);
          FKilled.push_back(victim);
          ++killed;
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }) {}
  ~TKiller() { Stop(); }
  std::vector<int> Stop() {
    FDone = true;
    if (FThread.joinable()) FThread.join();
    return FKilled;
  }

private:
  bool Seen(int pid) {
    std::lock_guard<std::mutex> lock(FMutex);
    return std::find(FKilled.begin(), FKilled.end(), pid) != FKilled.end();
  }
  std::atomic<bool> FDone{false};
  std::mutex FMutex;
  std::vector<int> FKilled;
  std::thread FThread;
};

// A worker that another process kills long before its limit (a third of a
// second into a budget of a minute) says so, and a worker over its limit
// (ARunawayIsKilledAtTheProcessorLimit) says that: each its own line.
TEST_F(HostedPlugin, AWorkerKilledBeforeItsLimitSaysItWasKilled) {
  const std::vector<uint8_t> spinning = TestFile(-2);
  TChildJob job = ReadJob(spinning);
  job.Limits.CpuBaseSeconds = 60;
  job.Limits.StallSeconds = 600;
  TChildBytesInput input(spinning.data(), spinning.size());
  TKiller killer(30, false, 2);  // the job and, should it run again, its second run
  const TChildResult result = RunChildJob(job, input);
  EXPECT_GE(killer.Stop().size(), 1u);
  EXPECT_FALSE(result.Ran);
  EXPECT_EQ(result.Failure, "the decoder was killed (signal 9)");
  EXPECT_TRUE(LoadsTheGoodPicture(Dir.File("good.trgb")));
}

// A job whose server is killed while it runs (its worker goes with it) was
// not at fault: it runs once more in a new server, and reads; when that
// server is killed too, the job says so.
TEST_F(HostedPlugin, AJobOfAKilledHostRunsAgainInANewOne) {
  const std::vector<uint8_t> slow = TestFile(-1300);  // 0.3 s of processor time, then the picture
  for (const int kills : {1, 2}) {
    SCOPED_TRACE(kills);
    TChildJob job = ReadJob(slow);
    TChildBytesInput input(slow.data(), slow.size());
    TKiller killer(10, true, kills);
    const TChildResult result = RunChildJob(job, input);
    const std::vector<int> killed = killer.Stop();
    ASSERT_EQ(killed.size(), size_t(kills));
    if (kills == 1) {
      EXPECT_TRUE(result.Done()) << result.Failure;
      EXPECT_EQ(result.Outcome.Width, 2);
    } else {
      EXPECT_FALSE(result.Ran);
      EXPECT_EQ(result.Failure, "the decoder host was killed (signal 9)");
    }
    EXPECT_NE(ChildHostProcess(), killed.back());
  }
  EXPECT_TRUE(LoadsTheGoodPicture(Dir.File("good.trgb")));
}

// 200 files read by four threads while the host is killed four times lose
// at most one file a kill (here none needs to: every job in flight runs
// again), and a file lost says what ended its decoder.
TEST_F(HostedPlugin, ARunOfTwoHundredFilesSurvivesFourKilledHosts) {
  const std::vector<uint8_t> file = TestFile(-1020);  // 20 ms of processor time each
  constexpr int kThreads = 4, kFiles = 50;
  std::atomic<int> read{0};
  std::mutex mutex;
  std::vector<std::string> lost;
  std::vector<int> killed;
  std::thread killer([&] {
    int last = 0;
    for (int round = 1; round <= 4; ++round) {
      while (read < round * 40 && read < kThreads * kFiles) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      int host = 0;
      while ((host = ChildHostProcess()) == 0 || host == last) {
        if (read >= kThreads * kFiles) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      ::kill(host, SIGKILL);
      killed.push_back(last = host);
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kFiles; ++i) {
        TChildJob job = ReadJob(file);
        TChildBytesInput input(file.data(), file.size());
        const TChildResult result = RunChildJob(job, input);
        if (!result.Done() || result.Outcome.Width != 2) {
          std::lock_guard<std::mutex> lock(mutex);
          lost.push_back(result.Failure);
        }
        ++read;
      }
    });
  for (std::thread& t : threads) t.join();
  killer.join();
  EXPECT_EQ(killed.size(), 4u);
  EXPECT_LE(lost.size(), killed.size());
  for (const std::string& reason : lost) {
    EXPECT_TRUE(reason == "the decoder host was killed (signal 9)" || reason == "the decoder was killed (signal 9)")
        << reason;
  }
}

// The owner's stop (the I/O object's Aborting, as the viewer's prefetching
// sets it) kills a decoder that hangs without using the processor: the stop
// ends it, not the watch for decoders that stand still (which would note
// its reason), and its worker process is gone.
TEST_F(HostedPlugin, AStopKillsAHangingDecode) {
  WriteBytes(Dir.File("hang.trgb"), TestFile(-3));
  TIEImageIO io;
  const int64_t jobs = ChildJobCount();
  std::map<int, TWorkerTicks> atStop;  // the workers when the stop came, the hanging one among them
  std::thread stopper([&] {
    while (ChildJobCount() == jobs) std::this_thread::yield();
    for (int look = 0; look < 1000 && atStop.empty(); ++look) {
      atStop = WorkersOfOurHosts();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    io.Aborting = true;
  });
  TChildFailureNote note;
  io.LoadFromFile(Dir.File("hang.trgb"));
  stopper.join();
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(note.Reason(), "");
  ASSERT_FALSE(atStop.empty()) << "no worker was seen reading";
  EXPECT_TRUE(WaitFor([&] {
    for (const auto& [worker, ticks] : atStop) {
      TProcessClock clock;
      if (!ReadProcessClock(worker, clock) || clock.State == 'Z' || clock.State == 'X') return true;
    }
    return false;
  })) << "the stopped decoder's worker runs on";
  EXPECT_TRUE(LoadsTheGoodPicture(Dir.File("good.trgb")));
}

// A writer that crashes half-way writes nothing: no new file, an old one
// stays as it was.
TEST_F(HostedPlugin, AWriterThatCrashesLeavesTheOutputAlone) {
  const std::string name = Dir.File("out.trgb");
  for (bool existing : {false, true}) {
    if (existing) WriteBytes(name, {'o', 'l', 'd'});
    TIEImageIO io;
    io.WorkingBitmap()->Allocate(17, 2, ie24RGB);
    io.SaveToFile(name);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(fs::exists(name), existing);
    if (existing) {
      EXPECT_EQ(fs::file_size(name), 3u);
    }
  }
  TIEImageIO io;
  io.WorkingBitmap()->Allocate(3, 2, ie24RGB);
  io.SaveToFile(name);
  EXPECT_FALSE(io.Aborting);
  EXPECT_GT(fs::file_size(name), 20u);
}

// A content test that crashes means "not this format"; detection goes on.
TEST_F(HostedPlugin, AContentTestThatCrashesTakesNothing) {
  WriteBytes(Dir.File("crash.bin"), {'T', 'C', 'R', 'S', 0, 0, 0, 0});
  fs::copy_file(Dir.File("good.trgb"), Dir.File("good.bin"));
  EXPECT_EQ(IEDetectFileFormat(Dir.File("crash.bin"), false), 0);
  EXPECT_EQ(IEDetectFileFormat(Dir.File("good.bin"), false), 4096);
}

// The host keeps its workers' folders in a private folder of the temporary
// folder, which is gone with everything in it once the host has ended.
TEST_F(HostedPlugin, LeavesNoFolderBehind) {
  StopChildHost();
  const std::string temp = Dir.File("temp");
  fs::create_directories(temp);
  const char* previous = std::getenv("TMPDIR");
  const std::string restore = previous ? previous : "";
  ::setenv("TMPDIR", temp.c_str(), 1);
  WriteBytes(Dir.File("crash.trgb"), TestFile(-1));
  EXPECT_TRUE(LoadsTheGoodPicture(Dir.File("good.trgb")));
  TIEImageIO io;
  io.LoadFromFile(Dir.File("crash.trgb"));
  EXPECT_TRUE(io.Aborting);
  ASSERT_FALSE(fs::is_empty(temp));
  StopChildHost();
  if (restore.empty()) ::unsetenv("TMPDIR");
  else ::setenv("TMPDIR", restore.c_str(), 1);
  EXPECT_TRUE(fs::is_empty(temp));
}

// A socket of ours, listening (or, for datagrams, bound) on the loopback
// address or at a path; closed when this goes.
class TListener {
public:
  TListener(int family, int type, const std::string& path = {}) {
    FFd = ::socket(family, type | SOCK_CLOEXEC, 0);
    if (family == AF_INET) {
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t size = sizeof at;
      if (::bind(FFd, reinterpret_cast<sockaddr*>(&at), size) == 0 &&
          ::getsockname(FFd, reinterpret_cast<sockaddr*>(&at), &size) == 0)
        Port = ntohs(at.sin_port);
    } else {
      sockaddr_un at{};
      at.sun_family = AF_UNIX;
      // A name that does not fit is not cut to another one.
      if (path.size() < sizeof at.sun_path) path.copy(at.sun_path, path.size());
      if (at.sun_path[0] && ::bind(FFd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) Port = 1;
    }
    if (type == SOCK_STREAM && ::listen(FFd, 4) != 0) Port = 0;
  }
  ~TListener() { ::close(FFd); }
  int Port = 0;  // 0: not listening

private:
  int FFd = -1;
};

// A file of the user's own, in $HOME (removed when this goes): the enhanced
// metafile of metafilegen.h, which the helper programs read outside a worker.
class THomeFile {
public:
  THomeFile() {
    const char* home = std::getenv("HOME");
    std::string pattern = std::string(home ? home : "") + "/.morvane-seal-XXXXXX";
    const int fd = home ? ::mkstemp(pattern.data()) : -1;
    if (fd < 0) return;
    const std::vector<uint8_t> emf = MakeEMF();
    if (::write(fd, emf.data(), emf.size()) == ssize_t(emf.size())) Path = pattern;
    ::close(fd);
  }
  ~THomeFile() {
    if (!Path.empty()) ::unlink(Path.c_str());
  }
  std::string Path;  // empty: none could be made
};

// Reads a probe file in a worker and returns its answers, one per line of
// probes (empty when the job did not end well).
std::vector<std::string> ProbeInAWorker(const std::vector<std::string>& probes) {
  std::string text = "SPRB\n";
  for (const std::string& line : probes) text += line + "\n";
  class TAnswers : public TChildBytesInput {
  public:
    using TChildBytesInput::TChildBytesInput;
    void SetParameter(const std::string& name, const std::string& value) override { Answers[name] = value; }
    std::map<std::string, std::string> Answers;
  } services(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  TChildJob job;
  job.Request.Kind = childproto::TJobKind::PluginRead;
  job.Request.Library = kSealProbe;
  job.Request.Length = int64_t(text.size());
  job.Check = IECheckPluginOutcome;
  const TChildResult result = RunChildJob(job, services);
  EXPECT_TRUE(result.Done()) << result.Failure;
  if (!result.Done() || result.Outcome.Width != 1) return {};
  std::vector<std::string> answers;
  for (size_t i = 0; i < probes.size(); ++i) answers.push_back(services.Answers["PROBE" + std::to_string(i)]);
  return answers;
}

// A worker reads its input and its own folder, and the system's libraries;
// a name inside a file reaches nothing else, not through a program the
// library starts either, and no socket opens (the worker's channel to the
// program still serves the job: the answers come over it).
TEST(SealedWorker, ReachesOnlyItsInputAndItsFolder) {
  const int abi = LandlockAbi();
  if (abi == 0) GTEST_SKIP() << "this kernel lacks Landlock: the workers run unsealed, with their limits";
  ASSERT_TRUE(fs::exists(kSealProbe));
  TempDir outside;
  const THomeFile home;
  ASSERT_FALSE(home.Path.empty()) << "no file can be made in $HOME";
  // A named socket outside the worker's reach (under /tmp where TMPDIR is too
  // long for a socket's name).
  const TempDir sockets(outside.File("s").size() < sizeof(sockaddr_un::sun_path) ? fs::temp_directory_path()
                                                                                : fs::path("/tmp"));
  const std::string socket = sockets.File("s");
  const TListener tcp(AF_INET, SOCK_STREAM), udp(AF_INET, SOCK_DGRAM), named(AF_UNIX, SOCK_STREAM, socket);
  ASSERT_TRUE(tcp.Port && udp.Port && named.Port) << socket;
  const std::string gsReads = "-dNOSAFER\t-dNODISPLAY\t-dBATCH\t-q\t-c\t(";
  const struct {
    std::string Probe, Answer;
  } cases[] = {
      {"read\t/etc/passwd", "EACCES"},
      {"read\t" + home.Path, "EACCES"},
      {"write\t" + outside.File("escaped"), "EACCES"},
      {"read\t/usr/bin/gs", "ok"},  // a system folder
      {"write\t$TMPDIR/own", "ok"},
      {"read\t$TMPDIR/own", "ok"},
      {"tcp\t" + std::to_string(tcp.Port), "EACCES"},
      {"udp\t" + std::to_string(udp.Port), "EACCES"},
      {"unix\t" + socket, "EACCES"},
      // the programs a library starts inherit the seal, and run
      {"run\tcat\t$TMPDIR/own", "ok"},
      {"run\tcat\t" + home.Path, "exit 1"},
      {"run\tgs\t" + gsReads + "$TMPDIR/own) (r) file pop", "ok"},
      {"run\tgs\t" + gsReads + "/etc/passwd) (r) file pop", "exit 1"},
      {"run\temf2svg-conv\t-i\t" + home.Path + "\t-o\t$TMPDIR/out.svg", "not ok"},
  };
  std::vector<std::string> probes;
  for (const auto& c : cases) probes.push_back(c.Probe);
  const std::vector<std::string> answers = ProbeInAWorker(probes);
  ASSERT_EQ(answers.size(), probes.size());
  for (size_t i = 0; i < probes.size(); ++i) {
    if (cases[i].Answer == "not ok") EXPECT_NE(answers[i], "ok") << cases[i].Probe;
    else EXPECT_EQ(answers[i], cases[i].Answer) << cases[i].Probe;
  }
  EXPECT_FALSE(fs::exists(outside.File("escaped")));
  // What the seal refused is there for the user's own programs.
  EXPECT_TRUE(RunProcess("cat", {home.Path}).Succeeded());
  EXPECT_TRUE(RunProcess("emf2svg-conv", {"-i", home.Path, "-o", outside.File("out.svg")}).Succeeded());
}

// "mvn --version" says whether this machine's kernel seals the workers.
TEST(SealedWorker, TheVersionSaysWhetherTheWorkersAreSealed) {
  const TProcessResult run = RunProcess(std::string(MORVANE_BIN_DIR) + "/mvn", {"--version"});
  ASSERT_TRUE(run.Succeeded()) << run.Errors;
  const int abi = LandlockAbi();
  const std::string state = abi > 0 ? "sealed (Landlock ABI " + std::to_string(abi) + ")\n" : "not sealed";
  EXPECT_NE(run.Output.find("\ndecoder workers and Ghostscript: " + state), std::string::npos) << run.Output;
}

}  // namespace

}  // namespace hostedplugins_test
