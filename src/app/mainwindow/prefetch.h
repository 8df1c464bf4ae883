#pragma once
// Prefetching for the viewer: while a picture is shown, the files before and
// after it in its folder are decoded in the background, as the view would
// load them (a large JPEG at the view's scale, PostScript, videos and
// metafiles as well), so that a step to either shows at once. Each step
// keeps the decodes it still needs and cancels the others; at most two are
// held, and one decodes at a time. A decode that was cancelled or made with
// other options, or a file changed since, is loaded as usual; a decode that
// failed gives its failure. A decode made for another view size serves a
// view that it holds (a large JPEG reduced to at least the view's size, a
// drawing drawn at least as large as for that view, or any image whole), as
// the window keeps its own image while it holds the
// view: the size a window has before the window manager frames it, or
// before it is resized, does not decode its neighbours twice. A neighbour
// costs at most what one of the view's size may, whatever its file claims:
// one whose header declares a larger decode (weighed at the scale the view's
// decode takes) is not decoded ahead, and a step loads it as usual. A
// step's own load runs here too (Load), at once and whatever its file
// declares, so that the window never waits on it; the next step cancels it
// (its reader stops, a decoder host's worker is killed) without waiting.
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/mainwindow/imagedocument.h"
#include "ieimage/core/ieutils.h"

class TIEBitmap;
class TIEImageIO;
class TIOParamsVals;

// Loads a file of a typed format (type as detected; not a video) as the view
// shows it: a JPEG larger than options' fit size at the smallest DCT scale
// that still holds it, an SVG larger than it drawn to fit it (reduced: how
// the image is smaller than the file's), multi-page kinds with their page
// count. False with error when no image came.
bool LoadTypedForView(TIEImageIO& io, const std::string& name, int32_t type, const TOpenOptions& options,
                      TPageKind& kind, int32_t& count, TReduced& reduced, std::string& error);
// Loads any file as the view shows it: the typed formats as above, the
// first page of a PostScript file and the first frame of a video (their
// pages and frames counted), metafiles at the Options' size and background
// (io's background unless the Options name one; drawn to fit options' fit
// size when larger), the rest through the readers of its extension. False
// with error when no image came; raises what a reader raises. type: the
// file's type when detected already, else -1.
bool LoadForView(TIEImageIO& io, const std::string& name, const TOpenOptions& options, TPageKind& kind,
                 int32_t& count, TReduced& reduced, std::string& error, int32_t type = -1);

// A view's load (its image and parameters, reduced as it is) holds a view
// of width x height as a load for that view would: a whole image always, a
// photo decoded at a DCT scale when it is at least the view's size, a
// drawing when it is no smaller than one drawn for the view (a pixel of
// rounding aside).
bool ViewHeld(const TIEBitmap& image, const TIOParamsVals& params, TReduced reduced, int width, int height);

// Whether a decode ahead of name, of type (as BatchDetectFileType gives it),
// holds at most what a neighbour of options' view may: 12 bytes a pixel of
// the view, 96 MB at least, by what its header declares (its pixels at 3
// bytes at least, more for wider samples; a JPEG at the DCT scale the view's
// decode takes, an SVG at the size it is drawn at). False when the header
// says nothing readable.
bool WithinNeighbourBudget(const std::string& name, int32_t type, const TOpenOptions& options);

// A file loaded for the view; without IO when the file gave no image
// (Error says why).
struct TViewLoad {
  std::unique_ptr<TIEImageIO> IO;
  TPageKind Kind = pkSingle;
  int32_t Count = 0;
  TReduced Reduced = TReduced::None;
  std::string Error;
};
// LoadForView into io, its outcome as a TViewLoad (what a reader raises is
// its Error).
TViewLoad LoadViewOf(std::unique_ptr<TIEImageIO> io, const std::string& name, const TOpenOptions& options,
                     int32_t type = -1);

class TFolderPrefetcher {
public:
  TFolderPrefetcher();
  ~TFolderPrefetcher();  // cancels and waits for every decode
  TFolderPrefetcher(const TFolderPrefetcher&) = delete;
  TFolderPrefetcher& operator=(const TFolderPrefetcher&) = delete;

  // Keeps the decodes of names (at most the first two; empty names are
  // skipped) already running or done with the same options and background
  // and cancels every other one; with start, decodes the names that have
  // none, the images on background, one after the other in their order
  // (each on a thread of its own, after every decode still running, also a
  // cancelled one that cannot stop at once). Without start a decode for
  // another view size is kept too; with start only one that serves options'
  // view size: made for a view at least as large, done and holding it, or a
  // JPEG's under way at a scale that holds it.
  // The decodes started begin once after is ready, when it is given (the
  // registry of file types settled). A step's load (Load) stays.
  void Keep(const std::vector<std::string>& names, const TOpenOptions& options, TColor background, bool start,
            const std::shared_future<void>& after = {});
  // The load of a step to name, at once and whatever its file declares,
  // unless a decode of it with options and background is under way or done
  // and serves options' view size; every other decode is cancelled (none is
  // waited for), so that nothing shares the processor with it. Ready tells
  // when Take gives it without waiting.
  void Load(const std::string& name, const TOpenOptions& options, TColor background);
  // The decode of name has ended: Take returns at once.
  bool Ready(const std::string& name) const;
  // The percentage of name's decode its reader has reported (0 when none).
  int Progress(const std::string& name) const;
  // The decode of name with options and background, when one was kept and
  // has begun: waits for it to end. Null when there is none, or it was still
  // waiting for its turn (it is cancelled), or it does not hold options'
  // view size, or the file changed since.
  std::unique_ptr<TViewLoad> Take(const std::string& name, const TOpenOptions& options, TColor background);
  // Cancels every decode.
  void CancelAll();
  // A decode of name is kept and still running (Take would wait for it).
  bool Pending(const std::string& name) const;
  // The files being decoded or held (for tests).
  std::vector<std::string> Names() const;
  // The files whose decodes have begun, in their order (the last few
  // hundred; for tests: a step that shows a decode ahead adds none).
  std::vector<std::string> DecodesBegun() const;

private:
  struct TJob;
  struct TDecodeLog;
  std::shared_ptr<TDecodeLog> FLog;
  void Retire(const std::shared_ptr<TJob>& job);
  // Starts job's thread.
  static void Launch(const std::shared_ptr<TJob>& job);
  // Joins and frees the cancelled decodes that have ended.
  void Reap();
  std::vector<std::shared_ptr<TJob>> FJobs;     // the kept ones
  std::vector<std::shared_ptr<TJob>> FRetired;  // cancelled, until their threads end
};
