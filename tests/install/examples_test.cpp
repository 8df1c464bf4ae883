// The commands the README and the manual show run as they stand: each
// example conversion (`./dev.sh run ARGS` in the README, `morvane ARGS` in
// docs/manual.md, whose command-line section is also the manual page) runs
// with this build's mvn over pictures made for its mask, ends with status 0
// and writes the files its output pattern names; the README's set-up and
// uninstall commands are those dev.sh and the build know.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "readfile.h"
#include "tempdir.h"
#include "toolrun.h"

namespace examples_test {

namespace {

namespace fs = std::filesystem;

// The words of a command line as a shell splits it: bare words and '...'.
std::vector<std::string> ShellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '\'') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// The arguments of the code lines of a Markdown file that start with the
// command (four spaces in), a comment after " #" dropped.
std::vector<std::vector<std::string>> Examples(const std::string& file, const std::string& command) {
  std::vector<std::vector<std::string>> examples;
  std::istringstream in(ReadWholeFile(file));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("    " + command + " ", 0) != 0) continue;
    line = line.substr(4 + command.size() + 1);
    if (const size_t comment = line.find("  #"); comment != std::string::npos) line.resize(comment);
    examples.push_back(ShellWords(line));
  }
  return examples;
}

// A name the mask matches: "*" read as the stem, "?" as the digit.
std::string MaskName(const std::string& mask, const std::string& stem, char digit) {
  std::string name;
  for (char c : mask) name += c == '*' ? stem : c == '?' ? std::string(1, digit) : std::string(1, c);
  return name;
}

// Runs a conversion example in a folder of its own: two pictures of 320 x 240
// for its mask, then mvn with its arguments; the files its --output pattern
// names for them must be there and read by ImageMagick.
void RunConversion(const std::vector<std::string>& args) {
  SCOPED_TRACE(testing::PrintToString(args));
  ASSERT_GE(args.size(), 2u);
  TempDir dir;
  const std::string mask = args[0];
  std::string output;
  for (const std::string& a : args)
    if (a.rfind("--output=", 0) == 0) output = a.substr(9);
  ASSERT_FALSE(output.empty());
  std::vector<std::string> stems;
  for (const auto& [stem, digit] : {std::pair{"a", '1'}, std::pair{"b", '2'}}) {
    const std::string input = dir.File(MaskName(mask, stem, digit));
    fs::create_directories(fs::path(input).parent_path());
    ASSERT_TRUE(Succeeds("convert -size 320x240 gradient:red-blue '" + input + "'")) << input;
    stems.push_back(fs::path(input).stem().string());
  }
  TProcessOptions options;
  options.TimeLimit = 300;
  options.WorkingDirectory = dir.File("");
  const TProcessResult run = RunProcess(MORVANE_BIN_DIR "/mvn", args, options);
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  EXPECT_EQ(run.Errors, "");
  for (const std::string& stem : stems) {
    const std::string written = dir.File(MaskName(output, stem, '?'));
    EXPECT_TRUE(fs::is_regular_file(written)) << written;
    EXPECT_NE(RunOutput("identify -format '%w' '" + written + "'"), "") << written;
  }
}

}  // namespace

TEST(DocumentedExamples, TheReadmesConversionsRun) {
  ASSERT_TRUE(HaveTool("convert") && HaveTool("identify")) << "imagemagick missing";
  int run = 0;
  for (const std::vector<std::string>& args : Examples(MORVANE_SOURCE_DIR "/README.md", "./dev.sh run")) {
    if (args == std::vector<std::string>{"ARGS"} || args.size() < 2) continue;  // the window, or the placeholder
    RunConversion(args);
    ++run;
  }
  EXPECT_GE(run, 2);
}

TEST(DocumentedExamples, TheManualsConversionsRun) {
  ASSERT_TRUE(HaveTool("convert") && HaveTool("identify")) << "imagemagick missing";
  int run = 0;
  for (const std::vector<std::string>& args : Examples(MORVANE_SOURCE_DIR "/docs/manual.md", "morvane")) {
    if (args.empty() || args[0] == "FOLDER/MASK" || args.size() < 2) continue;  // the synopsis
    RunConversion(args);
    ++run;
  }
  EXPECT_GE(run, 4);
}

// The README's set-up commands are dev.sh's, and its install and uninstall
// commands those the build and cmake/uninstall.cmake answer to.
TEST(DocumentedExamples, TheReadmesCommandsAreKnown) {
  const std::string readme = ReadWholeFile(MORVANE_SOURCE_DIR "/README.md");
  const std::string help = RunOutput("'" MORVANE_SOURCE_DIR "/dev.sh' --help");
  for (const char* command : {"run ARGS", "test", "build", "fuzz NAME SECONDS", "bench"}) {
    EXPECT_NE(help.find("  " + std::string(command) + " "), std::string::npos) << command;
  }
  for (const char* line : {"    ./dev.sh run ARGS ", "    ./dev.sh test ",
                           "    sudo cmake --install build --prefix /usr/local\n",
                           "    sudo cmake -P cmake/uninstall.cmake\n"})
    EXPECT_NE(readme.find(line), std::string::npos) << line;
  EXPECT_TRUE(fs::is_regular_file(MORVANE_SOURCE_DIR "/cmake/uninstall.cmake"));
  EXPECT_LT(std::count(readme.begin(), readme.end(), '\n'), 200);
  for (const char* set : {"build", "test", "package-build", "package-run"})
    EXPECT_GT(std::stoi(RunOutput("'" MORVANE_SOURCE_DIR "/scripts/install-deps' --list " + std::string(set) + " | wc -l")), 10)
        << set;
}

}  // namespace examples_test
