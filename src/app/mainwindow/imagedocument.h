#pragma once
// The main window's image and the state around it, without any widget: the
// file shown, its folder for browsing, the pages of a multi-page source, the
// load time, and the texts of the status panes.
//
// Opening reads into a fresh I/O object first; only a load that gave an
// image replaces the shown image, its parameter record (metadata) and the
// file state. A failed load keeps all of them and tells why in LastError;
// the folder position alone moves to the file that failed, so that the
// folder steps go on past it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/batch/batchsettings.h"

class TFolderPrefetcher;
struct TViewLoad;
class TIEBitmap;
class TIEImageIO;

// Kinds of multi-page source; the page steps reload by them.
enum TPageKind : int32_t {
  pkSingle = 0,
  pkTIFF = 1,
  pkVideo = 2,
  pkDCX = 3,
  pkGIF = 4,
  pkICO = 5,
  pkPostScript = 6,
};

// How the picture a view's load made is smaller than the file's (whose size
// ORIGINALWIDTH x ORIGINALHEIGHT of the load's parameters give): a JPEG
// decoded at a DCT scale, which holds the view on both sides; a scalable
// drawing (an SVG, a metafile) drawn to fit the view.
enum class TReduced { None, DCTScale, Drawn };

enum class TFolderStep { Next, Previous, First, Last };
enum class TPageStep { Next, Previous, First, Last, Jump };

// Options of the Options form that opening reads.
struct TOpenOptions {
  uint16_t PostScriptResolution = 0;  // dpi, 0: the page loader's default
  bool TIFFPreview = false;           // count every image of a TIFF as a page
  bool PostScriptAvailable = true;    // the probe at the first show succeeded
  // The library's colour-management switch as the loads began: a decode made
  // before "Enable CMS" changed is not shown after it.
  bool ColorManagement = false;
  // The size the view shows a fitted image at; 0 x 0: the whole image. A JPEG
  // larger than this is decoded at the smallest DCT scale that still holds
  // it, a larger scalable drawing (an SVG, a WMF or EMF whose header tells
  // its size) is drawn to fit it, and either is read again in full when the
  // full image is needed.
  int FitWidth = 0, FitHeight = 0;
  // The rest of the Options that the readers take, as the batch reads them:
  // metafile size and background, animated cursors, Photo CD size.
  TFormValues Input = InputOptionsSettings();
};

// Enabled states of the browsing and page commands.
struct TBrowseStates {
  bool Next = false, Previous = false, First = false, Last = false;
};
struct TPageStates {
  bool Next = false, Previous = false, First = false, Last = false;
};

// Status panes 3 to 10 (empty: hidden).
struct TStatusPanes {
  std::string Position, Name, Size, FileSize, Zoom, LoadedIn, Description;
};
// The zoom pane's text: the zoom in whole percent (halves to even) and "%".
std::string ZoomPaneText(double zoom);

class TImageDocument {
public:
  TImageDocument();
  ~TImageDocument();

  TIEImageIO& IO() { return *FIO; }
  // The shown image. The object stays the same for the document's life
  // (every open moves the pixels it read into it), so that a view can show
  // it and the editing commands change it in place.
  TIEBitmap& Bitmap() { return *FImage; }
  bool HasImage() const;

  // Opens a file; false when nothing could be read (LastError says why).
  bool OpenImageFile(const std::string& name, const TOpenOptions& options);
  // Opens a file in the background (a step to it): the folder position
  // moves to it at once, so that the next step goes on from it, while the
  // image and its file stay until PollOpen ends the open. Another start, an
  // open or Close cancels it without waiting for its reader.
  //
  //   document.StartOpen(target, options);  ...  if (auto opened = document.PollOpen()) Show(*opened);
  void StartOpen(const std::string& name, const TOpenOptions& options);
  // Once the background open has ended: what OpenImageFile returns, the
  // document changed as it changes it; nothing while it runs or when none does.
  std::optional<bool> PollOpen();
  // The file opened in the background ("" when none) and the percentage
  // its reader has reported.
  const std::string& Opening() const { return FOpening; }
  int OpenProgress() const;
  // Drops the background open: its reader is asked to stop (a decoder
  // host's worker is killed) and its result freed once it ends; the folder
  // position goes back to the file last opened.
  void CancelOpen();
  // Reads another page of the open source; false on failure. A jump takes
  // the page number (1-based), held within the pages there are.
  bool StepPage(TPageStep step, const TOpenOptions& options, int jumpTo = 0);
  // The folder entry a step goes to ("" when there is none).
  std::string FolderTarget(TFolderStep step) const;
  // A folder whose files are never browsed (the program's own data, whose
  // start picture is shown at the first start): a file opened there has no
  // folder steps.
  void SetUnbrowsedFolder(const std::string& folder) { FUnbrowsedFolder = folder; }
  // Forgets the image and the file.
  void Close();
  // Reads the whole image when only a reduced one was read for the view (a
  // photo decoded, a drawing drawn smaller); false when that fails (the
  // reduced image stays).
  bool EnsureFullImage();
  bool IsReduced() const { return FReduced != TReduced::None; }
  // The reduced image shown holds a view of width x height as a read for
  // that view would (always, when the image is whole).
  bool HoldsView(int width, int height) const;
  // Reads a reduced image again for options' fit size (a photo at the
  // smallest scale that holds it, a drawing to fit it; in full when no
  // smaller one does); false when that fails (the image stays).
  bool DecodeForView(const TOpenOptions& options);
  // Replaces the shown image by one without a file (paste, scan, new image).
  void SetUntitled();

  // The folder steps from the folder position: the file last opened, or
  // that failed to open.
  TBrowseStates BrowseStates() const;
  TPageStates PageStates() const { return FPageStates; }
  bool IsMultiPage() const { return FPageKind != pkSingle && FPageCount > 1; }

  // The panes after an open; zoom is the view's zoom in percent. After a
  // failed open they describe the file that failed: no pixel size, zoom or
  // load time, as it gave no picture.
  TStatusPanes Panes(double zoom) const;
  // The panes while a step's file is read: its position, name, byte size
  // and description, nothing of the picture still shown.
  TStatusPanes OpeningPanes() const;
  // The position pane, "3/17": where the folder position stands.
  std::string PositionPane() const;
  // "name (frame: 2/12)" in lower case.
  std::string NamePane() const;

  const std::string& FileName() const { return FFileName; }
  const std::string& CurrentImagePath() const { return FCurrentImagePath; }
  const std::vector<std::string>& FolderImages() const { return FFolderImages; }
  // The folder position's entry in FolderImages (-1 when it is none).
  int FolderIndex() const;
  const std::string& FolderPosition() const { return FFolderPosition; }
  int32_t PageIndex() const { return FPageIndex; }
  int32_t PageCount() const { return FPageCount; }
  TPageKind PageKind() const { return FPageKind; }
  const std::string& LastError() const { return FLastError; }
  // What an open that succeeded could not read of its picture (a file cut
  // short: "damaged: ..."), else empty.
  const std::string& LoadNote() const { return FLoadNote; }
  double LoadSeconds() const { return FLoadSeconds; }
  int64_t FileSize() const { return FFileSize; }

  // Texts the language procedures replace.
  std::string LoadedInText = "Loaded in: ";
  std::string SecondsText = "s";
  std::string FrameText = "frame: ";
  std::string BytesText = " bytes";
  // The description of a file (descript.ion), "" when none.
  std::function<std::string(const std::string&)> DescriptionOf;

  // Reads page (zero-based) of the open multi-page source into io; false
  // with LastError when it cannot.
  bool ReadPage(TIEImageIO& io, int32_t page, const TOpenOptions& options);
  // Decodes the files before and after the one open in its folder in the
  // background (the view calls it once the image is shown), first the one in
  // the direction of the last step (the next file after any other open); the
  // next open of either takes its decode. Every open cancels the decodes it
  // did not take.
  void PrefetchNeighbours(const TOpenOptions& options);
  // The same for the files named (the first two): a slideshow's next file.
  void PrefetchFiles(const std::vector<std::string>& names, const TOpenOptions& options);
  // Decodes name for a view of options' size in the background before any
  // file is open (the command line's, while the window is built), once
  // registered is ready (the image plug-ins' formats in place); the open of
  // name takes it when it holds the view then.
  void PrefetchFirst(const std::string& name, const TOpenOptions& options, const std::shared_future<void>& registered);
  // The files decoded in the background (the neighbours of the file shown).
  const TFolderPrefetcher& Prefetcher() const { return *FPrefetch; }
  // The last-write date of the file when it was opened.
  const std::optional<std::filesystem::file_time_type>& FileDate() const { return FFileDate; }

private:
  // Makes io the document's I/O object, its pixels moved into FImage.
  void Adopt(std::unique_ptr<TIEImageIO> io);
  // The end of an open of name begun at start: load's image shown, or why
  // there is none.
  bool Settle(const std::string& name, TViewLoad load, const TOpenOptions& options,
              std::chrono::steady_clock::time_point start);
  void ListFolder(const std::string& name);
  // Reads the file shown again for options (a reduced image for another
  // view, or in full), the image replaced when it succeeds.
  bool ReadAgain(const TOpenOptions& options);
  // The folder's neighbours of the position, the one a step most likely
  // goes to first.
  std::vector<std::string> Neighbours() const;

  std::unique_ptr<TIEBitmap> FImage;
  std::unique_ptr<TIEImageIO> FIO;
  std::unique_ptr<TFolderPrefetcher> FPrefetch;  // the folder's neighbours of the file shown
  std::string FFileName, FCurrentImagePath, FLastError, FLoadNote;
  std::string FFailedName;     // the file whose open failed last, until one succeeds
  int64_t FFailedFileSize = -1;
  std::string FFolderPosition;  // the file the folder steps go from
  std::vector<std::string> FFolderImages;
  std::string FUnbrowsedFolder;
  int32_t FPageIndex = 0, FPageCount = 0;
  TPageKind FPageKind = pkSingle;
  TPageStates FPageStates;
  double FLoadSeconds = 0;
  int64_t FFileSize = -1;
  std::optional<std::filesystem::file_time_type> FFileDate;
  TReduced FReduced = TReduced::None;
  TOpenOptions FOpenedOptions;  // those of the read that gave the image
  bool FBackwards = false;  // the last step went back in the folder
  std::string FOpening;  // the file opened in the background
  TOpenOptions FOpeningOptions;
  std::chrono::steady_clock::time_point FOpeningStart;
};

// Folder entries (files and folders) whose lower-case extension is a
// browsing extension, as full paths, sorted without regard to case.
std::vector<std::string> ListFolderImages(const std::string& folder);
// The file-size pane: "512 bytes", "1.5 Kb" (tenths, halves to even).
std::string FileSizeText(int64_t size, const std::string& bytesText);
// A real number as the program shows it: "0.125", "1.5", "2".
std::string FloatText(double value);
