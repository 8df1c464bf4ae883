// The main window's commands that reach the desktop and the scanner: the
// wallpaper (set centred, tiled or stretched, and restore), scanning one
// page and choosing the scanner, the about box, the PostScript help and the
// Help menu's links.
#include <QAction>
#include <atomic>
#include <chrono>
#include <future>

#include "app/mainwindow/dialogs/aboutdialog.h"
#include "app/mainwindow/dialogs/dialogparts.h"
#include "app/mainwindow/dialogs/scannerdialog.h"
#include "app/mainwindow/links.h"
#include "app/mainwindow/reasons.h"
#include "app/mainwindow/scanning.h"
#include "app/mainwindow/wallpaper.h"
#include "app/mainwindow/widgets/mainform.h"
#include "ieimage/io/ieimageio.h"
#include "platform/inifile.h"
#include "platform/settings.h"

namespace {

// Each row is a name, an x, then the English, German and Russian text. Rows ending in a space get
// a reason or a path appended directly, so that trailing space is part of the text.
const char* const kDesktopTexts = R"(
MsgNoWallpaper|x|This desktop offers no known way to set its wallpaper (GNOME, Xfce or the desktop portal are needed).|Dieser Desktop bietet keinen bekannten Weg, sein Hintergrundbild zu setzen (GNOME, Xfce oder das Desktop-Portal werden benötigt).|Этот рабочий стол не позволяет известным способом сменить обои (нужны GNOME, Xfce или портал рабочего стола).
MsgWallpaperFailed|x|The wallpaper could not be set: |Das Hintergrundbild konnte nicht gesetzt werden: |Не удалось установить обои: 
MsgNotInteger|x| is not a valid whole number (DPI-X and DPI-Y of the Options).| ist keine gültige ganze Zahl (DPI-X und DPI-Y der Optionen).| не является допустимым целым числом (DPI-X и DPI-Y в настройках).
MsgScanFailed|x|Nothing was scanned: |Es wurde nichts gescannt: |Сканирование не выполнено: 
WriteFailed|x|cannot write |Schreiben nicht möglich: |не удаётся записать 
Scanning|x|Scanning...|Scannen...|Сканирование...
Stop|x|Stop|Stopp|Стоп
)";

}  // namespace

// True means the name belongs to this group, even if its command was cancelled or failed; false
// comes back only for a name no branch takes.
bool TMainForm::RunDesktopCommand(const std::string& name) {
  if (name == "wc1") SetWallpaperCommand(wsCentered);
  else if (name == "wt1") SetWallpaperCommand(wsTiled);
  else if (name == "ws1") SetWallpaperCommand(wsStretched);
  else if (name == "wr") RestoreWallpaperCommand();
  else if (name == "TBXItem50") AcquireCommand();
  else if (name == "TBXItem51") SelectScannerCommand();
  else if (name == "TBXItem17") {
    TAboutDialog about(this);
    // The dialog's links go through FDialogs, the same way as the Help menu's links below.
    about.OpenUrl = [this](const std::string& url) { FDialogs->OpenUrl(*this, url); };
    FDialogs->Run(about);
  } else if (name == "How2Convert") {
    TPostScriptHelpDialog help(this);
    FDialogs->Run(help);
  } else if (IsLinkItem(name)) {
    FDialogs->OpenUrl(*this, LinkAddress(name, FLanguage));
  } else if (name == "TBXItem1") {
    // "Show tips..." has nothing to show.
  } else {
    return false;
  }
  return true;
}

// Setting the flag as well makes the given backend final: a null one is then reported as "no
// wallpaper support" instead of being replaced by the desktop's own.
void TMainForm::SetWallpaperBackend(std::unique_ptr<TWallpaperBackend> backend) {
  FWallpaper = std::move(backend);
  FWallpaperChosen = true;
}

// The flag is kept apart from the pointer so that a null answer is remembered too and the desktop
// is asked once. FWallpaper keeps ownership; callers only borrow the pointer.
TWallpaperBackend* TMainForm::WallpaperBackend() {
  if (!FWallpaperChosen) {
    FWallpaper = DesktopWallpaperBackend();
    FWallpaperChosen = true;
  }
  return FWallpaper.get();
}

void TMainForm::SetWallpaperCommand(int style) {
  // Besides refusing without an image, this swaps a reduced picture for the full one where it can,
  // so that the file is written from the full picture.
  if (!PrepareEdit()) return;
  TWallpaperBackend* backend = WallpaperBackend();
  if (!backend) {
    Message(TableText(kDesktopTexts, "MsgNoWallpaper"));
    return;
  }
  // The stored path and style are worked on in this copy and go back to the settings only after
  // success; a failure leaves both keys as they were.
  TStoredWallpaper stored{FSettings.Text("Wallpaper"), FSettings.Int("WPStyle")};
  // Written with the image's own BMP options; the image keeps its file name.
  const auto write = [this](const std::string& path, std::string& error) {
    TIEImageIO& io = FDocument.IO();
    // Saving may change the document's file name and type, so both are kept here and put back
    // below. The catch does not rethrow, so a failed save restores them too.
    const std::string name = io.Params.FILENAME;
    const int32_t type = io.Params.FILETYPE;
    try {
      io.SaveToFileBMP(path);
    } catch (const std::exception& e) {
      error = e.what();
    }
    // A save can also end by Aborting without an exception. The error is then still empty, and the
    // line below fills it with "cannot write" and the path.
    const bool written = error.empty() && !io.Aborting;
    io.Params.FILENAME = name;
    io.Params.FILETYPE = type;
    if (!written && error.empty()) error = TableText(kDesktopTexts, "WriteFailed") + path;
    return written;
  };
  std::string error;
  if (!SetDesktopWallpaper(*backend, style, OwnWallpaperPath(), write, stored, error)) {
    Message(TableText(kDesktopTexts, "MsgWallpaperFailed") + ReasonText(error, FLanguage));
    return;
  }
  FSettings.SetText("Wallpaper", stored.Path);
  FSettings.SetInt("WPStyle", stored.Style);
}

void TMainForm::RestoreWallpaperCommand() {
  TStoredWallpaper stored{FSettings.Text("Wallpaper"), FSettings.Int("WPStyle")};
  // With no stored path there is nothing to restore, and the command ends without a message.
  if (stored.Path.empty()) return;
  TWallpaperBackend* backend = WallpaperBackend();
  if (!backend) {
    Message(TableText(kDesktopTexts, "MsgNoWallpaper"));
    return;
  }
  std::string error;
  if (!RestoreDesktopWallpaper(*backend, stored, error)) {
    Message(TableText(kDesktopTexts, "MsgWallpaperFailed") + ReasonText(error, FLanguage));
    return;
  }
  FSettings.SetText("Wallpaper", stored.Path);
  FSettings.SetInt("WPStyle", stored.Style);
}

void TMainForm::SelectScannerCommand() {
  TScannerDialog dialog(this, StoredScannerDevice());
  if (FDialogs->Run(dialog) != QDialog::Accepted) return;
  const std::string chosen = dialog.Chosen();
  if (chosen.empty()) return;
  // The choice goes both to the open document's scanner parameters and to the stored setting;
  // AcquireCommand reads the stored one.
  FDocument.IO().ScannerParams.SelectedSource = chosen;
  StoreScannerDevice(chosen);
}

void TMainForm::AcquireCommand() {
  TScanRequest request;
  std::string bad;
  if (!ScanRequestFromOptions(ReadSettings(), request, bad)) {
    // The table's text has no quotes, so both are added here: a bad value 12a gives "'12a' is not
    // a valid whole number...".
    Message("'" + bad + "'" + TableText(kDesktopTexts, "MsgNotInteger"));
    return;
  }
  request.Device = StoredScannerDevice();
  // The page comes into an I/O object of its own on a worker: the shown
  // image, its metadata included, stays until a page arrived whole.
  auto io = std::make_unique<TIEImageIO>();
  // These two are shared while the scan runs, hence atomic. The plain error and stopped are read
  // only after scan.get(). The worker holds references to all of these locals, so they must be
  // declared before the future, whose destructor waits for the worker.
  std::atomic<int> percent{0};
  std::atomic<bool> stop{false};
  std::string error;
  bool stopped = false;
  TIEImageIO* target = io.get();
  auto scan = std::async(std::launch::async, [&] {
    // The scan's progress callback does two jobs: it passes the percentage out and, by returning
    // false once Stop was pressed, asks the scan to end.
    return ScanOnePage(request, *target, [&](int p) {
      percent = p;
      return !stop;
    }, error, stopped);
  });
  // The zero wait only polls whether the worker is ready, so the window can go on showing progress
  // and taking Stop.
  WaitWithProgress(this, "ScanProgress", QString::fromStdString(TableText(kDesktopTexts, "Scanning")),
                   QString::fromStdString(TableText(kDesktopTexts, "Stop")),
                   [&scan] { return scan.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                   [&percent] { return percent.load(); }, [&stop] { stop = true; });
  if (!scan.get()) {
    // A scan the user stopped is no failure and gets no message.
    if (!stopped) Message(TableText(kDesktopTexts, "MsgScanFailed") + ReasonText(error, FLanguage));
    return;
  }
  ShowUntitledImage(std::move(io));
}
