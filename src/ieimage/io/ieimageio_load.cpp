// Load dispatch and the frames of the typed loaders.
//
// Paths that load nothing (no entry for the type, no reader, no bitmap) end
// with Aborting set, so that a caller never takes an old image for a new one.
#include "ieimage/codecs/hdphoto/hdphoto.h"
#include "ieimage/codecs/jpeg/jpeg.h"
#include "ieimage/codecs/png/pngcodec.h"
#include "ieimage/codecs/tiff/tiff.h"
#include "ieimage/codecs/bmp.h"
#include "ieimage/codecs/gif/gif.h"
#include "ieimage/codecs/pxm.h"
#include "ieimage/codecs/tga.h"
#include "ieimage/codecs/pcx.h"
#include "ieimage/codecs/dcx.h"
#include "ieimage/codecs/ico.h"
#include "ieimage/codecs/wbmp.h"
#include "ieimage/codecs/cameraraw/cameraraw.h"
#include "ieimage/codecs/dicom/dicom.h"
#include "ieimage/codecs/jpeg2000.h"
#include "ieimage/codecs/psd/psd.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/iedetect.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/iesetupio.h"
#include "platform/download.h"

namespace {

constexpr int32_t kParamsBufferSize = 8192;

constexpr TColor kWhiteColor = 0xFFFFFF;

// Throws when the file cannot be opened. Callers that must finish their work in that case catch it
// around this call.
std::unique_ptr<TFileStream> OpenForReading(const std::string& fileName) {
  return std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
}

}  // namespace

// ---- typed members by FileType: one line per format

bool TIEImageIO::LoadFileTyped(int32_t fileType, const std::string& fileName) {
  // True means that a member took the type, not that an image was loaded; a failed load shows in
  // Aborting or as an exception. False means that nothing was tried, so the caller may choose
  // another way.
  switch (fileType) {
    case 3: LoadFromFileJPEG(fileName); return true;
    case 8: LoadFromFilePNG(fileName); return true;
    case 1: LoadFromFileTIFF(fileName); return true;
    case 2: LoadFromFileGIF(fileName); return true;
    case 5: LoadFromFileBMP(fileName); return true;
    case 12: LoadFromFilePXM(fileName); return true;
    case 11: LoadFromFileTGA(fileName); return true;
    case 4: LoadFromFilePCX(fileName); return true;
    case 19: LoadFromFileDCX(fileName); return true;
    case 6: LoadFromFileICO(fileName); return true;
    case 7: LoadFromFileCUR(fileName); return true;
    case 21: LoadFromFileBMPRAW(fileName); return true;
    case 16: LoadFromFileWBMP(fileName); return true;
    case 13: LoadFromFileJP2(fileName); return true;
    case 14: LoadFromFileJ2K(fileName); return true;
    case 20: LoadFromFileRAW(fileName); return true;
    case 28: LoadFromFileDICOM(fileName); return true;
    case 24: LoadFromFilePSD(fileName); return true;
    case 29: LoadFromFileHDP(fileName); return true;
    case 25:
    case 26:
    case 27: LoadFromFileLayers(fileName, fileType); return true;
    case 9:
    // With both sides at -1 the metafile keeps its own size, cut down in proportion to
    // IEMetafileSizeLimit. With a limit of 1000, a drawing of 4000 by 2000 becomes 1000 by 500.
    // The last argument asks for the second drawing pass that fills the alpha channel.
    case 10: LoadFromFileMetafile(fileName, -1, -1, true); return true;
    default: return false;
  }
}

// False means that no reader ran, and Aborting is then left for the caller to set. byContent tells
// whether the type was detected from the data (LoadFromStream) or stated by the caller
// (LoadFromStreamFormat).
bool TIEImageIO::LoadStreamTyped(int32_t fileType, TStream& stream, bool byContent) {
  // Metafiles load only by content; WBMP and raw pixels only by stated type.
  switch (fileType) {
    case 3: LoadFromStreamJPEG(stream); return true;
    case 8: LoadFromStreamPNG(stream); return true;
    case 1: LoadFromStreamTIFF(stream); return true;
    case 2: LoadFromStreamGIF(stream); return true;
    case 5: LoadFromStreamBMP(stream); return true;
    case 12: LoadFromStreamPXM(stream); return true;
    case 11: LoadFromStreamTGA(stream); return true;
    case 4: LoadFromStreamPCX(stream); return true;
    case 19: LoadFromStreamDCX(stream); return true;
    case 6: LoadFromStreamICO(stream); return true;
    case 7: LoadFromStreamCUR(stream); return true;
    case 21: if (!byContent) LoadFromStreamBMPRAW(stream); return !byContent;
    case 16: if (!byContent) LoadFromStreamWBMP(stream); return !byContent;
    case 13: LoadFromStreamJP2(stream); return true;
    case 14: LoadFromStreamJ2K(stream); return true;
    case 20: LoadFromStreamRAW(stream); return true;
    case 28: LoadFromStreamDICOM(stream); return true;
    case 24: LoadFromStreamPSD(stream); return true;
    case 29: LoadFromStreamHDP(stream); return true;
    case 25:
    case 26:
    case 27: LoadFromStreamLayers(stream, fileType); return true;
    case 9:
    // A stated type of 9 or 10 reads nothing and returns false, so LoadFromStreamFormat ends with
    // Aborting set. A caller with a metafile in a stream passes 0 there to have the type detected.
    case 10: if (byContent) LoadFromStreamMetafile(stream, -1, -1, true); return byContent;
    default: return false;
  }
}

// Fills Params through the format's own reader. Most cases hand over *FWorkingBitmap, so callers
// check that it exists first. mask and count only satisfy the readers' signatures and are dropped
// on return. The result says whether the type has a reader; a reader that fails reports it by
// throwing or through Aborting.
bool TIEImageIO::ReadParamsTyped(int32_t fileType, TStream& stream, TIEProgressRecord& progress) {
  std::unique_ptr<TIEMask> mask;
  int32_t count = 0;
  switch (fileType) {
    case 3:
      ReadJPEGStream(stream, nullptr, *FWorkingBitmap, Params, progress, true, false, true, false, true, true, -1,
                     Params.ISNATIVEPIXELFORMAT);
      return true;
    case 8: ReadPNGStream(stream, *FWorkingBitmap, Params, progress, true); return true;
    case 1: return ReadTIFFParameters(stream, Params, progress), true;
    case 2: ReadGIFStream(stream, *FWorkingBitmap, count, Params, progress, true, mask, true); return true;
    case 5: ReadBMPStream(stream, *FWorkingBitmap, stream.Size(), Params, progress, true, false, mask, true); return true;
    case 12: ReadPXMStream(stream, *FWorkingBitmap, Params, true, progress); return true;
    case 11: ReadTGAStream(stream, *FWorkingBitmap, Params, progress, true, mask, true); return true;
    case 4: ReadPCXStream(stream, *FWorkingBitmap, Params, stream.Size(), progress, true); return true;
    case 19: ReadDCXStream(stream, *FWorkingBitmap, Params, progress, true); return true;
    case 6: ReadICOStream(stream, *FWorkingBitmap, Params, true, progress, mask, true); return true;
    case 7: ReadCURStream(stream, *FWorkingBitmap, Params, true, progress, mask, true); return true;
    case 16: ReadWBMPStream(stream, *FWorkingBitmap, Params, true, progress); return true;
    case 13:
    case 14: ReadJ2000Stream(stream, *FWorkingBitmap, Params, progress, true); return true;
    case 20: ReadRAWStream(stream, *FWorkingBitmap, Params, true, progress); return true;
    case 28: ReadDICOMStream(stream, Params, FWorkingBitmap, true, progress); return true;
    case 24: ReadPSDStream(stream, nullptr, Params, progress, false, nullptr); return true;
    case 29: ReadHDPStream(stream, *FWorkingBitmap, Params, true, progress); return true;
    case 9:
    case 10: ReadMetafileParams(stream); return true;
    default: {
      // Formats of plug-ins read their parameters through their own reader.
      const TIEFileFormatInfo* entry = IEFindFileFormatInfo(fileType);
      // Types without a case above, such as 21 and 25 to 27, also arrive here. When they are built
      // in or have no ReadProc, false makes the caller set Aborting and put FILETYPE back to 0.
      if (!entry || entry->IsBuiltIn || !entry->ReadProc) return false;
      entry->ReadProc(stream, *FWorkingBitmap, Params, progress, true);
      return true;
    }
  }
}

// ---- frames

void TIEImageIO::RunLoad(TStream& stream, int32_t fileType, const std::string& fileName, const TIEReadCall& read,
                         uint8_t skip, TIEProgressRecord& progress) {
  // The common body of LoadStreamFrame and LoadFileFrame, which have already prepared the bitmap
  // and reset Params. An exception from any step sets Aborting, finishes the work and goes on to
  // the caller. The normal DoFinishWork stands outside the try, so that an exception from it does
  // not run it a second time.
  try {
    progress.Callback = ProgressHandler;
    progress.Sender = this;
    // The alpha channel of the previous image has to go before the read, or it could stay over the
    // new pixels when the format brings no mask.
    FWorkingBitmap->RemoveAlphaChannel(false, kWhiteColor);
    std::unique_ptr<TIEMask> mask;
    read(stream, progress, mask);
    // Each bit in skip turns off one step: this check, the DPI adjustment or the update of the
    // view's DPI. The steps keep this order because the later ones work on what the earlier ones
    // leave in Params.
    if (!(skip & ielsCheckDPI)) CheckDPI();
    // mask stays null when the reader found no transparency. A mask of another size is ignored,
    // since its pixels would not match the image: 32 by 32 beside a bitmap of 32 by 31 leaves the
    // image without this alpha.
    if (mask && mask->GetWidth() == FWorkingBitmap->GetWidth() && mask->GetHeight() == FWorkingBitmap->GetHeight()) {
      TIEBitmap* alpha = FWorkingBitmap->GetAlphaChannel();
      alpha->CopyFromTIEMask(mask.get());
      alpha->SetPixelFormat(ie8g);  // a 1-bit mask gives 0 and 255
    }
    if (AutoAdjustDPI && !(skip & ielsAdjustDPI)) AdjustDPI();
    // Reached even when the reader stopped by setting Aborting instead of throwing, so a name and
    // type in Params do not prove that the load succeeded.
    Params.FILENAME = fileName;
    Params.FILETYPE = fileType;
    if (!(skip & ielsViewDPI)) UpdateViewDPI();
    Update();
  } catch (...) {
    Aborting = true;
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

// Reads from the stream's current position and leaves FILENAME empty, as a stream has no name. The
// caller keeps ownership of the stream.
void TIEImageIO::LoadStreamFrame(TStream& stream, int32_t fileType, const TIEReadCall& read, uint8_t skip) {
  if (Reentered()) return;
  Aborting = false;
  TIEProgressRecord progress = MakeProgress(false);
  if (!PrepareBitmap()) {
    Aborting = true;
    DoFinishWork();
    return;
  }
  Params.ResetInfo();
  RunLoad(stream, fileType, std::string(), read, skip, progress);
}

void TIEImageIO::LoadFileFrame(const std::string& fileName, int32_t fileType, const TIEReadCall& read,
                               uint8_t skip) {
  if (Reentered()) return;
  // Stays set until the file is open, so that the early exits below, and an exception from
  // opening, all count as failures.
  Aborting = true;
  TIEProgressRecord progress = MakeProgress(false);
  if (!PrepareBitmap()) {
    DoFinishWork();
    return;
  }
  // Done before the file is opened: a missing file therefore also costs the information about the
  // previous image.
  Params.ResetInfo();
  std::unique_ptr<TFileStream> file;
  // The try covers the opening alone. RunLoad finishes the work for its own exceptions, and a
  // wider try would finish it twice.
  try {
    file = OpenForReading(fileName);
  } catch (...) {
    DoFinishWork();
    throw;
  }
  Aborting = false;
  RunLoad(*file, fileType, fileName, read, skip, progress);
}

// Lets a stream loader serve files. Aborting is set for the case that opening throws, and load has
// to clear it again.
void TIEImageIO::LoadFileWrapper(const std::string& fileName, const std::function<void(TStream& file)>& load) {
  if (Reentered()) return;
  Aborting = true;
  // The temporary file object lives until the end of this statement, so the file stays open during
  // load and is closed before the next line.
  load(*OpenForReading(fileName));
  // Comes after load, because the stream frame stores an empty name.
  Params.FILENAME = fileName;
}

// ---- registry procedures

void TIEImageIO::RegistryLoadFile(const TIEFileFormatInfo& entry, const std::string& fileName, bool fromFormat) {
  // fromFormat is true when the caller stated the type and false when the extension chose the
  // entry. An exception from the plug-in's reader is passed on only in the first case; in the
  // second, Aborting alone reports it. A file that cannot be opened throws in both.
  Params.ResetInfo();
  Params.FILENAME.clear();
  Params.FILETYPE = 0;
  Aborting = true;
  // Built-in entries hold placeholders: they are read by typed members only.
  if (!entry.ReadProc || entry.IsBuiltIn) {
    DoFinishWork();
    return;
  }
  if (!PrepareBitmap()) {
    if (fromFormat) DoFinishWork();
    return;
  }
  std::unique_ptr<TFileStream> file;
  try {
    file = OpenForReading(fileName);
  } catch (...) {
    DoFinishWork();
    throw;
  }
  Aborting = false;
  TIEProgressRecord progress = MakeProgress(true);
  // Set before the read, unlike in RunLoad, so the plug-in's reader finds them filled and may
  // change them. They remain set when it fails.
  Params.FILENAME = fileName;
  Params.FILETYPE = entry.FileType;
  try {
    entry.ReadProc(*file, *FWorkingBitmap, Params, progress, false);
  } catch (...) {
    Aborting = true;
    if (fromFormat) {
      DoFinishWork();
      throw;
    }
  }
  // After a swallowed exception or a stopped load by extension, the DPI steps are left out, while
  // Update and DoFinishWork still run.
  if (fromFormat || !Aborting) {
    if (AutoAdjustDPI) AdjustDPI();
    UpdateViewDPI();
  }
  Update();
  DoFinishWork();
}

// The counterpart of RegistryLoadFile for streams: reading begins at the current position,
// FILENAME stays empty, and an exception from the reader is always passed on.
void TIEImageIO::RegistryLoadStream(const TIEFileFormatInfo& entry, TStream& stream) {
  Params.ResetInfo();
  Params.FILENAME.clear();
  Params.FILETYPE = 0;
  Aborting = true;
  if (!entry.ReadProc || entry.IsBuiltIn || !PrepareBitmap()) {
    DoFinishWork();
    return;
  }
  Aborting = false;
  TIEProgressRecord progress = MakeProgress(true);
  Params.FILETYPE = entry.FileType;
  try {
    // The last argument asks for the pixels too; ReadParamsTyped calls the same procedure with
    // true to get the parameters only.
    entry.ReadProc(stream, *FWorkingBitmap, Params, progress, false);
    if (AutoAdjustDPI) AdjustDPI();
    UpdateViewDPI();
    Update();
  } catch (...) {
    Aborting = true;
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

// ---- dispatch

void TIEImageIO::LoadFromFile(const std::string& fileName) {
  // Chooses the loader by name alone: first a URL, then ".avi", then the registered extension.
  // LoadFromFileAuto is the one that looks at the content first.
  if (Reentered()) return;
  // The job holds a copy of the name, so it does not depend on the caller's string. It calls this
  // same method again, which then does the work itself.
  if (HandToWorker([this, fileName] { LoadFromFile(fileName); })) return;
  if (!FWorkingBitmap) {
    Aborting = true;
    return;
  }
  if (fileName.empty()) {
    Aborting = true;
    DoFinishWork();
    return;
  }
  // Tested before the extension, so a URL ending in ".avi" is downloaded and detected by content
  // instead of being opened as a video.
  if (IEGetURLType(fileName) != 0) {
    LoadFromURL(fileName);
    return;
  }
  if (IELowerCase(IEExtractFileExt(fileName, true)) == ".avi") {
    if (OpenAVIFile(fileName) > 0 && !Aborting) {
      // IMAGEINDEX picks the frame. A negative index becomes a huge unsigned one (-1 gives
      // 4294967295), which lies past the frame count and fails like any index outside the file.
      LoadFromAVIFrame(static_cast<uint32_t>(Params.IMAGEINDEX));
      CloseAVIFile();
      Params.FILENAME = fileName;
      // OpenAVIFile has set the type to 0, so it is filled in here, after the frame.
      Params.FILETYPE = 15;
    } else {
      DoFinishWork();
    }
    return;
  }
  const TIEFileFormatInfo* entry = IEFindFileFormatInfoByExt(IEExtractFileExt(fileName, true));
  if (!entry) {
    Aborting = true;
    DoFinishWork();
    return;
  }
  // A built-in type without a typed member goes on to RegistryLoadFile, which refuses built-in
  // entries and so ends with Aborting set.
  if (entry->IsBuiltIn && LoadFileTyped(entry->FileType, fileName)) return;
  RegistryLoadFile(*entry, fileName, false);
}

void TIEImageIO::LoadFromFileAuto(const std::string& fileName) {
  if (Reentered()) return;
  if (HandToWorker([this, fileName] { LoadFromFileAuto(fileName); })) return;
  // 0 means that the content was not recognised, and the extension then decides.
  const int32_t fileType = IEDetectFileFormat(fileName, false);
  if (fileType != 0) LoadFromFileFormat(fileName, fileType);
  else LoadFromFile(fileName);
}

void TIEImageIO::LoadFromFileFormat(const std::string& fileName, int32_t fileType) {
  if (Reentered()) return;
  if (HandToWorker([this, fileName, fileType] { LoadFromFileFormat(fileName, fileType); })) return;
  const TIEFileFormatInfo* entry = IEFindFileFormatInfo(fileType);
  if (!entry) {
    Aborting = true;
    return;
  }
  if (!entry->IsBuiltIn) RegistryLoadFile(*entry, fileName, true);
  else if (!LoadFileTyped(fileType, fileName)) LoadFromFile(fileName);  // the extension decides
}

void TIEImageIO::LoadFromStream(TStream& stream) {
  if (Reentered()) return;
  // The job refers to the caller's stream and does not copy it, so the stream must outlive the
  // job.
  if (HandToWorker([this, &stream] { LoadFromStream(stream); })) return;
  const int64_t start = stream.Position();
  const int32_t fileType = IEDetectStreamFormat(stream);
  const TIEFileFormatInfo* entry = IEFindFileFormatInfo(fileType);
  // Detection reads from the stream, and the loader must begin at the same byte. The image may
  // start in the middle of a stream, hence the saved position and not 0.
  stream.Position(start);
  if (!entry) Aborting = true;
  else if (!entry->IsBuiltIn) RegistryLoadStream(*entry, stream);
  else if (!LoadStreamTyped(fileType, stream, true)) Aborting = true;
}

void TIEImageIO::LoadFromStreamFormat(TStream& stream, int32_t fileType) {
  if (Reentered()) return;
  if (HandToWorker([this, &stream, fileType] { LoadFromStreamFormat(stream, fileType); })) return;
  if (fileType == 0) {
    LoadFromStream(stream);
    return;
  }
  const TIEFileFormatInfo* entry = IEFindFileFormatInfo(fileType);
  if (!entry) Aborting = true;
  else if (!entry->IsBuiltIn) RegistryLoadStream(*entry, stream);
  else if (!LoadStreamTyped(fileType, stream, false)) Aborting = true;
}

void TIEImageIO::LoadFromBuffer(const void* buffer, int64_t bufferSize, int32_t format) {
  if (Reentered()) return;
  if (!buffer || bufferSize <= 0) {
    Aborting = true;
    return;
  }
  TIEMemStream stream(buffer, bufferSize);
  // A format of 0 needs no test here, since LoadFromStreamFormat turns it into detection by
  // content.
  LoadFromStreamFormat(stream, format);
}

void TIEImageIO::ReadParamsFromBuffer(const void* buffer, int64_t bufferSize, int32_t format) {
  if (Reentered()) return;
  if (!buffer || bufferSize <= 0) {
    Aborting = true;
    return;
  }
  TIEMemStream stream(buffer, bufferSize);
  // The choice is made here because ReadParamsFromStreamFormat does not treat 0 as a request to
  // detect the type.
  if (format != 0) ReadParamsFromStreamFormat(stream, format);
  else ReadParamsFromStream(stream);
}

void TIEImageIO::ReadParamsFromFile(const std::string& fileName) {
  if (Reentered()) return;
  // Guards the detection, which runs before ReadParamsFromFileFormat and its own handler. Unlike
  // the loaders, the parameter readers report a failed read through Aborting and a FILETYPE of 0.
  try {
    ReadParamsFromFileFormat(fileName, IEDetectFileFormat(fileName, true));
  } catch (const Exception&) {
    Aborting = true;
    Params.FILETYPE = 0;
  }
}

void TIEImageIO::ReadParamsFromStream(TStream& stream) {
  if (Reentered()) return;
  try {
    ReadParamsFromStreamFormat(stream, IEDetectStreamFormat(stream));
  } catch (const Exception&) {
    Aborting = true;
    Params.FILETYPE = 0;
  }
}

void TIEImageIO::ReadParamsFromFileFormat(const std::string& fileName, int32_t fileType) {
  if (Reentered()) return;
  // A provisional value: ReadMetafileParams replaces it by what the data holds, so an EMF read as
  // type 9 ends as 10.
  Params.FILETYPE = fileType;
  try {
    Params.ResetInfo();
    Aborting = true;
    TIEProgressRecord progress = MakeProgress(false);
    const std::unique_ptr<TFileStream> file = OpenForReading(fileName);
    // Declared after the file it reads from, so it is destroyed before it.
    TIEBufferedReadStream buffered(*file, IERelativeStreamPositions, kParamsBufferSize);
    Aborting = false;
    // Aborting is only raised here, never cleared, because ReadMetafileParams may have set it and
    // ReadParamsTyped still returns true. The bitmap is tested first, as ReadParamsTyped
    // dereferences it.
    if (!FWorkingBitmap || !ReadParamsTyped(fileType, buffered, progress)) Aborting = true;
  } catch (const Exception&) {
    Aborting = true;
  }
  if (Aborting) Params.FILETYPE = 0;
  // Stored on failure as well, and after the read, since ReadMetafileParams clears the name.
  Params.FILENAME = fileName;
  DoFinishWork();
}

void TIEImageIO::ReadParamsFromStreamFormat(TStream& stream, int32_t fileType) {
  if (Reentered()) return;
  Params.FILETYPE = fileType;
  try {
    Params.ResetInfo();
    TIEProgressRecord progress = MakeProgress(false);
    TIEBufferedReadStream buffered(stream, IERelativeStreamPositions, kParamsBufferSize);
    Aborting = false;
    // As for files, a missing bitmap or a type without a reader is a failure, and an Aborting set
    // by the reader itself is kept.
    if (!FWorkingBitmap || !ReadParamsTyped(fileType, buffered, progress)) Aborting = true;
  } catch (const Exception&) {
    Aborting = true;
  }
  if (Aborting) Params.FILETYPE = 0;
  DoFinishWork();
}

void TIEImageIO::LoadFromURL(const std::string& URL) {
  if (Reentered()) return;
  Aborting = false;  // a stop request of an earlier operation must not cut this download
  TMemoryStream stream;
  std::string contentType;
  // The download gets the address of Aborting, so setting it while the transfer runs can stop it.
  // The whole body is collected in memory before any decoding.
  if (IEDownloadURL(URL, stream, ProxyHost, ProxyUserName, ProxyUserPassword, ProgressHandler, this, &Aborting,
                    contentType)) {
    // The download leaves the position behind the data, and LoadFromStream starts at the current
    // position. The format comes from the bytes, not from the URL's extension or contentType, so
    // types 16 and 21 do not load this way.
    stream.Position(0);
    LoadFromStream(stream);
  } else {
    Aborting = true;
    DoFinishWork();
  }
}
