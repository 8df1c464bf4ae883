#pragma once
// MNG, JNG and PNG streams through libmng. TNGBitmap is a 24-bit plain
// bitmap (blue, green, red rows) that owns one libmng handle: loading reads
// the whole stream and draws its first frame; an animation goes on with its
// own timer, which libmng arms for each next frame and which ticks while the
// thread serves its timers (TTimer::ProcessTimers).
// CreateJNG builds a JNG from the pixels that SaveToStream/SaveToFile write.
// TNGImage is the light picture that shares a TNGBitmap with other images.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ieimage/bitmap/vclbitmap.h"
#include "platform/stream.h"
#include "readers/graphic.h"
#include "readers/timer.h"

// Every refusal of libmng: "PNG/JNG/MNG error: %s [Code=%d; Severity=%d;
// Chunknr=%d; Extra=%d/%d]", and the module's own failures.
MORVANE_EXCEPTION(EMNGImageError, EInvalidGraphicOperation);

class TNGImage;

// A block of memory libmng took through our allocator, linked into the list
// of the bitmap it works for (mngimage.cpp).
struct TNGBlock {
  TNGBlock* Prev;
  TNGBlock* Next;
};
// Blocks libmng holds now, over all bitmaps (for tests).
int64_t NGLiveBlocks();

// The first frame of an MNG stream as a PNG stream of its own when that frame
// is exactly one image: an opaque PNG image as large as the frame, at its
// origin, without colour chunks libmng would apply, and with nothing before
// it that could move, clip, magnify or cover it. Empty otherwise. A PNG
// decoder draws such a frame into the image directly, where libmng would
// keep the image besides the frame.
std::vector<uint8_t> NGFirstFrameAsPNG(const std::vector<uint8_t>& stream);

class TNGBitmap : public TBitmap {
public:
  TNGBitmap();
  ~TNGBitmap();
  TNGBitmap(const TNGBitmap&) = delete;
  TNGBitmap& operator=(const TNGBitmap&) = delete;

  // Reads the whole stream (not owned) and draws the first frame.
  void LoadFromStream(TStream& stream);
  void LoadFromFile(const std::string& fileName);
  // Writes the chunks the handle holds (after CreateJNG: a JNG).
  void SaveToStream(TStream& stream);
  // Through a temporary file that replaces the target only when complete.
  void SaveToFile(const std::string& fileName);
  // Clipboard transfer is not supported: both raise.
  void LoadFromClipboardFormat();
  void SaveToClipboardFormat();

  // Replaces the handle's chunks by a JNG of the bitmap's pixels (24 bits):
  // JHDR, sRGB, IDAT pieces of the alpha (with AlphaMask or TransparentColor),
  // JDAT pieces of the JPEG stream, IEND. An empty bitmap, or a JPEG encoding
  // that gives no data, raises EMNGImageError and leaves the chunks as they were.
  void CreateJNG();

  // The animation timer's tick: shows the next frame.
  void ProcessTimer();
  // Reads libmng's five states and tells the clients when one changed.
  void UpdateStatus();

  bool HeaderSeen() const { return FHeaderSeen; }
  bool IsReading() const { return FStatus[0]; }
  bool IsCreating() const { return FStatus[1]; }
  bool IsWriting() const { return FStatus[2]; }
  bool IsDisplaying() const { return FStatus[3]; }
  bool IsRunning() const { return FStatus[4]; }
  bool HasHandle() const { return FHandle != nullptr; }
  // An animation that drew past a display call's processor time (or its
  // refreshes) was ended there: its frames drawn so far stay.
  bool DisplayCut() const { return FDisplayCut; }
  // The processor time of the drawing thread one display call may take: the
  // same frames are drawn on a busy machine as on an idle one.
  static constexpr int64_t DisplayNanoseconds = 500'000'000;

  // Settings of the JNG writer.
  int32_t TransparentColor = -1;        // TColor (red lowest); -1 none
  std::unique_ptr<TBitmap> AlphaMask;   // white opaque, black transparent; none by default
  int32_t DeflateLevel = 9, DeflateMethod = 8, DeflateWindowBits = 15, DeflateMemLevel = 9, DeflateStrategy = 0;
  int32_t AlphaChunkSize = 65536;
  int32_t JPEGQuality = 90;  // 1 to 100
  bool ProgressiveJPEG = false;
  int32_t JPEGChunkSize = 65536;

  // Only the first frame is wanted (a conversion): the stream loses what
  // only an animation needs, and the timer is never armed. Set before loading.
  bool FirstFrameOnly = false;

  // The animation timer: disabled at rest, armed by libmng for the next frame.
  const TTimer& AnimationTimer() const { return FTimer; }

  // Client list of the images that share this bitmap.
  std::vector<TNGImage*>& Clients() { return FClients; }

private:
  struct TCallbacks;
  friend struct TCallbacks;
  void Check(int32_t code);
  void Read(TStream& stream);
  // Reads and draws the first frame, starts the display of what was read,
  // or resumes it at the timer's tick; bounded (see FDisplayCut).
  enum TDisplayStep { dmRead, dmStart, dmResume };
  void Display(TDisplayStep step);
  void CreateHandle();
  void DestroyHandle();
  // Frees what libmng left in the list after its cleanup.
  void FreeLeftBlocks();
  // The head of the list of blocks libmng holds for this bitmap; it stays put.
  std::unique_ptr<TNGBlock> FBlocks;
  void* FHandle = nullptr;
  TStream* FStream = nullptr;
  std::unique_ptr<TStream> FOwnedStream;
  bool FHeaderSeen = false;
  bool FBusy = false;
  bool FStatus[5] = {};
  std::string FCallbackError;  // a failure inside a callback, reported after the call
  // Refreshes in the current call of the display and when it must end; a call
  // ended there (at a refresh, or at a block libmng asks for while it shows an
  // animation) leaves the frames drawn and stops the animation (FDisplayCut).
  int FRefreshes = 0;
  int64_t FDisplayDeadline = 0;  // the drawing thread's processor time (ns) at which a display call ends
  bool FDisplayCut = false;
  std::vector<TNGImage*> FClients;
  TTimer FTimer;
};

// Deflates data with the given parameters in one call, growing the output
// buffer by 1,000 bytes while it is too small; empty on a zlib error.
std::vector<uint8_t> NGDeflate(const std::vector<uint8_t>& data, int level, int method, int windowBits, int memLevel,
                               int strategy);

class TNGImage : public TGraphic {
public:
  static constexpr const char* ClassName = "TNGImage";
  TNGImage();
  ~TNGImage() override;

  // Another image: share its bitmap. A plain bitmap: a new bitmap of its own
  // holding a copy of the pixels.
  void Assign(const TNGImage& source);
  void Assign(const TBitmap& source);

  // Loads make the bitmap private first.
  void LoadFromStream(TStream& stream) override;
  void LoadFromFile(const std::string& fileName) override;
  void SaveToStream(TStream& stream) override { FBitmap->SaveToStream(stream); }
  void SaveToFile(const std::string& fileName) { FBitmap->SaveToFile(fileName); }
  void LoadFromClipboardFormat() { FBitmap->LoadFromClipboardFormat(); }
  void SaveToClipboardFormat() { FBitmap->SaveToClipboardFormat(); }
  // Builds a JNG of the bitmap's pixels and writes it. Raises
  // "JNG save not supported in this state" while libmng is creating, writing
  // or displaying.
  void SaveAsJNG(const std::string& fileName);

  int Width() const override { return FBitmap->Width(); }
  int Height() const override { return FBitmap->Height(); }
  // The bitmap's pixels (24 bits).
  void AssignTo(TBitmap& dest) const override;
  void SetWidth(int width) { FBitmap->SetWidth(width); }
  void SetHeight(int height) { FBitmap->SetHeight(height); }
  bool GetEmpty() const { return !FBitmap->HasHandle(); }
  bool IsCreating();
  bool IsWriting();
  bool IsDisplaying();

  // Remembers the target and redraws onto it (a copy of the bitmap at the
  // target's size); redrawn again on every refresh of an animation.
  void Draw(TBitmap& canvas, int left, int top, int right, int bottom);
  void Redraw();

  std::function<void(TNGImage*)> OnStatus;
  TNGBitmap& Bitmap() { return *FBitmap; }
  const std::shared_ptr<TNGBitmap>& SharedBitmap() const { return FBitmap; }

private:
  void Attach(std::shared_ptr<TNGBitmap> bitmap);
  void Detach();
  void MakePrivate();
  std::shared_ptr<TNGBitmap> FBitmap;
  TBitmap* FCanvas = nullptr;
  int FBounds[4] = {0, 0, 1, 1};
  bool FDrawing = false;
};

// The classes registered for the extensions "MNG" and "JNG".
class TMNGImage : public TNGImage {
public:
  static constexpr const char* ClassName = "TMNGImage";
};
class TJNGImage : public TNGImage {
public:
  static constexpr const char* ClassName = "TJNGImage";
};

// Registers the module's JPEG picture ("JPE", "JFIF", "JPEG", "JPG", setting
// its default output depth first), then "MNG" and "JNG".
void RegisterNGPictures(TPictureRegistry& registry);
