#pragma once
// TIEImageMIO: the I/O companion of a thumbnail grid. It keeps one parameter
// record per image of the attached grid, in the grid's order, in step with
// the grid's insertions, deletions, moves and swaps; it takes scanned pages
// into the grid and opens the parameter preview for a grid image.
#include <functional>
#include <memory>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ioparams.h"
#include "platform/object.h"

// What the multi-image object needs of a thumbnail grid.
class TIEMView {
public:
  enum TChangeKind { ieInsert = 1, ieDelete = 2, ieMove = 3, ieSwap = 4, ieDestroying = 5 };
  using TChangeEvent = std::function<void(TChangeKind kind, int index, int index2)>;
  virtual ~TIEMView() = default;
  virtual int ImageCount() = 0;
  // Change notices go to event until the handle is removed.
  virtual int RegisterChangeEvent(TChangeEvent event) = 0;
  virtual void RemoveChangeEvent(int handle) = 0;
  // Inserts an empty image at index (the change notice follows).
  virtual void InsertImage(int index) = 0;
  // Stores a copy of bitmap as image index.
  virtual void SetImage(int index, TIEBitmap& bitmap) = 0;
  // The grid's own integer of image index.
  virtual void SetImageTag(int index, int value) = 0;
  virtual int SelectedImage() = 0;  // -1: none
  virtual void SelectImage(int index) = 0;
  virtual TIEBitmap* CurrentBitmap() = 0;
  virtual void Repaint() = 0;
};

class TIEImageMIO : public TObject {
public:
  TIEImageMIO() = default;
  ~TIEImageMIO() override;
  TIEImageMIO(const TIEImageMIO&) = delete;
  TIEImageMIO& operator=(const TIEImageMIO&) = delete;

  // Attaches a grid (nullptr: none) and makes one record per grid image.
  void SetAttachedMView(TIEMView* grid);
  TIEMView* GetAttachedMView() const { return FGrid; }

  int ParamsCount() const { return static_cast<int>(FParams.size()); }
  // The record of image index; nullptr outside the list.
  TIOParamsVals* GetParams(int index);

  // A new record at index (appended at or past the end) with the saving
  // options of the record now there, or of the last one at the end.
  void InsertParams(int index);
  void DeleteParams(int index);
  // Nothing for an index outside the list, a negative new index or equal
  // indexes; a new index past the end moves the record to the end.
  void MoveParams(int index, int newIndex);
  // Nothing unless both indexes are in the list.
  void SwapParams(int index, int index2);
  // The saving options of record 0 into every other record.
  void DuplicateFirstParams();
  void UpdateView();

  // One scanned page: OnAcquireBitmap may take it (handled); otherwise it is
  // inserted into the grid at the next acquire index (made square-pixelled
  // first with AutoAdjustDPI) and params gets its record. False when the
  // page went nowhere (handled, or no grid).
  bool TakeAcquiredBitmap(TIEBitmap& bitmap, TIOParamsVals*& params);
  int NextAcquireIndex() const { return FNextAcquireIndex; }

  // Progress 100, then OnFinishWork.
  void DoFinishWork();
  // The parameter preview for image index (negative: image 0, then its
  // saving options go to every record); true when the user confirmed.
  bool DoPreviews(int index, int pages);

  bool AutoAdjustDPI = false;
  bool FilteredAdjustDPI = false;
  TIEProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  std::function<void(TObject* sender, TIEBitmap& bitmap, bool& handled)> OnAcquireBitmap;
  std::function<void(TObject* sender, int index)> OnAfterAcquireBitmap;
  std::function<void(TObject* sender, bool& handled)> OnDoPreviews;
  // The preview dialog of the display layer: edits params with a copy of the
  // grid's current bitmap; true when confirmed. Unset: no dialog, false.
  std::function<bool(TIOParamsVals& params, TIEBitmap& bitmap, int pages)> PreviewsDialog;

private:
  void GridChanged(TIEMView::TChangeKind kind, int index, int index2);
  void LeaveGrid();

  TIEMView* FGrid = nullptr;
  int FChangeHandle = 0;
  std::vector<std::unique_ptr<TIOParamsVals>> FParams;
  int FNextAcquireIndex = 0;
};
