// Running programs: arguments passed verbatim, standard streams, limits.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process.h"
#include "platform/processclock.h"
#include "platform/sandbox.h"
#include "processortime.h"
#include "sealcheck.h"
#include "tempdir.h"
#include "waitfor.h"

namespace process_test {

namespace {

namespace fs = std::filesystem;

// A program started by another thread than the main one is a child of the
// process all the same (the decoder host's workers are forked by its threads).
TEST(Process, ChildrenOfEveryThreadAreListed) {
  // The thread stays while the list is read: a thread that ends hands its
  // children to another.
  int forked[2], listed[2];
  ASSERT_EQ(::pipe(forked), 0);
  ASSERT_EQ(::pipe(listed), 0);
  pid_t child = 0;
  std::thread starter([&] {
    child = ::fork();
    if (child == 0) {
      ::pause();
      ::_exit(0);
    }
    char c = 1;
    (void)!::write(forked[1], &c, 1);
    (void)!::read(listed[0], &c, 1);
  });
  char c = 0;
  ASSERT_EQ(::read(forked[0], &c, 1), 1);
  const std::vector<int> children = ChildProcesses(::getpid());
  (void)!::write(listed[1], &c, 1);
  starter.join();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  for (int fd : {forked[0], forked[1], listed[0], listed[1]}) ::close(fd);
  ASSERT_GT(child, 0);
  EXPECT_NE(std::find(children.begin(), children.end(), child), children.end());
}

TEST(Process, ArgumentsReachTheProgramVerbatim) {
  char tmpl[] = "/tmp/morvane-proc-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const std::vector<std::string> args = {"[%s]\n", "a b",  "$(touch pwned)", "`touch pwned`", "*",  "; touch pwned",
                                         "'\"\\",  "",     "-n",             "> out",         "|",  "€ ü\t"};
  TProcessOptions options;
  options.WorkingDirectory = dir.string();
  const TProcessResult r = RunProcess("printf", args, options);
  ASSERT_TRUE(r.Succeeded()) << r.StartError << r.Errors;
  std::string expected;
  for (size_t i = 1; i < args.size(); ++i) expected += "[" + args[i] + "]\n";
  EXPECT_EQ(r.Output, expected);
  EXPECT_TRUE(fs::is_empty(dir)) << "nothing ran through a shell";
  fs::remove_all(dir);
}

TEST(Process, StreamsAndExitStatus) {
  // Input larger than a pipe holds, echoed back while it is written.
  std::string input(3 << 20, '\0');
  for (size_t i = 0; i < input.size(); ++i) input[i] = char(i * 7 + i / 4096);
  TProcessOptions feed;
  feed.Input = input;
  const TProcessResult cat = RunProcess("cat", {}, feed);
  ASSERT_TRUE(cat.Succeeded());
  EXPECT_EQ(cat.Output, input);

  const TProcessResult both = RunProcess("sh", {"-c", "echo out; echo err >&2; exit 3"});
  EXPECT_TRUE(both.Started);
  EXPECT_FALSE(both.Succeeded());
  EXPECT_EQ(both.ExitCode, 3);
  EXPECT_EQ(both.Output, "out\n");
  EXPECT_EQ(both.Errors, "err\n");

  const TProcessResult killed = RunProcess("sh", {"-c", "kill -TERM $$"});
  EXPECT_EQ(killed.Signal, SIGTERM);
  EXPECT_EQ(killed.ExitCode, -1);

  TProcessOptions quiet;
  quiet.CaptureOutput = false;
  const TProcessResult silent = RunProcess("sh", {"-c", "echo lost; echo lost >&2"}, quiet);
  EXPECT_TRUE(silent.Succeeded());
  EXPECT_TRUE(silent.Output.empty() && silent.Errors.empty());

  TProcessOptions inTmp;
  inTmp.WorkingDirectory = "/";
  EXPECT_EQ(RunProcess("pwd", {}, inTmp).Output, "/\n");
}

TEST(Process, MissingProgramIsNotStarted) {
  const TProcessResult r = RunProcess("morvane-no-such-program", {});
  EXPECT_FALSE(r.Started);
  EXPECT_FALSE(r.StartError.empty());
  EXPECT_TRUE(FindProgram("morvane-no-such-program").empty());
  const std::string sh = FindProgram("sh");
  ASSERT_FALSE(sh.empty());
  EXPECT_EQ(sh[0], '/');
  EXPECT_EQ(FindProgram(sh), sh);
}

bool Gone(pid_t pid) {  // no such process, or only its zombie left
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

// The time limit (of the clock: it bounds programs that wait, as this one
// does) kills the program and the grandchild that holds its output: the run
// returns long before the grandchild would have ended. A limit that came
// before the shell had started the grandchild (a busy machine) is tried
// again twice as long.
TEST(Process, TimeLimitKillsTheWholeGroup) {
  TProcessOptions options;
  TProcessResult r;
  for (options.TimeLimit = 0.25; options.TimeLimit < 100; options.TimeLimit *= 2) {
    // The shell starts a grandchild that holds the output pipe, reports it, and waits.
    r = RunProcess("sh", {"-c", "sleep 3600 & echo $!; wait"}, options);
    EXPECT_TRUE(r.TimedOut);
    EXPECT_FALSE(r.Succeeded());
    EXPECT_EQ(r.Signal, SIGKILL);
    if (r.Output.find('\n') != std::string::npos) break;
  }
  ASSERT_NE(r.Output.find('\n'), std::string::npos) << "the shell never reported its grandchild";
  const pid_t grandchild = pid_t(std::stol(r.Output));
  EXPECT_TRUE(WaitFor([&] { return Gone(grandchild); }));
}

TEST(Process, OutputLimitStopsARunawayProgram) {
  TProcessOptions options;
  options.OutputLimit = 10000;
  options.TimeLimit = 300;  // a guard against a hang only
  const TProcessResult r = RunProcess("yes", {"morvane"}, options);
  EXPECT_TRUE(r.OutputOverflow);
  EXPECT_FALSE(r.TimedOut);
  EXPECT_FALSE(r.Succeeded());
  EXPECT_EQ(r.Output.size(), 10000u);
  EXPECT_EQ(r.Output.substr(0, 8), "morvane\n");
}

TEST(Process, GrandchildHoldingThePipeDoesNotHoldUsUp) {
  // The program exits at once; a background child keeps its output open and
  // still runs when the run has returned (the time limit, far beyond, only
  // guards against a wait for it).
  TProcessOptions options;
  options.TimeLimit = 300;
  const TProcessResult r = RunProcess("sh", {"-c", "sleep 3600 & echo $!"}, options);
  EXPECT_TRUE(r.Succeeded());
  EXPECT_FALSE(r.TimedOut);
  const pid_t grandchild = pid_t(std::stol(r.Output));
  EXPECT_FALSE(Gone(grandchild));
  ::kill(grandchild, SIGKILL);
}

TEST(Process, MemoryAndProcessorLimits) {
  TProcessOptions options;
  options.MemoryLimit = int64_t{100} << 20;
  options.CpuLimit = 7;
  EXPECT_EQ(RunProcess("sh", {"-c", "ulimit -v; ulimit -t"}, options).Output, "102400\n7\n");
  EXPECT_EQ(RunProcess("sh", {"-c", "ulimit -v; ulimit -t"}).Output, "unlimited\nunlimited\n");

  // A busy loop ends at its second of processor time (the time limit, far
  // beyond, only guards against a loop that runs on). The kernel holds the
  // limit against the timer ticks the loop was seen running at, and reports
  // the time it ran: on a crowded core the two part by a tenth and more.
  TProcessOptions cpu;
  cpu.CpuLimit = 1;
  cpu.TimeLimit = 300;
  const double before = ProcessorSecondsOfWaitedChildren();
  const TProcessResult r = RunProcess("sh", {"-c", "while :; do :; done"}, cpu);
  const double spent = ProcessorSecondsOfWaitedChildren() - before;
  EXPECT_FALSE(r.TimedOut);
  EXPECT_TRUE(r.Signal == SIGXCPU || r.Signal == SIGKILL) << r.Signal;
  // Held to the limit itself, the kernel's count of the same time.
  EXPECT_GE(spent, 0.5 * double(cpu.CpuLimit));
  EXPECT_LT(spent, 3.0 * double(cpu.CpuLimit));
}

TEST(Process, EnvironmentReplacesOurs) {
  ::setenv("MORVANE_PROCESS_TEST", "ours", 1);
  TProcessOptions options;
  options.Environment = {"ONLY=this"};
  EXPECT_EQ(RunProcess("/bin/sh", {"-c", "echo \"$ONLY${MORVANE_PROCESS_TEST-}\""}, options).Output, "this\n");
  EXPECT_EQ(RunProcess("/bin/sh", {"-c", "echo \"$MORVANE_PROCESS_TEST\""}).Output, "ours\n");
  ::unsetenv("MORVANE_PROCESS_TEST");
  TProcessOptions nowhere;
  nowhere.WorkingDirectory = "/nonexistent/morvane";
  const TProcessResult r = RunProcess("pwd", {}, nowhere);
  EXPECT_FALSE(r.Started);
  EXPECT_FALSE(r.StartError.empty());
}

// Killed while it waits for a program, a run takes the program with it when
// asked to; otherwise the program lives on.
TEST(Process, ProgramDiesWithTheKilledRun) {
  for (const bool die : {true, false}) {
    SCOPED_TRACE(die);
    char tmpl[] = "/tmp/morvane-proc-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const std::string pidFile = (dir / "pid").string();
    const pid_t run = ::fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
      TProcessOptions options;
      options.DieWithParent = die;
      RunProcess("sh", {"-c", "echo $$ > '" + pidFile + "'; exec sleep 30"}, options);
      ::_exit(0);
    }
    pid_t child = 0;
    WaitFor([&] {
      long p = 0;
      if (std::ifstream(pidFile) >> p) child = pid_t(p);
      return child != 0;
    });
    ::kill(run, SIGKILL);
    int status = 0;
    ::waitpid(run, &status, 0);
    ASSERT_GT(child, 0);
    if (die) {
      EXPECT_TRUE(WaitFor([&] { return Gone(child); }));
    } else {  // a while to die in, were it killed (a load only makes the check weaker)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_FALSE(Gone(child));
    }
    ::kill(child, SIGKILL);
    fs::remove_all(dir);
  }
}

// A program run with a seal (Ghostscript's way: made before the fork,
// applied before the exec) reaches what a decoder worker's rules give and
// nothing else, and opens no socket; run without, the same tries succeed.
TEST(Process, SealedProgramReachesOnlyWhatItsRulesGive) {
  TempDir dir;
  fs::create_directories(dir.File("work"));
  fs::create_directories(dir.File("home"));
  std::ofstream(dir.File("home/secret")) << "x";
  std::ofstream(dir.File("work/input")) << "y";
  const TPreparedSeal seal(ForkedProgramRules(dir.File("work")));
  ASSERT_FALSE(seal.Refused());
  const bool landlock = LandlockAbi() > 0;
  const bool bash = !FindProgram("bash").empty();
  const struct {
    const char* What;
    std::vector<std::string> Command;  // a shell command's words
    bool Sealed;                       // succeeds sealed (where the kernel has Landlock)
    bool FilesOnly;                    // refused by Landlock, not the socket filter
  } cases[] = {
      {"read /etc/passwd", {"cat", "/etc/passwd"}, false, true},
      {"read a file in home", {"cat", dir.File("home/secret")}, false, true},
      {"list the root folder", {"ls", "/"}, false, true},
      {"read our /proc entry", {"cat", "/proc/" + std::to_string(::getpid()) + "/environ"}, false, true},
      {"read its own /proc entry", {"cat", "/proc/self/environ"}, false, true},
      {"write beside its folder", {"touch", dir.File("home/new")}, false, true},
      {"read in its folder", {"cat", dir.File("work/input")}, true, true},
      {"write in its folder", {"touch", dir.File("work/new")}, true, true},
      {"open a socket", {"bash", "-c", "exec 3<>/dev/tcp/127.0.0.1/9"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    if (c.Command[0] == "bash" && !bash) continue;
    const std::vector<std::string> args(c.Command.begin() + 1, c.Command.end());
    TProcessOptions options;
    options.Seal = &seal;
    const TProcessResult sealed = RunProcess(c.Command[0], args, options);
    ASSERT_TRUE(sealed.Started) << sealed.StartError;
    EXPECT_FALSE(sealed.SealRefused);
    if (landlock || !c.FilesOnly) {
      EXPECT_EQ(sealed.Succeeded(), c.Sealed) << sealed.Errors;
    }
    if (c.Command[0] == "bash") {
      EXPECT_NE(sealed.Errors.find("socket: Permission denied"), std::string::npos) << sealed.Errors;
    }
    if (!c.Sealed && c.FilesOnly) {
      EXPECT_TRUE(RunProcess(c.Command[0], args).Succeeded()) << "unsealed";
    }
  }
  // Its status, read while it waits for its input.
  for (const bool sealed : {true, false}) {
    TProcessOptions options;
    options.Seal = sealed ? &seal : nullptr;
    options.Input = "x";
    std::string status;
    options.OnStarted = [&status](int pid) { status = SealLinesOf(pid); };
    EXPECT_TRUE(RunProcess("cat", {}, options).Succeeded());
    EXPECT_EQ(status, sealed ? "NoNewPrivs:\t1\nSeccomp:\t2\n" : "NoNewPrivs:\t0\nSeccomp:\t0\n");
  }
}

// Where the kernel refuses the seal (here: a process already as deep in
// Landlock domains as it allows), nothing is started.
TEST(Process, RefusedSealStartsNothing) {
  if (LandlockAbi() == 0) GTEST_SKIP() << "this kernel lacks Landlock: it refuses no rules";
  EXPECT_TRUE(TrueWhereNoSealFits([] {
    const TPreparedSeal seal(TSealRules{{"/"}, {}});
    TProcessOptions options;
    options.Seal = &seal;
    const TProcessResult run = RunProcess("true", {}, options);
    return !run.Started && run.SealRefused && run.StartError == "the kernel refused the seal" &&
           RunProcess("true", {}).Succeeded();
  }));
}

}  // namespace

}  // namespace process_test
