// PCX and DCX members of the I/O object.
#include "ieimage/codecs/dcx.h"
#include "ieimage/codecs/pcx.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/ieimageio.h"

namespace {

constexpr int32_t kPCX = 4;
constexpr int32_t kDCX = 19;

}  // namespace

// ---- PCX

void TIEImageIO::LoadFromFilePCX(const std::string& fileName) {
  // Passing false means a file is read as bare PCX data whatever StreamHeaders says; that setting
  // counts for the stream members alone.
  LoadFileWrapper(fileName, [this](TStream& file) { SyncLoadFromStreamPCX(file, false); });
}

void TIEImageIO::LoadFromStreamPCX(TStream& stream) { SyncLoadFromStreamPCX(stream, StreamHeaders); }

// With hasHeader the magic decides how much is known about the data. "PCX2" carries a length,
// which becomes the size given to the reader and fixes where the data ends. Another magic
// beginning with "PCX" is the older form, which gives neither, so size stays that of the whole
// stream. A header that can't be read, another magic or a negative length ends the load with
// Aborting set.
void TIEImageIO::SyncLoadFromStreamPCX(TStream& stream, bool hasHeader) {
  if (Reentered()) return;
  const int64_t start = stream.Position();
  int64_t size = stream.Size();
  int64_t dataEnd = -1;
  if (hasHeader) {
    std::string magic;
    int32_t length = 0;
    if (!IEReadStreamHeader(stream, magic, length) || magic.compare(0, 3, "PCX") != 0 ||
        (magic == "PCX2" && length < 0)) {
      Aborting = true;
      // This path returns before LoadStreamFrame is entered, so the finishing call is made here.
      DoFinishWork();
      return;
    }
    if (magic == "PCX2") {
      size = length;
      // A header at position 100 with length 5000 puts the end at 5100 plus the header's own size.
      dataEnd = start + kIEStreamHeaderSize + length;
    } else {
      stream.Position(start + 4);  // the older header: a 4-byte magic
    }
  }
  LoadStreamFrame(stream, kPCX, [&](TStream& s, TIEProgressRecord& progress, std::unique_ptr<TIEMask>&) {
    ReadPCXStream(s, *FWorkingBitmap, Params, size, progress, false);
  });
  // The reader may stop short of the data's end or run past it, so the position is set from the
  // header's length and the next item in the stream can be read from there. A dataEnd of -1 means
  // the length was not given, and the position stays where the load left it.
  if (dataEnd >= 0) stream.Position(dataEnd);
}

void TIEImageIO::SaveToFilePCX(const std::string& fileName) {
  SaveFileFrame(fileName, kPCX, true, [this](TStream& file, TIEProgressRecord& progress) {
    WritePCXStream(file, *FWorkingBitmap, Params, progress);
  });
}

void TIEImageIO::SaveToStreamPCX(TStream& stream) {
  SaveStreamFrame(stream, true, [this](TStream& s, TIEProgressRecord& progress) {
    // The value returned here goes back to IEEndStreamHeader once the data is written; -1 marks a
    // save without a header. An aborted write leaves the header unfinished.
    const int64_t header = StreamHeaders ? IEBeginStreamHeader(s) : -1;
    WritePCXStream(s, *FWorkingBitmap, Params, progress);
    if (header >= 0 && !Aborting) IEEndStreamHeader(s, header, "PCX2");
  });
}

// ---- DCX

void TIEImageIO::LoadFromFileDCX(const std::string& fileName) {
  LoadFileWrapper(fileName, [this](TStream& file) { LoadFromStreamDCX(file); });
}

void TIEImageIO::LoadFromStreamDCX(TStream& stream) {
  LoadStreamFrame(stream, kDCX, [this](TStream& s, TIEProgressRecord& progress, std::unique_ptr<TIEMask>&) {
    ReadDCXStream(s, *FWorkingBitmap, Params, progress, false);
  });
}

void TIEImageIO::SyncSaveToStreamDCX(TStream& stream) {
  // Unlike PCX, the false leaves the working bitmap in its own pixel format, and WriteDCXStream
  // gets it as it is.
  SaveStreamFrame(stream, false, [this](TStream& s, TIEProgressRecord& progress) {
    WriteDCXStream(s, *FWorkingBitmap, Params, progress);
  });
}

void TIEImageIO::SaveToFileDCX(const std::string& fileName) {
  SaveFileWrapper(fileName, kDCX, [this](TStream& file) { SyncSaveToStreamDCX(file); });
}

void TIEImageIO::SaveToStreamDCX(TStream& stream) {
  // Whatever the stream held is dropped first, so the result holds this image alone.
  // InsertIntoFileDCX leaves this step out to keep the images already there.
  stream.SetSize(0);
  SyncSaveToStreamDCX(stream);
}

void TIEImageIO::InsertIntoFileDCX(const std::string& fileName) {
  if (Reentered()) return;
  // Set before the file is read, so an exception from the read leaves the object marked as
  // aborted. SaveStreamFrame clears it again when the save begins.
  Aborting = true;
  // The file is rebuilt in memory and replaces the old one only when whole.
  TMemoryStream file(ReadFileBytes(fileName));
  SyncSaveToStreamDCX(file);
  if (!Aborting) WriteFileBytesAtomic(fileName, file.Memory(), static_cast<size_t>(file.Size()));
}

int32_t IEGetDCXImageCount(const std::string& fileName) {
  // Other programs may still read the file while it is counted, but not write to it.
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  return CountDCXImages(file);
}
