#pragma once
// The resize dialog's arithmetic and states, without widgets: the pixel and
// percentage edits with the aspect lock, the presets, Half and Double, the
// two size readouts, and the recent-size entries.
//
// The edits hold texts as the user typed them; each up-down's position
// follows its edit's text when that is a number (held within the up-down's
// range) and keeps its last value otherwise. Divisions round halves to even.
#include <optional>
#include <string>

class TResizeModel {
public:
  // The edits: pixel width and height, percent width and height.
  enum TEdit { Width = 0, Height = 1, WidthPercent = 2, HeightPercent = 3 };

  TResizeModel();

  // The dialog shows: the pixel edits take the image's size.
  void Show(int origWidth, int origHeight);
  // A change of an edit's text (typed or set), with the partner kept in
  // step while the aspect lock is on.
  void SetText(TEdit edit, const std::string& text);
  const std::string& Text(TEdit edit) const { return FText[edit]; }
  int Position(TEdit edit) const { return FPosition[edit]; }

  bool AspectLock = true;   // "Preserve aspect ratio"
  bool PixelMode = true;    // "Set new size (pixels):" checked, else percentage
  int Filter = 11;          // item of the filter list ("Bicubic")

  // A standard size: the width, and the height only without the lock; pixel mode.
  void Preset(int width, int height);
  // Half or Double the pixel edits (the height only without the lock); false
  // (nothing changes) when a text is not a number.
  bool Half();
  bool Double();

  int OrigWidth() const { return FOrigWidth; }
  int OrigHeight() const { return FOrigHeight; }
  int NewWidth() const { return FNewWidth; }
  int NewHeight() const { return FNewHeight; }
  // "Current size: 1000 x 750", "New size: 640 x 480" with the prefixes given.
  std::string OldSizeText(const std::string& prefix) const;
  std::string NewSizeText(const std::string& prefix) const;
  // The recent-list entry of the new size: "640x480".
  std::string Entry() const;

private:
  void SyncFrom(TEdit edit);
  int FOrigWidth = 0, FOrigHeight = 0, FNewWidth = 0, FNewHeight = 0;
  bool FSyncing = false;  // one edit is rewriting its partner
  std::string FText[4] = {"0", "0", "100", "100"};
  int FPosition[4] = {0, 0, 100, 100};
};

// A recent-size entry "WxH": the texts before and after the first lower-case
// "x" as integers (0 for a text that is not a number); nothing for an entry
// without "x" (a malformed entry of the stored list is ignored).
std::optional<std::pair<int, int>> ParseResizeEntry(const std::string& entry);
