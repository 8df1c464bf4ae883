#pragma once
// Imaging annotations of TIFF pages (tag 32932): marks drawn over the image
// by document-imaging software (lines, freehand strokes, rectangles, text
// notes, stamped images), read from and written to the tag's block.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "platform/object.h"

// Screen resolution written into the placement record of image marks; the
// display sets it from the screen at start-up.
extern int IEScreenDPIX, IEScreenDPIY;

struct TIEImagingPoint {
  int32_t x = 0, y = 0;
  friend bool operator==(const TIEImagingPoint&, const TIEImagingPoint&) = default;
};

// Mark types (the first field of the attribute record).
enum : uint32_t {
  ieiaImage = 1, ieiaImageRef = 2, ieiaLine = 3, ieiaFreehand = 4, ieiaHollowRect = 5, ieiaFilledRect = 6,
  ieiaTypedText = 7, ieiaTextFromFile = 8, ieiaTextStamp = 9, ieiaNote = 10, ieiaForm = 12,
};

// One mark.
class TIEImagingObject : public TObject {
public:
  static constexpr int AttributesSize = 164;
  TIEImagingObject() = default;
  TIEImagingObject(const TIEImagingObject& source);
  TIEImagingObject& operator=(const TIEImagingObject&) = delete;

  // The attribute record (little-endian), kept byte for byte: type at 0,
  // bounds (left, top, right, bottom) at 4, colours 1 and 2 (blue, green,
  // red, reserved) at 20 and 24, highlighting at 28, line width at 36, a
  // logical font at 48 (height at 48, face name at 76).
  uint8_t Attributes[AttributesSize] = {};
  // The stroke of a line mark, relative to the bounds' top-left corner.
  std::vector<TIEImagingPoint> Points;
  // The text of a text mark (8-bit, without its terminator).
  std::string Text;
  // The picture of an image mark.
  std::unique_ptr<TIEBitmap> Image;

  uint32_t GetMarkType() const { return GetField(0); }
  void SetMarkType(uint32_t type) { SetField(0, type); }
  int32_t GetFontHeight() const { return static_cast<int32_t>(GetField(48)); }
  void SetFontHeight(int32_t height) { SetField(48, static_cast<uint32_t>(height)); }

private:
  uint32_t GetField(int offset) const;
  void SetField(int offset, uint32_t value);
};

class TIEImagingAnnot : public TObject {
public:
  int32_t Count() const { return static_cast<int32_t>(FObjects.size()); }
  TIEImagingObject& GetObject(int32_t index) { return *FObjects.at(static_cast<size_t>(index)); }
  const TIEImagingObject& GetObject(int32_t index) const { return *FObjects.at(static_cast<size_t>(index)); }
  // Appends a mark; returns it.
  TIEImagingObject& AddObject();
  void Clear() { FObjects.clear(); }
  // A deep copy of the source's marks.
  void Assign(const TIEImagingAnnot* source);
  // Appends the marks of a tag 32932 block. Every read is checked against the
  // block: a record, named block or point list that does not fit ends the
  // reading (or, for points and texts, is not taken).
  void LoadFromBuffer(const void* block, int64_t length);
  // The block of the marks; empty when there are none. An image mark carries
  // its placement record and its picture as a DIB.
  std::vector<uint8_t> SaveToBuffer() const;

  // Cleared by LoadFromBuffer.
  bool GetChanged() const { return FChanged; }
  void SetChanged(bool changed) { FChanged = changed; }

private:
  std::vector<std::unique_ptr<TIEImagingObject>> FObjects;
  bool FChanged = false;
};
