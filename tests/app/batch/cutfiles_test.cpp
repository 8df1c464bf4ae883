// A file of every format we read ourselves, cut at half its bytes, converts
// as far as its data go, and says what it kept in the same words on the
// command line and in the batch row; in German and Russian the note is
// whole, without an English word. The rows it says it read are the whole
// file's rows.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/cmdline/commandline.h"
#include "app/common/messagestrings.h"
#include "app/mainwindow/reasons.h"
#include "batchrun_fixture.h"
#include "readfile.h"
#include "toolrun.h"

namespace cutfiles_test {

namespace {

using namespace batchrun_fixture;

// The command line's exit status and what it printed on standard error.
std::pair<int, std::string> Convert(const std::vector<std::string>& params) {
  std::ostringstream errors;
  const int status = RunCommandLine(params, errors);
  return {status, errors.str()};
}

// A 240 x 160 picture of changing colours (not flat: run-length and
// compressed layouts take many bytes) as name, by our own writer through
// the command line, or by ImageMagick's convert with options.
bool MakeWhole(const TempDir& dir, const std::string& name, const std::string& magick) {
  const std::string whole = dir.File("whole/" + name);
  fs::create_directories(dir.File("whole"));
  if (!magick.empty()) return Succeeds("convert -seed 7 -size 240x160 plasma:fractal " + magick + " '" + whole + "'");
  WriteImage(dir.File("whole/source.bmp"), 240, 160, 90);
  return Convert({dir.File("whole/source.bmp"), "--output=" + whole}).first == 0;
}

// The picture of path, as 24-bit rows.
std::vector<std::string> Rows(const std::string& path) {
  TIEImageIO io;
  io.LoadFromFile(path);
  std::vector<std::string> rows;
  if (io.Aborting) return rows;
  TIEBitmap& b = *io.WorkingBitmap();
  b.SetPixelFormat(ie24RGB);
  for (int y = 0; y < b.GetHeight(); ++y)
    rows.emplace_back(reinterpret_cast<const char*>(b.GetScanline(y)), size_t(b.GetWidth()) * 3);
  return rows;
}

// Words of text made of Latin letters, lower case.
std::vector<std::string> LatinWords(const std::string& text) {
  std::vector<std::string> words;
  static const std::regex word("[A-Za-z]+");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it) {
    std::string w = it->str();
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    words.push_back(w);
  }
  return words;
}

}  // namespace

class CutFiles : public BatchRunTest {};

TEST_F(CutFiles, EveryFormatSaysWhatItKeptInEveryLanguage) {
  const bool magick = HaveTool("convert");
  const struct {
    const char* Name;
    const char* Magick;   // "" our own writer, else ImageMagick's options
    bool SameRows;        // the rows said read are the whole file's (not for a lossy cut)
    const char* Refusal = "";  // the reason of a file that keeps nothing
  } cases[] = {
      {"bmp.bmp", "", true},
      {"gif.gif", "", true},
      {"jpeg.jpg", "", false},
      {"png.png", "", true},
      {"png-interlaced.png", "-interlace PNG", true},
      {"png-16bit.png", "-depth 16", true},
      {"pnm.ppm", "", true},
      // Our TIFF files keep their directory after the pixels.
      {"tiff.tif", "", true, "damaged: the file ends before its first directory"},
      {"targa.tga", "", true},
      {"targa-rle.tga", "-compress RLE", true},
      {"pcx.pcx", "", true},
      // Its palette follows the rows: cut, the colours are gone.
      {"pcx-256.pcx", "-colors 200 -type palette", true, "damaged: the file ends before its palette"},
      {"dcx.dcx", "", true},
      {"wbmp.wbmp", "", true},
      {"icon.ico", "-resize 64x64!", true},
      {"sgi.sgi", "-compress none", true},
      {"sgi-rle.sgi", "-compress RLE", true},
      {"photoshop.psd", "", true},
      // ImageMagick's documents hold their picture as a layer first: cut at
      // half, the merged picture is gone.
      {"photoshop-layered.psd", "-depth 8", true, "damaged: the file ends before its picture data"},
  };
  std::vector<std::string> inputs, notes, refusals;  // kept (with their notes), refused
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (*c.Magick && !magick) {
      ADD_FAILURE() << "ImageMagick's convert is missing: " << c.Name << " cannot be made";
      continue;
    }
    ASSERT_TRUE(MakeWhole(Dir, c.Name, c.Magick));
    const std::string whole = ReadWholeFile(Dir.File(std::string("whole/") + c.Name));
    ASSERT_GT(whole.size(), 1000u);
    const std::string cut = Dir.File(std::string("in/") + c.Name);
    fs::create_directories(Dir.File("in"));
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2);

    // The command line converts it with one line that says what was kept.
    const auto [status, errors] = Convert({cut, "--output=" + Dir.File("cmd/*.ppm")});
    const std::string head = "mvn: " + cut + ": ";
    if (*c.Refusal) {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(errors, head + "File not readable: " + c.Refusal + "\n");
      refusals.push_back(c.Refusal);
      continue;
    }
    EXPECT_EQ(status, 0) << errors;
    ASSERT_EQ(errors.rfind(head + "damaged: the file ends before its picture does; ", 0), 0u) << errors;
    ASSERT_EQ(errors.find('\n'), errors.size() - 1) << errors;
    const std::string note = errors.substr(head.size(), errors.size() - head.size() - 1);
    inputs.push_back(cut);
    notes.push_back(note);

    // What it says it read is what the whole file holds there.
    static const std::regex rowsNote(".*; rows (\\d+) to (\\d+) of (\\d+) were read, the rest is (blank|gray)");
    std::smatch m;
    if (!c.SameRows || !std::regex_match(note, m, rowsNote)) continue;
    ASSERT_EQ(Convert({Dir.File(std::string("whole/") + c.Name), "--output=" + Dir.File("all/*.ppm")}).first, 0);
    const std::string stem = fs::path(c.Name).stem().string() + ".ppm";
    const std::vector<std::string> all = Rows(Dir.File("all/" + stem)), kept = Rows(Dir.File("cmd/" + stem));
    ASSERT_EQ(all.size(), kept.size());
    ASSERT_EQ(std::stoul(m[3]), all.size());
    const size_t first = std::stoul(m[1]), last = std::stoul(m[2]);
    ASSERT_LT(first, last);
    for (size_t y = first - 1; y < last; ++y) EXPECT_EQ(kept[y], all[y]) << "row " << y + 1;
  }

  // The batch gives each row the same note, as its warning.
  Run(inputs);
  ASSERT_EQ(Runner->Rows().size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(Runner->Rows()[i].Status, TBatchRowStatus::Warning) << inputs[i];
    EXPECT_EQ(Runner->Rows()[i].Info, notes[i]) << inputs[i];
  }
  notes.insert(notes.end(), refusals.begin(), refusals.end());

  // In German and Russian every piece of the note is translated: no word of
  // the English note stays, but for a German word that English has too. The
  // rows' numbers stay in their places.
  const std::vector<std::string> shared = {"rest"};
  for (const std::string& note : notes) {
    SCOPED_TRACE(note);
    const std::vector<std::string> english = LatinWords(note);
    for (const char* language : {LangGerman, LangRussian}) {
      const std::string shown = ReasonText(note, language);
      for (const std::string& w : LatinWords(shown)) {
        const bool german = language == std::string(LangGerman) && std::count(shared.begin(), shared.end(), w);
        EXPECT_TRUE(german || !std::count(english.begin(), english.end(), w)) << language << ": \"" << w << "\" in " << shown;
      }
    }
    static const std::regex rows("damaged: the file ends before its picture does; rows (\\d+) to (\\d+) of (\\d+) "
                                 "were read, the rest is blank");
    std::smatch m;
    if (!std::regex_match(note, m, rows)) continue;
    EXPECT_EQ(ReasonText(note, LangGerman), "beschädigt: die Datei endet vor ihrem Bild; die Zeilen " + m[1].str() +
                                                " bis " + m[2].str() + " von " + m[3].str() +
                                                " wurden gelesen, der Rest ist leer");
    EXPECT_EQ(ReasonText(note, LangRussian), "повреждён: файл заканчивается раньше изображения; прочитаны строки с " +
                                                 m[1].str() + " по " + m[2].str() + " из " + m[3].str() +
                                                 ", остальное пустое");
  }
}

}  // namespace cutfiles_test
