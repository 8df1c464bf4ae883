/*
 * Turns a module's resources into a tree of labelled nodes and decodes a chosen one in the
 * background. Open builds the extractor and the tree, whose leaves point at bookmarks the
 * extractor owns; StartLoad turns such a bookmark into bytes and a format code and hands them to a
 * TResourceDecode. Its worker reads those bytes in place, so a decode has to end before the
 * extractor is replaced. Progress, the stop request and completion cross the threads through
 * atomics.
 */
#include "app/mainwindow/resourcebrowser.h"

#include <exception>
#include <filesystem>

#include "ieimage/io/ieimageio.h"

namespace {

// File-type codes of the readers that take bare resources.
constexpr int32_t kResourceBMP = 5, kResourceICO = 6, kResourceCUR = 7;

}  // namespace

std::string ResourceFrameLabel(int width, int height, int bits) {
  return std::to_string(width) + " x " + std::to_string(height) + " " + std::to_string(bits) + "-bit";
}

int32_t ResourceLoadFormat(const std::string& typeDisplayName) {
  if (typeDisplayName == "GroupIcon" || typeDisplayName == "Icon") return kResourceICO;
  if (typeDisplayName == "GroupCursor" || typeDisplayName == "Cursor") return kResourceCUR;
  if (typeDisplayName == "Bitmap") return kResourceBMP;
  return 0;
}

int ResourceZoomPercent(int item) {
  static constexpr int kPercent[kResourceZoomItems] = {0, 25, 50, 100, 200, 400, 800};
  return item >= 0 && item < kResourceZoomItems ? kPercent[item] : 0;
}

std::vector<TResourceNode> BuildResourceTree(TIEResourceExtractor& extractor) {
  std::vector<TResourceNode> roots;
  for (int t = 0; t < extractor.TypeCount(); ++t) {
    // The references into the vectors hold because each vector grows again only after work on its
    // previous element is done.
    TResourceNode& type = roots.emplace_back();
    type.Label = extractor.GetFriendlyTypeName(t);
    const bool grouped = extractor.IsGrouped(t);
    for (int n = 0; n < extractor.NameCount(t); ++n) {
      TResourceNode& resource = type.Children.emplace_back();
      resource.Label = extractor.GetResourceName(t, n);
      if (!grouped) {
        // Frame -1 stands for the resource as a whole; a group node gets no bookmark itself, only
        // its frames do.
        resource.Bookmark = extractor.AddBookmark(t, n, -1);
        continue;
      }
      for (int f = 0; f < extractor.GetFrameCount(t, n); ++f) {
        TResourceNode& frame = resource.Children.emplace_back();
        frame.Label = ResourceFrameLabel(extractor.GetFrameWidth(t, n, f), extractor.GetFrameHeight(t, n, f),
                                         extractor.GetFrameBitCount(t, n, f));
        frame.Bookmark = extractor.AddBookmark(t, n, f);
      }
    }
  }
  return roots;
}

void LoadResourceData(TIEImageIO& io, const uint8_t* data, int size, int32_t format) {
  // Only these readers know resources without a file header; any other data
  // (a PNG, a JPEG, but also a whole icon or bitmap file kept as RCDATA) is
  // read as the file it is.
  io.Params.ISRESOURCE = format == kResourceBMP || format == kResourceICO || format == kResourceCUR;
  // This runs as the body of a worker thread, where an escaping exception would terminate the
  // program, so it becomes the abort flag.
  try {
    io.LoadFromBuffer(data, size, format);
  } catch (const std::exception&) {
    io.Aborting = true;
  }
}

// ---- TResourceDecode

TResourceDecode::TResourceDecode(const uint8_t* data, int size, int32_t format)
    : FIO(std::make_unique<TIEImageIO>()) {
  FIO->OnProgress = [this](TObject*, int percent) {
    FPercent = percent;
    if (FStop) FIO->Aborting = true;  // the reader stops
  };
  // Started last, once the progress handler is in place. FDone is set after the load returns, so
  // whoever sees it true can read the finished result in FIO.
  FThread = std::thread([this, data, size, format] {
    LoadResourceData(*FIO, data, size, format);
    FDone = true;
  });
}

TResourceDecode::~TResourceDecode() {
  Stop();
  Wait();
}

void TResourceDecode::Wait() {
  // The check lets Wait be called before the destructor calls it again; joining a thread twice
  // would throw.
  if (FThread.joinable()) FThread.join();
}

bool TResourceDecode::Failed() const {
  // A stop request counts as failure even if the image was already complete.
  return FStop || FIO->Aborting || !FIO->WorkingBitmap() || FIO->WorkingBitmap()->IsEmpty();
}

// ---- TResourceBrowser

TResourceBrowser::TResourceBrowser() = default;

TResourceBrowser::~TResourceBrowser() { StopLoad(); }

bool TResourceBrowser::Open(const std::string& fileName) {
  std::error_code ec;
  if (fileName.empty() || !std::filesystem::is_regular_file(fileName, ec)) return false;
  // The order matters: the worker is joined while its bytes still exist, and the tree goes before
  // the extractor that owns its bookmarks.
  StopLoad();
  FTree.clear();
  FExtractor.reset();
  FFileName = fileName;
  FExtractor = std::make_unique<TIEResourceExtractor>(fileName);
  if (FExtractor->IsValid()) FTree = BuildResourceTree(*FExtractor);
  return true;
}

bool TResourceBrowser::StartLoad(const TIEResourceBookmark& bookmark) {
  // The earlier decode ends even when the new one cannot start, so Load() then gives nullptr.
  StopLoad();
  if (!FExtractor) return false;
  int size = 0;
  const uint8_t* data = FExtractor->GetBookmarkBuffer(&bookmark, size);
  if (!data || size <= 0) return false;
  FLoad = std::make_unique<TResourceDecode>(
      data, size, ResourceLoadFormat(FExtractor->GetFriendlyTypeName(bookmark.TypeIndex)));
  return true;
}

// Destroying the decode joins its thread, so this blocks until the reader notices the stop or
// finishes.
void TResourceBrowser::StopLoad() { FLoad.reset(); }
