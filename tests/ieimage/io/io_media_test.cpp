// Frames of video files: clips made by Debian's ffmpeg from frames whose
// pixels we know (a frame number in every pixel), checked against ffprobe's
// counts and ffmpeg's own decoding of the same frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieimageio.h"
#include "platform/childdecoder.h"
#include "platform/process.h"
#include "platform/video.h"
#include "tempdir.h"
#include "toolrun.h"

namespace io_media_test {

namespace {

constexpr int kW = 32, kH = 24, kFrames = 12;

// Frame k: blue carries the frame number, green and red the position.
uint8_t Sample(int k, int x, int y, int c) {
  switch (c) {
    case 0: return static_cast<uint8_t>(k * 20);
    case 1: return static_cast<uint8_t>(x * 8);
    default: return static_cast<uint8_t>(y * 10);
  }
}

class Media : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
    std::ofstream raw(Dir.File("frames.bgr"), std::ios::binary);
    for (int k = 0; k < kFrames; ++k)
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          for (int c = 0; c < 3; ++c) raw.put(static_cast<char>(Sample(k, x, y, c)));
  }

  // A clip of the frames at rate, encoded with the given ffmpeg options.
  std::string Clip(const std::string& name, const std::string& rate, const std::string& options) {
    const std::string path = Dir.File(name);
    const std::string cmd = "ffmpeg -v error -y -f rawvideo -pix_fmt bgr24 -s " + std::to_string(kW) + "x" +
                            std::to_string(kH) + " -r " + rate + " -i " + Dir.File("frames.bgr") + " " + options +
                            " " + path;
    EXPECT_TRUE(Succeeds(cmd)) << cmd;
    return path;
  }

  // Every frame of the clip as ffmpeg decodes it, 24-bit blue-green-red,
  // one after the other.
  static std::string OracleFrames(const std::string& clip) {
    return RunOutput("ffmpeg -v error -i " + clip + " -fps_mode passthrough -f rawvideo -pix_fmt bgr24 -");
  }
  static std::string Frame(const std::string& frames, int index) {
    const size_t size = size_t(kW) * kH * 3;
    return frames.size() >= size * (index + 1) ? frames.substr(size * index, size) : std::string();
  }
  // Frame k as we wrote it.
  static std::string Known(int k) {
    std::string bytes;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int c = 0; c < 3; ++c) bytes.push_back(static_cast<char>(Sample(k, x, y, c)));
    return bytes;
  }

  static std::string Probe(const std::string& clip, const std::string& entry) {
    std::string out = RunOutput("ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=" + entry +
                                " -of csv=p=0 " + clip);
    while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
    return out;
  }

  static std::string Pixels(TIEBitmap& bitmap) {
    std::string bytes;
    for (int y = 0; y < bitmap.GetHeight(); ++y)
      bytes.append(reinterpret_cast<const char*>(bitmap.GetScanline(y)), size_t(bitmap.GetWidth()) * 3);
    return bytes;
  }

  static int MaxDifference(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
      worst = std::max(worst, std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i]))));
    return worst;
  }

  TempDir Dir;
};

// Uncompressed AVI clips give back the exact frames, in any order; the count
// and the delay are those ffprobe reports.
TEST_F(Media, AviFramesExactInAnyOrder) {
  struct Case {
    const char* rate;
    int delay;
  };
  for (const Case& c : {Case{"25", 40}, Case{"30000/1001", 33}}) {
    SCOPED_TRACE(c.rate);
    const std::string clip = Clip("clip.avi", c.rate, "-c:v rawvideo -pix_fmt bgr24");
    TIEImageIO io;
    ASSERT_EQ(io.OpenAVIFile(clip), kFrames);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(std::to_string(io.Params.AVI_FRAMECOUNT), Probe(clip, "nb_frames"));
    EXPECT_EQ(io.Params.AVI_FRAMEDELAYTIME, c.delay);
    if (c.delay != 40) continue;  // the frames once are enough
    for (int k : {0, 1, 7, 2, 11}) {
      SCOPED_TRACE(k);
      io.LoadFromAVIFrame(k);
      ASSERT_FALSE(io.Aborting);
      TIEBitmap& bitmap = *io.WorkingBitmap();
      ASSERT_EQ(bitmap.GetWidth(), kW);
      ASSERT_EQ(bitmap.GetHeight(), kH);
      EXPECT_EQ(Pixels(bitmap), Known(k));
    }
    EXPECT_EQ(io.Params.BITSPERSAMPLE, 8);
    EXPECT_EQ(io.Params.SAMPLESPERPIXEL, 3);
    EXPECT_EQ(io.Params.WIDTH, kW);
    EXPECT_EQ(io.Params.ORIGINALHEIGHT, kH);
    // An index equal to the count loads nothing: a failure, the bitmap stays.
    const std::string before = Pixels(*io.WorkingBitmap());
    int finished = 0;
    io.OnFinishWork = [&](TObject*) { ++finished; };
    io.LoadFromAVIFrame(kFrames);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(Pixels(*io.WorkingBitmap()), before);
    io.CloseAVIFile();
    io.LoadFromAVIFrame(0);
    EXPECT_TRUE(io.Aborting);
  }
}

// Compressed clips with key frames every 5 frames and reordered frames: every
// frame, stepped or sought, matches ffmpeg's decoding.
TEST_F(Media, CompressedClipSeeksToEveryFrame) {
  const std::string clip = Clip("clip.mp4", "25", "-c:v libx264 -pix_fmt yuv444p -g 5 -bf 2 -qp 0");
  const std::string oracle = OracleFrames(clip);
  TIEImageIO io;
  ASSERT_EQ(io.OpenMediaFile(clip), kFrames);
  EXPECT_TRUE(io.IsMediaFileOpen());
  EXPECT_EQ(io.Params.MEDIAFILE_FRAMECOUNT, kFrames);
  EXPECT_EQ(std::to_string(kFrames), Probe(clip, "nb_read_packets"));
  EXPECT_EQ(io.Params.WIDTH, kW);
  EXPECT_EQ(io.Params.HEIGHT, kH);
  for (int k : {0, 9, 3, 4, 5, 11, 1, 6}) {
    SCOPED_TRACE(k);
    io.LoadFromMediaFile(k);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params.IMAGEINDEX, k);
    EXPECT_EQ(io.Params.MEDIAFILE_FRAMEDELAYTIME, 40);
    EXPECT_LE(MaxDifference(Pixels(*io.WorkingBitmap()), Frame(oracle, k)), 1);
    // The frame number survives the lossless coding.
    EXPECT_NEAR(io.WorkingBitmap()->GetScanline(10)[3 * 10], Sample(k, 10, 10, 0), 2);
  }
  io.LoadFromMediaFile(kFrames);
  EXPECT_TRUE(io.Aborting);
  io.CloseMediaFile();
  EXPECT_FALSE(io.IsMediaFileOpen());
  // Nothing happens without an open file.
  io.Aborting = false;
  io.LoadFromMediaFile(0);
  EXPECT_FALSE(io.Aborting);
}

// Containers that state no frame count (Matroska) are counted by packets.
TEST_F(Media, FramesCountedWhenTheContainerDoesNotSay) {
  const std::string clip = Clip("clip.mkv", "30000/1001", "-c:v ffv1");
  TIEImageIO io;
  EXPECT_EQ(io.OpenMediaFile(clip), kFrames);
  EXPECT_EQ(IEGetFileImageCount(clip), kFrames);
  io.LoadFromMediaFile(kFrames - 1);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params.MEDIAFILE_FRAMEDELAYTIME, 33);
  EXPECT_EQ(Pixels(*io.WorkingBitmap()), Known(kFrames - 1));
}

// The frame's own pixel format sets the bits and samples (16-bit frames as
// 8 bits and 3 samples).
TEST_F(Media, SourceFormatGivesBitsAndSamples) {
  struct Case {
    const char* format;
    int bits, samples;
  };
  for (const Case& c : {Case{"gray", 8, 1}, Case{"rgb555le", 8, 3}}) {
    SCOPED_TRACE(c.format);
    const std::string clip = Clip(std::string("f-") + c.format + ".avi", "25",
                                  std::string("-c:v rawvideo -pix_fmt ") + c.format);
    TIEImageIO io;
    ASSERT_EQ(io.OpenAVIFile(clip), kFrames);
    io.LoadFromAVIFrame(2);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params.BITSPERSAMPLE, c.bits);
    EXPECT_EQ(io.Params.SAMPLESPERPIXEL, c.samples);
    EXPECT_EQ(io.WorkingBitmap()->GetPixelFormat(), ie24RGB);
  }
}

// A clip of each container, decoded in the decoder host by Debian's ffmpeg:
// the first and a later frame have ffmpeg's own pixels, also where the
// stream declares its colour matrix (BT.709) and where the video starts
// after the file's start (MPEG program streams); no FFmpeg library is
// loaded in our process.
TEST_F(Media, EachContainerGivesFfmpegsFrames) {
  const struct {
    const char *name, *options;
  } clips[] = {
      {"c.avi", "-c:v mjpeg -q:v 2"},
      {"c.mp4", "-c:v libx264 -pix_fmt yuv420p -g 4 -bf 2 -crf 18"},
      {"c709.mp4", "-c:v libx264 -pix_fmt yuv420p -crf 18 -colorspace bt709 -color_primaries bt709 -color_trc bt709"},
      {"c.mov", "-c:v rawvideo -pix_fmt rgb24"},
      {"c.mkv", "-c:v ffv1"},
      {"c.webm", "-c:v libvpx-vp9 -pix_fmt yuv420p -g 4 -crf 30 -b:v 0"},
      {"c.mpg", "-c:v mpeg2video -q:v 3"},
      {"c.ts", "-c:v mpeg2video -q:v 3"},
  };
  const int64_t jobs = ChildJobCount();
  for (const auto& c : clips) {
    SCOPED_TRACE(c.name);
    const std::string clip = Clip(c.name, "25", c.options);
    const std::string oracle = OracleFrames(clip);
    TIEImageIO io;
    ASSERT_EQ(io.OpenMediaFile(clip), kFrames);
    for (int k : {0, 6}) {
      io.LoadFromMediaFile(k);
      ASSERT_FALSE(io.Aborting) << k;
      EXPECT_EQ(Pixels(*io.WorkingBitmap()), Frame(oracle, k)) << k;
    }
  }
  EXPECT_GE(ChildJobCount() - jobs, int64_t(3 * std::size(clips)));
  for (const char* library : {"libavcodec", "libavformat", "libswscale"})
    EXPECT_EQ(RunOutput("grep -c " + std::string(library) + " /proc/" + std::to_string(::getpid()) + "/maps"), "0\n")
        << library;
}

// Loading an ".avi" by name gives frame IMAGEINDEX, type 15, and closes the file.
TEST_F(Media, AviLoadsByName) {
  const std::string clip = Clip("clip.avi", "25", "-c:v rawvideo -pix_fmt bgr24");
  TIEImageIO io;
  io.Params.IMAGEINDEX = 3;
  io.LoadFromFile(clip);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params.FILETYPE, 15);
  EXPECT_EQ(io.Params.FILENAME, clip);
  EXPECT_EQ(Pixels(*io.WorkingBitmap()), Known(3));
  io.LoadFromAVIFrame(0);
  EXPECT_TRUE(io.Aborting);  // no file left open
}

// Files that are no video, damaged clips and lists that name other files fail
// without touching the bitmap; a list never reads what it names.
TEST_F(Media, BadFilesFail) {
  const std::string clip = Clip("clip.avi", "25", "-c:v rawvideo -pix_fmt bgr24");
  std::string bytes = RunOutput("cat " + clip);
  std::ofstream(Dir.File("cut.avi"), std::ios::binary) << bytes.substr(0, 300);
  std::ofstream(Dir.File("noise.mp4"), std::ios::binary) << std::string(5000, '\x5a');
  std::ofstream(Dir.File("list.mp4")) << "ffconcat version 1.0\nfile '" << clip << "'\n";
  std::ofstream(Dir.File("list.m3u8")) << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" << clip
                                       << "\n#EXT-X-ENDLIST\n";
  for (const char* name : {"noise.mp4", "list.mp4", "list.m3u8", "missing.avi"}) {
    SCOPED_TRACE(name);
    TIEImageIO io;
    EXPECT_EQ(io.OpenMediaFile(Dir.File(name)), 0);
    EXPECT_TRUE(io.Aborting);
    EXPECT_FALSE(io.IsMediaFileOpen());
    EXPECT_EQ(io.OpenAVIFile(Dir.File(name)), 0);
    EXPECT_TRUE(io.Aborting);
  }
  // A cut clip may still tell its frames; they cannot be had.
  TIEImageIO io;
  io.WorkingBitmap()->Allocate(2, 2, ie24RGB);
  if (io.OpenMediaFile(Dir.File("cut.avi")) > 0) io.LoadFromMediaFile(5);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(io.WorkingBitmap()->GetWidth(), 2);
}

// A list that names other files (a playlist, a concatenation list) is
// refused by the options ffprobe and ffmpeg get, even where nothing else
// would stop it (run here, unsealed, beside the files it names), while the
// clip itself opens with the same options.
TEST_F(Media, ListsThatNameOtherFilesAreRefusedByTheOptionsAlone) {
  Clip("clip.avi", "25", "-c:v rawvideo -pix_fmt bgr24");
  std::ofstream(Dir.File("list.ffconcat")) << "ffconcat version 1.0\nfile 'clip.avi'\n";
  std::ofstream(Dir.File("list.m3u8")) << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nclip.avi\n#EXT-X-ENDLIST\n";
  const auto probe = [&](const char* name) {
    std::vector<std::string> args = VideoInputArguments();
    args.insert(args.end(), {"-select_streams", "V:0", "-show_entries", "stream=width", "-of", "csv=p=0", name});
    TProcessOptions options;
    options.WorkingDirectory = Dir.File("");
    options.TimeLimit = 600;  // a guard against a hang only
    return RunProcess("ffprobe", args, options);
  };
  const TProcessResult clip = probe("clip.avi");
  EXPECT_TRUE(clip.Succeeded()) << clip.Errors;
  EXPECT_EQ(clip.Output, std::to_string(kW) + "\n");
  for (const char* list : {"list.ffconcat", "list.m3u8"}) {
    SCOPED_TRACE(list);
    const TProcessResult r = probe(list);
    EXPECT_TRUE(r.Started);
    EXPECT_FALSE(r.Succeeded() && r.Output.find(std::to_string(kW)) != std::string::npos) << r.Output;
  }
}

}  // namespace

// The demuxers let through are those of containers: none of those that
// read other files or resources by name (lists, playlists, manifests,
// image sequences, devices, network sessions).
TEST(VideoDemuxers, NoneReadsOtherResources) {
  const std::vector<std::string> args = VideoInputArguments();
  const auto option = [&](const std::string& name) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == name) return args[i + 1];
    return std::string();
  };
  EXPECT_EQ(option("-protocol_whitelist"), "file");
  const std::string list = option("-format_whitelist");
  ASSERT_FALSE(list.empty());
  std::vector<std::string> demuxers;
  std::stringstream names(list);
  for (std::string name; std::getline(names, name, ',');) demuxers.push_back(name);
  EXPECT_GE(demuxers.size(), 10u);
  for (const char* other : {"hls", "applehttp", "concat", "dash", "webm_dash_manifest", "image2", "image2pipe",
                            "lavfi", "sdp", "rtsp", "rtp", "sap", "tee", "data", "mpjpeg", "ffmetadata", "v4l2",
                            "x11grab", "fbdev", "pulse", "alsa", "smjpeg", "srt", "ass", "subviewer"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(std::count(demuxers.begin(), demuxers.end(), std::string(other)), 0);
  }
}

}  // namespace io_media_test
