// The TIFF members of the I/O object.
#include "ieimage/codecs/tiff/tiff.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/iesetupio.h"

namespace {
constexpr int32_t kTIFFBufferSize = 8192;
constexpr int32_t kTIFFFileType = 1;
}  // namespace

int32_t TIEImageIO::LoadFromFileTIFF(const std::string& fileName) {
  int32_t pages = 0;
  // The count is captured by reference and starts at 0, so it stays 0 if the wrapper does not get
  // as far as the reader. A file carries no stream header, hence false.
  LoadFileWrapper(fileName, [&](TStream& file) { pages = SyncLoadFromStreamTIFF(file, false); });
  return pages;
}

int32_t TIEImageIO::LoadFromStreamTIFF(TStream& stream) { return SyncLoadFromStreamTIFF(stream, StreamHeaders); }

int32_t TIEImageIO::SyncLoadFromStreamTIFF(TStream& stream, bool hasHeader) {
  if (Reentered()) return 0;
  const int64_t start = stream.Position();
  TIEBufferedReadStream buffered(stream, IERelativeStreamPositions, kTIFFBufferSize);
  // The two streams may count positions from different origins, so the starting point of each is
  // kept for the conversion at the end.
  const int64_t bufferedStart = buffered.Position();
  int64_t dataEnd = -1;
  if (hasHeader) {
    std::string magic;
    int32_t length = 0;
    // On a bad header the load frame is not reached, so Aborting and DoFinishWork are handled
    // here.
    if (!IEReadStreamHeader(buffered, magic, length) || magic != "TIFF" || length < 0) {
      Aborting = true;
      DoFinishWork();
      return 0;
    }
    dataEnd = buffered.Position() + length;
  }
  int32_t pages = 0;
  LoadStreamFrame(buffered, kTIFFFileType, [&](TStream& s, TIEProgressRecord& progress, std::unique_ptr<TIEMask>& mask) {
    ReadTIFFStream(WorkingBitmap(), s, pages, &Params, progress, false, mask, !hasHeader, false, false);
  });
  // Both streams stand after the announced data, where a next image may follow.
  if (dataEnd >= 0) {
    buffered.Seek(dataEnd, soBeginning);
    // Translates the buffered position into the source's. With start 1000, bufferedStart 0 and
    // dataEnd 5000 the source goes to 6000, wherever buffering had left it.
    stream.Seek(start + dataEnd - bufferedStart, soBeginning);
  }
  return pages;
}

void TIEImageIO::SaveToFileTIFF(const std::string& fileName) {
  SaveFileFrame(fileName, kTIFFFileType, false, [&](TStream& file, TIEProgressRecord& progress) {
    WriteTIFFStream(file, false, WorkingBitmap(), progress, Params);
  });
}

void TIEImageIO::SaveToStreamTIFF(TStream& stream) {
  SaveStreamFrame(stream, false, [&](TStream& s, TIEProgressRecord& progress) {
    // The header is opened before the image and completed after it, as its length is known only
    // then; -1 marks that none was begun.
    const int64_t header = StreamHeaders ? IEBeginStreamHeader(s) : -1;
    WriteTIFFStream(s, false, WorkingBitmap(), progress, Params);
    if (header >= 0) IEEndStreamHeader(s, header, "TIFF");
  });
}

int32_t TIEImageIO::InsertIntoFileTIFF(const std::string& fileName) {
  if (Reentered()) return 0;
  // Aborting is set first, so a failed preparation or file read leaves it set; it is cleared once
  // the old file is in memory.
  Aborting = true;
  if (!PrepareBitmap()) {
    DoFinishWork();
    return 0;
  }
  // The file is rewritten from itself: read whole, extended in memory, and
  // written beside the old one, which it replaces only when complete.
  int32_t pages = 0;
  try {
    TMemoryStream file(ReadFileBytes(fileName));
    Aborting = false;
    TIEProgressRecord progress = MakeProgress(true);
    pages = WriteTIFFStream(file, true, WorkingBitmap(), progress, Params);
    if (!Aborting) WriteFileBytesAtomic(fileName, file.Memory(), static_cast<size_t>(file.Size()));
  } catch (...) {
    Aborting = true;
    DoFinishWork();
    // DoFinishWork has already run at this point, so listeners get their notice on the failing
    // path too.
    throw;
  }
  DoFinishWork();
  return Aborting ? 0 : pages;
}
