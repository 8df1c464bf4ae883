#include "app/common/outputsave.h"

#include <sys/stat.h>

#include <cstring>

#include "app/common/loadnotes.h"
#include "ieimage/codecs/metafilewriter.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieimageio.h"
#include "platform/childdecoder.h"
#include "platform/stream.h"
#include "readers/bitmap24.h"
#include "readers/mngimage.h"

const TPaperSize BatchPaperSizes[BatchPaperCount] = {
    {2380, 3368}, {1684, 2380}, {1190, 1684}, {842, 1190}, {595, 842},  {421, 595},
    {297, 421},   {501, 709},   {612, 792},   {612, 1008}, {1224, 792}, {792, 1224},
};

namespace {

struct TOutputRow {
  const char* Extension;
  TOutputType Type;
};

// Extensions that do not take the save by file name's own way.
const TOutputRow kOutputRows[] = {
    {".wap", {owStream, 16}}, {".pcc", {owStream, 4}}, {".raw", {owRawPixels}},
    {".jng", {owJNG}},        {".wmf", {owWMF}},       {".emf", {owEMF}},
};

// Runs a save and tells whether the writer ran at all: a save that has no
// writer for its type ends without the finish event.
bool RunSave(TIEImageIO& io, const std::function<void()>& save) {
  bool finished = false;
  const TNotifyEvent previous = io.OnFinishWork;
  io.OnFinishWork = [&](TObject* sender) {
    finished = true;
    if (previous) previous(sender);
  };
  try {
    save();
  } catch (...) {
    io.OnFinishWork = previous;
    throw;
  }
  io.OnFinishWork = previous;
  return finished;
}

// ".jng": the image as a 24-bit plain bitmap through the JNG writer.
void SaveJNGOutput(TIEImageIO& io, const std::string& path) {
  TIEBitmap* image = io.WorkingBitmap();
  if (!image || image->IsEmpty()) throw Exception("there is no image to write");
  TNGImage jng;
  jng.Assign(IEBitmapToVcl24(*image));
  jng.SaveAsJNG(path);
}

std::string NoWriter(const std::string& path) {
  const std::string extension = IEExtractFileExt(path, true);
  return extension.empty() ? "no writer for a file name without an extension"
                           : "no writer for " + extension + " files";
}

}  // namespace

TOutputType OutputTypeOf(const std::string& lowerExtension) {
  for (const TOutputRow& row : kOutputRows)
    if (lowerExtension == row.Extension) return row.Type;
  return {};
}

bool SaveBatchOutput(TIEImageIO& io, const std::string& path, const TOutputType& type, std::string& error) {
  bool ran = false;
  ClearStreamSystemError();
  TChildFailureNote host;  // a plug-in writer's own reason, or its worker's end
  try {
    switch (type.Writer) {
      case owFile: ran = RunSave(io, [&] { io.SaveToFile(path); }); break;
      case owStream:
        ran = RunSave(io, [&] {
          TAtomicFileStream file(path);
          io.SaveToStream(file, type.FileType);
          if (!io.Aborting) file.Commit();
        });
        break;
      case owRawPixels: ran = RunSave(io, [&] { io.SaveToFileBMPRAW(path); }); break;
      case owJNG:
        SaveJNGOutput(io, path);
        ran = true;
        break;
      case owWMF:
      case owEMF: {
        TIEBitmap* image = io.WorkingBitmap();
        if (!image || image->IsEmpty()) throw Exception("there is no image to write");
        TAtomicFileStream file(path);
        WriteMetafileStream(file, *image, type.Writer == owEMF);
        file.Commit();
        ran = true;
        break;
      }
    }
  } catch (const std::exception& e) {
    error = ExceptionReason(e);
    return false;
  }
  if (!ran) {
    error = NoWriter(path);
    return false;
  }
  if (io.Aborting) {
    // The system's reason (a full disk, a file too large) when the file system refused the bytes.
    const int reason = StreamSystemError();
    error = reason              ? std::string("the image could not be written: ") + std::strerror(reason)
            : !host.Reason().empty() ? host.Reason()
                                     : "the image could not be written in this format";
    return false;
  }
  return true;
}

bool SetFileDate(const std::string& path, std::filesystem::file_time_type date) {
  std::error_code ec;
  std::filesystem::last_write_time(path, date, ec);
  return !ec;
}

int PagesLostOnItself(const std::string& input, const std::string& output) {
  std::error_code ec;
  if (input.empty() || !std::filesystem::equivalent(input, output, ec) || ec) return 0;
  const int pages = IEGetFileImageCount(input);  // 0 when it cannot be read now
  return pages > 1 ? pages : 0;
}

namespace {
bool FileIdentity(const std::string& path, std::pair<uint64_t, uint64_t>& id) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}
}  // namespace

TRunInputs::TRunInputs(const std::vector<std::string>& inputs) : FInputs(inputs) {
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::pair<uint64_t, uint64_t> id;
    if (FileIdentity(inputs[i], id)) FLast[id] = i;
  }
}

int64_t TRunInputs::LastIndexOf(const std::string& path) const {
  std::pair<uint64_t, uint64_t> id;
  if (!FileIdentity(path, id)) return -1;
  const auto it = FLast.find(id);
  return it == FLast.end() ? -1 : static_cast<int64_t>(it->second);
}

std::string TRunInputs::LaterInputReplacedBy(const std::string& output, size_t index) const {
  const int64_t last = LastIndexOf(output);
  if (last <= static_cast<int64_t>(index) || index >= FInputs.size()) return {};
  std::error_code ec;
  if (std::filesystem::equivalent(FInputs[index], output, ec)) return {};
  return FInputs[static_cast<size_t>(last)];
}
