// The jobs of the decoder host from the program's side: what each kind's
// check (beside its decoder) takes of a worker's outcome, and HD Photo as
// jxrlib decodes it here, files that crash jxrlib failing with a reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "childjobs.h"
#include "ieimage/codecs/cameraraw/rawjob.h"
#include "ieimage/codecs/hdphoto/hdphotojob.h"
#include "ieimage/io/ieplugins.h"
#include "platform/metafile.h"
#include "platform/stream.h"
#include "platform/video.h"
#include "readfile.h"

namespace childjobs_test {

namespace {

using childproto::TChildOutcome;
using childproto::TJobKind;
using childproto::TJobRequest;
using childtest::Done;
using childtest::Request;

// The check the program gives each kind of job.
TChildOutcomeCheck CheckOf(TJobKind kind) {
  // The two kinds of a metafile, camera or video job share one check; the plugin kinds fall to the
  // default.
  switch (kind) {
    case TJobKind::HDPhotoDecode: return CheckHDPhotoOutcome;
    case TJobKind::MetafileLoad:
    case TJobKind::MetafileDraw: return CheckMetafileOutcome;
    case TJobKind::RawIdentify:
    case TJobKind::RawDevelop: return CheckCameraRawOutcome;
    case TJobKind::VideoInfo:
    case TJobKind::VideoFrame: return CheckVideoOutcome;
    default: return IECheckPluginOutcome;
  }
}

// Each job's outcome is taken only when its sizes fit the job.
TEST(ChildOutcome, SizesMustFitTheJob) {
  struct TCase {
    const char* What;
    TJobKind Kind;
    TChildOutcome Outcome;
    bool Taken;
  };
  // The explicit length keeps the zero bytes: built from the bare literal, the string would end at
  // the first one and be empty. Three flags are taken for this request, and each must be 0 or 1.
  TChildOutcome flags = Done(0, 0, 0, 0);
  flags.Flags = std::string("\0\1\0", 3);
  TChildOutcome otherFlags = flags;
  otherFlags.Flags = std::string("\0\2\0", 3);
  TChildOutcome shortFlags = flags;
  shortFlags.Flags = std::string("\1", 1);
  // 2 x 2 pixels of 3 bytes make the 12 bytes given, so only the failed status can be the reason
  // for refusal.
  TChildOutcome failedWithBytes = Done(2, 2, 5, 12);
  failedWithBytes.Status = 1;
  // The 6 bytes fit 2 x 1 pixels, which leaves the position as the only thing wrong.
  TChildOutcome past = Done(2, 1, 5, 6);
  past.Position = 101;
  // A camera file developed into width x height pixels of 8 bytes.
  auto developed = [](int64_t width, int64_t height, int64_t bytes) {
    // The outcome's own sides are 2 larger than the developed ones, so a check that multiplied the
    // wrong pair would be caught: 32 x 16 x 8 is 4096 bytes, while 34 x 18 x 8 would be 4896.
    TChildOutcome o = Done(width + 2, height + 2, 3, bytes);
    o.OriginalWidth = width;
    o.OriginalHeight = height;
    return o;
  };
  // A video of width x height, frames at 25/rateDen per second, sourceBits each.
  auto video = [](int64_t width, int64_t height, int32_t sourceBits, int64_t frames, int64_t rateDen) {
    // A video's facts travel in fields named for other things: the frame count in Position, the
    // rate's numerator and denominator in OriginalWidth and OriginalHeight, and the source bits in
    // the third argument of Done.
    TChildOutcome o = Done(width, height, sourceBits, 0);
    o.Position = frames;
    o.OriginalWidth = 25;
    o.OriginalHeight = rateDen;
    return o;
  };
  // Most refused rows differ from a taken one in a single respect. Format 5 has 3 bytes a pixel,
  // so 3 x 2 needs exactly 18; at 1 bit, 9 pixels round up to 2 bytes a row, 4 for two rows, with
  // no further padding. Some refused rows have byte counts that agree with their sides, so that
  // another rule must catch them: 100 x 100 gray and 40 x 30 x 8 = 9600 pass their pixel limits,
  // and the 4 x 3 drawing with its 36 bytes is not the 4 x 2 asked for.
  const TCase cases[] = {
      {"rgb rows", TJobKind::PluginRead, Done(3, 2, 5, 18), true},
      {"rows short of the picture", TJobKind::PluginRead, Done(3, 2, 5, 17), false},
      {"rows past the picture", TJobKind::PluginRead, Done(3, 2, 5, 19), false},
      {"1-bit rows, rounded up", TJobKind::PluginRead, Done(9, 2, 1, 4), true},
      {"an unknown pixel format", TJobKind::PluginRead, Done(3, 2, 9, 54), false},
      {"bytes without a size", TJobKind::PluginRead, Done(0, 2, 5, 6), false},
      {"sides whose product overflows", TJobKind::PluginRead, Done(INT32_MAX, INT32_MAX, 8, 6), false},
      {"an encoded file", TJobKind::PluginRead, Done(0, 0, 0, 1234), true},
      {"only the size", TJobKind::PluginRead, Done(3, 2, 5, 0), true},
      {"a failure with bytes", TJobKind::PluginRead, failedWithBytes, false},
      {"the stream left past its end", TJobKind::PluginRead, past, false},
      {"a flag per format", TJobKind::PluginTry, flags, true},
      {"a flag that is no flag", TJobKind::PluginTry, otherFlags, false},
      {"flags for fewer formats", TJobKind::PluginTry, shortFlags, false},
      {"gray HD Photo", TJobKind::HDPhotoDecode, Done(10, 10, 1, 100), true},
      {"HD Photo past its pixel limit", TJobKind::HDPhotoDecode, Done(100, 100, 1, 10000), false},
      {"HD Photo of an unknown layout", TJobKind::HDPhotoDecode, Done(2, 2, 7, 12), false},
      {"a drawing of its size", TJobKind::MetafileDraw, Done(4, 2, 1, 24), true},
      {"a drawing of another size", TJobKind::MetafileDraw, Done(4, 3, 1, 36), false},
      {"a metafile's size", TJobKind::MetafileLoad, Done(500, 300, 1, 0), true},
      {"a camera identified", TJobKind::RawIdentify, Done(6000, 4000, 3, 0), true},
      {"no camera", TJobKind::RawIdentify, Done(0, 0, 0, 0), true},
      {"an identification with bytes", TJobKind::RawIdentify, Done(64, 64, 3, 8), false},
      {"a camera of unknown flags", TJobKind::RawIdentify, Done(64, 64, 8, 0), false},
      {"a camera past 16-bit sides", TJobKind::RawIdentify, Done(70000, 64, 3, 0), false},
      {"a developed camera file", TJobKind::RawDevelop, developed(32, 16, 4096), true},
      {"developed pixels short of the picture", TJobKind::RawDevelop, developed(32, 16, 4095), false},
      {"a development past the pixel limit", TJobKind::RawDevelop, developed(40, 30, 9600), false},
      {"a development without size", TJobKind::RawDevelop, developed(0, 16, 0), false},
      {"a video", TJobKind::VideoInfo, video(64, 48, 24, 12, 1), true},
      {"a gray video", TJobKind::VideoInfo, video(64, 48, 8, 1, 1), true},
      {"a video of no frame", TJobKind::VideoInfo, video(64, 48, 24, 0, 1), false},
      {"a video of unknown bits", TJobKind::VideoInfo, video(64, 48, 12, 12, 1), false},
      {"a video of no rate's denominator", TJobKind::VideoInfo, video(64, 48, 24, 12, 0), false},
      {"a video past 16-bit sides", TJobKind::VideoInfo, video(65536, 2, 24, 12, 1), false},
      {"a video frame", TJobKind::VideoFrame, Done(64, 48, 0, 9216), true},
      {"a video frame short of its pixels", TJobKind::VideoFrame, Done(64, 48, 0, 9215), false},
      {"a video frame past the byte limit", TJobKind::VideoFrame, Done(60000, 60000, 0, 0), false},
  };
  // The failure text is new for each case, so a reason left by an earlier one cannot hide a
  // missing one.
  for (const TCase& c : cases) {
    std::string failure;
    EXPECT_EQ(CheckChildOutcome(Request(c.Kind), c.Outcome, TChildLimits{}, CheckOf(c.Kind), failure), c.Taken)
        << c.What;
    // The reason and the verdict must agree: a refusal gives a text, and a taken outcome leaves it
    // empty.
    EXPECT_EQ(failure.empty(), c.Taken) << c.What;
  }
  TChildLimits small;
  // One byte less than the 18 of an outcome the table takes under the default limits, so the limit
  // alone refuses it.
  small.MaxResultBytes = 17;
  std::string failure;
  EXPECT_FALSE(CheckChildOutcome(Request(TJobKind::PluginRead), Done(3, 2, 5, 18), small, IECheckPluginOutcome, failure));
  // A job without a check takes no outcome.
  EXPECT_FALSE(CheckChildOutcome(Request(TJobKind::PluginRead), Done(3, 2, 5, 18), TChildLimits{}, nullptr, failure));
}

// HD Photo decoded in the host gives what jxrlib gives here; the files that
// crash jxrlib fail with a reason.
TEST(HDPhotoJob, DecodesAsJxrlibDecodesItHere) {
  // A row is 37 x 3 = 111 bytes, not a multiple of four, so row padding left in by either way of
  // decoding would shift the pixels.
  THDPhotoImage image;
  image.Width = 37;
  image.Height = 5;
  image.Layout = THDPhotoLayout::RGB24;
  image.DpiX = image.DpiY = 150;
  // 555 bytes in steps of 7, wrapping at 256, so that neighbouring samples differ.
  for (int i = 0; i < 37 * 5 * 3; ++i) image.Pixels.push_back(uint8_t(i * 7));
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(HDPhotoEncode(image, 1, true, file, error)) << error;
  THDPhotoImage here;
  // Decoded in this process as the reference. The child's pixels are compared with these and not
  // with image.Pixels, so the test does not depend on the encoding being lossless.
  ASSERT_TRUE(HDPhotoDecode(file.data(), file.size(), false, 1 << 20, here, error)) << error;
  TMemoryStream stream(file);
  THDPhotoPicture there;
  ASSERT_TRUE(HDPhotoDecodeInChild(stream, false, 1 << 20, there, error)) << error;
  EXPECT_EQ(there.Width, 37);
  EXPECT_EQ(there.Height, 5);
  EXPECT_EQ(there.DpiX, here.DpiX);
  // The sizes must agree before memcmp, which reads that many bytes from both buffers.
  ASSERT_EQ(there.Pixels.Size(), here.Pixels.size());
  EXPECT_EQ(std::memcmp(there.Pixels.Data(), here.Pixels.data(), here.Pixels.size()), 0);
  // The fault of the first needs the C library's heap: under the sanitizers'
  // allocator it may decode.
  const bool sanitized = std::getenv("MORVANE_SANITIZED") != nullptr;
  // These files go only through the child: decoded here, a crash would end the test program
  // itself.
  for (const char* name : {"segv_in_jxrlib.jxr", "abort_in_jxrlib.jxr"}) {
    TMemoryStream crashing(ReadWholeFile<std::vector<uint8_t>>(std::string(MORVANE_TEST_DATA) + "/hdphoto/" + name));
    // Cleared so that the reason found below belongs to this file and not to the one before.
    error.clear();
    // A worker's crash has to come back as false with a reason. Success is accepted only for the
    // first file, and only when the sanitizer variable is set; the second must fail in either
    // case.
    if (HDPhotoDecodeInChild(crashing, false, 1 << 20, there, error)) {
      EXPECT_TRUE(sanitized && std::string(name) == "segv_in_jxrlib.jxr") << name;
    } else {
      EXPECT_FALSE(error.empty()) << name;
    }
  }
}

}  // namespace

}  // namespace childjobs_test
