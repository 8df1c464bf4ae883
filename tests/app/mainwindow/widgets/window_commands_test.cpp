// Every command of the main window does something a person can see: each is
// triggered through its action and the window, the windows beside it, the
// image, the dialogs asked, the clipboard and the files of the settings and
// picture folders are compared before and after.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QTimer>
#include <map>
#include <set>
#include <sstream>

#include "app/mainwindow/commandtable.h"
#include "display/effectpreviews.h"
#include "display/imageview.h"
#include "display/printpreview.h"
#include "fakewallpaper.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieiodialogs.h"
#include "ieimage/proc/iepreviews.h"
#include "platform/wallpaper.h"
#include "readfile.h"
#include "sanetest.h"
#include "windowfixture.h"
#include "xdgfolders.h"

namespace window_commands_test {

namespace {

using namespace window_test;

// A text of everything in a part of the world a command may change.
using TWorld = std::map<std::string, std::string>;

std::string Hash(const void* data, size_t size) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (size_t i = 0; i < size; ++i) h = (h ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
  return std::to_string(h);
}

TWorld Observe(TMainForm& form, const TScriptedDialogs& dialogs, const TFakeWallpaper& desktop,
              const std::string& folder) {
  TWorld w;
  std::ostringstream image;
  image << form.Document().FileName() << " " << form.Document().HasImage();
  TIEBitmap& b = form.Document().Bitmap();
  if (form.Document().HasImage()) {
    image << " " << b.GetWidth() << "x" << b.GetHeight() << " " << b.GetPixelFormat();
    const size_t row = static_cast<size_t>((int64_t{b.GetWidth()} * b.GetBitCount() + 7) / 8);
    for (int y = 0; y < b.GetHeight(); ++y) image << " " << Hash(b.GetScanline(y), row);
  }
  w["image"] = image.str();

  std::ostringstream actions;
  for (const TCommand& c : MainCommands())
    if (QAction* a = form.Action(c.Name))
      actions << c.Name << ":" << a->isChecked() << a->isEnabled() << a->isVisible() << a->text().toStdString() << "\n";
  w["commands"] = actions.str();

  TIEImageView& view = form.View();
  std::ostringstream v;
  v << view.GetZoom() << " " << view.GetViewX() << " " << view.GetOffsetX() << " " << view.GetOffsetY() << " "
    << view.GetSelected() << " " << view.GetMouseInteract() << " " << view.GetBackground();
  w["view"] = v.str();

  std::ostringstream window;
  window << form.isVisible() << form.isFullScreen() << form.isMaximized() << " " << form.windowTitle().toStdString();
  for (QWidget* child : form.findChildren<QWidget*>())
    if (!child->objectName().isEmpty()) window << " " << child->objectName().toStdString() << child->isVisibleTo(&form);
  for (int pane = 1; pane <= 10; ++pane)
    if (QLabel* label = form.Pane(pane)) window << "\n" << label->text().toStdString();
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top != &form && top->isVisible()) window << "\nshown: " << top->metaObject()->className();
  w["window"] = window.str();

  w["dialogs"] = std::to_string(dialogs.Asked);
  w["desktop"] = desktop.Shown.Path + " " + std::to_string(desktop.Shown.Style) + " " +
                 std::to_string(desktop.Sets.size());
  std::ostringstream lists;
  for (const std::string& item : form.MruLists().Open.Items()) lists << item << "\n";
  for (const std::string& item : form.MruLists().Favorites.Items()) lists << "favourite " << item << "\n";
  w["recent"] = lists.str();

  std::ostringstream clip;
  if (const QMimeData* data = QApplication::clipboard()->mimeData()) {
    clip << data->formats().join(",").toStdString();
    if (data->hasImage()) {
      const QImage picture = qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_RGB32);
      clip << " " << picture.width() << "x" << picture.height() << " "
           << Hash(picture.constBits(), static_cast<size_t>(picture.sizeInBytes()));
    }
  }
  w["clipboard"] = clip.str();

  std::ostringstream files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    files << entry.path().string();
    if (entry.is_regular_file()) {
      const std::string bytes = ReadWholeFile(entry.path());
      files << " " << Hash(bytes.data(), bytes.size());
    }
    files << "\n";
  }
  w["files"] = files.str();
  return w;
}

// The program's own dialogs for print, save options and effects, as the
// window module installs them; the effects' hook is taken back at the end.
struct TProgramDialogs {
  TProgramDialogs() {
    IERegisterQtIODialogs();
    IERegisterQtEffectPreviews();
  }
  ~TProgramDialogs() { IEProcDialogs().EffectPreviews = nullptr; }
};

// The parts that differ.
std::string Changed(const TWorld& before, const TWorld& after) {
  std::string parts;
  for (const auto& [part, text] : before)
    if (after.at(part) != text) parts += (parts.empty() ? "" : ", ") + part;
  return parts;
}

}  // namespace

// Every command of the menus, toolbars and popup has its handler and is
// placed somewhere. "New panorama image..." alone has no action: it is shown
// disabled, with and without an image.
TEST_F(MainWindow, EveryCommandHasAHandler) {
  auto form = Start();
  for (int round = 0; round < 2; ++round) {
    if (round == 1) form->OpenImageFile(Picture);
    for (const TCommand& c : MainCommands()) {
      if (c.Kind != TCommandKind::Item) continue;
      QAction* action = form->Action(c.Name);
      ASSERT_NE(action, nullptr) << c.Name;
      EXPECT_FALSE(action->associatedObjects().isEmpty()) << c.Name << " is placed nowhere";
      if (c.Name == "TBXItem38") {
        EXPECT_FALSE(IsBuiltCommand(c.Runs));
        EXPECT_FALSE(action->isEnabled());
      } else {
        EXPECT_TRUE(IsBuiltCommand(c.Runs)) << c.Name << " runs " << c.Runs << ", which has no handler";
      }
    }
  }
}

// Each command, run through its action on a picture in a folder of three
// (the middle one, a plasma in a white frame), changes something a person or
// the desktop can tell: the image, a check mark, text or state of a command,
// the view, the window or a window beside it, a dialog asked, the desktop's
// wallpaper, the recent and favourite lists, the clipboard, or a file. A
// command that is off is first given what it needs (a selection, an image on
// the clipboard, an edit to undo, pages, a photo with EXIF data); one
// already checked in its group is left first; a hidden one runs by its name.
// The window is put back before each. "Show tips..." alone has nothing to
// show.
TEST_F(MainWindow, EveryCommandDoesWhatCanBeSeen) {
  SaneTestConfigDir();  // the scanner commands find SANE's test devices only
  XdgFolders xdg(Dir);  // the trash among them
  TProgramDialogs programDialogs;
  const std::string pictures = Dir.File("pictures/");
  const std::string picture = pictures + "b.png", pages = pictures + "pages.tif", photo = pictures + "photo.jpg";
  ASSERT_TRUE(Succeeds("convert -seed 3 -size 120x80 plasma:fractal -depth 8 -bordercolor white -border 8 '" +
                       picture + "'"));
  for (const char* name : {"a.png", "c.png"}) fs::copy_file(picture, pictures + name);
  ASSERT_TRUE(Succeeds("convert -size 40x30 xc:red -size 30x20 xc:lime '" + pages + "'"));
  ASSERT_TRUE(Succeeds("convert -size 40x30 xc:gray '" + photo + "' && exiftool -q -overwrite_original -Make=Kestrin '" +
                       photo + "'"));
  auto form = Start(picture);
  auto owned = std::make_unique<TFakeWallpaper>();
  TFakeWallpaper& desktop = *owned;
  desktop.Shown.Path = pictures + "a.png";  // a wallpaper to go back to
  form->SetWallpaperBackend(std::move(owned));
  Dialogs->ConfirmAnswer = false;  // nothing is deleted or replaced
  const auto reset = [&] {
    if (!fs::exists(picture)) fs::copy_file(pictures + "a.png", picture);  // deleted, or changed to reload
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top != form.get() && top->isVisible()) top->close();
    if (!form->isVisible()) form->show();
    if (form->Document().FileName() != fs::absolute(picture).string() || !form->Document().HasImage() ||
        form->Action("Undo1")->isEnabled())
      form->OpenImageFile(picture);
    form->View().DeSelect();
    // An empty clipboard, so that a copy shows even when an earlier run left
    // the same picture there.
    QApplication::clipboard()->clear();
    WaitForWorker(*form);
    QApplication::processEvents();
  };
  // A modal window that does not go through the scripted dialogs is closed
  // (and counts as shown).
  int modals = 0;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      ++modals;
      modal->close();
    }
  });
  closer.start(50);

  const std::vector<std::function<void()>> enablers = {
      [&] { form->View().Select(10, 10, 60, 40); },
      [&] {  // an image on the clipboard
        form->View().Select(10, 10, 60, 40);
        form->Action("Copy1")->trigger();
        form->View().DeSelect();
        form->RefreshCommandStates();
      },
      [&] { form->Action("Negative1")->trigger(); },  // an edit to undo
      [&] { form->OpenImageFile(pages); },
      [&] {
        form->OpenImageFile(pages);
        form->RunCommand("pLast");
      },
      [&] { form->OpenImageFile(photo); },
  };
  std::set<std::string> done;
  for (const TCommand& c : MainCommands()) {
    if (c.Kind != TCommandKind::Item || c.Runs.empty() || c.Runs == "TBXItem38" || c.Runs == "TBXItem1" ||
        !done.insert(c.Runs).second)
      continue;
    SCOPED_TRACE(c.Runs);
    reset();
    QAction* action = form->Action(c.Runs);
    ASSERT_NE(action, nullptr);
    const bool hidden = !action->isVisible();
    for (size_t i = 0; i < enablers.size() && !hidden && !action->isEnabled(); ++i) {
      reset();
      enablers[i]();
      QApplication::processEvents();
    }
    if (!hidden && !action->isEnabled()) {
      ADD_FAILURE() << c.Runs << " stays off";
      continue;
    }
    // A choice already made in its group: another member first.
    if (action->isChecked() && action->actionGroup())
      for (QAction* other : action->actionGroup()->actions())
        if (other != action && other->isEnabled()) {
          other->trigger();
          break;
        }
    if (c.Runs == "reload2") {  // another program changes the file
      fs::remove(picture);
      ASSERT_TRUE(Succeeds("convert '" + pictures + "a.png' -flip '" + picture + "'"));
    }
    const int modalsBefore = modals;
    const TWorld before = Observe(*form, *Dialogs, desktop, Dir.File(""));
    if (hidden) form->RunCommand(c.Runs);
    else action->trigger();
    WaitForWorker(*form);
    QApplication::processEvents();
    const TWorld after = Observe(*form, *Dialogs, desktop, Dir.File(""));
    EXPECT_TRUE(!Changed(before, after).empty() || modals > modalsBefore) << c.Runs << " does nothing that shows";
    if (c.Runs == "reload2") fs::remove(picture);
    // Toggles back; the form's state back.
    if (action->isCheckable() && !action->actionGroup() && action->isEnabled()) action->trigger();
    if (form->isFullScreen()) form->RunCommand("fullscreen");
    if (form->Language() != "English") form->RunCommand("mEnglish");
    WaitForWorker(*form);
  }
  closer.stop();
}

}  // namespace window_commands_test
