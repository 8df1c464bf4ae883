#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>

int main(int argc, char** argv) {
  // Each test process gets a folder of its own for ::testing::TempDir(), so
  // that tests running side by side (CTest -j, other checkouts) never share
  // a file name.
  // A death test's child (a new start of this program that runs one
  // statement and exits) uses its parent's folder.
  bool deathTestChild = false;
  for (int i = 1; i < argc; ++i)
    deathTestChild = deathTestChild || std::string(argv[i]).rfind("--gtest_internal_run_death_test", 0) == 0;
  std::string folder = (std::filesystem::temp_directory_path() / "morvane-gtest-XXXXXX").string();
  const bool own = !deathTestChild && mkdtemp(folder.data()) != nullptr;
  if (own) {
    setenv("TEST_TMPDIR", (folder + "/").c_str(), 1);
    // And a home of its own, with its XDG folders: what the tests, Qt (its
    // file dialogs' history) and the tools they run write there stays out of
    // the user's home. A test that reads the folders sees them empty.
    const std::string home = folder + "/home";
    for (const auto& [name, path] : {std::pair<const char*, std::string>{"HOME", home},
                                     {"XDG_CONFIG_HOME", home + "/.config"},
                                     {"XDG_DATA_HOME", home + "/.local/share"},
                                     {"XDG_STATE_HOME", home + "/.local/state"},
                                     {"XDG_CACHE_HOME", home + "/.cache"}}) {
      std::error_code ignored;
      std::filesystem::create_directories(path, ignored);
      setenv(name, path.c_str(), 1);
    }
    // ImageMagick's and GraphicsMagick's temporary files (ImageMagick leaves
    // a link to each SVG it draws there) go with the folder too.
    const std::string magick = folder + "/magick";
    std::error_code ignored;
    std::filesystem::create_directories(magick, ignored);
    setenv("MAGICK_TEMPORARY_PATH", magick.c_str(), 1);
    setenv("MAGICK_TMPDIR", magick.c_str(), 1);
  }
  // A shell starts a background job with SIGINT and SIGQUIT ignored, which
  // the programs under test keep (as under nohup): the tests that send them
  // expect their usual action, however the suite was started.
  for (int sig : {SIGINT, SIGQUIT})
    if (struct sigaction current{}; ::sigaction(sig, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
                                    current.sa_handler == SIG_IGN)
      ::signal(sig, SIG_DFL);
  // The main window starts in the language of the locale when none is
  // stored: the tests that expect another set it themselves.
  setenv("LC_ALL", "C.UTF-8", 1);
  unsetenv("LANGUAGE");
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  if (own) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  return status;
}
