// The main window's file-side commands through their menu items: EXIF and
// IPTC, save for web through the parameters preview, save to text,
// descriptions, the lossless cut, loading from an address, printing with the
// set-up file, file associations, trash and rename.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QPushButton>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintDialog>
#include <QPrinter>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <csignal>
#include <thread>

#include "app/mainwindow/dialogs/associationsdialog.h"
#include "app/mainwindow/dialogs/describedialog.h"
#include "app/mainwindow/dialogs/exifdialog.h"
#include "app/mainwindow/dialogs/losslesscutdialog.h"
#include "app/mainwindow/dialogs/renamefiledialog.h"
#include "app/mainwindow/dialogs/urldialog.h"
#include "app/mainwindow/printersetup.h"
#include "app/mainwindow/urlload.h"
#include "display/imageview.h"
#include "display/paramspreview.h"
#include "display/printer.h"
#include "display/printpreview.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ieiodialogs.h"
#include "ieimage/io/ieprint.h"
#include "platform/desktopfiles.h"
#include "platform/sysinfo.h"
#include "readfile.h"
#include "windowfixture.h"
#include "xdgfolders.h"
#include "waituntil.h"

using namespace window_test;

namespace {

using namespace window_test;  // its own, not the unity batch's

// The entropy-coded data of a JPEG: everything from its first SOS marker
// on, found by walking the marker segments.
std::string JpegScanData(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  size_t at = 2;
  while (at + 4 <= bytes.size() && uint8_t(bytes[at]) == 0xFF) {
    if (uint8_t(bytes[at + 1]) == 0xDA) return bytes.substr(at);
    at += 2 + (uint8_t(bytes[at + 2]) << 8 | uint8_t(bytes[at + 3]));
  }
  return {};
}

// Answers the plain save dialog with name.
int AnswerFileDialog(QDialog& dialog, const std::string& name) {
  auto* files = qobject_cast<QFileDialog*>(&dialog);
  if (!files) return QDialog::Rejected;
  files->selectFile(QString::fromStdString(name));
  return QDialog::Accepted;
}

class FileCommands : public MainWindow {
protected:
  void SetUp() override {
    MainWindow::SetUp();
    if (IsSkipped()) return;
    Home = Dir.File("home") + "/";
  }
  // A JPEG with EXIF and three keywords.
  std::string ExifJpeg() {
    const std::string jpeg = Dir.File("pictures/photo.jpg");
    EXPECT_TRUE(Succeeds("convert -size 96x64 gradient:red-blue -quality 90 '" + jpeg +
                         "' && exiftool -q -overwrite_original -Make=Maker -Model=M1 -FNumber=2.8 "
                         "-ExposureTime=0.008 -XResolution=300 -Keywords=one -Keywords=two -Keywords=three '" +
                         jpeg + "'"));
    return jpeg;
  }
  // The associations dialog, when it comes, is confirmed with the boxes of
  // the types named in on ticked and the others not.
  void TickAssociations(const std::set<std::string>& on) {
    Dialogs->RunAnswer = [&on](QDialog& d) {
      auto* dialog = qobject_cast<TAssociationsDialog*>(&d);
      if (!dialog) return int(QDialog::Rejected);
      dialog->SetAll(false);
      for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
        if (on.count(box->text().toStdString())) box->setChecked(true);
      return int(QDialog::Accepted);
    };
  }
  // The library's printer, Qt's (the print dialogs registered); nullptr
  // when there is none.
  static QPrinter* QtPrinter() {
    IERegisterQtIODialogs();
    auto* qt = dynamic_cast<TIEQtPrinter*>(IEGetPrinter());
    return qt ? &qt->Printer() : nullptr;
  }
  std::string Home;
};

TEST_F(FileCommands, ExifGridFromFileAndUpdateKeepsScanData) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
  const std::string jpeg = ExifJpeg();
  auto form = Start(jpeg);
  ASSERT_TRUE(Enabled(*form, "exifdata1"));
  const std::string scan = JpegScanData(jpeg);
  ASSERT_FALSE(scan.empty());
  bool shown = false;
  Dialogs->RunAnswer = [&](QDialog& d) {
    auto* dialog = qobject_cast<TExifDialog*>(&d);
    if (!dialog) return int(QDialog::Rejected);
    shown = true;
    QTableWidget* exif = dialog->ExifGrid();
    EXPECT_EQ(exif->item(1, 0)->text(), "Make");
    EXPECT_EQ(exif->item(1, 1)->text(), "Maker");
    EXPECT_EQ(exif->item(9, 1)->text(), "1/125 sec");
    EXPECT_EQ(exif->item(10, 1)->text(), "2.8");
    EXPECT_EQ(dialog->IptcGrid()->item(2, 1)->text(), "one; two; three");
    exif->item(10, 1)->setText("no number");  // refused: nothing written
    exif->item(1, 1)->setText("Changed");
    dialog->UpdateRecord();
    EXPECT_EQ(Dialogs->Messages.size(), 1u);
    exif->item(10, 1)->setText("4");
    exif->item(44, 1)->setText("Ана");  // XP Author
    dialog->UpdateRecord();
    return int(QDialog::Accepted);
  };
  form->RunCommand("exifdata1");
  ASSERT_TRUE(shown);
  const std::string json = RunOutput("exiftool -j -Make -Model -FNumber -XPAuthor -Keywords '" + jpeg + "'");
  EXPECT_NE(json.find("\"Make\": \"Changed\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"Model\": \"M1\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"FNumber\": 4"), std::string::npos) << json;
  EXPECT_NE(json.find("\"XPAuthor\": \"Ана\""), std::string::npos) << json;
  EXPECT_EQ(JpegScanData(jpeg), scan);  // not encoded again
}

TEST_F(FileCommands, SaveForWebEveryFormatThroughTheOptionsDialog) {
  const struct {
    const char* Command;
    const char* Typed;     // the name typed in the save dialog
    const char* Written;   // the file written
    const char* Identify;  // ImageMagick's format
    bool Lossless;
  } cases[] = {
      {"swGIF", "a.jpg", "a.jpg.gif", "GIF", true},  {"swJPEG", "b", "b.jpg", "JPEG", false},
      {"swPNG", "c.PNG", "c.PNG", "PNG", true},      {"swBMP", "d", "d.bmp", "BMP3", true},
      {"swPCX", "e", "e.pcx", "PCX", true},          {"swTGA", "f", "f.tga", "TGA", true},
      {"swTIFF", "g", "g.tif", "TIFF", true},        {"swJPEG2000", "h", "h.jp2", "JP2", false},
  };
  auto form = Start(Picture);
  TIEIODialogs saved = IEIODialogs();
  uint32_t pagesAsked = 0;
  int jpegQualityShown = 0;
  IEIODialogs().ParamsPreview = [&](TIEImageIO& io, uint32_t pages) {
    pagesAsked = pages;
    TIEParamsPreviewDialog dialog(io, pages, true);
    if (auto* quality = dialog.findChild<QSpinBox*>("Quality")) {
      jpegQualityShown = quality->value();
      quality->setValue(55);
    }
    if (auto* compression = dialog.findChild<QComboBox*>("Compression")) {
      const int lzw = compression->findData(5);
      if (lzw >= 0) compression->setCurrentIndex(lzw);
    }
    dialog.RefreshPreview();
    WaitUntil([&] { return dialog.PreviewCurrent(); });
    EXPECT_GT(dialog.PreviewSize(), 0);
    return true;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    const std::string typed = Dir.File(std::string("web/") + c.Typed), written = Dir.File(std::string("web/") + c.Written);
    fs::create_directories(Dir.File("web"));
    Dialogs->RunAnswer = [&](QDialog& d) { return AnswerFileDialog(d, typed); };
    form->RunCommand(c.Command);
    ASSERT_TRUE(fs::exists(written)) << written;
    EXPECT_EQ(RunOutput("identify -format '%m %wx%h' '" + written + "' 2>/dev/null"), std::string(c.Identify) + " 400x150");
    if (c.Lossless) {
      EXPECT_EQ(RunOutput("compare -metric AE '" + Picture + "' '" + written + "' null: 2>&1"), "0");
    }
  }
  EXPECT_EQ(pagesAsked, 512u);
  EXPECT_TRUE(fs::exists(Home + "swjpeg.ini"));
  EXPECT_EQ(RunOutput("identify -format '%Q' '" + Dir.File("web/b.jpg") + "'"), "55");
  EXPECT_EQ(jpegQualityShown, 80);  // the library's default the first time
  EXPECT_EQ(RunOutput("identify -format '%C' '" + Dir.File("web/g.tif") + "'"), "LZW");

  // The second time starts from the preset; the replace question names the
  // file really written; Cancel in the preview writes nothing.
  Dialogs->RunAnswer = [&](QDialog& d) { return AnswerFileDialog(d, Dir.File("web/b")); };
  Dialogs->ConfirmAnswer = false;
  form->RunCommand("swJPEG");
  EXPECT_EQ(jpegQualityShown, 55);
  ASSERT_EQ(Dialogs->Questions.size(), 1u);
  EXPECT_NE(Dialogs->Questions[0].find(Dir.File("web/b.jpg")), std::string::npos);
  IEIODialogs().ParamsPreview = [](TIEImageIO&, uint32_t) { return false; };
  Dialogs->RunAnswer = [&](QDialog& d) { return AnswerFileDialog(d, Dir.File("web/none")); };
  form->RunCommand("swPNG");
  EXPECT_FALSE(fs::exists(Dir.File("web/none.png")));
  IEIODialogs() = saved;
}

TEST_F(FileCommands, SaveToTextFourModes) {
  auto form = Start(Picture);
  const struct {
    const char* Command;
    const char* Typed;
    const char* Written;
    const char* Holds;
  } cases[] = {{"sw1", "p", "p.txt", "$42"}, {"sw2", "h.h", "h.h", "0x42"}, {"sw3", "b", "b.txt", "Qk"},
               {"sw4", "a", "a.txt", "W"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    Dialogs->RunAnswer = [&](QDialog& d) {
      EXPECT_EQ(d.windowTitle(), "Save");
      return AnswerFileDialog(d, Dir.File(c.Typed));
    };
    form->RunCommand(c.Command);
    const std::string text = ReadWholeFile(Dir.File(c.Written));
    EXPECT_NE(text.find(c.Holds), std::string::npos) << text.substr(0, 200);
  }
}

TEST_F(FileCommands, DescribeShowsAndKeepsTheDescription) {
  {
    auto form = Start(Picture);
    ASSERT_TRUE(Enabled(*form, "Describe2"));
    Dialogs->RunAnswer = [](QDialog& d) {
      auto* dialog = qobject_cast<TDescribeDialog*>(&d);
      if (!dialog) return int(QDialog::Rejected);
      EXPECT_EQ(dialog->findChild<QLabel*>("Label1")->text(), "halves.png");
      dialog->findChild<QLineEdit*>("Edit1")->setText("Two halves");
      return int(QDialog::Accepted);
    };
    form->RunCommand("Describe2");
    EXPECT_EQ(form->Pane(10)->text(), "Two halves");
    EXPECT_TRUE(form->Pane(10)->isVisibleTo(form.get()));
    form->close();
  }
  EXPECT_EQ(ReadWholeFile(Home + "descript.ion"), Picture + "\r\nTwo halves\r\n");
  auto again = Start(Picture);
  EXPECT_EQ(again->Pane(10)->text(), "Two halves");
}

// The toolbar's Describe button follows Reload, shows its picture, is
// enabled only with a file, runs the Describe command and has its texts in
// each language.
TEST_F(FileCommands, DescribeButtonOnTheToolbar) {
  EXPECT_FALSE(Enabled(*Start(), "Describe"));
  auto form = Start(Picture);
  QAction* button = form->Action("Describe");
  ASSERT_TRUE(button->isEnabled());
  const QList<QAction*> bar = form->findChild<QToolBar*>("mtoolbar")->actions();
  ASSERT_GT(bar.indexOf(button), 0);
  EXPECT_EQ(bar[bar.indexOf(button) - 1], form->Action("reload"));
  EXPECT_FALSE(button->icon().isNull());
  const struct {
    const char* Language;
    const char* Caption;
    const char* Hint;
  } texts[] = {{"English", "Describe", "Edit description"},
               {"Deutsch", "Beschreiben", "Beschreibung bearbeiten"},
               {"Russian", "Описание", "Изменить описание"}};
  for (const auto& t : texts) {
    form->SetLanguage(t.Language);
    EXPECT_EQ(button->text().toStdString(), t.Caption) << t.Language;
    EXPECT_EQ(button->toolTip().toStdString(), t.Hint) << t.Language;
  }
  Dialogs->RunAnswer = [](QDialog& d) {
    auto* dialog = qobject_cast<TDescribeDialog*>(&d);
    if (!dialog) return int(QDialog::Rejected);
    dialog->findChild<QLineEdit*>("Edit1")->setText("From the toolbar");
    return int(QDialog::Accepted);
  };
  button->trigger();
  EXPECT_EQ(form->Pane(10)->text(), "From the toolbar");
}

TEST_F(FileCommands, LosslessCutMatchesJpegtran) {
  if (!HaveTool("jpegtran") || !HaveTool("djpeg")) GTEST_SKIP() << "libjpeg-turbo-progs missing";
  const std::string source = Dir.File("pictures/src.jpg"), ours = Dir.File("cut.jpg"), theirs = Dir.File("ref.jpg");
  ASSERT_TRUE(Succeeds("convert -size 128x96 plasma:fractal -seed 3 -quality 85 '" + source + "'"));
  const std::string before = ReadWholeFile(source);
  auto form = Start();
  bool shown = false;
  Dialogs->RunAnswer = [&](QDialog& d) {
    auto* dialog = qobject_cast<TLosslessCutDialog*>(&d);
    if (!dialog) return int(QDialog::Rejected);
    shown = true;
    EXPECT_EQ(dialog->SaveCut(ours), TCutResult::NoSource);  // save before open
    dialog->OpenSource(source);
    dialog->View().Select(16, 32, 64, 80);
    EXPECT_EQ(dialog->SaveCut(ours), TCutResult::Written);
    EXPECT_EQ(dialog->SaveCut(source), TCutResult::SameFile);
    EXPECT_EQ(dialog->SaveCut(Dir.File("pictures/../pictures/src.jpg")), TCutResult::SameFile);
    return int(QDialog::Accepted);
  };
  form->RunCommand("SpTBXItem8");
  ASSERT_TRUE(shown);
  EXPECT_EQ(ReadWholeFile(source), before);
  ASSERT_TRUE(Succeeds("jpegtran -crop 48x48+16+32 -copy all '" + source + "' > '" + theirs + "'"));
  EXPECT_EQ(RunOutput("djpeg -pnm '" + ours + "' | md5sum"), RunOutput("djpeg -pnm '" + theirs + "' | md5sum"));
}

// A loopback server from a Python script, stopped with the test. The script
// binds to a port the system picks and prints it on its first line, so that
// no other program's server on the machine can answer in its place.
struct LoopbackServer {
  LoopbackServer(const std::string& folder, const std::string& script) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    Pid = fork();
    if (Pid == 0) {
      setpgid(0, 0);
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(out[1], 1);
      dup2(quiet, 2);
      if (chdir(folder.c_str()) != 0) _exit(1);
      // Named by its path: a bare "python3" makes Python look for its own
      // libraries beside the first python3 in PATH, which may be another
      // Python's (pyenv's) without the system's pyftpdlib.
      execl("/usr/bin/python3", "/usr/bin/python3", "-c", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    char c;
    while (Pid > 0 && line.find('\n') == std::string::npos && poll(&p, 1, 20000) == 1 && read(out[0], &c, 1) == 1)
      line += c;
    close(out[0]);
    Port = std::atoi(line.c_str());
    EXPECT_GT(Port, 0) << "the loopback server did not start";
  }
  ~LoopbackServer() {
    if (Pid > 0) kill(Pid, SIGKILL), waitpid(Pid, nullptr, 0);
  }
  std::string Url(const std::string& scheme, const std::string& path) const {
    return scheme + "://127.0.0.1:" + std::to_string(Port) + "/" + path;
  }
  int Port = 0;
  pid_t Pid = -1;
};

const char* const kHttpServer = R"(
import http.server, sys, time
class H(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path == '/redirect':
            self.send_response(302); self.send_header('Location', 'file:///etc/hostname'); self.end_headers(); return
        if self.path == '/slow':
            self.send_response(200); self.send_header('Content-Length', '1000'); self.end_headers()
            self.wfile.write(b'x'); self.wfile.flush(); time.sleep(600); self.wfile.write(b'x' * 999); return
        return super().do_GET()
    def log_message(self, *a): pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

const char* const kFtpServer = R"(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
a = DummyAuthorizer(); a.add_anonymous('.')
FTPHandler.authorizer = a
server = FTPServer(('127.0.0.1', 0), FTPHandler)
print(server.address[1], flush=True)
server.serve_forever()
)";

TEST_F(FileCommands, LoadFromAddressOverLoopback) {
  const std::string served = Dir.File("served");
  fs::create_directories(served);
  fs::copy_file(Picture, served + "/p.png");
  std::ofstream(served + "/junk.png") << "not a picture at all";
  LoopbackServer http(served, kHttpServer);
  ASSERT_GT(http.Port, 0);
  auto form = Start();
  std::string address;
  Dialogs->RunAnswer = [&](QDialog& d) {
    auto* dialog = qobject_cast<TUrlDialog*>(&d);
    if (!dialog) return int(QDialog::Rejected);
    EXPECT_EQ(dialog->AddressEdit()->text(), "http://");
    dialog->AddressEdit()->setText(QString::fromStdString(address));
    return int(QDialog::Accepted);
  };
  address = http.Url("http", "p.png");
  form->RunCommand("Download");
  ASSERT_TRUE(form->Document().HasImage()) << (Dialogs->Messages.empty() ? "" : Dialogs->Messages.back());
  EXPECT_EQ(form->Document().Bitmap().GetWidth(), 400);
  EXPECT_EQ(form->Pane(4)->text(), "new image");
  EXPECT_EQ(form->Pane(5)->text(), "400 x 150");
  EXPECT_TRUE(form->Document().FileName().empty());
  EXPECT_FALSE(Enabled(*form, "Describe2"));
  EXPECT_FALSE(Enabled(*form, "Rename2"));
  EXPECT_TRUE(Enabled(*form, "TBXItem9"));

  // Refused: another scheme, a redirect to a local file, bytes that are no
  // picture; the picture shown stays.
  for (const std::string& bad : {std::string("file:///etc/hostname"), http.Url("http", "redirect"),
                                http.Url("http", "junk.png"), http.Url("http", "missing.png")}) {
    Dialogs->Messages.clear();
    address = bad;
    form->RunCommand("Download");
    EXPECT_EQ(Dialogs->Messages.size(), 1u) << bad;
    EXPECT_EQ(form->Document().Bitmap().GetWidth(), 400) << bad;
  }

  // A server that stalls ten minutes before the rest of its body: the total
  // limit (a short one here, the stall limit out of the way) gives it up
  // before the body is whole, and so does a cancel with no limit at all.
  TIEDownloadSettings quick = WindowDownloadSettings();
  quick.LowSpeedTime = 1000000;
  quick.TotalTimeout = 2;
  TUrlDownload slow(http.Url("http", "slow"), quick);
  EXPECT_FALSE(slow.Wait());
  TIEDownloadSettings unlimited = quick;
  unlimited.TotalTimeout = 0;
  TUrlDownload cancelled(http.Url("http", "slow"), unlimited);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  cancelled.Cancel();
  EXPECT_FALSE(cancelled.Wait());
  TIEDownloadSettings small = WindowDownloadSettings();
  small.MaxBytes = 100;
  TUrlDownload capped(http.Url("http", "p.png"), small);
  EXPECT_FALSE(capped.Wait());

  {  // python3-pyftpdlib is installed with the project
    LoopbackServer ftp(served, kFtpServer);
    ASSERT_GT(ftp.Port, 0);
    form->RunCommand("TBXItem10");
    address = ftp.Url("ftp", "p.png");
    form->RunCommand("Download");
    ASSERT_TRUE(form->Document().HasImage());
    EXPECT_EQ(form->Document().Bitmap().GetHeight(), 150);
  }
}

TEST_F(FileCommands, PrintSetupIsRememberedAndPrintsToPdf) {
  if (!HaveTool("pdfinfo") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  QPrinter* qt = QtPrinter();
  if (!qt) GTEST_SKIP() << "no printer object";
  QPrinter& printer = *qt;
  const TKeptPrinter kept(printer);
  auto form = Start(Picture);
  const std::string pdf = Dir.File("out.pdf");
  Dialogs->RunAnswer = [&](QDialog& d) {
    auto* dialog = qobject_cast<QPrintDialog*>(&d);
    if (!dialog) return int(QDialog::Rejected);
    dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
    dialog->printer()->setOutputFileName(QString::fromStdString(pdf));
    dialog->printer()->setPageSize(QPageSize(QPageSize::A5));
    return int(QDialog::Accepted);
  };
  form->RunCommand("TBXItem11");
  const std::string setup = ReadWholeFile(Home + "psetup.ini");
  ASSERT_GE(setup.size(), 112u);
  EXPECT_EQ(setup.substr(0, 7), std::string("\x06PRNCFG"));
  EXPECT_EQ(setup.substr(73, 4), std::string("PDF\0", 4));
  const uint32_t block = uint8_t(setup[108]) | uint8_t(setup[109]) << 8 | uint8_t(setup[110]) << 16 |
                         uint32_t(uint8_t(setup[111])) << 24;
  EXPECT_EQ(block, setup.size() - 112);

  // Another printer now: Print takes the remembered one again.
  printer.setOutputFormat(QPrinter::NativeFormat);
  printer.setPageSize(QPageSize(QPageSize::A4));
  form->Document().IO().OnIOPreview = [](TObject*, void* dialog) {
    QTimer::singleShot(0, [dialog] { static_cast<QDialog*>(dialog)->accept(); });
  };
  form->RunCommand("TBXItem12");
  ASSERT_TRUE(fs::exists(pdf));
  const std::string info = RunOutput("pdfinfo '" + pdf + "'");
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  EXPECT_NE(info.find("(A5)"), std::string::npos) << info;
  // The picture is on the page: red and blue pixels in the rendering.
  const std::string colours = RunOutput("pdftoppm -r 20 '" + pdf + "' | convert ppm:- -format %k info:");
  EXPECT_GE(std::atoi(colours.c_str()), 3) << colours;

  // A damaged file is deleted without a word.
  std::ofstream(Home + "psetup.ini") << "garbage";
  form->Document().IO().OnIOPreview = [](TObject*, void* dialog) {
    QTimer::singleShot(0, [dialog] { static_cast<QDialog*>(dialog)->reject(); });
  };
  form->RunCommand("TBXItem12");
  EXPECT_FALSE(fs::exists(Home + "psetup.ini"));
  EXPECT_TRUE(Dialogs->Messages.empty());
  form->Document().IO().OnIOPreview = nullptr;
}

// With no printer, Print says where to choose a file; Print setup proposes
// one that can be written (the picture's name in the home folder), and OK on
// it as proposed makes Print write a one-page PDF there. A folder that does
// not exist is named as such, and the dialog stays.
TEST_F(FileCommands, PrintSetupProposesAWritablePdfWithoutAPrinter) {
  if (!HaveTool("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  if (!QPrinterInfo::availablePrinterNames().isEmpty()) GTEST_SKIP() << "a printer is installed";
  QPrinter* qt = QtPrinter();
  if (!qt) GTEST_SKIP() << "no printer object";
  QPrinter& printer = *qt;
  const TKeptPrinter kept(printer);
  auto form = Start(Picture);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName({});  // no file chosen yet
  const std::string proposed = QDir::homePath().toStdString() + "/halves.pdf";
  fs::remove(proposed);
  form->Document().IO().OnIOPreview = [](TObject*, void* dialog) {
    QTimer::singleShot(0, [dialog] { static_cast<QDialog*>(dialog)->accept(); });
  };
  form->RunCommand("TBXItem12");
  ASSERT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_EQ(Dialogs->Messages[0].rfind("Nothing was printed: no printer is installed.", 0), 0u) << Dialogs->Messages[0];
  EXPECT_FALSE(fs::exists(proposed));

  // Qt's own refusals are message boxes of their own: taken down and kept.
  std::vector<std::string> refusals;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      refusals.push_back(box->text().toStdString());
      box->reject();
    }
  });
  closer.start(20);
  std::string typed;  // "": OK on what the dialog proposes
  QString shown;
  Dialogs->RunAnswer = [&](QDialog& d) {
    if (!qobject_cast<QPrintDialog*>(&d)) return int(QDialog::Rejected);
    d.show();
    auto* name = d.findChild<QLineEdit*>("filename");
    if (!name) return int(QDialog::Rejected);
    shown = name->text();
    if (!typed.empty()) name->setText(QString::fromStdString(typed));
    d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    return d.result();
  };
  form->RunCommand("TBXItem11");
  EXPECT_EQ(shown.toStdString(), proposed);
  EXPECT_TRUE(refusals.empty()) << refusals.front();
  EXPECT_EQ(printer.outputFileName().toStdString(), proposed);
  Dialogs->Messages.clear();
  form->RunCommand("TBXItem12");
  EXPECT_TRUE(Dialogs->Messages.empty()) << Dialogs->Messages.front();
  ASSERT_TRUE(fs::exists(proposed));
  EXPECT_EQ(ReadWholeFile(proposed).substr(0, 5), "%PDF-");
  const std::string info = RunOutput("pdfinfo '" + proposed + "'");
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;

  typed = Dir.File("missing/halves.pdf");
  form->RunCommand("TBXItem11");
  EXPECT_EQ(shown.toStdString(), proposed);  // the file chosen last
  EXPECT_TRUE(refusals.empty()) << refusals.front();
  EXPECT_EQ(Dialogs->Messages, std::vector<std::string>{"The folder to print into does not exist: " + Dir.File("missing")});
  EXPECT_EQ(printer.outputFileName().toStdString(), proposed);
  form->Document().IO().OnIOPreview = nullptr;
  fs::remove(proposed);
}

TEST(PrinterSetupFile, LayoutAndChecks) {
  TempDir dir;
  const std::string file = dir.File("psetup.ini");
  TPrinterSetup setup{"Printer", "Qt", "", {1, 2, 3}};
  PrinterSetupSave(file, setup);
  TPrinterSetup back = PrinterSetupLoad(file);
  EXPECT_EQ(back.Device, "Printer");
  EXPECT_EQ(back.Block, setup.Block);
  EXPECT_EQ(fs::file_size(file), 115u);
  setup.Device = std::string(33, 'n');  // does not fit its field
  EXPECT_THROW(PrinterSetupSave(file, setup), EPrinterSetup);
  setup.Device = std::string(32, 'n');
  PrinterSetupSave(file, setup);
  EXPECT_EQ(PrinterSetupLoad(file).Device, setup.Device);
  EXPECT_THROW(PrinterSetupLoad(dir.File("none")), EFileNoExists);
  // Sizes that do not match the bytes there: negative, huge, past the end.
  for (const uint32_t size : {0xFFFFFFFFu, 0x7FFFFFFFu, 4u, 0u}) {
    std::string bytes = ReadWholeFile(file);
    for (int i = 0; i < 4; ++i) bytes[108 + i] = char(size >> (8 * i));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_THROW(PrinterSetupLoad(file), EInvalidFile) << size;
    TPrinterSetup ignored;
    EXPECT_FALSE(PrinterSetupLoadOrDelete(file, ignored));
    EXPECT_FALSE(fs::exists(file));
    PrinterSetupSave(file, TPrinterSetup{"P", "Qt", "", {1, 2, 3}});
  }
}

// Delete asks first, then moves the file into the trash of its volume,
// making the home trash where the data folder does not exist yet; a file
// that cannot go to the trash stays where it is, and the user is told.
TEST_F(FileCommands, DeleteAsksAndMovesTheFileToTheTrash) {
  XdgFolders xdg(Dir);
  const std::string data = Dir.File("no/data/yet");
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  fs::create_directories(Dir.File("work"));
  struct TWork {  // the program runs in an empty folder of its own
    fs::path Old = fs::current_path();
    explicit TWork(const std::string& folder) { fs::current_path(folder); }
    ~TWork() { fs::current_path(Old); }
  } work(Dir.File("work"));
  const std::string photo = Dir.File("pictures/photo.png");
  fs::copy_file(Picture, photo);
  auto form = Start(photo);

  Dialogs->ConfirmAnswer = false;  // refused: nothing happens
  form->RunCommand("delete2");
  ASSERT_EQ(Dialogs->Questions.size(), 1u);
  EXPECT_NE(Dialogs->Questions[0].find(photo), std::string::npos) << Dialogs->Questions[0];
  EXPECT_TRUE(fs::exists(photo));
  EXPECT_TRUE(form->Document().HasImage());

  std::ofstream(Dir.File("plain")) << "x";  // a data folder that cannot be made
  setenv("XDG_DATA_HOME", Dir.File("plain/data").c_str(), 1);
  Dialogs->ConfirmAnswer = true;
  form->RunCommand("delete2");
  ASSERT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_NE(Dialogs->Messages[0].find(photo), std::string::npos) << Dialogs->Messages[0];
  EXPECT_TRUE(fs::exists(photo));
  EXPECT_EQ(form->Document().FileName(), photo);

  setenv("XDG_DATA_HOME", data.c_str(), 1);
  form->RunCommand("delete2");
  EXPECT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_FALSE(fs::exists(photo));
  EXPECT_FALSE(form->Document().HasImage());
  EXPECT_TRUE(fs::exists(data + "/Trash/files/photo.png"));
  const std::string info = ReadWholeFile(data + "/Trash/info/photo.png.trashinfo");
  EXPECT_NE(info.find("\nPath=" + fs::canonical(Dir.File("pictures")).string() + "/photo.png\n"), std::string::npos)
      << info;
  EXPECT_TRUE(fs::is_empty(Dir.File("work")));  // nothing left where the program runs
}

// The keys stay with the window's commands: after Close (Ctrl+Q) and Delete
// (Ctrl+Del) the focus is in no edit of the edit bar, where letters would
// become a colour, and after the next open it is on the view.
TEST_F(FileCommands, FocusReturnsToTheViewAfterCloseDeleteAndOpen) {
  XdgFolders xdg(Dir);
  const std::string photo = Dir.File("pictures/photo.png");
  fs::copy_file(Picture, photo);
  auto form = Start(photo);
  form->activateWindow();
  ASSERT_TRUE(WaitUntilActive(form.get()));
  form->View().setFocus();
  QLineEdit* hex = form->findChild<QLineEdit*>("Hex");
  ASSERT_NE(hex, nullptr);
  const QString colour = hex->text();
  const auto inEdit = [] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; };
  struct TStep {
    Qt::Key Key;
    const char* What;
  };
  for (const TStep& step : {TStep{Qt::Key_Q, "close"}, TStep{Qt::Key_Delete, "delete"}}) {
    SCOPED_TRACE(step.What);
    if (!fs::exists(photo)) fs::copy_file(Picture, photo);
    ASSERT_TRUE(form->OpenImageFile(photo));
    EXPECT_EQ(QApplication::focusWidget(), &form->View());
    QTest::keyClick(QApplication::focusWidget(), step.Key, Qt::ControlModifier);
    EXPECT_FALSE(form->Document().HasImage());
    EXPECT_FALSE(inEdit());
    if (QWidget* focus = QApplication::focusWidget()) QTest::keyClicks(focus, "12");
    EXPECT_EQ(hex->text(), colour);
  }
  EXPECT_FALSE(fs::exists(photo));
  fs::copy_file(Picture, photo);
  ASSERT_TRUE(form->OpenImageFile(photo));
  EXPECT_EQ(QApplication::focusWidget(), &form->View());
}

// With no printer (or no file to print into) a print says why, and a print
// into a file chosen afterwards writes it.
TEST_F(FileCommands, APrintThatCannotStartSaysWhyAndTheNextOneWorks) {
  if (!HaveTool("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  IERegisterQtIODialogs();
  auto* qt = dynamic_cast<TIEQtPrinter*>(IEGetPrinter());
  if (!qt) GTEST_SKIP() << "no printer object";
  QPrinter& printer = qt->Printer();
  const TKeptPrinter kept(printer);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName({});
  auto form = Start(Picture);
  form->SetLanguage("Deutsch");
  const auto print = [&form] {
    form->Document().IO().OnIOPreview = [](TObject*, void* dialog) {
      QTimer::singleShot(0, [dialog] { static_cast<QDialog*>(dialog)->accept(); });
    };
    form->RunCommand("TBXItem12");
  };
  print();
  ASSERT_EQ(Dialogs->Messages.size(), 1u);
  const std::string& why = Dialogs->Messages[0];
  EXPECT_EQ(why.rfind("Es wurde nichts gedruckt: ", 0), 0u) << why;
  EXPECT_EQ(why.substr(why.size() - std::string("Datei > Druckereinrichtung...").size()),
            "Datei > Druckereinrichtung...");

  const std::string pdf = Dir.File("printed.pdf");
  printer.setOutputFileName(QString::fromStdString(pdf));
  print();
  EXPECT_EQ(Dialogs->Messages.size(), 1u);
  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_NE(RunOutput("pdfinfo '" + pdf + "'").find("Pages:           1"), std::string::npos);
  form->Document().IO().OnIOPreview = nullptr;
}

TEST_F(FileCommands, AssociationsFollowTheBoxesAndSpareOthers) {
  XdgFolders xdg(Dir);
  std::ofstream(Dir.File("config/mimeapps.list"))
      << "[Default Applications]\nimage/png=other.desktop;\nimage/gif=keep.desktop;\n[Added Associations]\n"
         "image/png=other.desktop;\n";
  auto form = Start(Picture);
  std::set<std::string> on;
  TickAssociations(on);
  on = {"PNG", "JPG", "411"};
  form->RunCommand("TBXItem5");
  EXPECT_EQ(DefaultApplication("image/png"), "morvane.desktop;");
  EXPECT_EQ(DefaultApplication("image/jpeg"), "morvane.desktop;");
  EXPECT_EQ(DefaultApplication("image/gif"), "keep.desktop;");  // its box is off, but it was never ours
  EXPECT_EQ(DefaultApplication("image/x-morvane-411"), "morvane.desktop;");
  EXPECT_TRUE(fs::exists(Dir.File("data/mime/packages/morvane.xml")));
  if (HaveTool("desktop-file-validate")) {
    EXPECT_EQ(RunOutput("desktop-file-validate '" + Dir.File("data/applications/morvane.desktop") + "' 2>&1"), "");
  }
  // xdg-mime takes a desktop file only when the program it runs is there.
  if (HaveTool("xdg-mime") && fs::exists(SysProgramFolder() + "mvn")) {
    EXPECT_EQ(RunOutput("xdg-mime query default image/png"), "morvane.desktop\n");
  }
  // Associating again keeps the first backup; switching PNG off gives its
  // default back; JPEG had none, so its key goes.
  form->RunCommand("TBXItem5");
  on = {"411"};
  form->RunCommand("TBXItem5");
  EXPECT_EQ(DefaultApplication("image/png"), "other.desktop;");
  EXPECT_EQ(DefaultApplication("image/jpeg"), "");
  EXPECT_EQ(DefaultApplication("image/gif"), "keep.desktop;");
  EXPECT_NE(ReadWholeFile(Dir.File("config/mimeapps.list")).find("[Added Associations]"), std::string::npos);
  // The boxes come back as confirmed.
  Dialogs->RunAnswer = [](QDialog& d) {
    auto* dialog = qobject_cast<TAssociationsDialog*>(&d);
    if (dialog) {
      EXPECT_TRUE(dialog->findChild<QCheckBox*>("CheckBox63")->isChecked());  // 411
      EXPECT_FALSE(dialog->findChild<QCheckBox*>("CheckBox12")->isChecked());  // PNG
    }
    return int(QDialog::Rejected);
  };
  form->RunCommand("TBXItem5");
}

// A desktop's own list of defaults goes before mimeapps.list: where it names
// another program for a type, ours replaces it there too and gives it back
// when the box goes off. The desktop file carries the program's icon.
TEST_F(FileCommands, AssociationsHonourTheDesktopsOwnList) {
  XdgFolders xdg(Dir);
  setenv("XDG_CURRENT_DESKTOP", "X-Morvane-Test:X-Other", 1);
  const std::string own = Dir.File("config/x-morvane-test-mimeapps.list");
  std::ofstream(own) << "[Default Applications]\nimage/png=other.desktop;\n";
  auto form = Start(Picture);
  std::set<std::string> on;
  TickAssociations(on);
  on = {"PNG", "JPG"};
  form->RunCommand("TBXItem5");
  EXPECT_EQ(DefaultApplication("image/png"), "morvane.desktop;");
  EXPECT_EQ(DefaultApplication("image/jpeg"), "morvane.desktop;");
  EXPECT_EQ(ReadWholeFile(own).find("image/jpeg"), std::string::npos);  // it named no default for JPEG
  EXPECT_FALSE(fs::exists(Dir.File("config/x-other-mimeapps.list")));  // no list of its own: none made
  if (HaveTool("xdg-mime") && fs::exists(SysProgramFolder() + "mvn")) {
    EXPECT_EQ(RunOutput("xdg-mime query default image/png"), "morvane.desktop\n");
  }
  // Not installed: the icon is the picture beside the program.
  const std::string entry = ReadWholeFile(Dir.File("data/applications/morvane.desktop"));
  EXPECT_NE(entry.find("\nIcon=" + SysProgramFolder() + "data/appicons/morvane-256.png\n"), std::string::npos) << entry;
  if (HaveTool("desktop-file-validate")) {
    EXPECT_EQ(RunOutput("desktop-file-validate '" + Dir.File("data/applications/morvane.desktop") + "' 2>&1"), "");
  }
  on = {};
  form->RunCommand("TBXItem5");
  EXPECT_EQ(DefaultApplication("image/png"), "other.desktop;");
  EXPECT_EQ(DefaultApplication("image/jpeg"), "");
  // Installed, the theme's icon is named.
  fs::create_directories(Dir.File("data/icons/hicolor/scalable/apps"));
  std::ofstream(Dir.File("data/icons/hicolor/scalable/apps/morvane.svg")) << "<svg/>";
  on = {"PNG"};
  form->RunCommand("TBXItem5");
  EXPECT_NE(ReadWholeFile(Dir.File("data/applications/morvane.desktop")).find("\nIcon=morvane\n"), std::string::npos);
}

TEST(DesktopExec, ArgumentsNeverReachAShell) {
  EXPECT_EQ(DesktopExecArguments("gimp-2.10 %U", "/t/a b;$(x).png"),
            (std::vector<std::string>{"gimp-2.10", "/t/a b;$(x).png"}));
  EXPECT_EQ(DesktopExecArguments("\"/opt/my app/run\" --view %f %i %%", "/t/x"),
            (std::vector<std::string>{"/opt/my app/run", "--view", "/t/x", "%"}));
  EXPECT_TRUE(DesktopExecArguments("\"unclosed %f", "/t/x").empty());
}

TEST_F(FileCommands, DeleteToTrashAndRenameNeverReplaces) {
  XdgFolders xdg(Dir);
  const std::string other = Dir.File("pictures/other.png"), copy = Dir.File("pictures/copy.png");
  fs::copy_file(Picture, other);
  fs::copy_file(Picture, copy);
  auto form = Start(Picture);
  std::string newName;
  Dialogs->RunAnswer = [&](QDialog& d) {
    auto* dialog = qobject_cast<TRenameFileDialog*>(&d);
    if (!dialog) return int(QDialog::Rejected);
    EXPECT_EQ(dialog->NameEdit()->text(), "halves");
    EXPECT_EQ(dialog->ExtensionEdit()->text(), ".png");
    dialog->NameEdit()->setText(QString::fromStdString(newName));
    return int(QDialog::Accepted);
  };
  newName = "other";  // exists: refused, told, nothing replaced
  form->RunCommand("Rename2");
  EXPECT_EQ(Dialogs->Messages.size(), 1u);
  EXPECT_TRUE(fs::exists(Picture));
  EXPECT_EQ(form->Document().FileName(), Picture);
  newName = "../escape";
  form->RunCommand("Rename2");
  EXPECT_EQ(Dialogs->Messages.size(), 2u);
  newName = "renamed";
  form->RunCommand("Rename2");
  EXPECT_FALSE(fs::exists(Picture));
  EXPECT_EQ(form->Document().FileName(), Dir.File("pictures/renamed.png"));

  std::string a, b;
  SplitRenameName("x.tar.gz", a, b);
  EXPECT_EQ(a + "|" + b, "x.tar|.gz");
  SplitRenameName("noext", a, b);
  EXPECT_EQ(a + "|" + b, "noext|");

  ASSERT_TRUE(form->OpenImageFile(copy));
  form->RunCommand("delete2");
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(form->Document().HasImage());
  bool inTrash = false;
  for (const auto& e : fs::recursive_directory_iterator(Dir.File("data")))
    inTrash = inTrash || e.path().filename() == "copy.png";
  EXPECT_TRUE(inTrash);
}

}  // namespace
