/*
 * Keeps a list of parameter records parallel to the images of an attached grid. Attaching
 * registers a callback, and from then on the grid's change notices drive the inserting, deleting,
 * moving and swapping of records, so record i belongs to image i. Scanned pages go into the grid
 * first and find their record through that same notice. The grid is not owned: it has to outlive
 * the attachment or announce its destruction.
 */
#include "ieimage/io/iemio.h"

#include <algorithm>

#include "ieimage/io/ieimageio.h"

TIEImageMIO::~TIEImageMIO() {
  // The callback captures this, so it must be unregistered before the records go.
  LeaveGrid();
  while (!FParams.empty()) FParams.pop_back();  // from the last to the first
}

void TIEImageMIO::LeaveGrid() {
  if (FGrid) FGrid->RemoveChangeEvent(FChangeHandle);
  FGrid = nullptr;
  FChangeHandle = 0;
}

void TIEImageMIO::SetAttachedMView(TIEMView* grid) {
  LeaveGrid();
  FGrid = grid;
  if (!grid) return;
  FChangeHandle = grid->RegisterChangeEvent(
      [this](TIEMView::TChangeKind kind, int index, int index2) { GridChanged(kind, index, index2); });
  while (ParamsCount() < grid->ImageCount()) InsertParams(ParamsCount());
}

void TIEImageMIO::GridChanged(TIEMView::TChangeKind kind, int index, int index2) {
  switch (kind) {
    case TIEMView::ieInsert: InsertParams(index); break;
    case TIEMView::ieDelete: DeleteParams(index); break;
    case TIEMView::ieMove: MoveParams(index, index2); break;
    case TIEMView::ieSwap: SwapParams(index, index2); break;
    case TIEMView::ieDestroying:
      FGrid = nullptr;  // the grid drops its notices with itself
      FChangeHandle = 0;
      break;
  }
}

TIOParamsVals* TIEImageMIO::GetParams(int index) {
  return index >= 0 && index < ParamsCount() ? FParams[index].get() : nullptr;
}

void TIEImageMIO::InsertParams(int index) {
  auto params = std::make_unique<TIOParamsVals>();
  if (!FParams.empty()) {
    // The record being pushed aside serves as the model; at or past the end it is the last one.
    const int from = index >= 0 && index < ParamsCount() ? index : ParamsCount() - 1;
    params->AssignSaveOptions(*FParams[from]);
  }
  if (index >= 0 && index < ParamsCount()) FParams.insert(FParams.begin() + index, std::move(params));
  else FParams.push_back(std::move(params));
}

void TIEImageMIO::DeleteParams(int index) {
  if (index >= 0 && index < ParamsCount()) FParams.erase(FParams.begin() + index);
}

void TIEImageMIO::MoveParams(int index, int newIndex) {
  if (index < 0 || index >= ParamsCount() || newIndex < 0 || index == newIndex) return;
  std::unique_ptr<TIOParamsVals> params = std::move(FParams[index]);
  FParams.erase(FParams.begin() + index);
  // The new index counts after the removal. In A B C D, moving 1 to 2 gives A C B D, and moving 1
  // to 3 finds three records left and appends, giving A C D B.
  if (newIndex >= ParamsCount()) FParams.push_back(std::move(params));
  else FParams.insert(FParams.begin() + newIndex, std::move(params));
}

void TIEImageMIO::SwapParams(int index, int index2) {
  if (!GetParams(index) || !GetParams(index2)) return;
  std::swap(FParams[index], FParams[index2]);
}

void TIEImageMIO::DuplicateFirstParams() {
  if (FParams.empty()) return;
  TIOParamsVals first;
  first.AssignSaveOptions(*FParams[0]);
  for (size_t i = 1; i < FParams.size(); ++i) FParams[i]->AssignSaveOptions(first);
}

void TIEImageMIO::UpdateView() {
  if (FGrid) FGrid->Repaint();
}

bool TIEImageMIO::TakeAcquiredBitmap(TIEBitmap& bitmap, TIOParamsVals*& params) {
  params = nullptr;
  bool handled = false;
  if (OnAcquireBitmap) OnAcquireBitmap(this, bitmap, handled);
  if (handled || !FGrid) return false;
  const int index = std::clamp(FNextAcquireIndex, 0, FGrid->ImageCount());
  // The grid's insert notice runs InsertParams, so the record for this image exists when GetParams
  // asks for it.
  FGrid->InsertImage(index);
  params = GetParams(index);
  std::unique_ptr<TIEBitmap> square;
  if (AutoAdjustDPI && params) {
    // The new record took over saving options only, so the page's size is entered before the
    // record goes to IEAdjustDPIBitmap.
    params->WIDTH = bitmap.GetWidth();
    params->HEIGHT = bitmap.GetHeight();
    square = IEAdjustDPIBitmap(bitmap, *params, FilteredAdjustDPI);
  }
  // Without an adjusted copy the scanned bitmap itself is stored.
  FGrid->SetImage(index, square ? *square : bitmap);
  FGrid->SetImageTag(index, 100);
  if (OnAfterAcquireBitmap) OnAfterAcquireBitmap(this, index);
  ++FNextAcquireIndex;
  return true;
}

void TIEImageMIO::DoFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

bool TIEImageMIO::DoPreviews(int index, int pages) {
  bool handled = false;
  if (OnDoPreviews) OnDoPreviews(this, handled);
  if (handled) return true;
  if (!FGrid) return false;
  // With nothing selected the grid may have no current bitmap to show, so the first image is
  // selected.
  if (FGrid->ImageCount() > 0 && FGrid->SelectedImage() < 0) FGrid->SelectImage(0);
  TIEBitmap* current = FGrid->CurrentBitmap();
  TIOParamsVals* params = GetParams(index < 0 ? 0 : index);
  if (!current || !params || !PreviewsDialog) return false;
  TIEBitmap copy;
  copy.Assign(current);
  const bool confirmed = PreviewsDialog(*params, copy, pages);
  if (index < 0) DuplicateFirstParams();
  UpdateView();
  return confirmed;
}
