#include "app/mainwindow/prefetch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "app/common/inputload.h"
#include "app/common/imageplugins.h"
#include "ieimage/codecs/gif/gif.h"
#include "ieimage/codecs/tiff/tiff.h"
#include "ieimage/io/ieimageio.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kTypeTIFF = 1, kTypeGIF = 2, kTypeJPEG = 3, kTypeICO = 6, kTypeWMF = 9, kTypeEMF = 10,
                  kTypeAVI = 15, kTypeDCX = 19, kTypeWMV = 22, kTypeMPEG = 23;

bool SameLoad(const TOpenOptions& a, const TOpenOptions& b) {
  return a.FitWidth == b.FitWidth && a.FitHeight == b.FitHeight && a.TIFFPreview == b.TIFFPreview &&
         a.PostScriptResolution == b.PostScriptResolution;
}

// What tells a file's content changed: its size and last write.
struct TFileStamp {
  std::uintmax_t Size = 0;
  fs::file_time_type Written;
  bool Valid = false;
  friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
};

TFileStamp StampOf(const std::string& name) {
  TFileStamp stamp;
  std::error_code a, b;
  stamp.Size = fs::file_size(name, a);
  stamp.Written = fs::last_write_time(name, b);
  stamp.Valid = !a && !b;
  return stamp;
}

}  // namespace

bool LoadTypedForView(TIEImageIO& io, const std::string& name, int32_t type, const TOpenOptions& options,
                      TPageKind& kind, int32_t& count, int& reducedFrom, std::string& error) {
  kind = pkSingle;
  count = 0;
  reducedFrom = 0;
  if (type == kTypeJPEG && options.FitWidth > 0 && options.FitHeight > 0) {
    io.Params.JPEG_SCALE = 0;  // the largest DCT scale that still holds the view
    io.Params.WIDTH = options.FitWidth;
    io.Params.HEIGHT = options.FitHeight;
  }
  if (!LoadBatchTyped(io, name, type, -1, error)) return false;
  if (type == kTypeJPEG && io.Params.JPEG_SCALE_USED > 1) reducedFrom = io.Params.JPEG_SCALE_USED;
  int32_t images = 0;
  switch (type) {
    case kTypeTIFF:
      images = IEGetTIFFImageCount(name);
      if (images >= 2) count = options.TIFFPreview ? images : io.Params.TIFF_PAGECOUNT, kind = pkTIFF;
      break;
    case kTypeGIF:
      images = IEGetGIFImageCount(name);
      if (images >= 2) count = images, kind = pkGIF;
      break;
    case kTypeICO:
      images = IEGetICOImageCount(name);
      if (images >= 2) count = images, kind = pkICO;
      break;
    case kTypeDCX:
      images = IEGetDCXImageCount(name);
      if (images >= 2) count = images, kind = pkDCX;
      break;
    default: break;
  }
  if (kind != pkSingle && count < 2) kind = pkSingle, count = 0;
  return true;
}

// One background decode. The thread writes Result, Loaded and Stamp, then
// Done; the owner reads them after joining it.
struct TFolderPrefetcher::TJob {
  std::string Name;
  TOpenOptions Options;
  std::atomic<bool> Cancel{false}, Done{false};
  std::thread Thread;
  TViewLoad Result;
  bool Loaded = false;
  TFileStamp Stamp;
  std::shared_ptr<TJob> Before;  // decoded first (the next file before the previous one)

  void Run(TColor background) {
    // One decode at a time, so that the file a step most likely goes to is
    // ready soonest.
    while (Before && !Before->Done && !Cancel) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Before.reset();
    try {
      RegisterImagePlugins();
      Stamp = StampOf(Name);
      const int32_t type = Stamp.Valid ? BatchDetectFileType(Name) : 0;
      // Metafiles are drawn with the Options' size and background, which a
      // prefetch does not compare: the open draws them itself.
      if (type == 0 || type == kTypeWMF || type == kTypeEMF || type == kTypeAVI || type == kTypeWMV ||
          type == kTypeMPEG || Cancel)
        return;
      auto io = std::make_unique<TIEImageIO>();
      io->SetBackground(background);
      TIEImageIO* raw = io.get();
      io->OnProgress = [this, raw](TObject*, int) {
        if (Cancel) raw->Aborting = true;  // the reader stops
      };
      std::string error;
      TViewLoad load;
      if (LoadTypedForView(*io, Name, type, Options, load.Kind, load.Count, load.ReducedFrom, error) && !Cancel) {
        io->OnProgress = nullptr;
        load.IO = std::move(io);
        Result = std::move(load);
        Loaded = true;
      }
    } catch (const std::exception&) {
      Loaded = false;
    }
  }
};

TFolderPrefetcher::TFolderPrefetcher() = default;

TFolderPrefetcher::~TFolderPrefetcher() {
  CancelAll();
  for (const std::shared_ptr<TJob>& job : FRetired)
    if (job->Thread.joinable()) job->Thread.join();
}

void TFolderPrefetcher::Retire(const std::shared_ptr<TJob>& job) {
  job->Cancel = true;
  FRetired.push_back(job);
}

void TFolderPrefetcher::Keep(const std::vector<std::string>& names, const TOpenOptions& options, TColor background,
                             bool start) {
  std::vector<std::string> wanted;
  for (const std::string& name : names)
    if (!name.empty() && wanted.size() < 2 && std::find(wanted.begin(), wanted.end(), name) == wanted.end())
      wanted.push_back(name);
  std::vector<std::shared_ptr<TJob>> kept;
  for (const std::shared_ptr<TJob>& job : FJobs) {
    if (std::find(wanted.begin(), wanted.end(), job->Name) != wanted.end() && SameLoad(job->Options, options))
      kept.push_back(job);
    else
      Retire(job);
  }
  for (const std::string& name : wanted) {
    if (!start) break;
    if (std::any_of(kept.begin(), kept.end(), [&](const auto& job) { return job->Name == name; })) continue;
    auto job = std::make_shared<TJob>();
    job->Name = name;
    job->Options = options;
    if (!kept.empty()) job->Before = kept.back();
    TJob* raw = job.get();
    job->Thread = std::thread([raw, background] {
      raw->Run(background);
      raw->Done = true;
    });
    kept.push_back(job);
  }
  FJobs = std::move(kept);
  // Cancelled decodes that have ended give their memory back now.
  std::erase_if(FRetired, [](const std::shared_ptr<TJob>& job) {
    if (!job->Done) return false;
    if (job->Thread.joinable()) job->Thread.join();
    return true;
  });
}

std::unique_ptr<TViewLoad> TFolderPrefetcher::Take(const std::string& name, const TOpenOptions& options) {
  const auto it = std::find_if(FJobs.begin(), FJobs.end(),
                               [&](const auto& job) { return job->Name == name && SameLoad(job->Options, options); });
  if (it == FJobs.end()) return nullptr;
  const std::shared_ptr<TJob> job = *it;
  FJobs.erase(it);
  if (job->Thread.joinable()) job->Thread.join();
  if (!job->Loaded || !(StampOf(name) == job->Stamp)) return nullptr;
  return std::make_unique<TViewLoad>(std::move(job->Result));
}

void TFolderPrefetcher::CancelAll() {
  for (const std::shared_ptr<TJob>& job : FJobs) Retire(job);
  FJobs.clear();
}

bool TFolderPrefetcher::Pending(const std::string& name) const {
  return std::any_of(FJobs.begin(), FJobs.end(), [&](const auto& job) { return job->Name == name && !job->Done; });
}

std::vector<std::string> TFolderPrefetcher::Names() const {
  std::vector<std::string> names;
  for (const std::shared_ptr<TJob>& job : FJobs) names.push_back(job->Name);
  return names;
}
