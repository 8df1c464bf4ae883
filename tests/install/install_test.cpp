// The installed package: `cmake --install` of this build into a temporary
// prefix lays out the programs, their helpers and data, the launchers, the
// desktop entries, icons, metainfo, licence and manual pages, every one of
// them in the install's manifest; the desktop's own checkers accept them,
// the main program's entry names the types it reads, and the installed
// programs convert and show a picture from there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "plainsession.h"
#include "platform/process.h"
#include "tempdir.h"
#include "toolrun.h"

namespace install_test {

namespace {

namespace fs = std::filesystem;

// One install per test process (each suite runs in a process of its own).
class Installed : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Prefix = new TempDir;
    TProcessOptions options;
    options.TimeLimit = 600;
    Install = new TProcessResult(
        RunProcess("cmake", {"--install", MORVANE_BUILD_DIR, "--prefix", Prefix->File("usr")}, options));
    // The build's manifest and record as this install left them: a test
    // that installs again writes the build's anew.
    for (const char* name : {"install_manifest.txt", "install_record.sha256"})
      if (fs::exists(std::string(MORVANE_BUILD_DIR) + "/" + name))
        fs::copy_file(std::string(MORVANE_BUILD_DIR) + "/" + name, Prefix->File(name));
  }
  static void TearDownTestSuite() {
    delete Install;
    delete Prefix;
  }
  void SetUp() override { ASSERT_TRUE(Install->Succeeded()) << Install->StartError << Install->Errors; }

  static std::string P(const std::string& path) { return Prefix->File("usr/" + path); }

  static TempDir* Prefix;
  static TProcessResult* Install;
};

TempDir* Installed::Prefix = nullptr;
TProcessResult* Installed::Install = nullptr;

// A configure of the whole tree, which a crowded machine may stretch to
// minutes: ended when it stands still for two minutes (a hang), or as a last
// guard after half an hour.
TProcessOptions ConfigureOptions() {
  TProcessOptions options;
  options.StallSeconds = 120;
  options.TimeLimit = 1800;
  return options;
}

// text with each run of white space (line ends included) made one space.
std::string OneLine(const std::string& text) {
  std::string line;
  for (const char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) line += c;
    else if (!line.empty() && line.back() != ' ') line += ' ';
  return line;
}

// A w x h picture of the colour #c81ea0.
void WritePixmap(const std::string& path, int w, int h) {
  WritePixmapFile(path, w, h, [](int) { return std::tuple(200, 30, 160); });
}

}  // namespace

TEST_F(Installed, EverythingLandsInItsPlace) {
  const std::vector<std::string> files = {
      "lib/morvane/mvn", "lib/morvane/mvndecode", "lib/morvane/mvndecodecodecs.so", "lib/morvane/mvnscan", "lib/morvane/Perdix",
      "lib/morvane/mvnwindow.so", "lib/morvane/mvntext.so", "lib/morvane/mvnmedia.so", "lib/morvane/jbiglib.so",
      "lib/morvane/dcrawlib.so", "lib/morvane/imagemagick.so", "lib/morvane/hdflib.so", "share/morvane/mvn7x.png",
      "share/morvane/postscript.pdf", "share/morvane/appicons/morvane-48.png", "share/morvane/mask/mask1.jpg",
      "share/morvane/help/index.html", "share/morvane/icons/about.png",
      "share/morvane/perdix/Languages/Chinese.isl", "share/morvane/perdix/skin/main.png",
      "share/applications/morvane.desktop",
      "share/applications/morvane-perdix.desktop", "share/icons/hicolor/scalable/apps/morvane.svg",
      "share/icons/hicolor/scalable/apps/morvane-perdix.svg", "share/metainfo/example.morvane.Morvane.metainfo.xml",
      "share/metainfo/example.morvane.Perdix.metainfo.xml", "share/man/man1/morvane.1", "share/man/man1/perdix.1",
      "share/doc/morvane/copyright"};
  for (const std::string& f : files) EXPECT_TRUE(fs::is_regular_file(P(f))) << f;
  for (const char* size : {"16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"})
    for (const char* id : {"morvane", "morvane-perdix"})
      EXPECT_TRUE(fs::is_regular_file(P(std::string("share/icons/hicolor/") + size + "/apps/" + id + ".png")))
          << size << " " << id;
  // The launchers are links into the program folder, which holds no test program.
  EXPECT_EQ(fs::read_symlink(P("bin/morvane")), "../lib/morvane/mvn");
  EXPECT_EQ(fs::read_symlink(P("bin/perdix")), "../lib/morvane/Perdix");
  for (const auto& entry : fs::directory_iterator(P("lib/morvane")))
    EXPECT_EQ(entry.path().filename().string().find("_tests"), std::string::npos) << entry.path();
  EXPECT_FALSE(fs::exists(P("lib/morvane/desktoptypes")));  // a tool of the build
  // The architecture-independent data is apart from the programs; no copy of
  // another package's file (Ghostscript's CMYK profile) is shipped.
  EXPECT_FALSE(fs::exists(P("lib/morvane/data")));
  for (const auto& entry : fs::recursive_directory_iterator(P("")))
    EXPECT_NE(entry.path().extension(), ".icc") << entry.path();
}

// install_manifest.txt names every file and link the install made, so that
// removing what it names leaves nothing but empty folders.
TEST_F(Installed, TheManifestNamesEveryInstalledFile) {
  std::ifstream manifest(Prefix->File("install_manifest.txt"));
  ASSERT_TRUE(manifest) << "no install_manifest.txt";
  std::set<std::string> listed, found;
  for (std::string line; std::getline(manifest, line);)
    if (!line.empty()) listed.insert(fs::path(line).lexically_normal().string());
  for (const auto& entry : fs::recursive_directory_iterator(P("")))
    if (!entry.is_directory() || entry.is_symlink()) found.insert(entry.path().lexically_normal().string());
  for (const std::string& f : found) EXPECT_TRUE(listed.count(f)) << "installed but not in the manifest: " << f;
  for (const std::string& f : listed) EXPECT_TRUE(found.count(f)) << "in the manifest but not installed: " << f;
  EXPECT_TRUE(listed.count(P("bin/morvane")));
  EXPECT_TRUE(listed.count(P("bin/perdix")));
  EXPECT_GT(listed.size(), 100u);
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

// The value of a key of an installed desktop entry ("" when it has none).
std::string DesktopValue(const std::string& file, const std::string& key) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

// The main program's entry names the types of what it reads, as the build
// finds them on this system (from the file-type registry and the plug-ins,
// `desktoptypes --list`): the build's table (data/desktop/morvane.mimetypes)
// holds no more and no less; among
// them the documents and pictures the plug-ins and Ghostscript read, each as
// the system's shared-mime-info knows it, and HD Photo by its registered
// type.
TEST_F(Installed, TheDesktopEntryNamesTheTypesTheProgramReads) {
  const std::vector<std::string> types = Split(DesktopValue(P("share/applications/morvane.desktop"), "MimeType"), ';');
  const std::vector<std::string> read = Split(RunOutput("'" MORVANE_BIN_DIR "/desktoptypes' --list"), '\n');
  ASSERT_GT(read.size(), 40u);
  EXPECT_EQ(types, read);
  const std::set<std::string> set(types.begin(), types.end());
  // A file of each kind, by its extension, and the type the system gives it.
  const struct {
    const char *extension, *type;
  } kinds[] = {{"svg", "image/svg+xml"},     {"pdf", "application/pdf"},      {"ps", "application/postscript"},
               {"eps", "image/x-eps"},       {"ai", "application/illustrator"}, {"djvu", "image/vnd.djvu"},
               {"xwd", "image/x-xwindowdump"}, {"fits", "application/fits"},  {"jpg", "image/jpeg"},
               {"png", "image/png"},         {"tif", "image/tiff"},           {"psd", "image/vnd.adobe.photoshop"},
               {"cr2", "image/x-canon-cr2"}, {"dcm", "application/dicom"},    {"webp", "image/webp"},
               {"wdp", "image/jxr"}};
  for (const auto& k : kinds) {
    EXPECT_TRUE(set.count(k.type)) << k.extension << ": " << k.type;
    if (std::string(k.type) != "image/jxr") {
      EXPECT_EQ(RunOutput(std::string("grep -m1 ':\\*\\.") + k.extension + "$' /usr/share/mime/globs2 | cut -d: -f2"),
                std::string(k.type) + "\n")
          << k.extension;
    }
  }
  // No type the system does not know, but HD Photo's; no video, no archive.
  std::ifstream known("/usr/share/mime/types");
  ASSERT_TRUE(known) << "shared-mime-info missing";
  std::set<std::string> system;
  for (std::string line; std::getline(known, line);) system.insert(line);
  for (const std::string& t : types) {
    if (t != "image/jxr") {
      EXPECT_TRUE(system.count(t)) << t;
    }
    EXPECT_FALSE(t.rfind("video/", 0) == 0 && t != "video/x-mng") << t;
  }
  EXPECT_FALSE(set.count("image/vnd.ms-photo"));
  EXPECT_FALSE(set.count("application/x-tar"));
}

TEST_F(Installed, TheDesktopsCheckersAcceptItsFiles) {
  ASSERT_TRUE(HaveTool("desktop-file-validate")) << "desktop-file-utils missing";
  ASSERT_TRUE(HaveTool("appstreamcli")) << "appstream missing";
  ASSERT_TRUE(HaveTool("man")) << "man-db missing";
  for (const char* id : {"morvane", "morvane-perdix"}) {
    const std::string file = P(std::string("share/applications/") + id + ".desktop");
    // Hints count too: the files are to pass without a remark.
    EXPECT_EQ(RunOutput("desktop-file-validate '" + file + "' 2>&1; echo status=$?"), "status=0\n") << id;
  }
  for (const char* id : {"Morvane", "Perdix"}) {
    const std::string file = P(std::string("share/metainfo/example.morvane.") + id + ".metainfo.xml");
    const std::string out = RunOutput("appstreamcli validate --no-net '" + file + "' 2>&1; echo status=$?");
    EXPECT_NE(out.find("status=0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("W: "), std::string::npos) << out;
    EXPECT_EQ(out.find("E: "), std::string::npos) << out;
    // The licence is set, and is the one the package ships.
    EXPECT_NE(RunOutput("cat '" + file + "'").find("<project_license>GPL-3.0-or-later</project_license>"),
              std::string::npos)
        << id;
  }
  // Perdix's window speaks Chinese too, which its metainfo tells.
  EXPECT_NE(RunOutput("cat '" + P("share/metainfo/example.morvane.Perdix.metainfo.xml") + "'").find("<lang>zh_CN</lang>"),
            std::string::npos);
  // The copyright file in Debian's machine-readable form, naming the licence.
  const std::string copyright = RunOutput("cat '" + P("share/doc/morvane/copyright") + "'");
  EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
  EXPECT_NE(copyright.find("\nFiles: *\n"), std::string::npos) << copyright;
  EXPECT_NE(copyright.find("\nLicense: GPL-3+\n"), std::string::npos) << copyright;
  EXPECT_EQ(copyright.find("README"), std::string::npos) << "points to a file not installed:\n" << copyright;
  EXPECT_FALSE(fs::exists(P("share/doc/morvane/LICENSE")));
  // Perdix's entry tells the desktop its window's class (Qt's: the
  // application's name).
  EXPECT_EQ(DesktopValue(P("share/applications/morvane-perdix.desktop"), "StartupWMClass"), "Perdix");
  // Both pages read cleanly, name their program, and speak of the installed
  // programs only, not of the checkout they were built from.
  const struct {
    const char *page, *name;
    std::vector<std::string> parts;
  } pages[] = {{"morvane", "morvane - view, edit and convert pictures",
                // The manual's command line, options table and examples included.
                {"-reduce=(W,H,F)", "morvane 'photos/*.jpg' '-reduce=(800,0,5)'", "perdix(1)"}},
               {"perdix", "perdix - collect icons and export them as icons or pictures",
                // Its footer names Perdix's own version, as perdix --version does.
                {"perdix --help", "Options.ini", "morvane(1)", "Perdix 2.0.3"}}};
  for (const auto& p : pages) {
    const std::string page = P(std::string("share/man/man1/") + p.page + ".1");
    EXPECT_EQ(RunOutput("MANWIDTH=200 man -l --warnings -E UTF-8 '" + page + "' 2>&1 >/dev/null"), "") << p.page;
    const std::string text = RunOutput("MANWIDTH=200 man -l -E UTF-8 '" + page + "' 2>/dev/null");
    EXPECT_NE(text.find(p.name), std::string::npos) << text;
    for (const std::string& part : p.parts) EXPECT_NE(text.find(part), std::string::npos) << p.page << ": " << part;
    for (const char* checkout : {"build/", "bench/", "src/", "dev.sh"})
      EXPECT_EQ(text.find(checkout), std::string::npos) << p.page << ": " << checkout;
  }
}

// The installed launcher converts, with the helpers and plug-ins beside the
// program (an XPM output is written by the ImageMagick plug-in in the
// decoder host), and tells its version.
TEST_F(Installed, TheLauncherConverts) {
  TempDir dir;
  fs::create_directories(dir.File("in"));
  WritePixmap(dir.File("in/a.ppm"), 64, 48);
  const std::string morvane = P("bin/morvane");
  const std::vector<std::string> env = PlainSessionEnvironment(dir.File(""));
  const TProcessResult converted =
      RunInSession(morvane, {"in/*.ppm", "-reduce=(32,0,5)", "--output=out/*.png"}, env, dir.File(""));
  EXPECT_TRUE(converted.Succeeded()) << converted.Errors;
  EXPECT_EQ(converted.Errors, "");
  EXPECT_EQ(RunOutput("identify -format '%w %h' '" + dir.File("out/a.png") + "'"), "32 24");
  const TProcessResult plugin = RunInSession(morvane, {"in/*.ppm", "--output=xpm/*.xpm"}, env, dir.File(""));
  EXPECT_TRUE(plugin.Succeeded()) << plugin.Errors;
  EXPECT_EQ(RunOutput("identify -format '%w %h' '" + dir.File("xpm/a.xpm") + "'"), "64 48");
  const TProcessResult version = RunInSession(morvane, {"--version"}, env, dir.File(""));
  EXPECT_EQ(version.Output.rfind("Morvane ", 0), 0u) << version.Output;
  const TProcessResult help = RunInSession(morvane, {"--help"}, env, dir.File(""));
  EXPECT_EQ(help.Output.rfind("usage: morvane [FILE]\n", 0), 0u) << help.Output;
  // A failure line names the program as it was started.
  const TProcessResult missing = RunInSession(morvane, {"none/*.ppm", "--output=out/*.png"}, env, dir.File(""));
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_EQ(missing.Errors, "morvane: none/*.ppm: no file matches\n");
}

// Perdix's launcher answers --help and --version without a window, and
// names a file on its command line that does not exist.
TEST_F(Installed, PerdixAnswersOnItsCommandLine) {
  TempDir dir;
  const std::string perdix = P("bin/perdix");
  const std::vector<std::string> env = PlainSessionEnvironment(dir.File(""));
  const struct {
    std::vector<std::string> args;
    int status;
    std::string output, errors;
  } cases[] = {
      {{"--help"}, 0, "usage: perdix [FILE ...]\n", ""},
      {{"-h"}, 0, "usage: perdix [FILE ...]\n", ""},
      {{"--version"}, 0, "Perdix 2.0.3\n", ""},
      {{"-V"}, 0, "Perdix 2.0.3\n", ""},
  };
  for (const auto& c : cases) {
    const TProcessResult r = RunInSession(perdix, c.args, env, dir.File(""));
    EXPECT_EQ(r.ExitCode, c.status) << c.args[0] << ": " << r.Errors;
    EXPECT_EQ(r.Output.rfind(c.output, 0), 0u) << c.args[0] << ": " << r.Output;
    EXPECT_EQ(r.Errors, c.errors) << c.args[0];
  }
  // With none of its files there, no window opens.
  const TProcessResult missing = RunInSession(
      perdix, {"gone.ico", "lost.ico"},
      PlainSessionEnvironment(dir.File(""), {"QT_QPA_PLATFORM=offscreen"}), dir.File(""));
  EXPECT_EQ(missing.ExitCode, 1);
  // Qt may have its say first (XDG_RUNTIME_DIR).
  EXPECT_NE(missing.Errors.find("perdix: gone.ico: no such file\n"), std::string::npos) << missing.Errors;
  EXPECT_NE(missing.Errors.find("perdix: lost.ico: no such file\n"), std::string::npos) << missing.Errors;
}

// The command a desktop runs for an entry's Exec line given one file: the
// line's words (ours quote nothing), %f and %F the file, the other field
// codes dropped, the program looked up in the session's PATH (empty
// when it is found nowhere).
std::vector<std::string> ExecCommand(const std::string& exec, const std::string& file, const std::string& path) {
  std::vector<std::string> words;
  for (const std::string& word : Split(exec, ' ')) {
    if (word == "%f" || word == "%F") words.push_back(file);
    else if (word.size() != 2 || word[0] != '%') words.push_back(word);
  }
  if (words.empty()) return words;
  std::string program;
  for (const std::string& folder : Split(path, ':'))
    if (program.empty() && ::access((folder + "/" + words[0]).c_str(), X_OK) == 0) program = folder + "/" + words[0];
  if (program.empty()) return {};
  words[0] = program;
  return words;
}

// The installed programs show a picture given to them in their windows
// (offscreen), with their icons, started as a desktop starts them: by their
// desktop entry's Exec line, the install's bin folder first in PATH. A probe
// loaded into them looks for the picture's colour in the window.
TEST_F(Installed, TheProgramsShowAPicture) {
  TempDir dir;
  WritePixmap(dir.File("picture.ppm"), 64, 48);
  const struct {
    std::string entry, window;
    std::string missing;  // a file that is not there, given first, when not empty
  } cases[] = {{"morvane.desktop", "Form1", ""},
               {"morvane-perdix.desktop", "FrmIcon", ""},
               // A file that is not there is named, and what is there opens.
               {"morvane-perdix.desktop", "FrmIcon", "gone.ico"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    std::vector<std::string> env =
        PlainSessionEnvironment(dir.File(""), {"QT_QPA_PLATFORM=offscreen", "LD_PRELOAD=" MORVANE_WINDOW_PROBE,
                                   "MORVANE_PROBE_COLOUR=#c81ea0", "MORVANE_PROBE_SHOT=" + dir.File(c.window + ".png")});
    std::string path;
    for (std::string& v : env)
      if (v.rfind("PATH=", 0) == 0) path = v = "PATH=" + P("bin") + ":" + v.substr(5);
    const std::string exec = DesktopValue(P("share/applications/" + c.entry), "Exec");
    const std::vector<std::string> command = ExecCommand(exec, dir.File("picture.ppm"), path.substr(5));
    ASSERT_FALSE(command.empty()) << "Exec=" << exec << ": no such program in " << path;
    // The installed launcher, not a program of the same name elsewhere (which is not run).
    ASSERT_EQ(fs::path(command[0]).parent_path(), fs::path(P("bin"))) << "Exec=" << exec;
    // The probe comes before the sanitizer's runtime in the list of libraries.
    // It ends the program the moment the picture shows, while the window's
    // start-up work may still be under way, so its leak check at the end
    // would judge a program cut short (Qt's queued calls to the window in
    // flight); what the windows leak is checked by their own tests, in process.
    for (std::string& v : env)
      if (v.rfind("ASAN_OPTIONS=", 0) == 0) v += ":verify_asan_link_order=0:detect_leaks=0";
    std::vector<std::string> args(command.begin() + 1, command.end());
    if (!c.missing.empty()) args.insert(args.begin(), c.missing);
    const TProcessResult shown = RunInSession(command[0], args, env, dir.File(""));
    EXPECT_EQ(shown.ExitCode, 0) << "Exec=" << exec << ": " << shown.Output << shown.Errors;
    if (!c.missing.empty()) {
      EXPECT_NE(shown.Errors.find("perdix: " + c.missing + ": no such file\n"), std::string::npos) << shown.Errors;
    }
    EXPECT_EQ(shown.Output, c.window + " shown icon=1\n") << shown.Errors;
    EXPECT_TRUE(fs::exists(dir.File(c.window + ".png")));
  }
}

// Every installed program, module and plug-in is built hardened (the
// sanitizer tree is not): relocations read-only after immediate binding,
// programs position-independent, functions with arrays guarded by the stack
// protector, library calls fortified, no run path; and none loads an FFmpeg
// library or libzvbi (videos are read by Debian's ffmpeg program).
TEST_F(Installed, TheInstalledObjectsAreHardened) {
  if (std::getenv("MORVANE_SANITIZED")) GTEST_SKIP() << "the sanitizer tree is built without hardening";
  ASSERT_TRUE(HaveTool("readelf")) << "binutils missing";
  int objects = 0;
  std::string fortified;
  for (const auto& entry : fs::recursive_directory_iterator(P(""))) {
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    const std::string file = entry.path().string();
    if (RunOutput("head -c 4 '" + file + "'") != "\x7f" "ELF") continue;
    ++objects;
    const std::string header = RunOutput("readelf -hW '" + file + "'");
    const std::string segments = RunOutput("readelf -lW '" + file + "'");
    const std::string dynamic = RunOutput("readelf -dW '" + file + "'");
    const std::string symbols = RunOutput("readelf --dyn-syms -W '" + file + "'");
    EXPECT_NE(segments.find("GNU_RELRO"), std::string::npos) << file;
    EXPECT_NE(dynamic.find("BIND_NOW"), std::string::npos) << file;
    EXPECT_NE(header.find("DYN ("), std::string::npos) << file;  // PIE programs, shared objects
    if (entry.path().extension() != ".so") {
      EXPECT_NE(dynamic.find(" PIE"), std::string::npos) << file;
    }
    EXPECT_NE(symbols.find("__stack_chk_fail"), std::string::npos) << file;
    EXPECT_EQ(dynamic.find("RPATH"), std::string::npos) << file;
    EXPECT_EQ(dynamic.find("RUNPATH"), std::string::npos) << file;
    if (symbols.find("_chk@") != std::string::npos) fortified += entry.path().filename().string() + " ";
    const std::string libraries = RunOutput("ldd '" + file + "' 2>&1");
    for (const char* outside : {"libavcodec", "libavformat", "libswscale", "libzvbi"})
      EXPECT_EQ(libraries.find(outside), std::string::npos) << file << " loads " << outside;
  }
  EXPECT_GE(objects, 12);
  for (const char* object : {"mvn ", "mvndecode ", "Perdix "})
    EXPECT_NE((" " + fortified).find(std::string(" ") + object), std::string::npos) << fortified;
}

// The uninstall script removes what the manifest names and the folders it
// leaves empty (a copy of the install, so that the others keep theirs).
TEST_F(Installed, UninstallLeavesNoFolderBehind) {
  TempDir copy;
  fs::copy(P(""), copy.File("usr"), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const std::string from = Prefix->File("usr"), to = copy.File("usr");
  for (const char* name : {"install_manifest.txt", "install_record.sha256"}) {
    std::ifstream listed(Prefix->File(name));
    std::ofstream moved(copy.File(name));
    for (std::string line; std::getline(listed, line);) {
      const size_t at = line.find(from);
      moved << (at != std::string::npos ? line.substr(0, at) + to + line.substr(at + from.size()) : line) << '\n';
    }
  }
  // Something of another package beside ours stays, with its folder.
  fs::create_directories(copy.File("usr/share/applications"));
  std::ofstream(copy.File("usr/share/applications/other.desktop")) << "[Desktop Entry]\n";
  TProcessOptions options;
  options.TimeLimit = 600;  // a guard against a hang only
  const TProcessResult removed = RunProcess(
      "cmake", {"-DMANIFEST=" + copy.File("install_manifest.txt"), "-P", MORVANE_SOURCE_DIR "/cmake/uninstall.cmake"},
      options);
  ASSERT_TRUE(removed.Succeeded()) << removed.Errors;
  EXPECT_EQ(removed.Errors, "");
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(to))
    left.push_back(entry.path().lexically_relative(to).string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"bin", "lib", "share", "share/applications",
                                            "share/applications/other.desktop"}));
}

// The files and links under root, relative to it.
std::set<std::string> FilesUnder(const std::string& root) {
  std::set<std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (!entry.is_directory() || entry.is_symlink()) files.insert(entry.path().lexically_relative(root).string());
  return files;
}

// An install staged under DESTDIR and one into the same prefix itself,
// from the same build: each uninstall (DESTDIR set or not) removes the
// files of its own install and no other, and keeps a file changed since
// the install, naming it, with status 1.
TEST_F(Installed, AStagedAndARealInstallEachUninstallTheirOwn) {
  TempDir dir;
  const std::string prefix = dir.File("usr"), stage = dir.File("stage"), staged = stage + prefix;
  std::vector<std::string> ours;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("DESTDIR=", 0) != 0) ours.push_back(*e);
  TProcessOptions plain, destdir;
  plain.TimeLimit = destdir.TimeLimit = 600;  // a guard against a hang only
  plain.Environment = destdir.Environment = ours;
  destdir.Environment.push_back("DESTDIR=" + stage);
  const std::vector<std::string> install = {"--install", MORVANE_BUILD_DIR, "--prefix", prefix};
  const TProcessResult intoStage = RunProcess("cmake", install, destdir);
  ASSERT_TRUE(intoStage.Succeeded()) << intoStage.Errors;
  const TProcessResult intoPrefix = RunProcess("cmake", install, plain);
  ASSERT_TRUE(intoPrefix.Succeeded()) << intoPrefix.Errors;
  const std::set<std::string> files = FilesUnder(prefix);
  EXPECT_GT(files.size(), 100u);
  EXPECT_EQ(FilesUnder(staged), files);
  const std::string changed = prefix + "/share/morvane/mvn7x.png";
  std::ofstream(changed, std::ios::app) << "changed";

  const std::vector<std::string> uninstall = {"-DMANIFEST=" MORVANE_BUILD_DIR "/install_manifest.txt", "-P",
                                              MORVANE_SOURCE_DIR "/cmake/uninstall.cmake"};
  const TProcessResult fromStage = RunProcess("cmake", uninstall, destdir);
  EXPECT_TRUE(fromStage.Succeeded()) << fromStage.Errors;
  EXPECT_EQ(fromStage.Errors, "");
  EXPECT_EQ(FilesUnder(staged), std::set<std::string>{});
  EXPECT_EQ(FilesUnder(prefix), files);  // the other install whole

  const TProcessResult fromPrefix = RunProcess("cmake", uninstall, plain);
  EXPECT_EQ(fromPrefix.ExitCode, 1);
  EXPECT_NE(OneLine(fromPrefix.Errors).find("kept 1 file that is not what the install wrote: " + changed +
                                             " (changed since the install)"),
            std::string::npos)
      << fromPrefix.Errors;
  EXPECT_EQ(FilesUnder(prefix), std::set<std::string>{"share/morvane/mvn7x.png"});
  // A second uninstall finds nothing of its own left, and keeps the same.
  const TProcessResult again = RunProcess("cmake", uninstall, plain);
  EXPECT_EQ(again.ExitCode, 1);
  EXPECT_NE(OneLine(again.Errors).find(changed + " (changed since the install)"), std::string::npos) << again.Errors;
}

// A build root without shared-mime-info cannot tell the types the program
// reads: the configure stops, naming the missing file, and so does the tool
// that writes the desktop entry.
TEST(Packaging, NoMimeTableNoBuild) {
  TempDir dir;
  TProcessOptions options = ConfigureOptions();
  const TProcessResult configured = RunProcess(
      "cmake", {"-S", MORVANE_SOURCE_DIR, "-B", dir.File("build"), "-DMORVANE_MIME_GLOBS=" + dir.File("mime/globs2")},
      options);
  EXPECT_NE(configured.ExitCode, 0);
  // CMake folds its message near 80 columns, wherever a long path puts the
  // words: the words are what count.
  EXPECT_NE(OneLine(configured.Errors).find(dir.File("mime/globs2") + " not found: install shared-mime-info"),
            std::string::npos)
      << configured.Errors;
  options.Environment = {"XDG_DATA_DIRS=" + dir.File(""), "XDG_DATA_HOME=" + dir.File("home"), "HOME=" + dir.File("")};
  const TProcessResult listed = RunProcess(MORVANE_BIN_DIR "/desktoptypes", {"--list"}, options);
  EXPECT_EQ(listed.ExitCode, 1);
  EXPECT_EQ(listed.Output, "");
  EXPECT_NE(listed.Errors.find("desktoptypes: /usr/share/mime/globs2 not found"), std::string::npos) << listed.Errors;
}

// The entry's types come from the build's table, the same whatever
// shared-mime-info the build root holds (here a newer one that defines
// HD Photo's type and one more), each checked against the system's: a type
// the system does not define, or a line of another form, stops the build.
TEST(Packaging, TheEntrysTypesComeFromTheBuildsTable) {
  TempDir dir;
  fs::create_directories(dir.File("newer/mime"));
  fs::copy_file("/usr/share/mime/globs2", dir.File("newer/mime/globs2"));
  {
    std::ofstream types(dir.File("newer/mime/types"));
    types << RunOutput("cat /usr/share/mime/types") << "image/jxr\nimage/x-later-format\n";
    std::ofstream(dir.File("newer/mime/globs2"), std::ios::app) << "50:image/x-later-format:*.ppm\n";
  }
  const std::string table = MORVANE_SOURCE_DIR "/data/desktop/morvane.mimetypes";
  std::string expected;
  for (const std::string& line : Split(RunOutput("grep -v '^#' '" + table + "'"), '\n')) expected += Split(line, ' ')[0] + ";";
  ASSERT_GT(expected.size(), 400u);
  std::ofstream(dir.File("unknown.mimetypes")) << "image/png\nimage/x-no-such-type\n";
  std::ofstream(dir.File("bad.mimetypes")) << "# types\nimage/png later\n";
  const struct {
    std::string data, table;
    int status;
    std::string error;
  } cases[] = {
      {"/usr/share/", table, 0, ""},
      {dir.File("newer/"), table, 0, ""},
      {"/usr/share/", dir.File("unknown.mimetypes"), 1,
       "desktoptypes: image/x-no-such-type (" + dir.File("unknown.mimetypes") +
           ") is not defined by this system's shared-mime-info (/usr/share/mime/globs2)\n"},
      {"/usr/share/", dir.File("bad.mimetypes"), 1,
       "desktoptypes: " + dir.File("bad.mimetypes") + ": line 2 is not \"TYPE\" or \"TYPE newer\": image/png later\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data + " " + c.table);
    fs::remove(dir.File("entry.desktop"));
    TProcessOptions options;
    options.TimeLimit = 600;  // a guard against a hang only
    options.Environment = {"XDG_DATA_DIRS=" + c.data, "XDG_DATA_HOME=" + dir.File("home"), "HOME=" + dir.File("")};
    const TProcessResult r = RunProcess(
        MORVANE_BIN_DIR "/desktoptypes",
        {MORVANE_SOURCE_DIR "/data/desktop/morvane.desktop", c.table, dir.File("entry.desktop")}, options);
    EXPECT_EQ(r.ExitCode, c.status);
    EXPECT_EQ(r.Errors, c.error);
    if (c.status == 0) {
      EXPECT_EQ(DesktopValue(dir.File("entry.desktop"), "MimeType"), expected);
    }
  }
}

// A package's Release build with the tests and benchmarks off configures
// where neither GoogleTest, Qt's test module nor Google Benchmark is
// installed (each is hidden from CMake here; CMake would say the switches
// went unused, which is the point), without a warning. It takes the flags
// Debian's dpkg-buildflags gives a package, as a package build does, and
// is hardened as the default build is: every program and module links with
// -z relro and -z now (Debian's LDFLAGS hold -z relro alone).
TEST(Packaging, APackageBuildNeedsNoTestTools) {
  TempDir dir;
  TProcessOptions options = ConfigureOptions();
  for (char** e = environ; *e; ++e) options.Environment.push_back(*e);
  for (const char* flags : {"CFLAGS", "CXXFLAGS", "CPPFLAGS", "LDFLAGS"}) {
    const TProcessResult given = RunProcess("dpkg-buildflags", {"--get", flags});
    ASSERT_TRUE(given.Succeeded()) << "dpkg-buildflags (dpkg-dev): " << given.StartError << given.Errors;
    options.Environment.push_back(std::string(flags) + "=" + OneLine(given.Output));
  }
  const TProcessResult configured =
      RunProcess("cmake", {"--no-warn-unused-cli", "-S", MORVANE_SOURCE_DIR, "-B", dir.File("build"), "-G", "Ninja",
                           "-DCMAKE_BUILD_TYPE=Release",
                           "-DMORVANE_TESTS=OFF", "-DMORVANE_BENCH=OFF", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                           "-DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"},
                 options);
  EXPECT_EQ(configured.ExitCode, 0) << configured.Errors;
  EXPECT_EQ(configured.Errors.find("Warning"), std::string::npos) << configured.Errors;
  ASSERT_TRUE(fs::is_regular_file(dir.File("build/build.ninja")));
  // Each link of a program or module, and the flags it links with.
  std::ifstream ninja(dir.File("build/build.ninja"));
  std::string linked, line;
  std::set<std::string> links;
  while (std::getline(ninja, line)) {
    if (line.rfind("build ", 0) == 0)
      linked = line.find("_EXECUTABLE_LINKER__") != std::string::npos ||
                       line.find("_MODULE_LIBRARY_LINKER__") != std::string::npos ||
                       line.find("_SHARED_LIBRARY_LINKER__") != std::string::npos
                   ? line.substr(6, line.find(':') - 6)
                   : "";
    else if (!linked.empty() && line.rfind("  LINK_FLAGS = ", 0) == 0) {
      links.insert(linked);
      EXPECT_NE(line.find("relro"), std::string::npos) << linked << line;
      EXPECT_TRUE(line.find("-z,now") != std::string::npos || line.find("-z now") != std::string::npos)
          << linked << line;
    }
  }
  for (const char* program : {"bin/mvn", "bin/mvndecode", "bin/Perdix"})
    EXPECT_TRUE(links.count(program)) << program << " not linked here";
  EXPECT_GE(links.size(), 10u);
}

// Every library a program opens at run time by name (dlopen) comes from a
// package that `scripts/install-deps --list package-run` names, so that a
// package's run dependencies hold it: its scan of what the programs link
// never sees it.
TEST(Packaging, EveryLibraryOpenedAtRunTimeIsARunDependency) {
  const auto shell = [](const std::string& command) { return RunProcess("sh", {"-c", command}).Output; };
  const std::string listed = shell("'" MORVANE_SOURCE_DIR "/scripts/install-deps' --list package-run");
  const std::vector<std::string> lines = Split(listed, '\n');
  const std::set<std::string> packages(lines.begin(), lines.end());
  ASSERT_GT(packages.size(), 5u) << listed;
  const std::string opened =
      shell("grep -rhoE 'dlopen\\(\"[^\"]+\"' '" MORVANE_SOURCE_DIR "/src' | sed 's/.*(\"//; s/\"$//' | sort -u");
  const std::vector<std::string> libraries = Split(opened, '\n');
  EXPECT_FALSE(libraries.empty()) << "no library opened by name found in src/";
  for (const std::string& library : libraries) {
    SCOPED_TRACE(library);
    // ldconfig lies in the system's folders, which a user's PATH may lack.
    const std::string path = shell("PATH=\"$PATH:/usr/sbin:/sbin\" ldconfig -p | awk '$1 == \"" + library + "\" && /x86-64/ { print $NF; exit }'");
    ASSERT_FALSE(path.empty()) << "not installed here";
    const std::string owner = shell("dpkg -S \"$(readlink -f '" + Split(path, '\n')[0] + "')\" | sed 's/:.*//' | head -1");
    ASSERT_FALSE(owner.empty()) << path << " belongs to no package";
    EXPECT_TRUE(packages.count(Split(owner, '\n')[0])) << path << " (" << owner << ") is not in package-run:\n" << listed;
  }
}

}  // namespace install_test
