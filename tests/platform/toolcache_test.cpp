// The cache of Debian's tools' answers that the tests share: what it answers
// must be what the tool would have said, and a command it cannot see through
// runs every time.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "readfile.h"
#include "tempdir.h"
#include "toolrun.h"

namespace toolcache_test {

namespace {

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class ToolCache : public ::testing::Test {
protected:
  void SetUp() override {
    const char* previous = std::getenv("MORVANE_TOOL_CACHE");
    Previous = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("MORVANE_TOOL_CACHE", Cache.File("").c_str(), 1);
  }
  void TearDown() override {
    if (Previous) ::setenv("MORVANE_TOOL_CACHE", Previous->c_str(), 1);
    else ::unsetenv("MORVANE_TOOL_CACHE");
  }
  size_t Kept() const {
    size_t n = 0;
    for (const std::string& name : Cache.Entries()) n += name[0] != '.';
    return n;
  }
  std::string Q(const std::string& name) const { return "'" + Dir.File(name) + "'"; }

  TempDir Cache, Dir;
  std::optional<std::string> Previous;
};

}  // namespace

// A file a tool makes comes back from the cache where the next command names
// it, with the output and status the tool gave, names in the output included.
TEST_F(ToolCache, AFileAToolMadeIsMadeAgainWhereTheCommandSays) {
  TempDir other;
  Write(Dir.File("in.txt"), "b\na\nc\n");
  Write(other.File("in.txt"), "b\na\nc\n");
  ASSERT_TRUE(Succeeds("sort " + Q("in.txt") + " -o " + Q("out.txt")));
  EXPECT_EQ(ReadWholeFile(Dir.File("out.txt")), "a\nb\nc\n");
  EXPECT_EQ(Kept(), 1u);
  // The same input under another folder: answered from the cache.
  const size_t hits = toolcache::Hits();
  ASSERT_TRUE(Succeeds("sort '" + other.File("in.txt") + "' -o '" + other.File("out.txt") + "'"));
  EXPECT_EQ(ReadWholeFile(other.File("out.txt")), "a\nb\nc\n");
  EXPECT_EQ(Kept(), 1u);

  const std::string listed = "grep -H a " + Q("in.txt");
  EXPECT_EQ(RunOutput(listed), Dir.File("in.txt") + ":a\n");
  EXPECT_EQ(RunOutput("grep -H a '" + other.File("in.txt") + "'"), other.File("in.txt") + ":a\n");
  EXPECT_EQ(Kept(), 2u);
  // Failures are answers too.
  EXPECT_EQ(RunQuiet("grep -q x " + Q("in.txt")), RunQuiet("grep -q x '" + other.File("in.txt") + "'"));
  EXPECT_NE(RunQuiet("grep -q x " + Q("in.txt")), 0);
  EXPECT_EQ(toolcache::Hits(), hits + 4);
}

// Other bytes in a named file, another tool or another command: another answer.
TEST_F(ToolCache, AnswersFollowTheBytesOfTheFiles) {
  Write(Dir.File("in.txt"), "one\n");
  EXPECT_EQ(RunOutput("cat " + Q("in.txt")), "one\n");
  const size_t hits = toolcache::Hits();
  Write(Dir.File("in.txt"), "two\n");
  EXPECT_EQ(RunOutput("cat " + Q("in.txt")), "two\n");
  EXPECT_EQ(RunOutput("wc -c " + Q("in.txt") + " | cut -d' ' -f1"), "4\n");
  EXPECT_EQ(RunOutput("head -c 2 " + Q("in.txt")), "tw");
  // A frame of a file, named with ImageMagick's modifier: no file of that
  // name, yet the bytes of the file behind it decide.
  if (HaveTool("convert")) {
    const struct {
      const char* second;
      const char* pixel;
    } frames[] = {{"xc:blue", "srgb(0,0,255)"}, {"xc:lime", "srgb(0,255,0)"}};
    for (const auto& f : frames) {
      ASSERT_TRUE(Succeeds(std::string("convert -size 2x2 xc:red ") + f.second + " " + Q("two.gif")));
      EXPECT_EQ(RunOutput("convert " + Q("two.gif[1]") + " -format '%[pixel:p{0,0}]' info:"), f.pixel);
    }
  }
  EXPECT_EQ(toolcache::Hits(), hits);
}

// Commands whose answer may hang on more than their text and the files they
// name in quotes run every time, and so does one that changed or made other
// files.
TEST_F(ToolCache, WhatTheCacheCannotSeeThroughRunsEachTime) {
  Write(Dir.File("in.txt"), "one\n");
  Write(Dir.File("script.py"), "print(open('" + Dir.File("in.txt") + "').read(), end='')\n");
  const std::string forms[] = {
      "cat " + Dir.File("in.txt"),                         // a name out of quotes
      "cat " + Q("in.txt") + "; true",                     // a list of commands
      "cat " + Q("in.txt") + " && true",                   //
      "cat $HOME/x " + Q("in.txt"),                        // a variable
      "LANG=C cat " + Q("in.txt"),                         // a variable set for the tool
      "cat " + Q("in.txt") + " > " + Q("copy.txt"),        // a redirection into a file
      "touch " + Q("in.txt"),                              // tools not in the list
      "awk '{ print > \"" + Dir.File("copy.txt") + "\" }' " + Q("in.txt"),  // (scripts that may write files)
      "python3 " + Q("script.py"),                         // a script that reads what it likes
      "cp " + Q("in.txt") + " " + Q("copy.txt"),           // not in the list
      "cat '" + Dir.File("missing/in.txt") + "'",          // under a missing folder
  };
  for (const std::string& cmd : forms) EXPECT_FALSE(toolcache::Plan(cmd)) << cmd;
  EXPECT_TRUE(toolcache::Plan("cat " + Q("in.txt") + " 2>/dev/null | tr a-z A-Z"));
  EXPECT_TRUE(toolcache::Plan("/usr/bin/python3 -c \"import sys; print(open('" + Dir.File("in.txt") + "').read())\""));

  // A sort into the file it reads rewrites it: kept nowhere, it runs again.
  for (int run = 0; run < 2; ++run) {
    Write(Dir.File("edit.txt"), "b\na\n");
    ASSERT_TRUE(Succeeds("sort " + Q("edit.txt") + " -o " + Q("edit.txt")));
    EXPECT_EQ(ReadWholeFile(Dir.File("edit.txt")), "a\nb\n");
  }
  // gs names its pages itself: files the command does not name are not kept.
  if (HaveTool("convert")) {
    ASSERT_TRUE(Succeeds("convert -size 2x2 xc:red xc:blue " + Q("page-%d.png")));
    EXPECT_EQ(Kept(), 0u);
    for (const char* page : {"page-0.png", "page-1.png"}) EXPECT_TRUE(std::filesystem::exists(Dir.File(page))) << page;
  }
  EXPECT_EQ(Kept(), 0u);
}

// A tool ended by a signal gave no answer of its own (a crowded machine's
// hiccup): the command runs once more, and neither answer is kept.
TEST_F(ToolCache, AToolEndedByASignalRunsAgainAndIsNotKept) {
  ASSERT_TRUE(HaveTool("python3"));
  const std::string once = "python3 -c \"import os, signal; p = " + Q("ran") +
                           "; first = not os.path.exists(p); open(p, 'a').close(); "
                           "os.kill(os.getpid(), signal.SIGKILL) if first else print('answer')\"";
  ASSERT_TRUE(toolcache::Plan(once));
  EXPECT_EQ(RunOutput(once), "answer\n");
  EXPECT_EQ(Kept(), 0u);
  const std::string always = "python3 -c \"import os, signal; os.kill(os.getpid(), signal.SIGKILL)\"";
  ASSERT_TRUE(toolcache::Plan(always));
  EXPECT_NE(RunQuiet(always), 0);
  EXPECT_EQ(Kept(), 0u);
}

// The cache turned off, or a tool's file changed: the tool runs.
TEST_F(ToolCache, OffMeansOff) {
  ::setenv("MORVANE_TOOL_CACHE", "off", 1);
  Write(Dir.File("in.txt"), "b\na\n");
  ASSERT_TRUE(Succeeds("sort " + Q("in.txt") + " -o " + Q("out.txt")));
  EXPECT_EQ(ReadWholeFile(Dir.File("out.txt")), "a\nb\n");
  EXPECT_EQ(Kept(), 0u);
}

// Each user keeps answers in a folder of their own under the shared one,
// which any user may add theirs to; a folder of the user's name that others
// may write is not used (its answers could be anyone's).
TEST(ToolCacheFolder, OnePerUserUnderTheSharedOne) {
  TempDir dir;
  const std::string shared = dir.File("cache"), mine = shared + "/" + std::to_string(::getuid());
  EXPECT_EQ(toolcache::UserFolder(shared), mine);
  EXPECT_EQ(toolcache::UserFolder(shared), mine);  // and again once it is there
  struct stat st {};
  ASSERT_EQ(::stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 01777u);
  ASSERT_EQ(::stat(mine.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::chmod(mine.c_str(), 0777);
  EXPECT_EQ(toolcache::UserFolder(shared), "");
  ::rmdir(mine.c_str());
  std::filesystem::create_symlink(dir.File(""), mine);
  EXPECT_EQ(toolcache::UserFolder(shared), "");
}

}  // namespace toolcache_test
