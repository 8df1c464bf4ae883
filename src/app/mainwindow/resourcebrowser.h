#pragma once
// The resource loader's logic: a Windows module opened as data, its
// resources as a tree (types, then resources; groups of icons and cursors
// with one leaf per image, labelled "32 x 32 8-bit"), and the decode of the
// resource a leaf names, on a thread of its own so that the window stays
// alive while a large one decodes. Nothing here needs a widget.
//
// Resource data come from the module and are trusted no more than it: every
// decode either gives an image or sets the I/O object's abort flag.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/peresources.h"

class TIEImageIO;

// One node of the tree: a type, a group or a resource (a leaf carries the
// bookmark of what it shows; the extractor owns it).
struct TResourceNode {
  std::string Label;
  const TIEResourceBookmark* Bookmark = nullptr;
  std::vector<TResourceNode> Children;
};

// The tree of a module: one root per type (its display name) in the
// extractor's order; under a group type one node per group (its stored
// name) with one leaf per directory entry; under any other type one leaf
// per resource (its stored name). Adds the leaves' bookmarks to extractor.
std::vector<TResourceNode> BuildResourceTree(TIEResourceExtractor& extractor);

// "32 x 32 8-bit".
std::string ResourceFrameLabel(int width, int height, int bits);

// The file-type code a resource of a type (by display name) is loaded with:
// 6 icon for "GroupIcon" and "Icon", 7 cursor for "GroupCursor" and
// "Cursor", 5 BMP for "Bitmap", else 0 (by content).
int32_t ResourceLoadFormat(const std::string& typeDisplayName);

// The zoom box: item 0 fits the image, items 1 to 6 are 25, 50, 100, 200,
// 400 and 800 percent. ResourceZoomPercent gives 0 for item 0 and for an
// item out of range.
constexpr int kResourceZoomItems = 7;
int ResourceZoomPercent(int item);

// Loads resource data into io. The icon, cursor and BMP types are read as
// bare resources (no file header: a cursor starts with its hot spot, an
// icon may be a PNG); data of any other type is a whole file, recognised by
// its content. Failure (also an exception of a reader) leaves Aborting set.
void LoadResourceData(TIEImageIO& io, const uint8_t* data, int size, int32_t format);

// One decode of resource data on its own thread, into its own I/O object.
// The data must stay valid until the decode has finished or been stopped.
class TResourceDecode {
public:
  TResourceDecode(const uint8_t* data, int size, int32_t format);
  // Stops the decode and waits for its thread.
  ~TResourceDecode();
  TResourceDecode(const TResourceDecode&) = delete;
  TResourceDecode& operator=(const TResourceDecode&) = delete;

  bool Finished() const { return FDone; }
  int Percent() const { return FPercent; }
  // The reader stops at its next progress step (the result then fails).
  void Stop() { FStop = true; }
  void Wait();
  // After Finished: the decoded image; Aborting when no reader accepted the
  // data or the decode was stopped.
  TIEImageIO& IO() { return *FIO; }
  bool Failed() const;

private:
  std::unique_ptr<TIEImageIO> FIO;
  std::atomic<bool> FStop{false}, FDone{false};
  std::atomic<int> FPercent{0};
  std::thread FThread;
};

// A module and its tree, and the decode of the leaf last chosen.
class TResourceBrowser {
public:
  TResourceBrowser();
  ~TResourceBrowser();

  // Opens fileName in place of the module before (the tree then shows its
  // resources, none when it is no module). False, with everything as it was,
  // when fileName names no existing file.
  bool Open(const std::string& fileName);
  // The module's file ("" before the first Open).
  const std::string& FileName() const { return FFileName; }
  // The module (nullptr before the first Open); not valid when the file is
  // no module.
  const TIEResourceExtractor* Extractor() const { return FExtractor.get(); }
  const std::vector<TResourceNode>& Tree() const { return FTree; }

  // Starts decoding what bookmark names, in place of the decode before.
  // False (no decode) when its data cannot be found.
  bool StartLoad(const TIEResourceBookmark& bookmark);
  // The running or finished decode (nullptr when none).
  TResourceDecode* Load() { return FLoad.get(); }
  void StopLoad();

private:
  std::string FFileName;
  std::unique_ptr<TIEResourceExtractor> FExtractor;
  std::unique_ptr<TResourceDecode> FLoad;  // ends before the extractor whose data it reads
  std::vector<TResourceNode> FTree;
};
