#include "ieimage/codecs/jpeg/jpegtransform.h"

#include <turbojpeg.h>

#include <algorithm>
#include <vector>

#include "ieimage/codecs/jpeg/jpeg.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/io/ieimageio.h"

namespace {

struct TTransformHandle {
  tjhandle handle = tjInitTransform();
  ~TTransformHandle() {
    if (handle) tjDestroy(handle);
  }
};

// The library's output buffer, freed with the object.
struct TTransformOutput {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  ~TTransformOutput() { tjFree(data); }
};

// Offset just past the segment that starts at pos (FF, code, length), or 0
// when no complete segment starts there.
size_t SegmentEnd(const uint8_t* data, size_t size, size_t pos) {
  if (pos + 4 > size || data[pos] != 0xFF) return 0;
  const size_t end = pos + 2 + (static_cast<size_t>(data[pos + 2]) << 8 | data[pos + 3]);
  return end <= size && end >= pos + 4 ? end : 0;
}

// The comment segments (whole, with marker and length) before the first scan.
std::vector<uint8_t> CommentSegments(const uint8_t* data, size_t size) {
  std::vector<uint8_t> comments;
  size_t pos = 2;  // behind SOI
  while (pos + 4 <= size && data[pos] == 0xFF) {
    const uint8_t code = data[pos + 1];
    if (code == 0xFF) {
      ++pos;  // fill byte
      continue;
    }
    if (code == 0xDA || code == 0xD9) break;
    const size_t end = SegmentEnd(data, size, pos);
    if (end == 0) break;
    if (code == 0xFE) comments.insert(comments.end(), data + pos, data + end);
    pos = end;
  }
  return comments;
}

// Where comments go in the library's output: behind SOI and the JFIF or
// Adobe header the library writes itself.
size_t CommentPlace(const uint8_t* data, size_t size) {
  size_t pos = 2;
  while (pos + 4 <= size && data[pos] == 0xFF && (data[pos + 1] == 0xE0 || data[pos + 1] == 0xEE)) {
    const size_t end = SegmentEnd(data, size, pos);
    if (end == 0) break;
    pos = end;
  }
  return std::min(pos, size);
}

// Brings the EXIF block of a transformed JPEG up to date: a thumbnail made
// from the result (decoded at one eighth) and, after a turn or flip,
// orientation 1. False when the result cannot be read or rewritten.
bool RefreshEXIF(std::vector<uint8_t>& jpeg, int transform) {
  TIEImageIO io;
  io.Params.JPEG_SCALE = 4;
  TIEMemStream in(jpeg.data(), static_cast<int64_t>(jpeg.size()));
  io.LoadFromStream(in);
  if (io.Aborting) return false;
  if (transform != jtCut) io.Params.SetEXIF_Orientation(1);
  io.Params.UpdateEXIFThumbnail();
  in.Position(0);
  TMemoryStream out;
  if (!io.InjectJpegEXIFStream(in, out)) return false;
  jpeg.assign(out.Memory(), out.Memory() + out.Size());
  return true;
}

}  // namespace

void JpegLosslessTransform(TStream& source, TStream& destination, TIEProgressRecord& progress, int transform,
                           bool gray, int copyMarkers, int left, int top, int right, int bottom, bool updateEXIF) {
  static constexpr int kOperations[9] = {TJXOP_NONE,       TJXOP_NONE,  TJXOP_HFLIP, TJXOP_VFLIP, TJXOP_TRANSPOSE,
                                         TJXOP_TRANSVERSE, TJXOP_ROT90, TJXOP_ROT180, TJXOP_ROT270};
  const int64_t start = FindJPEGStart(source, true);
  if (start < 0 || transform < 0 || transform > 8) {
    progress.Abort();
    return;
  }
  source.Position(start);
  std::vector<uint8_t> input;
  try {
    input.resize(static_cast<size_t>(std::max<int64_t>(source.Size() - start, 0)));
    input.resize(static_cast<size_t>(std::max<int64_t>(source.Read(input.data(), static_cast<int64_t>(input.size())), 0)));
  } catch (const Exception&) {
    input.clear();
  }
  TTransformHandle tj;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  auto header = [&](const std::vector<uint8_t>& jpeg) {
    return tjDecompressHeader3(tj.handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colorspace) == 0;
  };
  auto run = [&](const std::vector<uint8_t>& jpeg, tjtransform& request, std::vector<uint8_t>& result) {
    TTransformOutput out;
    if (tjTransform(tj.handle, jpeg.data(), jpeg.size(), 1, &out.data, &out.size, &request, 0) != 0) return false;
    result.assign(out.data, out.data + out.size);
    return true;
  };
  if (input.empty() || !tj.handle || !header(input)) {
    progress.Abort();
    return;
  }

  tjtransform request{};
  request.op = kOperations[transform];
  request.options = TJXOPT_TRIM;
  if (copyMarkers != jcCopyAll) request.options |= TJXOPT_COPYNONE;
  if (gray) request.options |= TJXOPT_GRAY;
  if (transform == jtCut) {
    // The cut starts at the block row and column holding the top-left pixel;
    // a rectangle outside the image keeps nothing and fails.
    if (left >= width || top >= height || right < 0 || bottom < 0) {
      progress.Abort();
      return;
    }
    if (gray && subsampling != TJSAMP_GRAY) {
      // Blocks of the gray result are 8 x 8 whatever the colour sampling was,
      // which the library's cut does not allow for: make it gray first.
      tjtransform toGray{};
      toGray.options = request.options & ~TJXOPT_TRIM;
      std::vector<uint8_t> grayed;
      if (!run(input, toGray, grayed) || !header(grayed)) {
        progress.Abort();
        return;
      }
      input.swap(grayed);
    }
    const int x = std::max(left, 0), y = std::max(top, 0);
    const int x2 = std::min(right, width - 1), y2 = std::min(bottom, height - 1);
    if (x2 < x || y2 < y || subsampling < 0 || subsampling >= TJ_NUMSAMP) {
      progress.Abort();
      return;
    }
    request.r.x = x - x % tjMCUWidth[subsampling];
    request.r.y = y - y % tjMCUHeight[subsampling];
    request.r.w = x2 + 1 - request.r.x;
    request.r.h = y2 + 1 - request.r.y;
    request.options |= TJXOPT_CROP;
  }
  std::vector<uint8_t> result;
  if (!run(input, request, result)) {
    progress.Abort();
    return;
  }
  if (copyMarkers == jcCopyComments) {
    const std::vector<uint8_t> comments = CommentSegments(input.data(), input.size());
    const size_t place = CommentPlace(result.data(), result.size());
    result.insert(result.begin() + static_cast<std::ptrdiff_t>(place), comments.begin(), comments.end());
  }
  if (updateEXIF && !RefreshEXIF(result, transform)) {
    progress.Abort();
    return;
  }
  int64_t written = 0;
  try {
    written = destination.Write(result.data(), static_cast<int64_t>(result.size()));
  } catch (const Exception&) {
    written = -1;
  }
  if (written != static_cast<int64_t>(result.size())) progress.Abort();
}

bool IEJpegLosslessTransformStream(TStream& source, TStream& destination, int transform, bool gray, int copyMarkers,
                                   int left, int top, int right, int bottom, bool updateEXIF) {
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  JpegLosslessTransform(source, destination, progress, transform, gray, copyMarkers, left, top, right, bottom,
                        updateEXIF);
  return !aborted;
}

bool IEJpegLosslessTransformFile(const std::string& sourceFile, const std::string& destinationFile, int transform,
                                 bool gray, int copyMarkers, int left, int top, int right, int bottom,
                                 bool updateEXIF) {
  try {
    TMemoryStream source(ReadFileBytes(sourceFile));
    TMemoryStream result;
    if (!IEJpegLosslessTransformStream(source, result, transform, gray, copyMarkers, left, top, right, bottom,
                                       updateEXIF))
      return false;
    WriteFileBytesAtomic(destinationFile, result.Memory(), static_cast<size_t>(result.Size()));
    return true;
  } catch (const Exception&) {
    return false;
  }
}
