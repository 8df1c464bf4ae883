// What TIEImageProc::Resample leaves: the size and pixel format that the size
// guard weighs beforehand, and the result in the image's place without a
// second copy of it.
#include <gtest/gtest.h>

#include <string>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/proc/ieimageproc.h"
#include "ieimage/proc/ieresample.h"
#include "peakmemory.h"

namespace proc_resample_result_test {

TEST(ResampleResult, SizeAndFormatAreThoseTheGuardWeighs) {
  const TIEPixelFormat formats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};
  const TResampleFilter filters[] = {rfNone,       rfTriangle, rfLanczos3,  rfNearest,  rfFastLinear,
                                     rfBilinear,   rfBicubic,  rfProjectBW};
  struct Asked {
    int Width, Height;
  } asked[] = {{-1, 30}, {25, 0}, {-7, -1}, {1, 1}};
  for (const TIEPixelFormat format : formats)
    for (const TResampleFilter filter : filters)
      for (const Asked& a : asked) {
        SCOPED_TRACE(testing::Message() << "format " << int(format) << " filter " << int(filter) << " asked " << a.Width
                                        << " x " << a.Height);
        TIEImageProc proc(TIEImageProc::NoUndo);
        TIEBitmap& image = *proc.GetBitmap();
        ASSERT_TRUE(image.Allocate(20, 15, format));
        image.Fill(0);
        int width, height;
        IEResampledSize(20, 15, a.Width, a.Height, width, height);
        proc.Resample(a.Width, a.Height, filter);
        EXPECT_EQ(image.GetWidth(), width);
        EXPECT_EQ(image.GetHeight(), height);
        // At its own size the image is left as it is.
        const bool stays = width == 20 && height == 15;
        EXPECT_EQ(int(image.GetPixelFormat()), int(stays ? format : IEResampledFormat(format, filter)));
      }
}

// An enlargement holds its result once: made beside the small image, it takes
// the image's place with its alpha channel, without being copied.
TEST(ResampleResult, TheResultTakesTheImagesPlaceWithoutACopy) {
  const auto enlarge = [](int width, int height) {
    TIEImageProc proc(TIEImageProc::NoUndo);
    TIEBitmap& image = *proc.GetBitmap();
    image.Allocate(40, 30, ie24RGB);
    image.Fill(0x336699);
    image.GetAlphaChannel()->Fill(200);
    proc.Resample(width, height, rfLanczos3);
    return std::to_string(image.GetRowLen() * image.GetHeight() + image.GetAlphaChannel()->GetRowLen() * height);
  };
  std::string bytes;
  const TPeakMemory peak = MeasurePeakMemory([&] { return enlarge(3000, 2250); }, &bytes, 0, [&] { enlarge(80, 60); });
  ASSERT_TRUE(peak.Ran);
  const int64_t result = std::stoll(bytes);
  EXPECT_EQ(result, 9000LL * 2250 + 3000LL * 2250);
  if (!SanitizedBuild()) { EXPECT_LE(peak.Growth, result * 3 / 2 + (int64_t{4} << 20)) << "result " << result; }
}

}  // namespace proc_resample_result_test
