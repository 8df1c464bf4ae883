// The tests' own home: every test process runs with HOME and the XDG
// folders inside its own temporary folder, so that what Qt and the tools
// keep there (the file dialogs' history in QtProject.conf among it) never
// reaches the home of the user who runs the tests.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QFileDialog>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "offscreen_app.h"

namespace testhome_test {

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

TEST(TestHome, QtKeepsItsFilesInTheProcessesOwnHome) {
  OffscreenApp();
  const std::string folder = ::testing::TempDir(), home = Variable("HOME");
  ASSERT_EQ(home.rfind(folder, 0), 0u) << home << " is not inside " << folder;
  if (const passwd* user = ::getpwuid(::getuid())) { EXPECT_NE(home, user->pw_dir); }
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
    EXPECT_EQ(Variable(name).rfind(home + "/", 0), 0u) << name << "=" << Variable(name);
    EXPECT_TRUE(std::filesystem::is_directory(Variable(name))) << name;
  }
  const std::filesystem::path history = Variable("XDG_CONFIG_HOME") + "/QtProject.conf";
  std::filesystem::remove(history);
  {
    QFileDialog dialog;
    dialog.setDirectory(QString::fromStdString(folder));
  }  // its history is kept as it goes
  EXPECT_TRUE(std::filesystem::exists(history));
}

}  // namespace

}  // namespace testhome_test
