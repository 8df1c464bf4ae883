// Save dispatch and the frames of the typed savers.
//
// Files are never written in place: a save writes a temporary file in the
// target's folder and renames it over the target only when it succeeded.
// Paths that write nothing (no writer for the type, no bitmap) end with
// Aborting set and leave no file behind.
#include <cstring>

#include "ieimage/core/ieutils.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieimageio.h"

namespace {

// SaveToFile's extensions, tried in this order; the first match decides.
struct TSaveExtensions {
  // Rows with fewer than six extensions leave null pointers at the end, which SaveTableType has to
  // skip before it compares.
  const char* Extensions[6];
  int32_t FileType;
};
const TSaveExtensions kSaveExtensions[] = {
    {{".jpg", ".jpeg", ".jpe", ".jif"}, 3},
    {{".jp2"}, 13},
    {{".j2k", ".jpc", ".j2c"}, 14},
    {{".pcx"}, 4},
    {{".dcx"}, 19},
    {{".gif"}, 2},
    {{".tif", ".tiff", ".fax", ".g3f", ".g3n"}, 1},
    {{".png"}, 8},
    {{".bmp", ".dib", ".rle"}, 5},
    {{".tga", ".targa", ".vda", ".icb", ".vst", ".win"}, 11},
    {{".pxm", ".pbm", ".pgm", ".ppm"}, 12},
    {{".ico"}, 6},
    {{".wbmp"}, 16},
    {{".ps", ".eps"}, 17},
    {{".pdf"}, 18},
    {{".psd"}, 24},
    {{".hdp", ".wdp"}, 29},
};

// The table's FileType for the (lower-case) extension, or 0.
int32_t SaveTableType(const std::string& extension) {
  // The comparison is exact, so ".JPG" would not match; the caller must pass the extension in
  // lower case and with its dot. An empty extension matches no row and gives 0.
  for (const TSaveExtensions& row : kSaveExtensions)
    for (const char* e : row.Extensions)
      if (e && extension == e) return row.FileType;
  return 0;
}

// A null entry is accepted and gives false, so a lookup's result can be passed in untested.
bool IsPlugin(const TIEFileFormatInfo* entry) { return entry && !entry->IsBuiltIn && entry->WriteProc; }

}  // namespace

// ---- typed members by FileType: one line per format

bool TIEImageIO::SaveFileTyped(int32_t fileType, const std::string& fileName) {
  // True means that a member exists for the type and was called, not that the save succeeded;
  // Aborting tells that. False leaves the caller to look elsewhere or give up.
  switch (fileType) {
    case 3: SaveToFileJPEG(fileName); return true;
    case 8: SaveToFilePNG(fileName); return true;
    case 1: SaveToFileTIFF(fileName); return true;
    case 2: SaveToFileGIF(fileName); return true;
    case 5: SaveToFileBMP(fileName); return true;
    case 12: SaveToFilePXM(fileName); return true;
    case 11: SaveToFileTGA(fileName); return true;
    case 4: SaveToFilePCX(fileName); return true;
    case 19: SaveToFileDCX(fileName); return true;
    case 6: SaveToFileICO(fileName); return true;
    case 21: SaveToFileBMPRAW(fileName); return true;
    case 16: SaveToFileWBMP(fileName); return true;
    case 17: SaveToFilePS(fileName); return true;
    case 18: SaveToFilePDF(fileName); return true;
    case 13: SaveToFileJP2(fileName); return true;
    case 14: SaveToFileJ2K(fileName); return true;
    case 24: SaveToFilePSD(fileName); return true;
    case 29: SaveToFileHDP(fileName); return true;
    // Three types share one member, which is told which of them to write.
    case 25:
    case 26:
    case 27: SaveToFileLayers(fileName, fileType); return true;
    default: return false;
  }
}

// Works as SaveFileTyped does, except that type 21 has no case here: it returns false, and
// SaveToStream goes on to look for a plug-in.
bool TIEImageIO::SaveStreamTyped(int32_t fileType, TStream& stream) {
  switch (fileType) {
    case 3: SaveToStreamJPEG(stream); return true;
    case 8: SaveToStreamPNG(stream); return true;
    case 1: SaveToStreamTIFF(stream); return true;
    case 2: SaveToStreamGIF(stream); return true;
    case 5: SaveToStreamBMP(stream); return true;
    case 12: SaveToStreamPXM(stream); return true;
    case 11: SaveToStreamTGA(stream); return true;
    case 4: SaveToStreamPCX(stream); return true;
    case 19: SaveToStreamDCX(stream); return true;
    case 6: SaveToStreamICO(stream); return true;
    case 16: SaveToStreamWBMP(stream); return true;
    case 17: SaveToStreamPS(stream); return true;
    case 18: SaveToStreamPDF(stream); return true;
    case 13: SaveToStreamJP2(stream); return true;
    case 14: SaveToStreamJ2K(stream); return true;
    case 24: SaveToStreamPSD(stream); return true;
    case 29: SaveToStreamHDP(stream); return true;
    case 25:
    case 26:
    case 27: SaveToStreamLayers(stream, fileType); return true;
    default: return false;
  }
}

// ---- frames

void TIEImageIO::SaveStreamFrame(TStream& stream, bool to24, const TIEWriteCall& write) {
  if (Reentered()) return;
  // Cleared here because SaveFileWrapper sets it before it calls a saver built on this frame. If
  // it stayed set, the wrapper would not commit the file.
  Aborting = false;
  TIEProgressRecord progress = MakeProgress(false);
  try {
    if (!PrepareBitmap()) {
      Aborting = true;
    } else {
      const TIEPixelFormat format = FWorkingBitmap->GetPixelFormat();
      // The working bitmap itself is converted, not a copy, so the object's image has the new
      // format after the save too. Bitmaps in ie1g keep their single bit.
      if (to24 && format != ie24RGB && format != ie1g) FWorkingBitmap->SetPixelFormat(ie24RGB);
      progress.Callback = ProgressHandler;
      progress.Sender = this;
      write(stream, progress);
    }
  } catch (...) {
    // The mark is set before DoFinishWork so that it already shows the failure when the finishing
    // work runs. The exception still reaches the caller.
    Aborting = true;
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

// The file counterpart of SaveStreamFrame, for writers that need nothing but the bitmap and a
// stream. It opens the file only once there is a bitmap, and records name and type in Params after
// the write. Savers that already run a stream frame go through SaveFileWrapper instead.
void TIEImageIO::SaveFileFrame(const std::string& fileName, int32_t fileType, bool to24, const TIEWriteCall& write) {
  if (Reentered()) return;
  // Starts as failed, so a missing bitmap or a file that can't be opened needs no handling of its
  // own. It is cleared just before the write, and from then on the writer may set it.
  Aborting = true;
  TIEProgressRecord progress = MakeProgress(false);
  try {
    if (PrepareBitmap()) {
      const TIEPixelFormat format = FWorkingBitmap->GetPixelFormat();
      if (to24 && format != ie24RGB && format != ie1g) FWorkingBitmap->SetPixelFormat(ie24RGB);
      TAtomicFileStream file(fileName);
      Aborting = false;
      progress.Callback = ProgressHandler;
      progress.Sender = this;
      write(file, progress);
      Params.FILENAME = fileName;
      Params.FILETYPE = fileType;
      // Without the commit the temporary file is dropped and an existing target keeps its old
      // contents.
      if (!Aborting) file.Commit();
    }
  } catch (...) {
    Aborting = true;
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

// Gives a stream saver a file to write into. It neither prepares the bitmap nor calls
// DoFinishWork, since the frame inside save does both. That frame must also clear Aborting, or the
// file is not committed.
void TIEImageIO::SaveFileWrapper(const std::string& fileName, int32_t fileType,
                                 const std::function<void(TStream& file)>& save) {
  if (Reentered()) return;
  Aborting = true;
  TAtomicFileStream file(fileName);
  try {
    save(file);
    Params.FILENAME = fileName;
    Params.FILETYPE = fileType;
    if (!Aborting) file.Commit();
  } catch (...) {
    Aborting = true;
    throw;
  }
}

// ---- dispatch

void TIEImageIO::SaveToFile(const std::string& fileName) {
  if (Reentered() || fileName.empty()) return;
  // The name is captured by value, so the queued call does not depend on the caller's string.
  if (HandToWorker([this, fileName] { SaveToFile(fileName); })) return;
  const std::string extension = IEExtractFileExt(fileName, true);
  // The table comes before the registered formats, so a plug-in for an extension listed there is
  // not reached from here. "photo.jpeg" gives 3 and ends in SaveToFileJPEG.
  if (const int32_t fileType = SaveTableType(extension)) {
    if (!SaveFileTyped(fileType, fileName)) Aborting = true;
    return;
  }
  const TIEFileFormatInfo* entry = IEFindFileFormatInfoByExt(extension);
  if (IsPlugin(entry)) {
    // The frame sets FILENAME and FILETYPE after the write, which is too late for a plug-in, so
    // the lambda sets them first. Plug-ins get the bitmap as ie24RGB or ie1g.
    SaveFileFrame(fileName, entry->FileType, true, [&](TStream& stream, TIEProgressRecord& progress) {
      Params.FILENAME = fileName;
      Params.FILETYPE = entry->FileType;  // a plug-in's writer finds its format by it
      entry->WriteProc(stream, *FWorkingBitmap, Params, progress);
    });
  } else if (!entry || !entry->WriteProc || !SaveFileTyped(entry->FileType, fileName)) {
    // Reached when the extension is unknown, its format has no writer, or no typed member handles
    // its type.
    Aborting = true;
  }
}

void TIEImageIO::SaveToStream(TStream& stream, int32_t fileType) {
  if (Reentered()) return;
  // The stream is captured by reference, so it must outlive the work if that is handed to a
  // worker.
  if (HandToWorker([this, &stream, fileType] { SaveToStream(stream, fileType); })) return;
  // Built-in types are tried first, so a plug-in is used just for a type number without a case in
  // SaveStreamTyped.
  if (SaveStreamTyped(fileType, stream)) return;
  const TIEFileFormatInfo* entry = IEFindFileFormatInfo(fileType);
  if (!IsPlugin(entry)) {
    Aborting = true;
    return;
  }
  SaveStreamFrame(stream, true, [&](TStream& s, TIEProgressRecord& progress) {
    // SaveStreamFrame leaves Params alone, so the plug-in's type has to be set here before its
    // writer runs.
    Params.FILETYPE = entry->FileType;
    entry->WriteProc(s, *FWorkingBitmap, Params, progress);
  });
}
