// The freedesktop trash: the home trash made where the data folder is
// missing, names kept apart, the record of each file, a volume's own trash
// and the failures that leave the file where it was.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/trash.h"
#include "readfile.h"
#include "tempdir.h"

namespace trash_test {

namespace fs = std::filesystem;

void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// XDG_DATA_HOME for one test, and a working folder that must stay empty.
class Trash : public ::testing::Test {
protected:
  void SetUp() override {
    if (const char* v = getenv("XDG_DATA_HOME")) Saved = v;
    DataHome = Dir.File("missing/share");
    setenv("XDG_DATA_HOME", DataHome.c_str(), 1);
    fs::create_directories(Dir.File("work"));
    OldWork = fs::current_path();
    fs::current_path(Dir.File("work"));
  }
  void TearDown() override {
    fs::current_path(OldWork);
    if (Saved) setenv("XDG_DATA_HOME", Saved->c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
  }
  TempDir Dir;
  std::string DataHome;
  std::optional<std::string> Saved;
  fs::path OldWork;
};

TEST_F(Trash, HomeTrashIsMadeAndEachFileKeepsItsRecord) {
  const std::string photo = Dir.File("pictures/a b%ä.png");
  WriteText(photo, "first");
  const TTrashOutcome first = MoveToTrash(photo);
  ASSERT_EQ(first.Failure, TTrashFailure::None) << first.Reason;
  EXPECT_FALSE(fs::exists(photo));
  EXPECT_EQ(first.TrashFolder, DataHome + "/Trash/");
  EXPECT_EQ(first.TrashedName, "a b%ä.png");
  EXPECT_EQ(ReadWholeFile(DataHome + "/Trash/files/a b%ä.png"), "first");
  const std::string info = ReadWholeFile(DataHome + "/Trash/info/a b%ä.png.trashinfo");
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + fs::canonical(Dir.File("pictures")).string() +
                           "/a%20b%25%C3%A4.png\nDeletionDate=",
                       0),
            0u)
      << info;
  EXPECT_EQ(info.size(), info.find("DeletionDate=") + 13 + 19 + 1) << info;  // YYYY-MM-DDThh:mm:ss and a line end
  for (const char* folder : {"", "/files", "/info"}) {
    struct stat st {};
    ASSERT_EQ(::stat((DataHome + "/Trash" + folder).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  EXPECT_TRUE(fs::is_empty(Dir.File("work")));  // nothing where the program runs

  // The same name again, and a name whose record is gone but whose file is
  // still there: neither is replaced.
  WriteText(photo, "second");
  WriteText(DataHome + "/Trash/files/orphan.png", "orphan");
  WriteText(Dir.File("pictures/orphan.png"), "third");
  EXPECT_EQ(MoveToTrash(photo).TrashedName, "a b%ä.2.png");
  EXPECT_EQ(MoveToTrash(Dir.File("pictures/orphan.png")).TrashedName, "orphan.2.png");
  EXPECT_EQ(ReadWholeFile(DataHome + "/Trash/files/a b%ä.2.png"), "second");
  EXPECT_EQ(ReadWholeFile(DataHome + "/Trash/files/orphan.png"), "orphan");
  EXPECT_EQ(ReadWholeFile(DataHome + "/Trash/files/orphan.2.png"), "third");
  EXPECT_TRUE(fs::exists(DataHome + "/Trash/info/orphan.2.png.trashinfo"));
  EXPECT_FALSE(fs::exists(DataHome + "/Trash/info/orphan.png.trashinfo"));
}

// A second file of a trashed name takes a number before its extension; a
// name whose only dot leads it has no extension and keeps its dot in front.
TEST_F(Trash, ASecondNameNumbersItsStem) {
  const struct {
    const char* Name;
    const char* Second;
  } cases[] = {
      {".bashrc", ".bashrc.2"},
      {".config.ini", ".config.2.ini"},
      {"README", "README.2"},
      {"archive.tar.gz", "archive.tar.2.gz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Dir.File(std::string("pictures/") + c.Name);
    WriteText(file, "first");
    EXPECT_EQ(MoveToTrash(file).TrashedName, c.Name);
    WriteText(file, "second");
    EXPECT_EQ(MoveToTrash(file).TrashedName, c.Second);
    EXPECT_EQ(ReadWholeFile(DataHome + "/Trash/files/" + c.Second), "second");
    EXPECT_TRUE(fs::exists(DataHome + "/Trash/info/" + c.Second + ".trashinfo"));
  }
}

TEST_F(Trash, FailuresLeaveTheFileWhereItWas) {
  EXPECT_EQ(MoveToTrash(Dir.File("pictures/none.png")).Failure, TTrashFailure::NotFound);
  const std::string photo = Dir.File("pictures/p.png");
  WriteText(photo, "p");
  // A data folder that cannot be made (below a plain file).
  WriteText(Dir.File("plain"), "x");
  setenv("XDG_DATA_HOME", Dir.File("plain/share").c_str(), 1);
  const TTrashOutcome outcome = MoveToTrash(photo);
  EXPECT_EQ(outcome.Failure, TTrashFailure::NoTrash);
  EXPECT_FALSE(outcome.Reason.empty());
  EXPECT_EQ(ReadWholeFile(photo), "p");
  EXPECT_TRUE(fs::is_empty(Dir.File("work")));
}

TEST_F(Trash, VolumeTrashFollowsTheAdministratorsFolderOnlyWhenItIsSafe) {
  const uid_t uid = ::getuid();
  const std::string mine = std::to_string(uid);
  struct Case {
    const char* Name;
    void (*Prepare)(const fs::path& top);
    std::string Expected;  // relative to the top folder; "" for none
  };
  const Case cases[] = {
      {"none", [](const fs::path&) {}, ".Trash-" + mine + "/"},
      {"sticky", [](const fs::path& top) {
         fs::create_directory(top / ".Trash");
         ::chmod((top / ".Trash").c_str(), 01777);
       }, ".Trash/" + mine + "/"},
      {"not sticky", [](const fs::path& top) {
         fs::create_directory(top / ".Trash");
         ::chmod((top / ".Trash").c_str(), 0777);
       }, ".Trash-" + mine + "/"},
      {"link to sticky", [](const fs::path& top) {
         fs::create_directory(top / "elsewhere");
         ::chmod((top / "elsewhere").c_str(), 01777);
         fs::create_directory_symlink(top / "elsewhere", top / ".Trash");
       }, ".Trash-" + mine + "/"},
      {"own folder a link", [](const fs::path& top) {
         fs::create_directory(top / "elsewhere");
         fs::create_directory_symlink(top / "elsewhere", top / (".Trash-" + std::to_string(::getuid())));
       }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path top = Dir.File(std::string("volume-") + c.Name);
    fs::create_directories(top);
    c.Prepare(top);
    const std::string folder = VolumeTrashFolder(top.string(), uid);
    EXPECT_EQ(folder, c.Expected.empty() ? "" : (top / c.Expected).string());
    if (folder.empty()) continue;
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

// A file on another volume than the data folder goes to that volume's
// trash, its record naming it from the volume's top (tmpfs in /dev/shm).
TEST_F(Trash, AnotherVolumeUsesItsOwnTrash) {
  struct stat shm {}, tmp {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(Dir.File("").c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
      ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no other writable volume";
  char pattern[] = "/dev/shm/morvane-trash-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern, photo = folder + "/p.png";
  WriteText(photo, "p");
  const TTrashOutcome outcome = MoveToTrash(photo);
  ASSERT_EQ(outcome.Failure, TTrashFailure::None) << outcome.Reason;
  EXPECT_EQ(outcome.TrashFolder.rfind("/dev/shm/.Trash", 0), 0u) << outcome.TrashFolder;
  const std::string trashed = outcome.TrashFolder + "files/" + outcome.TrashedName;
  const std::string info = outcome.TrashFolder + "info/" + outcome.TrashedName + ".trashinfo";
  EXPECT_EQ(ReadWholeFile(trashed), "p");
  EXPECT_NE(ReadWholeFile(info).find("\nPath=" + fs::path(folder).filename().string() + "/p.png\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(DataHome));  // the home trash is not made for it
  std::error_code ec;
  fs::remove(trashed, ec);
  fs::remove(info, ec);
  fs::remove(folder, ec);
  for (const char* part : {"files", "info", ""}) ::rmdir((outcome.TrashFolder + part).c_str());  // when empty
}

}  // namespace trash_test

namespace trash_test {

// The home trash is named (and made) only for a regular file on the volume
// of the home folder and of the trash: there the desktop library's own move
// does what ours does.
TEST_F(Trash, TheHomeTrashServesPlainFilesOfItsVolume) {
  WriteText(Dir.File("pictures/photo.png"), "x");
  fs::create_directories(Dir.File("pictures/folder"));
  fs::create_symlink(Dir.File("pictures/photo.png"), Dir.File("pictures/link.png"));
  std::optional<std::string> home;
  if (const char* v = getenv("HOME")) home = v;
  setenv("HOME", Dir.File("").c_str(), 1);
  const std::string trash = DataHome + "/Trash/";
  const struct {
    std::string path, trash;
  } cases[] = {
      {Dir.File("pictures/photo.png"), trash},
      {Dir.File("pictures/folder"), ""},
      {Dir.File("pictures/link.png"), ""},
      {Dir.File("pictures/gone.png"), ""},
      {"", ""},
      // Another volume (when /proc is one: it always is).
      {"/proc/self/status", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HomeTrashFor(c.path), c.trash) << c.path;
  EXPECT_TRUE(fs::is_directory(trash + "files"));
  EXPECT_TRUE(fs::is_directory(trash + "info"));
  EXPECT_TRUE(fs::is_regular_file(Dir.File("pictures/photo.png")));  // named, not moved
  // A data folder that cannot be made: no trash to name.
  WriteText(Dir.File("plain"), "x");
  setenv("XDG_DATA_HOME", Dir.File("plain/share").c_str(), 1);
  EXPECT_EQ(HomeTrashFor(Dir.File("pictures/photo.png")), "");
  if (home) setenv("HOME", home->c_str(), 1);
  else unsetenv("HOME");
  EXPECT_TRUE(fs::is_empty(Dir.File("work")));
}

}  // namespace trash_test
