// The main window offscreen: start-up, opening by parameter and by drop,
// the screenshot of a known picture, command states, zoom and fit, stored
// settings, conversion through the save dialog and the language switch.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <thread>

#include "app/mainwindow/commandtable.h"
#include "app/mainwindow/prefetch.h"
#include "app/mainwindow/widgets/favoritesdialog.h"
#include "app/mainwindow/widgets/filedialogs.h"
#include "app/mainwindow/widgets/languageapplier.h"
#include "app/mainwindow/widgets/mainform.h"
#include "app/mainwindow/widgets/pagejumpedit.h"
#include "display/imageview.h"
#include "ieimage/bitmap/iebitmap.h"
#include "../../../readers/readers_fixtures.h"
#include "ieimage/core/iesetup.h"
#include "readfile.h"
#include "spoilfile.h"
#include "tempdir.h"
#include "toolrun.h"
#include "windowfixture.h"
#include "waituntil.h"

namespace window_test {

namespace fs = std::filesystem;

namespace {

using namespace window_test;

TEST_F(MainWindow, StartsWithTheParameterAtTheFirstShowOnly) {
  auto form = Start(Picture);
  EXPECT_EQ(form->objectName(), "Form1");
  EXPECT_EQ(form->windowTitle(), "Morvane v.7.85");
  EXPECT_EQ(form->minimumSize(), QSize(660, 400));
  EXPECT_EQ(form->Document().FileName(), fs::absolute(Picture).string());
  EXPECT_EQ(form->MruLists().Open.Items().size(), 1u);
  EXPECT_TRUE(form->View().isEnabled());
  EXPECT_EQ(form->Pane(3)->text(), "1/1");
  EXPECT_EQ(form->Pane(4)->text(), "halves.png");
  EXPECT_EQ(form->Pane(5)->text(), "400 x 150");
  EXPECT_TRUE(form->Pane(6)->text().endsWith(" bytes") || form->Pane(6)->text().endsWith(" Kb"));
  EXPECT_TRUE(form->Pane(8)->text().startsWith("Loaded in: "));
  EXPECT_FALSE(form->Pane(10)->isVisibleTo(form.get()));
  form->RunCommand("TBXItem10");  // close
  form->hide();
  form->show();  // a second show opens nothing
  QApplication::processEvents();
  EXPECT_EQ(form->Document().FileName(), "");
  EXPECT_FALSE(form->View().isEnabled());
}

TEST_F(MainWindow, ShowsThePicturesPixelsWhereTheViewIs) {
  auto form = Start(Picture);
  const QImage shot = form->grab().toImage();
  const QPoint origin = form->View().viewport()->mapTo(form.get(), QPoint(0, 0));
  TIEImageView& view = form->View();
  const int y = origin.y() + view.GetOffsetY() + view.GetExtentY() / 2;
  const QColor left = shot.pixelColor(origin.x() + view.GetOffsetX() + view.GetExtentX() / 4, y);
  const QColor right = shot.pixelColor(origin.x() + view.GetOffsetX() + view.GetExtentX() * 3 / 4, y);
  EXPECT_EQ(left, QColor(255, 0, 0));
  EXPECT_EQ(right, QColor(0, 0, 255));
  const QColor outside = shot.pixelColor(origin.x() + 1, origin.y() + 1);
  if (view.GetOffsetX() > 1 || view.GetOffsetY() > 1) { EXPECT_EQ(outside, QColor(166, 169, 171)); }
}

TEST_F(MainWindow, OpensTheFirstDroppedFile) {
  const std::string second = Dir.File("pictures/second.png");
  ASSERT_TRUE(Succeeds("convert -size 10x10 xc:green '" + second + "'"));
  auto form = Start();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(second)), QUrl::fromLocalFile(QString::fromStdString(Picture))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.get(), &drop);
  EXPECT_EQ(form->Document().FileName(), second);
  EXPECT_EQ(form->MruLists().Open.Items(), std::vector<std::string>{second});
}

TEST_F(MainWindow, CommandStatesFollowTheImageAndTheFolder) {
  ASSERT_TRUE(Succeeds("convert -size 10x10 xc:green '" + Dir.File("pictures/zz.png") + "'"));
  auto form = Start();
  // No image: the image commands are off; commands not built are always off.
  for (const char* name : {"TBXItem9", "Convert", "TBXItem10", "Zoomin1", "Next1", "reload2", "pNext", "Addtofavorites1"})
    EXPECT_FALSE(Enabled(*form, name)) << name;
  EXPECT_TRUE(Enabled(*form, "TBXItem8"));
  EXPECT_TRUE(Enabled(*form, "TBXItem13"));
  form->OpenImageFile(Picture);
  const struct {
    const char* Name;
    bool Enabled;
  } opened[] = {{"TBXItem9", true}, {"Convert", true}, {"Convert2", true}, {"TBXItem10", true}, {"Zoomin1", true},
                {"TBXItem3", true}, {"Next1", true},   {"Next", true},    {"Previous1", false}, {"First1", false},
                {"Last1", true},    {"reload2", true}, {"Addtofavorites1", true}, {"pNext", false},
                {"TBXItem61", true},  // an effect
                {"Undo1", false},   {"Slideshow", true}};  // two files in the folder
  for (const auto& c : opened) EXPECT_EQ(Enabled(*form, c.Name), c.Enabled) << c.Name;
  Step(*form, "Next1");
  EXPECT_EQ(form->Document().FileName(), Dir.File("pictures/zz.png"));
  EXPECT_FALSE(Enabled(*form, "Next1"));
  EXPECT_TRUE(Enabled(*form, "Previous1"));
  EXPECT_EQ(form->MruLists().Open.Items().front(), Dir.File("pictures/zz.png"));
  form->RunCommand("TBXItem10");
  for (const char* name : {"TBXItem9", "reload2", "Previous1", "Next1", "o1", "Addtofavorites1"})
    EXPECT_FALSE(Enabled(*form, name)) << name;
  for (int pane = 3; pane <= 10; ++pane) EXPECT_FALSE(form->Pane(pane)->isVisibleTo(form.get())) << pane;
}

TEST_F(MainWindow, PagesOfAMultiPageTIFF) {
  const std::string pages = Dir.File("pictures/pages.tif");
  ASSERT_TRUE(Succeeds("convert -size 40x30 xc:red -size 30x20 xc:lime -size 20x10 xc:blue '" + pages + "'"));
  auto form = Start(pages);
  EXPECT_TRUE(form->Action("NextPage")->isVisible());
  EXPECT_TRUE(Enabled(*form, "pNext"));
  EXPECT_FALSE(Enabled(*form, "pPrev"));
  EXPECT_EQ(form->Pane(4)->text(), "pages.tif (frame: 1/3)");
  form->RunCommand("pLast");
  EXPECT_EQ(form->Pane(4)->text(), "pages.tif (frame: 3/3)");
  EXPECT_EQ(form->Pane(5)->text(), "20 x 10");
  EXPECT_FALSE(Enabled(*form, "pNext"));
  EXPECT_TRUE(Enabled(*form, "pFirst"));
}

// Types text into the page number edit and presses Enter.
void TypePage(TPageJumpEdit& jump, const QString& text) {
  QSpinBox* spin = jump.SpinBox();
  spin->selectAll();
  for (const QChar c : text) {
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(spin, &key);
  }
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(spin, &enter);
}

TEST_F(MainWindow, JumpToPageEdit) {
  const std::string tiff = Dir.File("pictures/pages.tif"), gif = Dir.File("pictures/pages.gif");
  const std::string sizes = "-size 40x30 xc:red -size 30x20 xc:lime -size 20x10 xc:blue -size 10x8 xc:white ";
  ASSERT_TRUE(Succeeds("convert " + sizes + "'" + tiff + "'"));
  ASSERT_TRUE(Succeeds("convert " + sizes + "'" + gif + "'"));
  auto form = Start();
  TPageJumpEdit& jump = form->PageJump();
  EXPECT_EQ(jump.parent(), form.get());
  EXPECT_TRUE(form->Menu("TBXSubmenuItem10")->actions().contains(&jump));
  EXPECT_EQ(jump.Label()->text(), "Jump to: ");
  EXPECT_FALSE(jump.isEnabled());  // no image
  form->OpenImageFile(Picture);
  EXPECT_FALSE(jump.isEnabled());  // a single image
  // Typed text, then the page shown and the states of previous/first and next/last.
  const struct {
    const char* Typed;
    int Page;
    bool Previous, Next;
  } cases[] = {
      {"3", 3, true, true},  {"1", 1, false, true}, {"4", 4, true, true},
      {"9", 4, true, true},  // beyond the last page: refused, the page stays
      {"2", 2, true, true},  {"0", 2, true, true},  // below the first: refused
      {"-", 2, true, true},                          // no number
  };
  for (const std::string& file : {tiff, gif}) {
    const std::string name = fs::path(file).filename().string();
    form->OpenImageFile(file);
    ASSERT_TRUE(jump.isEnabled()) << name;
    EXPECT_EQ(jump.SpinBox()->maximum(), 4);
    for (const auto& c : cases) {
      TypePage(jump, c.Typed);
      EXPECT_EQ(form->Document().PageIndex() + 1, c.Page) << name << " " << c.Typed;
      EXPECT_EQ(form->Pane(4)->text().toStdString(), name + " (frame: " + std::to_string(c.Page) + "/4)");
      EXPECT_EQ(jump.SpinBox()->value(), c.Page) << name << " " << c.Typed;
      EXPECT_EQ(Enabled(*form, "pPrev"), c.Previous) << name << " " << c.Typed;
      EXPECT_EQ(Enabled(*form, "pFirst"), c.Previous) << name << " " << c.Typed;
      EXPECT_EQ(Enabled(*form, "PrevPage"), c.Previous) << name << " " << c.Typed;
      EXPECT_EQ(Enabled(*form, "pNext"), c.Next) << name << " " << c.Typed;
      EXPECT_EQ(Enabled(*form, "pLast"), c.Next) << name << " " << c.Typed;
    }
    if (name == "pages.tif") {  // the TIFF pages have their own sizes
      TypePage(jump, "3");
      EXPECT_EQ(form->Pane(5)->text(), "20 x 10");
    }
    form->RunCommand("pFirst");  // the page buttons move the edit along
    EXPECT_EQ(jump.SpinBox()->value(), 1);
  }
  form->SetLanguage(LangGerman);
  EXPECT_EQ(jump.Label()->text(), "Gehe zu: ");
  form->SetLanguage(LangEnglish);
  form->RunCommand("TBXItem10");
  EXPECT_FALSE(jump.isEnabled());
}

// Every toolbar and status-bar button shows its picture, drawn where the button is.
TEST_F(MainWindow, ButtonsShowTheirPictures) {
  auto form = Start();
  int buttons = 0;
  for (const TCommand& c : MainCommands()) {
    if ((c.Kind != TCommandKind::Item && c.Kind != TCommandKind::Submenu) ||
        (c.Parent != "mtoolbar" && c.Parent != "btoolbar" && c.Parent != "RzStatusBar1"))
      continue;
    ++buttons;
    const QIcon icon = (c.Kind == TCommandKind::Item ? form->Action(c.Name) : form->Menu(c.Name)->menuAction())->icon();
    ASSERT_FALSE(icon.isNull()) << c.Name;
    EXPECT_FALSE(icon.pixmap(24, 24).isNull()) << c.Name;
    EXPECT_EQ(icon.pixmap(24, 24).toImage().pixelColor(0, 0).alpha(), 0) << c.Name;  // drawn on a clear ground
  }
  EXPECT_EQ(buttons, 37);
  // Rotate and Wallpaper drop down their menus.
  EXPECT_EQ(form->Action("rotate2")->menu(), form->Menu("rotate2-menu"));
  EXPECT_EQ(form->Menu("rotate2-menu")->actions().size(), 3);
  EXPECT_EQ(form->Menu("mtoolbar-wallpaper")->actions().size(), 4);
  auto* toolbar = form->findChild<QToolBar*>("mtoolbar");
  EXPECT_EQ(toolbar->toolButtonStyle(), Qt::ToolButtonIconOnly);
  // The Open button holds the folder's yellow; a button made with the text alone holds none.
  const auto yellowPixels = [](QWidget* widget) {
    const QImage image = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        count += c.red() > 200 && c.green() > 150 && c.green() < 225 && c.blue() < 130;
      }
    return count;
  };
  QWidget* open = toolbar->widgetForAction(form->Action("Open"));
  ASSERT_NE(open, nullptr);
  EXPECT_GT(yellowPixels(open), 40);
  QToolButton textOnly;
  textOnly.setText("Open");
  textOnly.resize(open->size());
  EXPECT_EQ(yellowPixels(&textOnly), 0);
}

bool Near(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// Files of the additional readers' formats open in the window: the view shows
// the picture's four quarters and the panes name the file and its size.
TEST_F(MainWindow, OpensTheAdditionalReadersFormats) {
  using namespace readers_test;
  const std::string quarters = Dir.File("quarters.ppm");
  const QColor colours[4] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 255, 0)};
  readers_test::Picture picture{40, 30, 3, Bytes(40 * 30 * 3)};
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const QColor& c = colours[(y >= 15) * 2 + (x >= 20)];
      uint8_t* p = &picture.Data[(static_cast<size_t>(y) * 40 + x) * 3];
      p[0] = static_cast<uint8_t>(c.red()), p[1] = static_cast<uint8_t>(c.green()), p[2] = static_cast<uint8_t>(c.blue());
    }
  WriteNetpbm(quarters, picture);
  // The Dr. Halo picture is gray: index i of the ramp without a palette file is gray i.
  readers_test::Picture gray{40, 30, 1, Bytes(40 * 30)};
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) gray.Data[static_cast<size_t>(y) * 40 + x] = static_cast<uint8_t>(85 * ((y >= 15) * 2 + (x >= 20)));
  const QColor grays[4] = {QColor(0, 0, 0), QColor(85, 85, 85), QColor(170, 170, 170), QColor(255, 255, 255)};
  WriteBytes(Dir.File("pictures/q.rla"), MakeRLA(picture, true));
  WriteBytes(Dir.File("pictures/q.cut"), MakeCUT(gray));
  WriteNetpbm(Dir.File("gray.pgm"), gray);  // as a wireless bitmap: the darker half black, the lighter white
  ASSERT_TRUE(Succeeds("convert '" + Dir.File("gray.pgm") + "' -threshold 50% wbmp:'" + Dir.File("pictures/q.wbmp") + "'"));
  const QColor blackWhite[4] = {QColor(0, 0, 0), QColor(0, 0, 0), QColor(255, 255, 255), QColor(255, 255, 255)};
  const struct {
    const char* Name;
    const char* Convert;  // ImageMagick's output form, "" for the files written above
    const char* Size;
    int Tolerance;  // JNG holds JPEG data; Photo CD's colour space keeps saturated colours roughly
    const QColor* Expected;
  } cases[] = {
      {"q.sgi", "sgi", "40 x 30", 0, colours},         {"q.rgb", "sgi", "40 x 30", 0, colours},
      {"q.psd", "psd", "40 x 30", 0, colours},         {"q.mng", "mng", "40 x 30", 0, colours},
      {"q.jng", "jng", "40 x 30", 40, colours},        {"q.pcd", "pcd", "768 x 512", 50, colours},
      {"q.rla", "", "40 x 30", 0, colours},            {"q.cut", "", "40 x 30", 0, grays},
      {"q.wbmp", "", "40 x 30", 0, blackWhite},
  };
  auto form = Start();
  // An animated cursor of a red and a blue frame (icons made by ImageMagick) shows its frames side by side.
  const auto le32 = [](Bytes& b, size_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const auto chunk = [&](Bytes& out, const char* id, const Bytes& data) {
    out.insert(out.end(), id, id + 4);
    le32(out, data.size());
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2) out.push_back(0);
  };
  Bytes header, frames = {'f', 'r', 'a', 'm'}, body = {'A', 'C', 'O', 'N'}, ani = {'R', 'I', 'F', 'F'};
  for (size_t v : {36, 2, 2, 0, 0, 0, 0, 10, 1}) le32(header, v);  // size, frames, steps, ..., rate, icon frames
  for (const char* colour : {"red", "blue"}) {
    const std::string icon = Dir.File(std::string(colour) + ".ico");
    ASSERT_TRUE(Succeeds("convert -size 16x16 xc:" + std::string(colour) + " '" + icon + "'"));
    chunk(frames, "icon", ReadWholeFile<Bytes>(icon));
  }
  chunk(body, "anih", header);
  chunk(body, "LIST", frames);
  le32(ani, body.size());
  ani.insert(ani.end(), body.begin(), body.end());
  WriteBytes(Dir.File("pictures/q.ani"), ani);
  ASSERT_TRUE(form->OpenImageFile(Dir.File("pictures/q.ani"))) << form->StatusMessage();
  EXPECT_EQ(form->Pane(4)->text(), "q.ani");
  EXPECT_EQ(form->Pane(5)->text(), "32 x 16");
  {
    const QImage shot = form->grab().toImage();
    EXPECT_EQ(ShownAt(*form, shot, 8, 8), QColor(255, 0, 0));
    EXPECT_EQ(ShownAt(*form, shot, 24, 8), QColor(0, 0, 255));
  }
  // An Autodesk cel of 3 x 2 pixels: palette entries in sixty-fourths, rows from the top.
  Bytes cel(800, 0);
  cel[0] = 0x19, cel[1] = 0x91, cel[2] = 3, cel[4] = 2, cel[10] = 8;
  cel[32 + 3] = 63, cel[32 + 4] = 1, cel[32 + 5] = 2;  // entry 1: (252, 4, 8)
  cel.insert(cel.end(), {0, 1, 0, 1, 1, 0});
  WriteBytes(Dir.File("pictures/q.cel"), cel);
  ASSERT_TRUE(form->OpenImageFile(Dir.File("pictures/q.cel"))) << form->StatusMessage();
  EXPECT_EQ(form->Pane(5)->text(), "3 x 2");
  {
    const QImage shot = form->grab().toImage();
    EXPECT_EQ(ShownAt(*form, shot, 0, 0), QColor(0, 0, 0));
    EXPECT_EQ(ShownAt(*form, shot, 1, 0), QColor(252, 4, 8));
    EXPECT_EQ(ShownAt(*form, shot, 0, 1), QColor(252, 4, 8));
  }
  // A Mavica thumbnail: 64 x 48 pixels of four luma samples and two chroma samples a group.
  WriteBytes(Dir.File("pictures/q.411"), Bytes(4608, 0x80));
  ASSERT_TRUE(form->OpenImageFile(Dir.File("pictures/q.411"))) << form->StatusMessage();
  EXPECT_EQ(form->Pane(5)->text(), "64 x 48");
  EXPECT_EQ(ShownAt(*form, form->grab().toImage(), 40, 30), QColor(128, 128, 128));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Dir.File(std::string("pictures/") + c.Name);
    if (*c.Convert) {
      const std::string resize = std::string(c.Convert) == "pcd" ? " -resize 768x512!" : "";
      ASSERT_TRUE(Succeeds("convert '" + quarters + "'" + resize + " " + c.Convert + ":'" + path + "'"));
    }
    ASSERT_TRUE(form->OpenImageFile(path)) << form->StatusMessage();
    EXPECT_EQ(form->Pane(4)->text().toStdString(), c.Name);
    EXPECT_EQ(form->Pane(5)->text().toStdString(), c.Size);
    const TIEBitmap& shown = *form->View().GetIEBitmap();
    const QImage shot = form->grab().toImage();
    for (int quarter = 0; quarter < 4; ++quarter) {
      const int x = shown.GetWidth() * (quarter % 2 ? 3 : 1) / 4, y = shown.GetHeight() * (quarter / 2 ? 3 : 1) / 4;
      const QColor expected = c.Expected[quarter];
      const QColor seen = ShownAt(*form, shot, x, y);
      EXPECT_TRUE(Near(seen, expected, c.Tolerance)) << "quarter " << quarter << ": " << seen.name().toStdString();
    }
  }
}

// A video clip shows its first frame; its frames are the pages.
TEST_F(MainWindow, OpensAVideoFrameByFrame) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string clip = Dir.File("pictures/clip.avi");
  ASSERT_TRUE(Succeeds("ffmpeg -v error -f lavfi -i 'color=c=black:s=64x48:r=10:d=0.4' -vf "
                       "'geq=lum=16+60*N:cb=128:cr=128' -c:v ffv1 -pix_fmt yuv444p '" + clip + "'"));
  auto form = Start(clip);
  EXPECT_EQ(form->Document().PageKind(), pkVideo);
  EXPECT_EQ(form->Pane(4)->text(), "clip.avi (frame: 1/4)");
  EXPECT_EQ(form->Pane(5)->text(), "64 x 48");
  EXPECT_TRUE(form->Action("NextPage")->isVisible());
  EXPECT_TRUE(Enabled(*form, "pNext"));
  const auto gray = [](int frame) { return (60 * frame) * 255 / 219; };  // limited-range luma
  for (int frame : {0, 3, 1}) {
    if (frame == 3) form->RunCommand("pLast");
    if (frame == 1) TypePage(form->PageJump(), "2");
    const QImage shot = form->grab().toImage();
    EXPECT_NEAR(ShownAt(*form, shot, 32, 24).red(), gray(frame), 2) << frame;
    EXPECT_EQ(form->Pane(4)->text().toStdString(), "clip.avi (frame: " + std::to_string(frame + 1) + "/4)");
  }
  EXPECT_TRUE(Enabled(*form, "pFirst"));
}

TEST_F(MainWindow, ZoomFitAndLockZoom) {
  auto form = Start(Picture);
  TIEImageView& view = form->View();
  form->RunCommand("fit3");
  EXPECT_DOUBLE_EQ(view.GetZoom(), 100);
  EXPECT_TRUE(form->Action("lockzoom")->isEnabled());
  form->RunCommand("Zoomin1");
  EXPECT_DOUBLE_EQ(view.GetZoom(), 110);
  for (double expected : {100, 90, 80}) {
    form->RunCommand("Zoomout1");
    EXPECT_DOUBLE_EQ(view.GetZoom(), expected);
  }
  EXPECT_EQ(form->Pane(7)->text(), "80%");
  form->RunCommand("ActualPixels1");
  EXPECT_DOUBLE_EQ(view.GetZoom(), 100);
  form->Action("fit2")->setChecked(true);
  form->RunCommand("fit2");
  EXPECT_FALSE(form->Action("lockzoom")->isEnabled());
  EXPECT_GT(view.GetZoom(), 100);  // the small picture is enlarged to the view
  const double fitted = view.GetZoom();
  form->RunCommand("Zoomin1");
  EXPECT_DOUBLE_EQ(view.GetZoom(), std::nearbyint(fitted) + 10);
  form->Action("ShowRulers")->trigger();
  EXPECT_TRUE(form->findChild<QWidget*>("ScrollHorizontal")->isVisibleTo(form.get()));
  EXPECT_FALSE(view.GetCenter());
  form->Action("fullscreen")->trigger();
  EXPECT_TRUE(form->isFullScreen());
  EXPECT_FALSE(form->findChild<QToolBar*>("mtoolbar")->isVisibleTo(form.get()));
  form->Action("fullscreen")->trigger();
  EXPECT_FALSE(form->isFullScreen());
  EXPECT_TRUE(form->findChild<QToolBar*>("mtoolbar")->isVisibleTo(form.get()));
}

TEST_F(MainWindow, CoordinatesPaneFollowsThePointer) {
  auto form = Start(Picture);
  form->RunCommand("fit3");  // 100 %: screen pixels are image pixels
  form->Action("fit3")->setChecked(true);
  TIEImageView& view = form->View();
  const auto move = [&](int x, int y) {
    QMouseEvent event(QEvent::MouseMove, QPointF(view.XBmp2Scr(x), view.YBmp2Scr(y)), QPointF(), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &event);
  };
  move(12, 34);
  EXPECT_FALSE(form->Pane(9)->isVisibleTo(form.get()));  // "Show image coordinates" is off
  form->Action("coords")->trigger();
  move(12, 34);
  EXPECT_EQ(form->Pane(9)->text(), "(12,34)");
  EXPECT_TRUE(form->Pane(9)->isVisibleTo(form.get()));
}

TEST_F(MainWindow, SettingsAndRecentListsSurviveARestart) {
  {
    auto form = Start(Picture);
    form->Action("fit3")->setChecked(true);
    form->RunCommand("fit3");
    form->Action("t2")->setChecked(false);
    form->RunCommand("t2");
    form->RunCommand("Addtofavorites1");
    form->SetLanguage(LangGerman);
    form->close();
  }
  EXPECT_TRUE(fs::exists(Dir.File("home/MVN_mru.ini")));
  auto form = Start();
  EXPECT_TRUE(form->Action("fit3")->isChecked());
  EXPECT_FALSE(form->Action("fit1")->isChecked());
  EXPECT_FALSE(form->Action("t2")->isChecked());
  EXPECT_FALSE(form->findChild<QToolBar*>("btoolbar")->isVisibleTo(form.get()));
  EXPECT_EQ(form->MruLists().Favorites.Items(), std::vector<std::string>{fs::absolute(Picture).string()});
  EXPECT_EQ(form->Language(), LangGerman);
  EXPECT_TRUE(form->Action("mDeutsch")->isChecked());
  EXPECT_EQ(form->Menu("TBXSubmenuItem1")->title(), "Datei");
}

// A first start (no language stored) speaks the locale's language and keeps
// it; a stored language wins over the locale.
TEST_F(MainWindow, AFirstStartSpeaksTheLocalesLanguage) {
  const struct {
    const char* locale;
    std::string language, fileMenu;
  } cases[] = {
      {"de_DE.UTF-8", LangGerman, "Datei"},
      {"ru_RU.UTF-8", LangRussian, "Файл"},
      {"fr_FR.UTF-8", LangEnglish, "&File"},
  };
  for (const auto& c : cases) {
    std::ofstream(Dir.File("home/settings.ini")) << "[options]\nSplash_Checked=False\n";
    setenv("LC_ALL", c.locale, 1);
    {
      auto form = Start();
      EXPECT_EQ(form->Language(), c.language) << c.locale;
      EXPECT_EQ(form->Menu("TBXSubmenuItem1")->title(), QString::fromStdString(c.fileMenu)) << c.locale;
      form->close();
    }
    setenv("LC_ALL", "de_DE.UTF-8", 1);  // the stored language stays
    auto again = Start();
    EXPECT_EQ(again->Language(), c.language) << c.locale;
  }
  setenv("LC_ALL", "C.UTF-8", 1);
}

TEST_F(MainWindow, ConvertAsksBeforeReplacingAndWritesTheChosenType) {
  auto form = Start(Picture);
  const std::string target = Dir.File("out.jpg");
  Dialogs->SaveAnswer = TMainDialogs::TSaveChoice{Dir.File("out.png"), 5, true, false};  // typed .png, JPEG chosen
  form->RunCommand("TBXItem9");
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(Dialogs->Questions.empty());
  fs::remove(target);
  std::ofstream(target) << "keep";
  Dialogs->ConfirmAnswer = false;
  form->RunCommand("TBXItem9");
  ASSERT_EQ(Dialogs->Questions.size(), 1u);
  EXPECT_EQ(Dialogs->Questions[0], "Replace file: " + target + "?");
  EXPECT_EQ(fs::file_size(target), 4u);
}

TEST_F(MainWindow, LanguageSwitchTextsEveryRowAndEnglishRestoresThem) {
  auto form = Start();
  // A first start in English shows the design texts.
  EXPECT_EQ(form->Action("TBXItem8")->text(), "Open...");
  EXPECT_EQ(ComponentText(form.get(), "Fill", TTextProperty::Hint), "Fill tool");
  const auto check = [&](const std::string& language) {
    for (const TTextRow& row : MainWindowTexts()) {
      const std::string& expected = *row.In(language);
      std::string shown;
      if (row.Component == "ApOpenDialog1") shown = form->OpenDialogTitle();
      else if (row.Component == "ApSaveDialog1") shown = form->SaveDialogTitle();
      else if (row.Component == "TForm1.FFrameText") shown = form->Document().FrameText;
      else if (row.Component == "TForm1.FLoadedInText") shown = form->Document().LoadedInText;
      else if (row.Component == "TForm1.FSecondsText") shown = form->Document().SecondsText;
      else if (row.Component.rfind("Msg", 0) == 0) shown = form->Messages().Get(row.Component);
      else shown = ComponentText(form.get(), row.Component, row.Property);
      EXPECT_EQ(shown, expected) << language << " " << row.Component;
    }
  };
  for (const char* language : {LangRussian, LangGerman, LangEnglish}) {
    form->SetLanguage(language);
    check(language);
  }
  // What the widgets show follows the table.
  form->SetLanguage(LangRussian);
  EXPECT_EQ(form->Action("Batch")->text(), "");
  EXPECT_EQ(form->Menu("Language")->title(), "Язык");
  EXPECT_EQ(form->Action("Open2")->text(), "Открыть");
  EXPECT_EQ(form->Action("Convert")->toolTip(), "Сохранить...");
  form->SetLanguage(LangEnglish);
  EXPECT_EQ(form->Action("Batch")->text(), "Batch mode");
  EXPECT_EQ(form->Action("TBXItem8")->text(), "Open");
  EXPECT_EQ(form->Action("Open")->toolTip(), "Open");
  form->OpenImageFile(Picture);
  form->SetLanguage(LangRussian);
  EXPECT_TRUE(form->Pane(8)->text().startsWith("Загружено за: "));
  EXPECT_TRUE(form->Pane(8)->text().endsWith(" сек"));
}

TEST_F(MainWindow, OpenDialogPreviewAndSaveDialogPanel) {
  TOpenImageDialog open(nullptr, "Open", QString::fromStdString(Dir.File("pictures")), 5);
  EXPECT_EQ(open.nameFilters().size(), 55);
  EXPECT_EQ(open.FilterIndex(), 5);
  open.Preview().ShowFile(QString::fromStdString(Picture));
  EXPECT_EQ(open.Preview().FormatLabel()->text(), ".PNG");
  EXPECT_EQ(open.Preview().WidthLabel()->text(), "400");
  EXPECT_EQ(open.Preview().HeightLabel()->text(), "150");
  EXPECT_TRUE(open.Preview().SizeLabel()->text().endsWith(" bytes") || open.Preview().SizeLabel()->text().endsWith(" Kb"));
  std::ofstream(Dir.File("empty.png")).flush();
  open.Preview().ShowFile(QString::fromStdString(Dir.File("empty.png")));  // an empty file changes nothing
  EXPECT_EQ(open.Preview().WidthLabel()->text(), "400");
  open.Preview().ShowPreview()->setChecked(false);  // still format and sizes
  open.Preview().ShowFile(QString::fromStdString(Picture));
  EXPECT_EQ(open.Preview().HeightLabel()->text(), "150");
  TSaveImageDialog save(nullptr, "Save as...", QString::fromStdString(Dir.File("")), "x.png", 12);
  EXPECT_EQ(save.nameFilters().size(), 44);
  EXPECT_EQ(save.Position(), 12);
  EXPECT_TRUE(save.KeepDate());
  EXPECT_FALSE(save.MultiPage());
  EXPECT_FALSE(save.OptionsButton()->property("hasOptions").toBool());
}

TEST_F(MainWindow, OpenCommandStartsInTheNewestRecentFolder) {
  auto form = Start();
  form->RunCommand("TBXItem8");  // Cancel: nothing
  EXPECT_EQ(form->Document().FileName(), "");
  Dialogs->OpenAnswer = Picture;
  form->RunCommand("TBXItem8");
  EXPECT_EQ(form->Document().FileName(), Picture);
  EXPECT_EQ(form->MruLists().Open.Items(), std::vector<std::string>{Picture});
  form->RunCommand("TBXItem8");
  EXPECT_EQ(Dialogs->OpenFolder, Dir.File("pictures"));
}

TEST_F(MainWindow, APhotoIsDecodedForTheViewAndInFullWhenNeeded) {
  const std::string photo = Dir.File("pictures/photo.jpg");
  ASSERT_TRUE(Succeeds("convert -size 3200x2400 xc:red '" + photo + "'"));
  const QSize screen = QApplication::primaryScreen()->availableSize();
  ASSERT_LE(screen.width(), 1600);  // half the photo holds the screen
  ASSERT_LE(screen.height(), 1200);
  auto form = Start(photo);
  EXPECT_TRUE(form->Document().IsReduced());
  EXPECT_EQ(form->Pane(5)->text(), "3200 x 2400");
  EXPECT_LT(form->ImageZoom(), 60);
  form->resize(1900, 1400);  // the view outgrows the reduced decode
  QApplication::processEvents();
  EXPECT_FALSE(form->Document().IsReduced());
  auto other = Start(photo);
  ASSERT_TRUE(other->Document().IsReduced());
  other->RunCommand("ActualPixels1");
  EXPECT_FALSE(other->Document().IsReduced());
  EXPECT_EQ(other->View().GetIEBitmap()->GetWidth(), 3200);
  EXPECT_DOUBLE_EQ(other->View().GetZoom(), 100);
}

// A maximised window gets its size from the window manager only after its
// first show: the photo of the command line is decoded once, while the
// window is built, at the smallest scale that holds the screen's area (any
// view the window gets), not for the window's size before.
TEST_F(MainWindow, AMaximisedWindowDecodesItsFirstPhotoForTheScreen) {
  const std::string photo = Dir.File("pictures/wide.jpg");
  ASSERT_TRUE(Succeeds("convert -size 5600x2800 xc:red '" + photo + "'"));
  const QSize screen = QApplication::primaryScreen()->availableSize();
  int denominator = 8;
  while (denominator > 1 && (5600 / denominator < screen.width() || 2800 / denominator < screen.height()))
    denominator /= 2;
  ASSERT_GT(denominator, 1);
  for (bool maximised : {true, false}) {
    auto form = std::make_unique<TMainForm>(photo, std::make_unique<TScriptedDialogs>());
    if (maximised) form->setWindowState(Qt::WindowMaximized);
    else form->resize(700, 450);  // then maximised by the window manager
    form->show();                 // the first show opens the photo
    EXPECT_TRUE(form->Document().IsReduced());
    EXPECT_EQ(form->Document().Bitmap().GetWidth(), 5600 / denominator);
    if (!maximised) form->setWindowState(Qt::WindowMaximized);
    QApplication::processEvents();
    EXPECT_EQ(form->Document().Bitmap().GetWidth(), 5600 / denominator);  // no second decode
  }
  // The neighbours are decoded for the view the window manager gave, so that
  // the step takes the decode (a file decoded anew here would fail).
  const std::string next = Dir.File("pictures/wide2.jpg");
  ASSERT_TRUE(Succeeds("convert -size 5600x2800 xc:blue '" + next + "'"));
  auto form = std::make_unique<TMainForm>(photo, std::make_unique<TScriptedDialogs>());
  form->resize(700, 450);
  form->show();
  QApplication::processEvents();  // painted: the neighbours decode for this view
  form->setWindowState(Qt::WindowMaximized);
  // The decodes for the smaller view may end before the window hears of its
  // new size: the wait begins once the window has the size.
  ASSERT_TRUE(WaitUntil([&] { return form->size() != QSize(700, 450); }));
  const TFolderPrefetcher& prefetcher = form->Document().Prefetcher();
  const auto decoded = [&] {
    const std::vector<std::string> names = prefetcher.Names();
    return std::find(names.begin(), names.end(), next) != names.end() && !prefetcher.Pending(next);
  };
  ASSERT_TRUE(WaitUntil(decoded));
  SpoilKeepingStamp(next);
  Step(*form, "Next1");
  EXPECT_EQ(form->Document().FileName(), next);
  ASSERT_TRUE(form->Document().HasImage());
  EXPECT_GT(form->Document().Bitmap().GetPixelAsRGB(10, 10).b, 240);  // blue
}

// The PostScript probe (an interpreter run) waits until the window has been
// idle for a while after its first picture: each picture opened puts it
// off, and a person stepping through photos does not share the processor
// with it. It then starts in the background; a question for its answer
// (the Options, a PostScript file) waits for it.
TEST_F(MainWindow, ThePostScriptProbeWaitsUntilNoPictureOpens) {
  const std::string other = Dir.File("pictures/other.png");
  ASSERT_TRUE(Succeeds("convert -size 30x20 xc:lime '" + other + "'"));
  auto form = Start(Picture);
  for (int i = 0; i < 500 && !form->ProbeDue(); ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_TRUE(form->ProbeDue());  // once the first picture was painted
  EXPECT_FALSE(form->ProbeStarted());
  ASSERT_TRUE(form->OpenImageFile(other));
  QApplication::processEvents();
  EXPECT_TRUE(form->ProbeDue());
  EXPECT_FALSE(form->ProbeStarted());
  form->ProbeIdle();  // no picture opened for the while
  EXPECT_TRUE(form->ProbeStarted());
  EXPECT_FALSE(form->ProbeDue());
  EXPECT_EQ(form->PostScriptAvailable(), HaveTool("gs"));
}

TEST_F(MainWindow, OrganizeFavorites) {
  auto form = Start();
  for (const char* name : {"/c.png", "/b.png", "/a.png"}) form->MruLists().Favorites.Add(name);
  ASSERT_TRUE(form->Action("TBXItem25")->isEnabled());
  std::vector<std::string> shown;
  Dialogs->RunAnswer = [&](QDialog& dialog) {
    auto& favorites = dynamic_cast<TFavoritesDialog&>(dialog);
    shown = favorites.Items();
    favorites.List().setCurrentRow(0);
    favorites.MoveUp();  // the first item: nothing happens
    favorites.MoveDown();
    EXPECT_EQ(favorites.List().currentRow(), 1);
    favorites.List().setCurrentRow(2);
    favorites.DeleteSelected();  // the last: the new last is selected
    EXPECT_EQ(favorites.List().currentRow(), 1);
    return int(QDialog::Accepted);
  };
  form->RunCommand("TBXItem25");
  EXPECT_EQ(shown, (std::vector<std::string>{"/a.png", "/b.png", "/c.png"}));
  EXPECT_EQ(form->MruLists().Favorites.Items(), (std::vector<std::string>{"/b.png", "/a.png"}));
  Dialogs->RunAnswer = [](QDialog& dialog) {
    dynamic_cast<TFavoritesDialog&>(dialog).ClearAll();
    return int(QDialog::Rejected);  // Cancel keeps the favourites
  };
  form->RunCommand("TBXItem25");
  EXPECT_EQ(form->MruLists().Favorites.Items().size(), 2u);
  Dialogs->RunAnswer = [](QDialog& dialog) {
    dynamic_cast<TFavoritesDialog&>(dialog).ClearAll();
    return int(QDialog::Accepted);
  };
  form->RunCommand("TBXItem25");
  EXPECT_TRUE(form->MruLists().Favorites.Items().empty());
}

TEST_F(MainWindow, DialogsShowTheStoredLanguage) {
  auto form = Start();
  form->SetLanguage(LangRussian);
  TFavoritesDialog favorites(form.get(), {});
  favorites.show();
  EXPECT_EQ(favorites.windowTitle(), "Редактирование Избранного");
  EXPECT_EQ(favorites.findChild<QPushButton*>("Button2")->text(), "Отмена");
  TOpenImageDialog open(form.get(), "Открыть", "", 1);
  EXPECT_EQ(open.findChild<QLabel*>("Label2")->text(), "Ширина:");
  TSaveImageDialog save(form.get(), "", "", "", 1);
  EXPECT_EQ(save.findChild<QCheckBox*>("ElCheckBox1")->text(), "Мультистраничное в мультистраничное");
  form->SetLanguage(LangEnglish);  // a dialog made afterwards is English again
  TOpenImageDialog again(form.get(), "Open", "", 1);
  EXPECT_EQ(again.findChild<QLabel*>("Label2")->text(), "Width:");
}

TEST_F(MainWindow, TheStartPictureOpensWithoutAParameterAndIsNotRemembered) {
  std::ofstream(Dir.File("home/settings.ini")) << "[options]\nSplash_Checked=True\n";
  auto form = Start();
  EXPECT_EQ(fs::path(form->Document().FileName()).filename(), "mvn7x.png");
  EXPECT_TRUE(form->MruLists().Open.Items().empty());
  auto missing = Start(Dir.File("missing.png"));  // a missing parameter file: the start picture
  EXPECT_EQ(fs::path(missing->Document().FileName()).filename(), "mvn7x.png");
}

// The program: one parameter starts the window, two run the command line,
// which never loads Qt.
TEST(MainWindowProgram, OneParameterStartsTheWindowTwoDoNot) {
  const std::string program = std::string(MORVANE_BIN_DIR) + "/mvn";
  EXPECT_EQ(RunOutput("ldd '" + program + "' | grep -c Qt"), "0\n");
  TempDir dir;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("MORVANE_HOME", dir.File("").c_str(), 1);
    execl(program.c_str(), program.c_str(), "picture.png", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The window's module loaded (the converter would have ended instead),
  // and the program still running.
  int status = 0;
  pid_t ended = 0;
  const auto windowLoaded = [&] {
    std::ifstream maps("/proc/" + std::to_string(child) + "/maps");
    for (std::string line; std::getline(maps, line);)
      if (line.ends_with("/mvnwindow.so")) return true;
    return false;
  };
  EXPECT_TRUE(WaitFor([&] { return (ended = waitpid(child, &status, WNOHANG)) != 0 || windowLoaded(); }));
  EXPECT_EQ(ended, 0) << "the window should still be running";
  if (ended == 0) {
    kill(child, SIGTERM);
    waitpid(child, &status, 0);
  }
}

}  // namespace

}  // namespace window_test
