// The window tells why a file failed to open as the command line does, in
// its language, with the panes describing the file that failed (no pixel
// size: it gave no picture), and says when a picture it shows was cut short.
#include <QLabel>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/common/messagestrings.h"
#include "app/mainwindow/imagedocument.h"
#include "app/mainwindow/widgets/mainform.h"
#include "fullfolder.h"
#include "pipewatch.h"
#include "platform/childdecoder.h"
#include "windowfixture.h"

namespace loadreasons_window_test {

namespace {

using namespace window_test;

std::string PaneText(TMainForm& form, const char* name) {
  const QLabel* pane = form.findChild<QLabel*>(name);
  return pane && pane->isVisible() ? pane->text().toStdString() : std::string();
}

// While it lives, this thread reads files by their permissions even as root
// (its effective capabilities to pass them are dropped, and given back at
// the end): a file of mode 000 cannot be opened.
class TFilePermissionsHold {
public:
  TFilePermissionsHold() {
    FHeader.version = _LINUX_CAPABILITY_VERSION_3;
    if (::syscall(SYS_capget, &FHeader, FSaved) != 0) return;
    __user_cap_data_struct dropped[2] = {FSaved[0], FSaved[1]};
    dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    FDropped = ::syscall(SYS_capset, &FHeader, dropped) == 0;
  }
  ~TFilePermissionsHold() {
    if (FDropped) ::syscall(SYS_capset, &FHeader, FSaved);
  }
  TFilePermissionsHold(const TFilePermissionsHold&) = delete;
  TFilePermissionsHold& operator=(const TFilePermissionsHold&) = delete;

private:
  __user_cap_header_struct FHeader{};
  __user_cap_data_struct FSaved[2]{};
  bool FDropped = false;
};

}  // namespace

TEST_F(MainWindow, AFailedOpenTellsTheCommandLinesReasonInTheLanguage) {
  // Apart from the shown picture: a neighbour's decode ahead, on a thread
  // that keeps its capabilities, would read the locked file as root.
  const std::string folder = Dir.File("reasons/");
  fs::create_directories(folder);
  std::ofstream(folder + "locked.png") << "not read";
  fs::permissions(folder + "locked.png", fs::perms::none);
  std::string stops;
  for (int i = 0; i < 257; ++i) stops += "<stop offset='0'/>";
  std::ofstream(folder + "stops.svg") << "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                                         "<linearGradient>" << stops << "</linearGradient></svg>";
  // A named pipe is no file to read, and is never opened (its read would
  // wait for a writer).
  TPipeWatch pipe(folder + "z_fifo.png");
  ASSERT_TRUE(pipe.Made());
  const struct {
    const char* Language;
    const char* Locked;
    const char* Stops;
    const char* Pipe;
  } cases[] = {
      {LangEnglish, "File not readable: locked.png: Permission denied",
       "File not readable: stops.svg: the SVG has more than 256 gradient stops",
       "File not readable: z_fifo.png: not a regular file"},
      {LangGerman, "Datei nicht lesbar: locked.png: Keine Berechtigung",
       "Datei nicht lesbar: stops.svg: das SVG hat mehr als 256 Farbverlaufspunkte",
       "Datei nicht lesbar: z_fifo.png: keine reguläre Datei"},
      {LangRussian, "Файл не читается: locked.png: отказано в доступе",
       "Файл не читается: stops.svg: в SVG больше 256 точек градиента",
       "Файл не читается: z_fifo.png: не обычный файл"},
  };
  auto form = Start(Picture);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    form->SetLanguage(c.Language);
    {
      TFilePermissionsHold hold;
      EXPECT_FALSE(form->OpenImageFile(folder + "locked.png"));
    }
    EXPECT_EQ(form->StatusMessage(), c.Locked);
    EXPECT_FALSE(form->OpenImageFile(folder + "z_fifo.png"));
    EXPECT_EQ(form->StatusMessage(), c.Pipe);
    EXPECT_FALSE(form->OpenImageFile(folder + "stops.svg"));
    EXPECT_EQ(form->StatusMessage(), c.Stops);
  }
  EXPECT_FALSE(pipe.Opened());
  // The panes tell of the file that failed, and of no picture's size.
  EXPECT_EQ(PaneText(*form, "RzStatusPane4"), "stops.svg");
  EXPECT_EQ(PaneText(*form, "RzStatusPane5"), "");
  EXPECT_EQ(PaneText(*form, "RzStatusPane7"), "");
  EXPECT_EQ(PaneText(*form, "RzStatusPane6"), FileSizeText(int64_t(fs::file_size(folder + "stops.svg")), " bytes"));
  form->SetLanguage(LangEnglish);
  fs::permissions(folder + "locked.png", fs::perms::owner_all);
}

// A temporary folder with no room left for the decoder's files is named,
// in the language. The drawing lies in a folder of its own: as the shown
// picture's neighbour it would be decoded ahead, before the folder fills.
TEST_F(MainWindow, AFullTemporaryFolderIsNamed) {
  TFullFolder full;
  if (!full.Mounted()) return;  // run in a namespace of its own, or skipped
  const std::string svg = Dir.File("apart/s.svg");
  fs::create_directories(Dir.File("apart"));
  std::ofstream(svg) << "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>";
  auto form = Start(Picture);
  const char* previous = std::getenv("TMPDIR");
  const std::string restore = previous ? previous : "";
  ::setenv("TMPDIR", full.Path().c_str(), 1);
  StopChildHost();
  std::vector<std::string> messages;
  for (const char* language : {LangEnglish, LangGerman, LangRussian}) {
    form->SetLanguage(language);
    EXPECT_FALSE(form->OpenImageFile(svg));
    messages.push_back(form->StatusMessage());
  }
  StopChildHost();
  if (restore.empty()) ::unsetenv("TMPDIR");
  else ::setenv("TMPDIR", restore.c_str(), 1);
  form->SetLanguage(LangEnglish);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "File not readable: s.svg: no space for the decoder's temporary files in TMPDIR",
                          "Datei nicht lesbar: s.svg: kein Platz für die temporären Dateien des Decoders in TMPDIR",
                          "Файл не читается: s.svg: нет места для временных файлов декодера в TMPDIR"}));
}

// A JPEG cut short shows what was read and says how much, in the language.
TEST_F(MainWindow, APictureCutShortSaysWhatWasRead) {
  const std::string whole = Dir.File("whole.jpg"), cut = Dir.File("pictures/cut.jpg");
  ASSERT_TRUE(Succeeds("convert -size 64x256 gradient:red-blue -quality 90 '" + whole + "'"));
  const uintmax_t size = fs::file_size(whole);
  fs::copy_file(whole, cut);
  fs::resize_file(cut, size / 2);
  auto form = Start(Picture);
  const struct {
    const char* Language;
    const char* Start;
    const char* End;
  } cases[] = {
      {LangEnglish, "cut.jpg: damaged: the file ends before its picture does; rows 1 to ", " of 256 were read, the rest is gray"},
      {LangGerman, "cut.jpg: beschädigt: die Datei endet vor ihrem Bild; die Zeilen 1 bis ",
       " von 256 wurden gelesen, der Rest ist grau"},
      {LangRussian, "cut.jpg: повреждён: файл заканчивается раньше изображения; прочитаны строки с 1 по ",
       " из 256, остальное серое"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    form->SetLanguage(c.Language);
    ASSERT_TRUE(form->OpenImageFile(cut));
    const std::string message = form->StatusMessage();
    EXPECT_EQ(message.rfind(c.Start, 0), 0u) << message;
    EXPECT_NE(message.find(c.End), std::string::npos) << message;
    ASSERT_TRUE(form->OpenImageFile(Picture));
    EXPECT_EQ(form->StatusMessage(), "");
  }
  form->SetLanguage(LangEnglish);
}

// Files of our own readers cut at half their bytes are shown as far as
// they go, and the window says so in its language, in whole sentences.
TEST_F(MainWindow, OurReadersCutShortSayWhatWasReadInEveryLanguage) {
  const struct {
    const char* Name;
    const char* Magick;  // ImageMagick's options
  } files[] = {{"cut.tga", ""}, {"cut.pcx", ""}, {"cut.png", ""}, {"cut-interlaced.png", "-interlace PNG"},
               {"cut.sgi", "-compress RLE"}};
  const struct {
    const char* Language;
    const char* Note;
  } languages[] = {
      {LangEnglish, "damaged: the file ends before its picture does; "},
      {LangGerman, "beschädigt: die Datei endet vor ihrem Bild; "},
      {LangRussian, "повреждён: файл заканчивается раньше изображения; "},
  };
  auto form = Start(Picture);
  for (const auto& f : files) {
    SCOPED_TRACE(f.Name);
    const std::string whole = Dir.File(std::string("whole-") + f.Name), cut = Dir.File(std::string("pictures/") + f.Name);
    ASSERT_TRUE(Succeeds("convert -seed 3 -size 160x120 plasma:fractal " + std::string(f.Magick) + " '" + whole + "'"));
    fs::copy_file(whole, cut);
    fs::resize_file(cut, fs::file_size(whole) / 2);
    for (const auto& l : languages) {
      SCOPED_TRACE(l.Language);
      form->SetLanguage(l.Language);
      ASSERT_TRUE(form->OpenImageFile(cut));
      const std::string message = form->StatusMessage();
      EXPECT_EQ(message.rfind(fs::path(cut).filename().string() + ": " + l.Note, 0), 0u) << message;
      if (l.Language != std::string(LangEnglish)) {
        for (const char* word : {"rows", "read", "blank", "picture", "kept"})
          EXPECT_EQ(message.find(word), std::string::npos) << message;
      }
      EXPECT_EQ(PaneText(*form, "RzStatusPane5"), "160 x 120");
    }
  }
  form->SetLanguage(LangEnglish);
}

// A drawing that links a picture beside it opens without it, and the window
// says what was left out in its language.
TEST_F(MainWindow, ADrawingsLinkedPictureLeftOutIsSaid) {
  const std::string drawing = Dir.File("pictures/linked.svg");
  std::ofstream(drawing) << "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                            "width='40' height='30'><rect width='20' height='20' fill='red'/>"
                            "<image x='20' y='10' width='20' height='20' xlink:href='sib.png'/></svg>";
  const struct {
    const char* Language;
    const char* Message;
  } cases[] = {
      {LangEnglish, "linked.svg: the drawing's linked picture sib.png was left out: a picture file opens only itself"},
      {LangGerman, "linked.svg: In der Zeichnung wurde das verknüpfte Bild sib.png weggelassen: eine Bilddatei öffnet "
                   "nur sich selbst"},
      {LangRussian, "linked.svg: из рисунка убрано: связанное изображение sib.png; файл изображения открывает только "
                    "сам себя"},
  };
  auto form = Start(Picture);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    form->SetLanguage(c.Language);
    ASSERT_TRUE(form->OpenImageFile(drawing));
    EXPECT_EQ(form->StatusMessage(), c.Message);
    EXPECT_EQ(PaneText(*form, "RzStatusPane5"), "40 x 30");
  }
  form->SetLanguage(LangEnglish);
}

}  // namespace loadreasons_window_test
