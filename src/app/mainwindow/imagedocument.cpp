/*
 * Keeps the open image together with its file, its page and its place in the folder, and moves
 * between files and pages. A file is opened at once or through the prefetcher in the background;
 * both ways end in Settle, which either takes over the loaded IO object or records the failure
 * while the old image stays. Loads go into a separate IO object that Adopt swaps in on success.
 * Folder steps count from FFolderPosition, which can differ from the shown file after a failure or
 * during an opening. StartOpen must be followed by PollOpen calls until one returns a result.
 */
#include "app/mainwindow/imagedocument.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/common/imageplugins.h"
#include "app/common/inputload.h"
#include "app/common/loadnotes.h"
#include "app/mainwindow/filetables.h"
#include "app/mainwindow/postscriptpages.h"
#include "app/mainwindow/prefetch.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/ieimageio.h"

namespace fs = std::filesystem;

namespace {

std::string FileNamePart(const std::string& path) { return fs::path(path).filename().string(); }

// Names that differ in case alone fall back to an exact comparison, so "A.jpg" and "a.jpg" have a
// fixed order and the folder steps do not depend on the order in which the directory was read.
bool LessNoCase(const std::string& a, const std::string& b) {
  const std::string la = IELowerCase(a), lb = IELowerCase(b);
  return la != lb ? la < lb : a < b;
}

// The typed load of a page of a multi-page source.
bool LoadTypedPage(TIEImageIO& io, const std::string& name, TPageKind kind, int32_t page) {
  // page counts from 0 and must be set before the load, which reads the index from Params.
  io.Params.SetImageIndex(page);
  switch (kind) {
    case pkTIFF: io.LoadFromFileTIFF(name); break;
    case pkDCX: io.LoadFromFileDCX(name); break;
    case pkGIF: io.LoadFromFileGIF(name); break;
    case pkICO: io.LoadFromFileICO(name); break;
    // PostScript and video pages do not come here; ReadPage handles them first.
    default: return false;
  }
  // The detailed reason is dropped, as ReadPage puts its own message in FLastError.
  std::string error;
  return CheckLoaded(io, error);
}

}  // namespace

TImageDocument::TImageDocument()
    : FImage(std::make_unique<TIEBitmap>()),
      FIO(std::make_unique<TIEImageIO>()),
      FPrefetch(std::make_unique<TFolderPrefetcher>()) {
  // From here on the IO object works on FImage, the state that Adopt and Close restore whenever
  // they replace the IO object.
  FIO->ReplaceBitmap(FImage.get());
}
// Defined where the includes above make the types held by the unique_ptr members complete, which
// their deletion needs.
TImageDocument::~TImageDocument() = default;

bool TImageDocument::HasImage() const { return !FImage->IsEmpty(); }

// Moves the loaded pixels into the existing FImage instead of replacing that object, so pointers
// to it stay valid. The content has to be moved before ReplaceBitmap, after which the IO object no
// longer refers to its own bitmap. An IO object that already works on FImage is taken as it is. io
// must not be null.
void TImageDocument::Adopt(std::unique_ptr<TIEImageIO> io) {
  if (io->WorkingBitmap() != FImage.get()) {
    io->WorkingBitmap()->MoveContentTo(*FImage);
    io->ReplaceBitmap(FImage.get());
  }
  FIO = std::move(io);
}

std::vector<std::string> ListFolderImages(const std::string& folder) {
  std::vector<std::string> images;
  std::error_code ec;
  // A bare file name has an empty parent path, which stands for the current folder. With the error
  // code a missing or unreadable folder gives an empty list instead of an exception, and an error
  // halfway keeps the names found so far.
  fs::directory_iterator it(folder.empty() ? "." : folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (IsBrowsingExtension(LowerExtension(name))) images.push_back(it->path().string());
  }
  std::sort(images.begin(), images.end(), LessNoCase);
  return images;
}

void TImageDocument::ListFolder(const std::string& name) {
  const fs::path folder = fs::path(name).parent_path();
  std::error_code ec;
  // Compares the folders themselves rather than their spelling. If the comparison fails, the
  // result is false and the folder is listed as usual.
  if (!FUnbrowsedFolder.empty() && fs::equivalent(folder, FUnbrowsedFolder, ec)) {
    FFolderImages.clear();
    return;
  }
  FFolderImages = ListFolderImages(folder.string());
}

// Matches the exact path text; -1 means that the current file is not in the list, which the folder
// steps below rely on.
int TImageDocument::FolderIndex() const {
  const auto it = std::find(FFolderImages.begin(), FFolderImages.end(), FFolderPosition);
  return it == FFolderImages.end() ? -1 : static_cast<int>(it - FFolderImages.begin());
}

// The four values stand for next, previous, first and last. A file missing from the list has index
// -1: with three files that gives true, false, false, true, so the next step leads to the first
// file.
TBrowseStates TImageDocument::BrowseStates() const {
  const int i = FolderIndex(), n = static_cast<int>(FFolderImages.size());
  if (FFolderPosition.empty()) return {};
  return {i < n - 1, i >= 1, n > 1 && i > 0, n > 1 && i < n - 1};
}

std::string TImageDocument::FolderTarget(TFolderStep step) const {
  const int i = FolderIndex(), n = static_cast<int>(FFolderImages.size());
  int target = -1;
  switch (step) {
    case TFolderStep::Next: target = i + 1; break;
    case TFolderStep::Previous: target = i - 1; break;
    case TFolderStep::First: target = 0; break;
    case TFolderStep::Last: target = n - 1; break;
  }
  // Rejects steps that leave the list or stay on the same file. In an empty list First gives 0 and
  // Last gives -1, and both are refused here.
  if (FFolderPosition.empty() || target < 0 || target >= n || target == i) return {};
  return FFolderImages[target];
}

bool TImageDocument::OpenImageFile(const std::string& name, const TOpenOptions& options) {
  CancelOpen();
  // A direct opening has no direction, so the next file is decoded ahead before the previous one.
  FBackwards = false;
  const auto start = std::chrono::steady_clock::now();
  // Decoded in the background (its image, or why there is none), else read now.
  if (std::unique_ptr<TViewLoad> ready = FPrefetch->Take(name, options, FIO->GetBackground()))
    return Settle(name, std::move(*ready), options, start);
  auto io = std::make_unique<TIEImageIO>();
  // The background colour belongs to the IO object, so a new one has to be given it before the
  // load.
  io->SetBackground(FIO->GetBackground());
  return Settle(name, LoadViewOf(std::move(io), name, options), options, start);
}

// Returns at once; image, file name and page stay as they are until PollOpen sees the load
// finished.
void TImageDocument::StartOpen(const std::string& name, const TOpenOptions& options) {
  CancelOpen();
  // Registered here, before the load's thread, as for the decodes ahead.
  RegisterImagePlugins();
  FOpening = name;
  FOpeningOptions = options;
  FOpeningStart = std::chrono::steady_clock::now();
  const auto at = std::find(FFolderImages.begin(), FFolderImages.end(), name);
  // Must run before FFolderPosition changes, as FolderIndex reads it. Going from index 5 to 3
  // counts as backwards; a file that is not in the list does not.
  FBackwards = at != FFolderImages.end() && static_cast<int>(at - FFolderImages.begin()) < FolderIndex();
  // Moved already now, so a further step during the load counts from the file being opened.
  // CancelOpen undoes it.
  FFolderPosition = name;
  FPrefetch->Load(name, options, FIO->GetBackground());
}

// No value means that nothing is being opened or the load is still running; true or false is the
// outcome from Settle and is given once.
std::optional<bool> TImageDocument::PollOpen() {
  if (FOpening.empty() || !FPrefetch->Ready(FOpening)) return std::nullopt;
  std::unique_ptr<TViewLoad> ready = FPrefetch->Take(FOpening, FOpeningOptions, FIO->GetBackground());
  if (!ready) {  // the file changed while it was read, or a decode ahead gave none: read again
    FPrefetch->Load(FOpening, FOpeningOptions, FIO->GetBackground());
    return std::nullopt;
  }
  // Cleared before Settle, so the next poll finds nothing pending and PrefetchFiles works again.
  // The name lives on in the local copy.
  const std::string name = std::exchange(FOpening, {});
  return Settle(name, std::move(*ready), FOpeningOptions, FOpeningStart);
}

int TImageDocument::OpenProgress() const { return FOpening.empty() ? 0 : FPrefetch->Progress(FOpening); }

void TImageDocument::CancelOpen() {
  // Leaves before CancelAll when nothing is being opened, so decodes ahead go on and OpenImageFile
  // can still take their result.
  if (FOpening.empty()) return;
  FOpening.clear();
  FPrefetch->CancelAll();
  // The folder position goes back to the file that last opened or failed.
  FFolderPosition = FFailedName.empty() ? FFileName : FFailedName;
}

bool TImageDocument::Settle(const std::string& name, TViewLoad load, const TOpenOptions& options,
                            std::chrono::steady_clock::time_point start) {
  FLastError = std::move(load.Error);
  FLoadNote.clear();
  if (!load.IO) {
    if (FLastError.empty()) FLastError = "the file is damaged or of a kind this program cannot read";
    FFailedName = name;
    std::error_code ec;
    const auto size = fs::file_size(name, ec);
    // -1 stands for an unknown size, which FileSizeText shows as empty text.
    FFailedFileSize = ec ? -1 : static_cast<int64_t>(size);
    // The shown image and its file stay; the folder steps go on from here.
    FFolderPosition = name;
    ListFolder(name);
    FPrefetch->Keep(Neighbours(), options, FIO->GetBackground(), false);
    return false;
  }
  std::unique_ptr<TIEImageIO> io = std::move(load.IO);
  // Has to be read before Adopt, which takes the IO object away.
  FLoadNote = InputDamageNote(*io, name, io->Params.FILETYPE);  // the type the load found
  Adopt(std::move(io));
  FFailedName.clear();
  FFileName = name;
  FFolderPosition = name;
  FCurrentImagePath = name;
  FPageKind = load.Kind;
  FPageCount = load.Count;
  FPageIndex = 0;
  FReduced = load.Reduced;
  FOpenedOptions = options;
  // The first page is shown, so next and last are possible and previous and first are not, in that
  // order.
  FPageStates = {IsMultiPage(), false, false, IsMultiPage()};
  // Needed before Neighbours below, which looks up the new position in the new list.
  ListFolder(name);
  FFileDate = ReadInputDate(name);
  std::error_code ec;
  const auto size = fs::file_size(name, ec);
  FFileSize = ec ? -1 : static_cast<int64_t>(size);
  // Measured from the request, so for a background opening it includes the wait until the poll
  // that picked up the result.
  FLoadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The decodes of the new neighbours already running go on, the others stop;
  // new ones start when the view asks.
  FPrefetch->Keep(Neighbours(), options, FIO->GetBackground(), false);
  return true;
}

// The file in the direction of travel comes first. At either end of the list an entry is an empty
// string.
std::vector<std::string> TImageDocument::Neighbours() const {
  const std::string next = FolderTarget(TFolderStep::Next), previous = FolderTarget(TFolderStep::Previous);
  return FBackwards ? std::vector<std::string>{previous, next} : std::vector<std::string>{next, previous};
}

void TImageDocument::PrefetchNeighbours(const TOpenOptions& options) {
  PrefetchFiles(Neighbours(), options);
}

void TImageDocument::PrefetchFiles(const std::vector<std::string>& names, const TOpenOptions& options) {
  // Registered here, before any decode thread, as the registry of file types
  // is not to change while a decode reads it.
  RegisterImagePlugins();
  if (FFolderPosition.empty() || !FOpening.empty()) return;  // nothing ahead while a step's file is read
  FPrefetch->Keep(names, options, FIO->GetBackground(), true);
}

// Works before any file is open, as it does not test FFolderPosition. It does not register the
// plugins itself but hands the future to the prefetcher.
void TImageDocument::PrefetchFirst(const std::string& name, const TOpenOptions& options,
                                   const std::shared_future<void>& registered) {
  FPrefetch->Keep({name}, options, FIO->GetBackground(), true, registered);
}

// Reads into the given IO object and leaves the shown page alone. page counts from 0, while the
// video loader is given a number counting from 1.
bool TImageDocument::ReadPage(TIEImageIO& io, int32_t page, const TOpenOptions& options) {
  if (FPageKind == pkPostScript) {
    // A copy, so the loader's output cannot change FPageCount.
    int32_t pages = FPageCount;
    if (!LoadPostScriptPage(FFileName, false, options.PostScriptResolution, page, *io.WorkingBitmap(), pages,
                            FLastError))
      return false;
    return true;
  }
  if (FPageKind == pkVideo) return LoadBatchVideo(io, FFileName, page + 1, FLastError);
  if (!LoadTypedPage(io, FFileName, FPageKind, page)) {
    FLastError = "the page cannot be read";
    return false;
  }
  return true;
}

bool TImageDocument::StepPage(TPageStep step, const TOpenOptions& options, int jumpTo) {
  if (!IsMultiPage() || FFileName.empty()) return false;
  int32_t page = FPageIndex;
  switch (step) {
    case TPageStep::Next: page = FPageIndex + 1; break;
    case TPageStep::Previous: page = FPageIndex - 1; break;
    case TPageStep::First: page = 0; break;
    case TPageStep::Last: page = FPageCount - 1; break;
    // jumpTo counts from 1 and is pulled into range: with 5 pages, 99 gives index 4 and 0 gives
    // index 0.
    case TPageStep::Jump: page = std::clamp(jumpTo, 1, FPageCount) - 1; break;
  }
  if (page < 0 || page >= FPageCount) return false;
  FLastError.clear();
  auto io = std::make_unique<TIEImageIO>();
  io->SetBackground(FIO->GetBackground());
  bool loaded = false;
  // An exception becomes a reason in FLastError, and the shown page stays because Adopt has not
  // run yet.
  try {
    loaded = ReadPage(*io, page, options);
  } catch (const std::exception& e) {
    FLastError = ExceptionReason(e);
  }
  if (!loaded) return false;
  Adopt(std::move(io));
  FPageIndex = page;
  // ReadPage uses no fit size, so the page is not a reduced one.
  FReduced = TReduced::None;
  switch (step) {
    // After a step forward there is a page before this one, so previous and first hold; next and
    // last end on the final page. With 5 pages, arriving at index 4 gives false, true, true,
    // false.
    case TPageStep::Next: FPageStates = {page < FPageCount - 1, true, true, page < FPageCount - 1}; break;
    case TPageStep::Previous:
    case TPageStep::Jump: FPageStates = {true, page > 0, page > 0, true}; break;
    case TPageStep::First: FPageStates = {true, false, false, true}; break;
    case TPageStep::Last: FPageStates = {false, true, true, false}; break;
  }
  return true;
}

// Replaces the pixels of the same file without touching its name, folder position, page index or
// load time. If the read fails, the shown image and FOpenedOptions stay as they were.
bool TImageDocument::ReadAgain(const TOpenOptions& options) {
  auto io = std::make_unique<TIEImageIO>();
  io->SetBackground(FIO->GetBackground());
  TViewLoad load = LoadViewOf(std::move(io), FFileName, options);
  if (!load.IO) {
    FLastError = load.Error.empty() ? "the file cannot be read" : load.Error;
    return false;
  }
  Adopt(std::move(load.IO));
  FReduced = load.Reduced;
  FOpenedOptions = options;
  return true;
}

bool TImageDocument::EnsureFullImage() {
  if (!IsReduced()) return true;
  // A copy of the options used for opening with the fit size set to 0, so the picture is read
  // whole and the other settings still apply.
  TOpenOptions whole = FOpenedOptions;
  whole.FitWidth = whole.FitHeight = 0;
  return ReadAgain(whole);
}

bool TImageDocument::HoldsView(int width, int height) const {
  return ViewHeld(*FImage, FIO->Params, FReduced, width, height);
}

// A picture that is already whole serves any view, so it is not read again and counts as success.
bool TImageDocument::DecodeForView(const TOpenOptions& options) {
  return !IsReduced() || ReadAgain(options);
}

void TImageDocument::Close() {
  CancelOpen();
  // Needed besides CancelOpen, which returns early when no opening is pending and would leave
  // decodes ahead running.
  FPrefetch->CancelAll();
  // Saved first, because the new IO object would otherwise lose the chosen background colour.
  const TColor background = FIO->GetBackground();
  FImage->FreeImage(true);
  FIO = std::make_unique<TIEImageIO>();
  FIO->ReplaceBitmap(FImage.get());
  FIO->SetBackground(background);
  FFileName.clear();
  FFailedName.clear();
  FFolderPosition.clear();
  FCurrentImagePath.clear();
  FPageStates = {};
  FReduced = TReduced::None;
  FFolderImages.clear();
}

// Keeps the picture but cuts its tie to a file. FFolderImages stays filled, yet the empty
// FFolderPosition makes BrowseStates and FolderTarget return nothing.
void TImageDocument::SetUntitled() {
  FFileName.clear();
  FFailedName.clear();
  FFolderPosition.clear();
  FCurrentImagePath.clear();
  FPageStates = {};
  FReduced = TReduced::None;
}

std::string FloatText(double value) { return IEFloatToStr(value); }

std::string FileSizeText(int64_t size, const std::string& bytesText) {
  if (size < 0) return {};
  if (size < 1024) return std::to_string(size) + bytesText;
  // Rounds to tenths of 1024 bytes: 1536 gives 15 tenths and shows as 1.5, while 1023 is still
  // shown in bytes.
  const double tenths = std::nearbyint(static_cast<double>(size) / 1024.0 * 10.0);
  return FloatText(tenths / 10.0) + " Kb";
}

std::string TImageDocument::NamePane() const {
  std::string text = FileNamePart(FFileName);
  if (FPageKind != pkSingle)
    text += " (" + FrameText + std::to_string(FPageIndex + 1) + "/" + std::to_string(FPageCount) + ")";
  // Lowers the case of the whole text, the frame wording included.
  return IELowerCase(text);
}

std::string TImageDocument::PositionPane() const {
  // A file that is not in the list shows as 0 of the total, since its index is -1.
  return std::to_string(FolderIndex() + 1) + "/" + std::to_string(FFolderImages.size());
}

std::string ZoomPaneText(double zoom) { return std::to_string(static_cast<int64_t>(std::nearbyint(zoom))) + "%"; }

// A failed file takes precedence over the shown one: position, name, file size and description are
// then about it, and the picture's size, zoom and load time stay empty.
TStatusPanes TImageDocument::Panes(double zoom) const {
  TStatusPanes panes;
  const std::string& described = FFailedName.empty() ? FFileName : FFailedName;
  if (described.empty()) return panes;
  panes.Position = PositionPane();
  panes.Name = FFailedName.empty() ? NamePane() : IELowerCase(FileNamePart(FFailedName));
  if (FFailedName.empty()) {
    int64_t width = FImage->GetWidth(), height = FImage->GetHeight();
    // The bitmap holds fewer pixels than the file here, so the size comes from the loaded
    // parameters.
    if (IsReduced()) width = FIO->Params.ORIGINALWIDTH, height = FIO->Params.ORIGINALHEIGHT;
    panes.Size = std::to_string(width) + " x " + std::to_string(height);
    panes.Zoom = ZoomPaneText(zoom);  // of the picture shown
  }
  panes.FileSize = FileSizeText(FFailedName.empty() ? FFileSize : FFailedFileSize, BytesText);
  // Cut to whole milliseconds, not rounded: 0.1239 shows as 0.123.
  if (FFailedName.empty())  // a file that gave no picture took no time to show one
    panes.LoadedIn = LoadedInText + FloatText(std::floor(FLoadSeconds * 1000.0) / 1000.0) + " " + SecondsText;
  if (DescriptionOf) panes.Description = DescriptionOf(described);
  return panes;
}

// Shows what is known before the load ends, without picture size or zoom. PositionPane fits the
// file being opened because StartOpen has already moved FFolderPosition.
TStatusPanes TImageDocument::OpeningPanes() const {
  TStatusPanes panes;
  if (FOpening.empty()) return panes;
  panes.Position = PositionPane();
  panes.Name = IELowerCase(FileNamePart(FOpening));
  std::error_code ec;
  const auto size = fs::file_size(FOpening, ec);
  panes.FileSize = FileSizeText(ec ? -1 : static_cast<int64_t>(size), BytesText);
  if (DescriptionOf) panes.Description = DescriptionOf(FOpening);
  return panes;
}
