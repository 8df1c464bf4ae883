// TIEImageProc: the undo and redo histories. Index 0 of a history is its
// oldest entry; positions given to callers count from the newest.
#include <algorithm>

#include "ieimage/layers/ielayers.h"
#include "ieimage/proc/ieimageproc.h"

// ---- saving

bool TIEImageProc::SaveEntry(THistory& history, TIEUndoSource source) {
  // The entry is completed before Push is called, so each early return leaves the history as it
  // was, with no old entry dropped for a save that failed.
  TUndoEntry entry;
  entry.Source = source;
  TIEView* view = FView;
  const bool imageView = view && view->IsImageView();
  const bool vectView = view && view->IsImageVect();
  TIELayers* layers = imageView ? view->GetLayers() : nullptr;
  if (source != ieuImage) entry.Stream = std::make_unique<TMemoryStream>();
  switch (source) {
    case ieuImage:
      if (FBitmap->GetWidth() < 2 || FBitmap->GetHeight() < 2) return false;
      entry.Image = std::make_unique<TIEBitmap>();
      // Storage settings go in before Assign, so they are in place when the pixels are copied. The
      // alpha channel is a bitmap of its own and gets the same settings once the copy has one.
      entry.Image->SetMinFileSize(0);
      entry.Image->SetLocation(UndoLocation);
      entry.Image->Assign(FBitmap);
      if (entry.Image->IsEmpty()) return false;  // no storage: an empty copy would restore as an empty image
      if (entry.Image->HasAlphaChannel()) {
        TIEBitmap& alpha = *entry.Image->GetAlphaChannel();
        alpha.SetMinFileSize(0);
        alpha.SetLocation(UndoLocation);
      }
      // The index lets Restore find the layer again; -1, used outside an image view, makes it fall
      // back to FBitmap.
      entry.LayerIndex = layers ? layers->GetLayersCurrent() : -1;
      break;
    case ieuSelection:
      if (!imageView) return false;
      view->SaveSelectionToStream(*entry.Stream);
      break;
    case ieuObject:
      if (!vectView) return false;
      view->SaveObjectsToStream(*entry.Stream, false);
      break;
    case ieuLayer:
    case ieuFullLayer: {
      if (!layers) return false;
      const int current = layers->GetLayersCurrent();
      // Writes the records of all layers one after another; for ieuFullLayer the flag is set for
      // the current layer only. RestoreLayerRecords later walks the same sequence.
      for (int i = 0; i < layers->LayersCount(); ++i)
        layers->GetLayer(i)->SaveToStream(*entry.Stream, source == ieuFullLayer && i == current);
      break;
    }
    case ieuObjectsAndLayers:
      // The vector view is tested first, and Restore tests in the same order, so that a stream is
      // read back by the counterpart of what wrote it.
      if (vectView) view->SaveObjectsToStream(*entry.Stream, true);
      else if (layers) layers->SaveLayersToStream(*entry.Stream, -2);
      else return false;
      break;
    default: return false;
  }
  Push(history, std::move(entry));
  return true;
}

// Drops the oldest entries until there is room, so with a limit of 3 a fourth save removes one and
// the size stays 3. The undo and redo histories share the limit but are trimmed separately.
void TIEImageProc::Push(THistory& history, TUndoEntry entry) {
  while (!history.empty() && static_cast<int>(history.size()) >= FUndoLimit) history.erase(history.begin());
  history.push_back(std::move(entry));
}

// A limit below 1 turns saving off here; Push alone would still append an entry. Only image
// entries need the bitmap to be prepared first.
bool TIEImageProc::MaySave(TIEUndoSource source) {
  return FUndoLimit >= 1 && (source != ieuImage || PrepareBitmap(ieAnyFormat));
}

// Captioned saves need a bitmap of at least 2 x 2 pixels whatever the source, even for a selection
// or objects.
bool TIEImageProc::MayCaption() {
  return PrepareBitmap(ieAnyFormat) && FBitmap->GetWidth() >= 2 && FBitmap->GetHeight() >= 2;
}

bool TIEImageProc::SaveUndoEntry(TIEUndoSource source) {
  if (!MaySave(source)) return false;
  const bool appended = SaveEntry(FUndo, source);
  // The event fires even when SaveEntry appended nothing; only the return value tells callers
  // whether there is a new entry.
  if (OnSaveUndo) OnSaveUndo(this, source);
  return appended;
}

void TIEImageProc::SaveUndo(TIEUndoSource source) { SaveUndoEntry(source); }

void TIEImageProc::SaveUndoCaptioned(const std::string& caption, TIEUndoSource source) {
  // The caption is set only after a successful save. Otherwise back() would be an older entry,
  // whose caption would be overwritten, or the history might be empty.
  if (MayCaption() && SaveUndoEntry(source)) FUndo.back().Caption = caption;
}

void TIEImageProc::SaveRedo(TIEUndoSource source) {
  if (MaySave(source)) SaveEntry(FRedo, source);
}

void TIEImageProc::SaveRedoCaptioned(const std::string& caption, TIEUndoSource source) {
  // Calls MaySave and SaveEntry directly because SaveRedo does not report whether an entry was
  // added. Redo saves raise no event.
  if (MayCaption() && MaySave(source) && SaveEntry(FRedo, source)) FRedo.back().Caption = caption;
}

// ---- reading and clearing

namespace {
template <class History> bool ValidPosition(const History& history, int position) {
  return position >= 0 && position < static_cast<int>(history.size());
}
}  // namespace

std::string TIEImageProc::GetUndoCaption(int position) const {
  // Position 0 is the newest entry: with three entries it reads index 2. Positions out of range
  // give an empty caption.
  return ValidPosition(FUndo, position) ? FUndo[FUndo.size() - 1 - static_cast<size_t>(position)].Caption : "";
}

std::string TIEImageProc::GetRedoCaption(int position) const {
  return ValidPosition(FRedo, position) ? FRedo[FRedo.size() - 1 - static_cast<size_t>(position)].Caption : "";
}

// The index counts from the oldest entry, unlike the caption positions, so 0 names the same entry
// in both only when the history holds just one.
TIEUndoSource TIEImageProc::GetUndoSource(int index) const {
  return ValidPosition(FUndo, index) ? FUndo[static_cast<size_t>(index)].Source : ieuUnknown;
}

void TIEImageProc::ClearUndo() {
  // Removes the newest entry only; ClearAllUndo empties the history.
  if (!FUndo.empty()) FUndo.pop_back();
}

void TIEImageProc::ClearAllUndo() { FUndo.clear(); }

void TIEImageProc::ClearUndoAt(int position) {
  if (ValidPosition(FUndo, position)) FUndo.erase(FUndo.end() - 1 - position);
}

void TIEImageProc::ClearRedo() {
  if (!FRedo.empty()) FRedo.pop_back();
}

void TIEImageProc::ClearAllRedo() { FRedo.clear(); }

// ---- restoring (the entry stays in its history)

void TIEImageProc::UndoAt(int position, bool saveRedo) {
  if (!PrepareBitmap(ieAnyFormat) || !ValidPosition(FUndo, position)) return;
  TUndoEntry& entry = FUndo[FUndo.size() - 1 - static_cast<size_t>(position)];
  // The present state has to be saved before Restore overwrites it. The save appends to FRedo
  // alone, so the reference into FUndo stays valid, and the undo goes ahead even if nothing could
  // be saved.
  if (saveRedo) SaveRedo(entry.Source);
  Restore(entry);
}

void TIEImageProc::RedoAt(int position) {
  if (!PrepareBitmap(ieAnyFormat) || !ValidPosition(FRedo, position)) return;
  Restore(FRedo[FRedo.size() - 1 - static_cast<size_t>(position)]);
}

void TIEImageProc::Restore(TUndoEntry& entry) {
  TIEView* view = FView;
  const bool imageView = view && view->IsImageView();
  TIELayers* layers = imageView ? view->GetLayers() : nullptr;
  // The entry stays in its history and may be restored again, so its stream is rewound each time.
  // Image entries have no stream.
  if (entry.Stream) entry.Stream->Position(0);
  switch (entry.Source) {
    case ieuImage: {
      // Into the layer that was current when saved (the last one when there
      // are fewer now), whichever layer is current.
      TIEBitmap* target = FBitmap;
      if (layers && entry.LayerIndex >= 0 && layers->LayersCount() > 0) {
        // An entry saved from layer 3 goes into layer 1 when only two layers remain. A layer
        // without a bitmap leaves FBitmap as the target.
        const int index = std::min(entry.LayerIndex, layers->LayersCount() - 1);
        if (TIEBitmap* layer = layers->GetLayer(index)->Bitmap) target = layer;
      }
      target->Assign(entry.Image.get());
      Update();
      break;
    }
    case ieuSelection:
      if (imageView) view->LoadSelectionFromStream(*entry.Stream);
      break;
    case ieuObject:
      if (view && view->IsImageVect()) view->LoadObjectsFromStream(*entry.Stream, false);
      break;
    case ieuLayer:
    case ieuFullLayer:
      if (layers) {
        RestoreLayerRecords(*layers, *entry.Stream);
        view->Update();
      }
      break;
    case ieuObjectsAndLayers:
      if (view && view->IsImageVect()) view->LoadObjectsFromStream(*entry.Stream, true);
      else if (layers) layers->LoadLayersFromStream(*entry.Stream);
      break;
    default: break;
  }
  // Loaded layers may have replaced the view's current bitmap.
  if (view) FBitmap = view->GetIEBitmap();
}

// Matches saved records to the present layers by GUID, not by order. Records whose layer is gone
// are skipped, and layers without a record keep their contents.
void TIEImageProc::RestoreLayerRecords(TIELayers& layers, TMemoryStream& stream) {
  static_assert(sizeof(TGUID) == 16);
  const int64_t size = stream.Size();
  // A record begins with a 4-byte length and a 16-byte GUID, so fewer than 20 remaining bytes
  // cannot hold another one.
  while (size - stream.Position() >= 20) {
    const int64_t start = stream.Position();
    const auto length = stream.ReadValue<int32_t>();
    TGUID guid;
    stream.ReadBuffer(&guid, sizeof guid);
    // The length counts the whole record including these 20 bytes. A smaller one could keep the
    // loop from advancing, with 0 repeating the same record forever, and a larger one would run
    // past the end of the stream.
    if (length < 20 || length > size - start) break;
    for (int i = 0; i < layers.LayersCount(); ++i)
      if (IEEqualGUID(layers.GetLayer(i)->GUID, guid)) {
        // Goes back to the start of the record, so that the layer reads it from its length field
        // onwards.
        stream.Position(start);
        layers.GetLayer(i)->LoadFromStream(stream);
        break;
      }
    // The next record is found from the length alone, wherever LoadFromStream stopped reading: a
    // record of 100 bytes at 40 is followed by one at 140.
    stream.Position(start + length);
  }
}
