#pragma once
// Pictures and the picture registry.
//
// TGraphic is a picture that loads itself from a file or a stream and can be
// had as a plain bitmap. A graphic class (TGraphicClass) is a name and a
// factory; its address is its identity. GraphicClassOf<T> is the class of a
// TGraphic descendant T that has a default constructor and a static
// `ClassName`.
//
// TPictureRegistry maps file extensions to graphic classes: a lookup answers
// the most recent registration of the extension, and unregistering a class
// removes all of its entries, so that an earlier registration of an extension
// shows again. It is filled once by ReadersStartup() (formatlist.h) and only
// read after that.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ieimage/bitmap/vclbitmap.h"
#include "ieimage/core/ieclipboard.h"
#include "platform/exception.h"
#include "platform/stream.h"

class TGraphic;

enum TProgressStage : uint8_t { psStarting, psRunning, psEnding };

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// sender, stage, percent (0..100), redraw, the area finished, message.
using TProgressEvent =
    std::function<void(TGraphic& sender, TProgressStage stage, int percent, bool redraw, const TRect& area,
                       const std::string& message)>;

class TGraphic {
public:
  TGraphic() = default;
  virtual ~TGraphic() = default;
  TGraphic(const TGraphic&) = delete;
  TGraphic& operator=(const TGraphic&) = delete;

  virtual void LoadFromStream(TStream& stream) = 0;
  // Opens the file for reading and loads it from the stream.
  virtual void LoadFromFile(const std::string& fileName);
  // Writing is not offered by most pictures: EInvalidGraphicOperation.
  virtual void SaveToStream(TStream& stream);
  void SaveToFile(const std::string& fileName);

  virtual int Width() const = 0;
  virtual int Height() const = 0;
  bool Empty() const { return Width() == 0 || Height() == 0; }
  // The picture as a plain bitmap: its pixel format, palette and pixels.
  virtual void AssignTo(TBitmap& dest) const = 0;
  // The same, but the pixels move into dest without a copy, leaving the
  // picture empty; false for pictures that cannot give them up (dest is then
  // left alone: AssignTo copies).
  virtual bool TakeBitmap(TBitmap&) { return false; }
  // What a picture that loaded from a file cut short kept of it
  // (IECodecCutNote's texts), "" when the file was whole.
  const std::string& Damage() const { return FDamage; }

  TProgressEvent OnProgress;

protected:
  std::string FDamage;
  void Progress(TProgressStage stage, int percent, bool redraw, const TRect& area, const std::string& message) {
    if (OnProgress) OnProgress(*this, stage, percent, redraw, area, message);
  }
};

struct TGraphicClass {
  const char* ClassName;
  std::unique_ptr<TGraphic> (*Create)();
};
using TGraphicClassRef = const TGraphicClass*;

template <class T>
inline constexpr TGraphicClass GraphicClassOfT{T::ClassName,
                                               []() -> std::unique_ptr<TGraphic> { return std::make_unique<T>(); }};
template <class T> constexpr TGraphicClassRef GraphicClassOf() { return &GraphicClassOfT<T>; }

class TPictureRegistry {
public:
  struct TEntry {
    std::string Extension;  // upper case, without the dot
    std::string Description;
    TGraphicClassRef Class = nullptr;
  };

  // The registry of the program.
  static TPictureRegistry& Instance();

  // Adds an entry (extension with or without its dot, any case).
  void RegisterFileFormat(const std::string& extension, const std::string& description, TGraphicClassRef graphicClass);
  // Removes every entry of the class.
  void UnregisterGraphicClass(TGraphicClassRef graphicClass);
  // The most recent registration of the extension (nullptr: none).
  TGraphicClassRef FindClass(const std::string& extension) const;
  std::string FindDescription(const std::string& extension) const;
  // The class for a file name's extension (nullptr: none).
  TGraphicClassRef ClassForFile(const std::string& fileName) const;
  // A picture of the file's registered class, loaded from the file. Raises
  // EInvalidGraphic "Unknown picture file extension (.%s)" when none is
  // registered, and whatever the load raises.
  std::unique_ptr<TGraphic> LoadPicture(const std::string& fileName) const;
  std::vector<TEntry> Entries() const;
  void Clear();

private:
  mutable std::mutex FLock;
  std::vector<TEntry> FEntries;
};

// The pictures' clipboard forms of a plain bitmap: it is placed on the open
// clipboard as a DIB (false when that fails), and a DIB's bytes become one
// (false, with bitmap untouched, for bytes that are no DIB).
bool PlaceBitmapOnClipboard(TIEClipboard& clipboard, const TBitmap& bitmap);
bool BitmapFromClipboardDIB(const std::vector<uint8_t>& dib, TBitmap& bitmap);
// The bytes of format on the open clipboard when data is empty, else data.
std::vector<uint8_t> ClipboardDataOf(TIEClipboard& clipboard, TIEClipFormat format, std::vector<uint8_t> data);

// The extension without its dot in upper case ("" when none).
std::string PictureExtension(const std::string& fileName);
