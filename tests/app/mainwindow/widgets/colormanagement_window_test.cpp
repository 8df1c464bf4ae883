// "Enable CMS" of the Options: taken at the window's first show and after the
// Options' OK; the window then shows and converts a picture with an embedded
// profile as ImageMagick's conversion to sRGB does, and without it the
// file's numbers.
#include <QApplication>
#include <QCheckBox>

#include "app/mainwindow/widgets/mainform.h"
#include "display/imageview.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/iecolorrow.h"
#include "ieimage/io/ieimageio.h"
#include "widegamut.h"
#include "windowfixture.h"

namespace colormanagement_window_test {

using namespace window_test;

namespace {

class ColorManagedWindow : public MainWindow {
protected:
  void SetUp() override {
    MainWindow::SetUp();
    if (IsSkipped()) return;
    Wide = std::make_unique<TWideGamut>(Dir.File("pictures/"));
    ASSERT_TRUE(Wide->Tag("source.ppm", "wide.jpg"));
  }
  void TearDown() override {
    IEColorManagementOn = false;
    MainWindow::TearDown();
  }
  void StoreOptions(bool cms) {
    std::ofstream(Dir.File("home/settings.ini"))
        << "[options]\nSplash_Checked=False\nCMS_Checked=" << (cms ? "True" : "False") << "\n";
  }
  // The largest difference between what the window shows of the picture
  // (at 100 %) and an expected picture.
  int ShownDifference(TMainForm& form, const TPnm& expected) {
    form.RunCommand("fit3");
    QApplication::processEvents();
    const QImage shot = form.grab().toImage();
    int worst = 0;
    for (int y = 1; y < TWideGamut::kHeight; y += 6)
      for (int x = 1; x < TWideGamut::kWidth; x += 5) {
        const QColor shown = ShownAt(form, shot, x, y);
        const uint8_t* p = &expected.Data[(size_t(y) * expected.Width + x) * 3];
        worst = std::max({worst, std::abs(shown.red() - p[0]), std::abs(shown.green() - p[1]),
                          std::abs(shown.blue() - p[2])});
      }
    return worst;
  }
  std::unique_ptr<TWideGamut> Wide;
};

}  // namespace

TEST_F(ColorManagedWindow, OnShowsAndConvertsThroughTheProfileOffKeepsTheNumbers) {
  const TPnm converted = Wide->ToSRGB("wide.jpg"), plain = Wide->Plain("wide.jpg");
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "Enable CMS" : "off");
    StoreOptions(on);
    auto form = Start(Wide->File("wide.jpg"));
    EXPECT_EQ(IEColorManagementOn, on);
    const TPnm& expected = on ? converted : plain;
    EXPECT_LE(TWideGamut::MaxDifference(form->Document().Bitmap(), expected), on ? 2 : 1);
    EXPECT_LE(ShownDifference(*form, expected), on ? 2 : 1);
    // File > Convert to PNG: sRGB colours without the profile, or the file's
    // numbers with it.
    const std::string name = on ? "managed" : "plain";
    Dialogs->SaveAnswer = TMainDialogs::TSaveChoice{Dir.File(name), 9, false, false};
    form->RunCommand("TBXItem9");
    ASSERT_TRUE(fs::exists(Dir.File(name + ".png")));
    const std::string profileBytes = RunOutput("convert '" + Dir.File(name + ".png") + "' icc:- 2>/dev/null | wc -c");
    EXPECT_EQ(profileBytes, on ? "0\n" : std::to_string(WideGamutProfileBytes().size()) + "\n");
    TIEImageIO written;
    written.LoadFromFile(Dir.File(name + ".png"));
    EXPECT_LE(TWideGamut::MaxDifference(*written.WorkingBitmap(), expected), on ? 2 : 1);
    form->close();
  }
}

// The Options' OK switches colour management for the pictures opened after it.
TEST_F(ColorManagedWindow, OptionsOkSwitchesItForTheNextPicture) {
  auto form = Start(Wide->File("wide.jpg"));
  EXPECT_FALSE(IEColorManagementOn);
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "checked" : "unchecked");
    Dialogs->RunAnswer = [on](QDialog& options) {
      QCheckBox* cms = options.findChild<QCheckBox*>("CMS");
      if (!cms) return int(QDialog::Rejected);
      cms->setChecked(on);
      options.accept();
      return int(QDialog::Accepted);
    };
    form->RunCommand("TBXItem14");
    EXPECT_EQ(IEColorManagementOn, on);
    ASSERT_TRUE(form->OpenImageFile(Wide->File("wide.jpg")));
    EXPECT_LE(TWideGamut::MaxDifference(form->Document().Bitmap(), on ? Wide->ToSRGB("wide.jpg") : Wide->Plain("wide.jpg")),
              on ? 2 : 1);
  }
}

}  // namespace colormanagement_window_test
