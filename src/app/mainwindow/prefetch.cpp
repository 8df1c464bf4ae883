#include "app/mainwindow/prefetch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/common/inputload.h"
#include "app/common/imageplugins.h"
#include "app/common/loadnotes.h"
#include "app/common/shrinkload.h"
#include "app/mainwindow/postscriptpages.h"
#include "ieimage/codecs/gif/gif.h"
#include "ieimage/codecs/tiff/tiff.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieimageio.h"
#include "platform/childdecoder.h"
#include "platform/formstorage.h"
#include "readers/readerload.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kViewTypeTIFF = 1, kViewTypeGIF = 2, kViewTypeJPEG = 3, kViewTypeICO = 6, kViewTypeWMF = 9,
                  kViewTypeEMF = 10, kViewTypeAVI = 15, kViewTypeDCX = 19, kViewTypeWMV = 22, kViewTypeMPEG = 23;

bool IsMetafileExtension(const std::string& lowerExtension) { return lowerExtension == ".wmf" || lowerExtension == ".emf"; }

// The type of SVG documents (an image plug-in's, 0 while none is registered).
bool IsSVGType(int32_t type) { return type != 0 && type == IEExtensionToFileType("svg"); }

// A drawing's load: drawn smaller than its own size, or whole.
TReduced DrawnReduction(TIEImageIO& io) {
  const TIEBitmap& image = *io.WorkingBitmap();
  return io.Params.ORIGINALWIDTH > image.GetWidth() || io.Params.ORIGINALHEIGHT > image.GetHeight() ? TReduced::Drawn
                                                                                                     : TReduced::None;
}

// The same load but perhaps for another view size.
bool SameLoadBesidesFit(const TOpenOptions& a, const TOpenOptions& b) {
  return a.TIFFPreview == b.TIFFPreview && a.PostScriptResolution == b.PostScriptResolution &&
         a.PostScriptAvailable == b.PostScriptAvailable && a.ColorManagement == b.ColorManagement &&
         a.Input.SameValues(b.Input);
}

bool SameFit(const TOpenOptions& a, const TOpenOptions& b) {
  return a.FitWidth == b.FitWidth && a.FitHeight == b.FitHeight;
}

// A decode for a view of size `made` holds every view no larger.
bool FitWithin(const TOpenOptions& view, const TOpenOptions& made) {
  return view.FitWidth > 0 && view.FitHeight > 0 && view.FitWidth <= made.FitWidth &&
         view.FitHeight <= made.FitHeight;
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

// Frame 0 of a video file; its frames are the pages when there are two or more.
bool LoadVideoForView(TIEImageIO& io, const std::string& name, TPageKind& kind, int32_t& count, std::string& error) {
  if (!LoadBatchVideo(io, name, 1, error)) return false;
  const int32_t frames = io.Params.MEDIAFILE_FRAMECOUNT;  // set by the open, kept after the close
  if (frames >= 2) kind = pkVideo, count = frames;
  return true;
}

// What a neighbour's decode may hold: what a picture as large as the view
// needs (a few bitmaps of the view's size), kNeighbourFloor at least.
constexpr int64_t kNeighbourFloor = int64_t(96) << 20;
constexpr int64_t kNeighbourBytesPerViewPixel = 12;

int64_t NeighbourBudget(const TOpenOptions& options) {
  return std::max(kNeighbourFloor,
                  kNeighbourBytesPerViewPixel * std::max(0, options.FitWidth) * std::max(0, options.FitHeight));
}

// The file's type as its bytes tell it (0: none known). Loading the
// plug-ins (ImageMagick's library above all) takes longer than reading a
// photo: only for a file they may read.
int32_t DetectViewType(const std::string& name) {
  if (InputMayNeedImagePlugins(name)) RegisterImagePlugins();
  return BatchDetectFileType(name);
}

}  // namespace

namespace {

// What the header of name, of type, declares of the view's decode of it:
// its size (a JPEG at the DCT scale that holds options' view, a drawing drawn
// to fit it: reduced tells it is smaller than the picture) and bytes a pixel
// (3 at least, more for wider samples). False when the header says nothing
// readable.
struct TViewDecodeSize {
  int64_t Width = 0, Height = 0, PixelBytes = 3;
  bool Reduced = false;
};
bool ViewDecodeSize(const std::string& name, int32_t type, const TOpenOptions& options, TViewDecodeSize& size) {
  TIEImageIO header;
  try {
    header.ReadParamsFromFileFormat(name, type);
  } catch (const std::exception&) {
    return false;
  }
  size.Width = header.Params.WIDTH, size.Height = header.Params.HEIGHT;
  if (header.Aborting || size.Width <= 0 || size.Height <= 0) return false;
  int drawnWidth = 0, drawnHeight = 0;  // a drawing drawn to fit the view
  if (IsSVGType(type) &&
      FitDrawingSize(size.Width, size.Height, options.FitWidth, options.FitHeight, drawnWidth, drawnHeight))
    size.Width = drawnWidth, size.Height = drawnHeight, size.Reduced = true;
  if (type == kViewTypeJPEG && options.FitWidth > 0 && options.FitHeight > 0) {
    const int halvings =
        HalvingsAbove(int(std::min<int64_t>(size.Width, INT32_MAX)), int(std::min<int64_t>(size.Height, INT32_MAX)),
                      options.FitWidth, options.FitHeight, 3);
    size.Width = (size.Width + (int64_t(1) << halvings) - 1) >> halvings;
    size.Height = (size.Height + (int64_t(1) << halvings) - 1) >> halvings;
    size.Reduced = halvings > 0;
  }
  const int64_t bits = int64_t(std::max(1, int(header.Params.BITSPERSAMPLE))) *
                       std::max(1, int(header.Params.SAMPLESPERPIXEL));
  size.PixelBytes = std::max<int64_t>(3, (bits + 7) / 8);
  return true;
}

bool SizeWithinBudget(const TViewDecodeSize& size, const TOpenOptions& options) {
  return size.Width <= NeighbourBudget(options) / size.PixelBytes / size.Height;
}

// The types decoded at sizes of their own options, whatever the view.
bool DecodedAtOwnSize(int32_t type) {
  return type == 0 || type == kViewTypeWMF || type == kViewTypeEMF || type == kViewTypeAVI || type == kViewTypeWMV ||
         type == kViewTypeMPEG;
}

}  // namespace

// A neighbour's decode stays within the budget of options' view, by what
// its header declares (a JPEG at the DCT scale the view's decode takes),
// whatever the file may hold: a file that declares more, or whose header
// says nothing readable, is not decoded ahead (a step loads it as usual,
// and says why when it fails). PostScript pages, video frames and metafiles
// are made at sizes of their own options.
bool WithinNeighbourBudget(const std::string& name, int32_t type, const TOpenOptions& options) {
  if (DecodedAtOwnSize(type)) return true;
  TViewDecodeSize size;
  return ViewDecodeSize(name, type, options, size) && SizeWithinBudget(size, options);
}

bool LoadTypedForView(TIEImageIO& io, const std::string& name, int32_t type, const TOpenOptions& options,
                      TPageKind& kind, int32_t& count, TReduced& reduced, std::string& error) {
  kind = pkSingle;
  count = 0;
  reduced = TReduced::None;
  const bool svg = IsSVGType(type);
  if (type == kViewTypeJPEG && options.FitWidth > 0 && options.FitHeight > 0) {
    io.Params.JPEG_SCALE = 0;  // the largest DCT scale that still holds the view
    io.Params.WIDTH = options.FitWidth;
    io.Params.HEIGHT = options.FitHeight;
  } else if (svg && options.FitWidth > 0 && options.FitHeight > 0) {
    io.Params.DRAWING_FITWIDTH = options.FitWidth;
    io.Params.DRAWING_FITHEIGHT = options.FitHeight;
  }
  if (!LoadBatchTyped(io, name, type, -1, error)) return false;
  if (type == kViewTypeJPEG && io.Params.JPEG_SCALE_USED > 1) reduced = TReduced::DCTScale;
  else if (svg) reduced = DrawnReduction(io);
  int32_t images = 0;
  switch (type) {
    case kViewTypeTIFF:
      images = IEGetTIFFImageCount(name);
      if (images >= 2) count = options.TIFFPreview ? images : io.Params.TIFF_PAGECOUNT, kind = pkTIFF;
      break;
    case kViewTypeGIF:
      images = IEGetGIFImageCount(name);
      if (images >= 2) count = images, kind = pkGIF;
      break;
    case kViewTypeICO:
      images = IEGetICOImageCount(name);
      if (images >= 2) count = images, kind = pkICO;
      break;
    case kViewTypeDCX:
      images = IEGetDCXImageCount(name);
      if (images >= 2) count = images, kind = pkDCX;
      break;
    default: break;
  }
  if (kind != pkSingle && count < 2) kind = pkSingle, count = 0;
  return true;
}

namespace {

// A metafile at the Options' size, drawn to fit the view when larger.
bool LoadMetafileForView(TIEImageIO& io, const std::string& name, const TOpenOptions& options, TReduced& reduced,
                         std::string& error) {
  if (!LoadInputMetafile(io, name, options.Input, error, options.FitWidth, options.FitHeight)) return false;
  reduced = DrawnReduction(io);
  return true;
}

bool LoadForViewByType(TIEImageIO& io, const std::string& name, int32_t type, const TOpenOptions& options,
                       TPageKind& kind, int32_t& count, TReduced& reduced, std::string& error) {
  kind = pkSingle;
  count = 0;
  reduced = TReduced::None;
  // The system's reason, as the command line gives it, when the file cannot
  // be opened ("Permission denied").
  error = InputOpenFailure(name);
  if (!error.empty()) return false;
  std::error_code ec;
  if (!fs::is_regular_file(name, ec)) {
    error = "no such file";
    return false;
  }
  const std::string extension = LowerExtension(name);
  if (type < 0) type = DetectViewType(name);
  if (type == 0) {
    if (IsPostScriptExtension(extension)) {
      if (!options.PostScriptAvailable) {
        error = "PostScript input needs Ghostscript (gs), which is not installed";
        return false;
      }
      int32_t pages = 0;
      if (!LoadPostScriptPage(name, false, options.PostScriptResolution, 0, *io.WorkingBitmap(), pages, error))
        return false;
      if (pages > 1) kind = pkPostScript, count = pages;
      return true;
    }
    if (IsVideoExtension(extension)) return LoadVideoForView(io, name, kind, count, error);
    if (IsMetafileExtension(extension)) return LoadMetafileForView(io, name, options, reduced, error);
    TReaderLoadOptions readers = ReaderOptionsOf(options.Input);
    readers.Photoshop = false;  // the batch's choice
    return LoadBatchByExtension(io, name, options.PostScriptResolution, -1, readers, error);
  }
  if (type == kViewTypeWMF || type == kViewTypeEMF) return LoadMetafileForView(io, name, options, reduced, error);
  if (type == kViewTypeAVI || type == kViewTypeWMV || type == kViewTypeMPEG)
    return LoadVideoForView(io, name, kind, count, error);
  return LoadTypedForView(io, name, type, options, kind, count, reduced, error);
}

}  // namespace

bool LoadForView(TIEImageIO& io, const std::string& name, const TOpenOptions& options, TPageKind& kind,
                 int32_t& count, TReduced& reduced, std::string& error, int32_t type) {
  return WithHostFailureReason(
      name, error, [&] { return LoadForViewByType(io, name, type, options, kind, count, reduced, error); });
}

bool ViewHeld(const TIEBitmap& image, const TIOParamsVals& params, TReduced reduced, int width, int height) {
  if (reduced == TReduced::None) return true;
  if (width < 1 || height < 1) return false;  // the whole image is needed
  if (reduced == TReduced::DCTScale) return image.GetWidth() >= width && image.GetHeight() >= height;
  int drawnWidth = 0, drawnHeight = 0;
  if (!FitDrawingSize(params.ORIGINALWIDTH, params.ORIGINALHEIGHT, width, height, drawnWidth, drawnHeight))
    return false;  // the view holds the whole drawing
  return image.GetWidth() + 1 >= drawnWidth && image.GetHeight() + 1 >= drawnHeight;
}

TViewLoad LoadViewOf(std::unique_ptr<TIEImageIO> io, const std::string& name, const TOpenOptions& options,
                     int32_t type) {
  TViewLoad load;
  bool loaded = false;
  try {
    loaded = LoadForView(*io, name, options, load.Kind, load.Count, load.Reduced, load.Error, type);
  } catch (const std::exception& e) {
    load.Error = ExceptionReason(e);
  }
  if (loaded) load.IO = std::move(io);
  return load;
}

// The files whose decodes have begun, in their order (for tests): the last
// kLogged, so that a long session's steps do not add up.
struct TFolderPrefetcher::TDecodeLog {
  static constexpr size_t kLogged = 256;
  mutable std::mutex Mutex;
  std::vector<std::string> Names;
  void Begun(const std::string& name) {
    const std::lock_guard lock(Mutex);
    if (Names.size() == kLogged) Names.erase(Names.begin(), Names.begin() + kLogged / 2);
    Names.push_back(name);
  }
};

// One background decode. The thread writes Result, Decoded and Stamp, then
// Done; the owner reads them after joining it. Phase goes from waiting (for
// the decodes before it) to decoding, or to abandoned when a step took the
// file over first.
struct TFolderPrefetcher::TJob {
  enum TPhase { phWaiting, phDecoding, phAbandoned };
  std::string Name;
  TOpenOptions Options;
  TColor Background = 0;
  std::atomic<bool> Cancel{false}, Done{false};
  std::atomic<int> Phase{phWaiting};
  std::atomic<int> Percent{0};  // the reader's progress
  std::atomic<bool> Step{false};  // a step's load: at once, whatever the file declares
  std::thread Thread;
  TViewLoad Result;
  bool Decoded = false;  // Result holds the decode's outcome
  TFileStamp Stamp;
  std::vector<std::shared_ptr<TJob>> Before;  // decoding first (the neighbour ahead before the other one)
  std::shared_future<void> After;             // ready before the decode begins, when valid
  std::shared_ptr<TDecodeLog> Log;            // the prefetcher's record of the decodes begun
  // A JPEG's decode, once its header is read: the size it gives (Planned
  // set after the others).
  std::atomic<int64_t> PlannedWidth{0}, PlannedHeight{0};
  std::atomic<bool> PlannedReduced{false}, Planned{false};

  // The file and the load, whatever view size it was made for.
  bool Loads(const std::string& name, const TOpenOptions& options, TColor background) const {
    return Name == name && Background == background && SameLoadBesidesFit(Options, options);
  }

  // Once decoded: what it gives can be shown in a view of options' size as
  // the view would show its own load: the whole image, or a reduced one that
  // holds the view (as the window keeps a reduced image while it holds the
  // view); a failure is that of any view size.
  bool ServesView(const TOpenOptions& options) const {
    return SameFit(Options, options) || !Result.IO ||
           ViewHeld(*Result.IO->WorkingBitmap(), Result.IO->Params, Result.Reduced, options.FitWidth, options.FitHeight);
  }

  // Kept for a view of options' size: made for it, for a larger view (which
  // holds it), decoded already and serving it, or still decoding a JPEG at a
  // scale that holds it (the view the window manager's frame left).
  bool Serves(const TOpenOptions& options) const {
    return SameFit(Options, options) || FitWithin(options, Options) || (Done && Decoded && ServesView(options)) ||
           PlanServes(options);
  }

  bool PlanServes(const TOpenOptions& options) const {
    if (!Planned) return false;
    if (!PlannedReduced) return true;  // the whole picture
    return options.FitWidth > 0 && options.FitHeight > 0 && PlannedWidth >= options.FitWidth &&
           PlannedHeight >= options.FitHeight;
  }

  void Run() {
    // One decode at a time, so that the file a step most likely goes to is
    // ready soonest, and the decodes that cannot stop at once (a PostScript
    // page, a video frame) do not pile up.
    if (After.valid()) After.wait();
    for (const std::shared_ptr<TJob>& before : Before)
      while (!before->Done && !Cancel) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Before.clear();
    int waiting = phWaiting;
    if (Cancel || (!Phase.compare_exchange_strong(waiting, phDecoding) && waiting != phDecoding)) return;
    try {
      Stamp = StampOf(Name);
      // Detected once for the budget and the load; what is not a plain file
      // (gone, or a pipe that would wait for a writer) the load turns down.
      std::error_code ec;
      const int32_t type = fs::is_regular_file(Name, ec) ? DetectViewType(Name) : -1;
      if (type == kViewTypeJPEG) {
        TViewDecodeSize size;
        const bool declared = ViewDecodeSize(Name, type, Options, size);
        if (!Step && !(declared && SizeWithinBudget(size, Options))) return;  // not decoded ahead: a step loads it
        if (declared) {
          PlannedWidth = size.Width, PlannedHeight = size.Height, PlannedReduced = size.Reduced;
          Planned = true;
        }
      } else if (type >= 0 && !Step && !WithinNeighbourBudget(Name, type, Options)) {
        return;
      }
      Log->Begun(Name);
      auto io = std::make_unique<TIEImageIO>();
      io->SetBackground(Background);
      TIEImageIO* raw = io.get();
      io->OnProgress = [this, raw](TObject*, int percent) {
        Percent = percent;
        if (Cancel) raw->Aborting = true;  // the reader stops
      };
      TChildStopScope stop(Cancel);  // a decoder host's worker is killed at a cancel
      TViewLoad load = LoadViewOf(std::move(io), Name, Options, type);
      if (Cancel) return;
      if (load.IO) load.IO->OnProgress = nullptr;
      Result = std::move(load);
      Decoded = true;
    } catch (const std::exception& e) {
      Result.Error = ExceptionReason(e);
      Decoded = Step;  // a step's load says why it failed; a decode ahead is made again by the step
    }
  }
};

TFolderPrefetcher::TFolderPrefetcher() : FLog(std::make_shared<TDecodeLog>()) {}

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
                             bool start, const std::shared_future<void>& after) {
  std::vector<std::string> wanted;
  for (const std::string& name : names)
    if (!name.empty() && wanted.size() < 2 && std::find(wanted.begin(), wanted.end(), name) == wanted.end())
      wanted.push_back(name);
  // A decode for another view size is kept unless it may not hold this one;
  // until decodes start again, every decode of the same load is kept (a step
  // takes what serves it).
  std::vector<std::shared_ptr<TJob>> kept;
  for (const std::shared_ptr<TJob>& job : FJobs) {
    if (job->Step) {  // a step's load ends only when taken or cancelled
      kept.push_back(job);
      continue;
    }
    if (std::any_of(wanted.begin(), wanted.end(), [&](const std::string& name) {
          return job->Loads(name, options, background) && (!start || job->Serves(options));
        }))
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
    job->Background = background;
    job->After = after;
    job->Log = FLog;
    for (const auto* jobs : {&FRetired, &kept})
      for (const std::shared_ptr<TJob>& other : *jobs)
        if (!other->Done) job->Before.push_back(other);
    if (job->Before.empty()) job->Phase = TJob::phDecoding;  // its turn has come
    Launch(job);
    kept.push_back(job);
  }
  FJobs = std::move(kept);
  Reap();
}

void TFolderPrefetcher::Launch(const std::shared_ptr<TJob>& job) {
  TJob* raw = job.get();
  job->Thread = std::thread([raw] {
    raw->Run();
    raw->Done = true;
  });
}

void TFolderPrefetcher::Reap() {
  // Cancelled decodes that have ended give their memory back now.
  std::erase_if(FRetired, [](const std::shared_ptr<TJob>& job) {
    if (!job->Done) return false;
    if (job->Thread.joinable()) job->Thread.join();
    return true;
  });
}

void TFolderPrefetcher::Load(const std::string& name, const TOpenOptions& options, TColor background) {
  std::shared_ptr<TJob> kept;
  for (const std::shared_ptr<TJob>& job : FJobs) {
    int waiting = TJob::phWaiting;
    // One still waiting for its turn is not begun: this load begins at once.
    // Nor is one that ended without a decode (a file that declares more than
    // a neighbour may cost): a step loads it.
    if (!kept && job->Loads(name, options, background) && job->Serves(options) && !(job->Done && !job->Decoded) &&
        !job->Phase.compare_exchange_strong(waiting, TJob::phAbandoned))
      kept = job;
    else
      Retire(job);
  }
  FJobs.clear();
  if (kept) kept->Step = true;  // it is the step's now, also when it has yet to weigh its file
  if (!kept) {
    kept = std::make_shared<TJob>();
    kept->Name = name;
    kept->Options = options;
    kept->Background = background;
    kept->Step = true;
    kept->Log = FLog;
    kept->Phase = TJob::phDecoding;
    Launch(kept);
  }
  FJobs.push_back(kept);
  Reap();
}

bool TFolderPrefetcher::Ready(const std::string& name) const {
  return std::any_of(FJobs.begin(), FJobs.end(), [&](const auto& job) { return job->Name == name && job->Done; });
}

int TFolderPrefetcher::Progress(const std::string& name) const {
  for (const std::shared_ptr<TJob>& job : FJobs)
    if (job->Name == name) return job->Percent;
  return 0;
}

std::unique_ptr<TViewLoad> TFolderPrefetcher::Take(const std::string& name, const TOpenOptions& options,
                                                   TColor background) {
  const auto it = std::find_if(FJobs.begin(), FJobs.end(),
                               [&](const auto& job) { return job->Loads(name, options, background); });
  if (it == FJobs.end()) return nullptr;
  const std::shared_ptr<TJob> job = *it;
  FJobs.erase(it);
  int waiting = TJob::phWaiting;
  if (job->Phase.compare_exchange_strong(waiting, TJob::phAbandoned)) {  // a load of its own is sooner
    Retire(job);
    return nullptr;
  }
  if (job->Thread.joinable()) job->Thread.join();
  if (!job->Decoded || !job->ServesView(options) || !(StampOf(name) == job->Stamp)) return nullptr;
  return std::make_unique<TViewLoad>(std::move(job->Result));
}

void TFolderPrefetcher::CancelAll() {
  for (const std::shared_ptr<TJob>& job : FJobs) Retire(job);
  FJobs.clear();
}

bool TFolderPrefetcher::Pending(const std::string& name) const {
  return std::any_of(FJobs.begin(), FJobs.end(), [&](const auto& job) { return job->Name == name && !job->Done; });
}

std::vector<std::string> TFolderPrefetcher::DecodesBegun() const {
  const std::lock_guard lock(FLog->Mutex);
  return FLog->Names;
}

std::vector<std::string> TFolderPrefetcher::Names() const {
  std::vector<std::string> names;
  for (const std::shared_ptr<TJob>& job : FJobs) names.push_back(job->Name);
  return names;
}
