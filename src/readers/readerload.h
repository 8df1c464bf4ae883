#pragma once
// What the batch and command-line loaders do with the files that only the
// readers here open, chosen by extension: create the matching graphic class,
// load it by file name, make its bitmap 24 bits per pixel and copy it into the
// image (".411" thumbnails through their own routine).
#include <string>

#include "readers/graphic.h"

class TIEBitmap;

struct TReaderLoadOptions {
  // Photo CD resolution index (0 Base/16 ... 5 64Base).
  int PCDIndex = 4;
  // After a failed Photo CD load, lower the index and try again (at most
  // three more times while it is above 0).
  bool RetryPCD = true;
  // ".psd" and ".pdd" through the Photoshop reader (the batch only).
  bool Photoshop = false;
  // The frame strip of animated cursors: background (red lowest), frames
  // stacked instead of side by side, colours decreased to the cursor's own.
  uint32_t CursorBackground = 0xFFFFFF;
  bool CursorVertical = false;
  bool CursorDecreaseColors = false;
};

// The graphic class the loaders create for the lower-case extension (with
// its dot), nullptr when none.
TGraphicClassRef ReaderClassForExtension(const std::string& lowerExtension, const TReaderLoadOptions& options);
// True for the extensions LoadReaderFile reads (".411" too).
bool IsReaderExtension(const std::string& lowerExtension, const TReaderLoadOptions& options);
// Loads the file into target as 24 bits per pixel. False, with the reader's
// message in error, when it failed; a picture kept of a file cut short puts
// what it kept into *damage (TGraphic::Damage), when given.
bool LoadReaderFile(const std::string& fileName, TIEBitmap& target, const TReaderLoadOptions& options,
                    std::string& error, std::string* damage = nullptr);
