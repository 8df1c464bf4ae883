// The library's open and save picture dialogs, driven as a person would:
// the filters of what the library reads and writes, the extension a bare
// name gets, the image of a multi-image file, the options of the chosen
// format, the texts of the I/O object's language, and Cancel.
#include "display/picturedialogs.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <functional>

#include "display/printpreview.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieimageio.h"
#include "offscreen_app.h"
#include "tempdir.h"

namespace picturedialogs_test {

namespace {
// Runs act on the picture dialog once it is shown modally.
void WhenShown(const std::function<void(QFileDialog&)>& act) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(*dialog);
  });
  timer->start();
}

class PictureDialogs : public ::testing::Test {
protected:
  void SetUp() override {
    OffscreenApp();
    Saved = IEIODialogs();
    IERegisterQtIODialogs();
  }
  void TearDown() override { IEIODialogs() = Saved; }
  TIEIODialogs Saved;
  TempDir Dir;
};
}  // namespace

TEST(PictureDialogFilters, FromTheRegistryAndFromACallersFilter) {
  EXPECT_EQ(IEQtNameFilters("JPEG|*.jpg;*.jpeg|PNG|*.png|broken"),
            (QStringList{"JPEG (*.jpg *.jpeg)", "PNG (*.png)"}));
  const QStringList open = IEQtPictureFilters(false, 0), save = IEQtPictureFilters(true, 1);
  ASSERT_GT(open.size(), 3);
  EXPECT_TRUE(open.front().startsWith("All pictures (*."));
  EXPECT_EQ(open.back(), "All files (*)");
  // Every written format is there, with its extensions in both cases.
  const auto listed = [&](const QStringList& filters, const QString& pattern) {
    for (const QString& f : filters)
      if (f.contains(pattern)) return true;
    return false;
  };
  for (const auto& info : IEFileFormats()) {
    const QString first = QString::fromStdString(IEFileFormatExt(info->FileType, 0)).toLower();
    if (first.isEmpty()) continue;
    EXPECT_EQ(listed(save, "*." + first + " "), bool(info->WriteProc)) << first.toStdString();
    if (info->ReadProc) { EXPECT_TRUE(listed(open, "*." + first.toUpper())) << first.toStdString(); }
  }
  EXPECT_FALSE(save.front().startsWith("Alle Bilder"));
}

// A bare name takes the chosen filter's extension; Options opens the
// parameters of that format; the texts follow the object's language.
TEST_F(PictureDialogs, SaveGivesTheFiltersExtensionAndItsOptions) {
  TIEImageIO io;
  io.MsgLanguage = msGerman;
  uint32_t pagesAsked = 0;
  IEIODialogs().ParamsPreview = [&](TIEImageIO&, uint32_t pages) {
    pagesAsked = pages;
    return true;
  };
  QString title, options;
  WhenShown([&](QFileDialog& d) {
    title = d.windowTitle();
    EXPECT_EQ(d.objectName(), "IESaveDialog");
    EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
    for (const QString& f : d.nameFilters())
      if (f.contains("*.jpg ")) d.selectNameFilter(f);
    auto* button = d.findChild<QPushButton*>("Options");
    ASSERT_NE(button, nullptr);
    options = button->text();
    button->click();
    d.findChild<QLineEdit*>("fileNameEdit")->setText("picture");
    static_cast<QDialog&>(d).accept();
  });
  const std::string name = io.ExecuteSaveDialog(Dir.File(""), "", false, 0, "", "", "");
  EXPECT_EQ(name, Dir.File("picture.jpg"));
  EXPECT_EQ(title, "Bild speichern");
  EXPECT_EQ(options, "Optionen...");
  EXPECT_EQ(pagesAsked, ppJPEG);

  // A name with its own extension keeps it; the caller's title and filter.
  WhenShown([&](QFileDialog& d) {
    title = d.windowTitle();
    EXPECT_EQ(d.nameFilters(), QStringList{"Portable (*.png)"});
    d.findChild<QLineEdit*>("fileNameEdit")->setText("other.tif");
    static_cast<QDialog&>(d).accept();
  });
  EXPECT_EQ(io.ExecuteSaveDialog(Dir.File(""), "", false, 0, "", "Export", "Portable|*.png"), Dir.File("other.tif"));
  EXPECT_EQ(title, "Export");

  WhenShown([](QFileDialog& d) { d.reject(); });
  EXPECT_EQ(io.ExecuteSaveDialog(Dir.File(""), "", false, 0, "", "", ""), "");
}

// The open dialog offers the images of a multi-image file; the one chosen
// becomes the object's image index.
TEST_F(PictureDialogs, OpenChoosesTheImageOfAMultiImageFile) {
  TIEImageIO writer;
  const std::string tiff = Dir.File("pages.tif");
  for (int page = 0; page < 3; ++page) {
    writer.WorkingBitmap()->Allocate(4, 4, ie24RGB);
    writer.WorkingBitmap()->Fill(0x102030 * (page + 1));
    writer.Params.SetImageIndex(page);
    if (page == 0) writer.SaveToFile(tiff);
    else writer.InsertIntoFileTIFF(tiff);
    ASSERT_FALSE(writer.Aborting);
  }
  ASSERT_EQ(IEGetFileImageCount(tiff), 3);
  TIEImageIO io;
  io.MsgLanguage = msRussian;
  int maximum = -1;
  QString title;
  WhenShown([&](QFileDialog& d) {
    title = d.windowTitle();
    EXPECT_EQ(d.objectName(), "IEOpenDialog");
    d.selectFile(QString::fromStdString(tiff));
    auto* image = d.findChild<QSpinBox*>("ImageIndex");
    ASSERT_NE(image, nullptr);
    // The dialog learns of the file through its view's selection.
    emit d.currentChanged(QString::fromStdString(tiff));
    maximum = image->maximum();
    image->setValue(2);
    static_cast<QDialog&>(d).accept();
  });
  EXPECT_EQ(io.ExecuteOpenDialog(Dir.File(""), "", false, 0, "", "", ""), tiff);
  EXPECT_EQ(maximum, 2);
  EXPECT_EQ(io.Params.IMAGEINDEX, 2);
  EXPECT_EQ(title, QString::fromUtf8("Открыть изображение"));
}

}  // namespace picturedialogs_test
