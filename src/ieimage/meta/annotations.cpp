/*
 * Converts between the flat bytes of an annotation block and a list of mark objects. Loading walks
 * the block record by record: a mark record supplies the fixed attributes, the named blocks after
 * it collect in a map, and the mark is built from both once the next mark record or the end of
 * reading is reached. Saving goes the other way, writing for each mark its attributes and then its
 * named blocks. Type and font height live only inside the raw attribute bytes, so changing them
 * changes what is saved.
 */
#include "ieimage/meta/annotations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "ieimage/proc/iedib.h"
#include "platform/stream.h"

int IEScreenDPIX = 96;
int IEScreenDPIY = 96;

namespace {

constexpr uint32_t kDefaultBlock = 2, kMarkBlock = 5, kNamedBlock = 6;
// The 8 name bytes plus the 4-byte data length; the data itself is not counted.
constexpr int32_t kNamedSizeField = 12;

// Copies the bytes because p may not be aligned for an int32_t. The caller must have checked that
// 4 bytes are there.
int32_t Get32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

bool IsLineMark(uint32_t type) { return type == ieiaLine || type == ieiaFreehand; }
// Relies on the text types being consecutive, 7 to 10.
bool IsTextMark(uint32_t type) { return type >= ieiaTypedText && type <= ieiaNote; }

// Named blocks of one mark (or the defaults), by name.
using TNamedBlocks = std::map<std::string, std::vector<uint8_t>>;

// "OiAnoDat" of a line mark: maximum count, count n, n points.
std::vector<TIEImagingPoint> ReadPoints(const std::vector<uint8_t>& d) {
  if (d.size() < 8) return {};
  const int64_t n = Get32(d.data() + 4);
  // The product is computed in 64 bits, so a huge count cannot wrap. A 24-byte block has 16 bytes
  // after its two counts: n = 2 passes, n = 3 needs 24 and gives no points.
  if (n < 0 || n * 8 > static_cast<int64_t>(d.size()) - 8) return {};
  std::vector<TIEImagingPoint> points(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) points[i] = {Get32(d.data() + 8 + 8 * i), Get32(d.data() + 12 + 8 * i)};
  return points;
}

// Completes the mark of the attribute record from the named blocks read for it.
void FinishMark(TIEImagingAnnot& annot, const uint8_t* attributes, const TNamedBlocks& blocks) {
  uint32_t type;
  std::memcpy(&type, attributes, 4);
  // Type 0 means no mark record has been read yet, as when the first one is met, so nothing is
  // added.
  if (type < 1) return;
  TIEImagingObject& object = annot.AddObject();
  std::memcpy(object.Attributes, attributes, TIEImagingObject::AttributesSize);
  if (IsLineMark(type)) {
    if (auto it = blocks.find("OiAnoDat"); it != blocks.end()) object.Points = ReadPoints(it->second);
  } else if (IsTextMark(type)) {
    // Orientation, 1000, the creation scale, the text length, the text.
    if (auto it = blocks.find("OiAnText"); it != blocks.end() && it->second.size() >= 16) {
      const std::vector<uint8_t>& d = it->second;
      const int32_t scale = Get32(d.data() + 8);
      // A negative length counts as 0 and a too long one is cut to the bytes present; the text
      // also ends at its first null.
      const int64_t length = std::min<int64_t>(std::max(Get32(d.data() + 12), 0), static_cast<int64_t>(d.size()) - 16);
      const char* text = reinterpret_cast<const char*>(d.data() + 16);
      object.Text.assign(text, strnlen(text, static_cast<size_t>(length)));
      const double s = scale == 0 ? 7500.0 : scale;
      // Rescales the font height from the stored scale to 7500, the scale SaveToBuffer writes.
      // With scale 1000 and height 12, a is 12 and the result 90; reloaded at 7500, 90 gives 12
      // and then 90 again, so repeated saving does not drift.
      const double a = std::nearbyint(1000.0 / s * object.GetFontHeight());
      const double height = -std::nearbyint(-a * 7.5);
      // A small scale can push the height past 32 bits, and converting such a double to int32_t
      // would be undefined.
      object.SetFontHeight(static_cast<int32_t>(std::clamp(height, double{INT32_MIN}, double{INT32_MAX})));
    }
  } else if (type == ieiaImage) {
    // The picture as a packed DIB; one that is not whole is left out.
    if (auto it = blocks.find("OiDIB"); it != blocks.end()) {
      auto image = std::make_unique<TIEBitmap>();
      if (IECopyDIBToBitmap(it->second.data(), static_cast<int64_t>(it->second.size()), *image) > 0)
        object.Image = std::move(image);
    }
  }
}

class TBlockWriter {
public:
  void Put32(int32_t v) { FStream.WriteValue<int32_t>(v); }
  // A named block: type, size field, the name padded to 8 bytes, the data length and the data.
  void Named(uint32_t type, const char* name, const void* data, int64_t length) {
    Put32(static_cast<int32_t>(type));
    Put32(kNamedSizeField);
    char padded[8] = {};
    // A name of 8 characters, such as "OiAnoDat", fills the field and has no terminator, hence the
    // bounded strnlen when reading.
    std::memcpy(padded, name, std::min<size_t>(std::strlen(name), 8));
    FStream.WriteBuffer(padded, 8);
    Put32(static_cast<int32_t>(length));
    if (length > 0) FStream.WriteBuffer(data, length);
  }
  void NamedText(uint32_t type, const char* name, const std::string& text) {
    // The extra byte is the string's terminator, which counts in the data length.
    Named(type, name, text.c_str(), static_cast<int64_t>(text.size()) + 1);
  }
  void Raw(const void* data, int64_t length) { FStream.WriteBuffer(data, length); }
  std::vector<uint8_t> Take() { return FStream.TakeBytes(); }

private:
  TMemoryStream FStream;
};

}  // namespace

TIEImagingObject::TIEImagingObject(const TIEImagingObject& source) : TObject(), Points(source.Points), Text(source.Text) {
  std::memcpy(Attributes, source.Attributes, AttributesSize);
  // The picture is owned through a unique_ptr, so the copy needs a bitmap of its own.
  if (source.Image) {
    Image = std::make_unique<TIEBitmap>();
    Image->Assign(source.Image.get());
  }
}

// The offset is not checked: offset + 4 must stay within AttributesSize.
uint32_t TIEImagingObject::GetField(int offset) const {
  uint32_t v;
  std::memcpy(&v, Attributes + offset, 4);
  return v;
}

void TIEImagingObject::SetField(int offset, uint32_t value) { std::memcpy(Attributes + offset, &value, 4); }

TIEImagingObject& TIEImagingAnnot::AddObject() {
  FObjects.push_back(std::make_unique<TIEImagingObject>());
  // Each mark is allocated separately, so the reference stays valid when the vector grows, until
  // the mark itself is removed.
  return *FObjects.back();
}

void TIEImagingAnnot::Assign(const TIEImagingAnnot* source) {
  if (!source || source == this) return;
  // The copy is completed before the swap, so an exception while copying leaves the present marks
  // untouched.
  std::vector<std::unique_ptr<TIEImagingObject>> copy;
  for (const auto& o : source->FObjects) copy.push_back(std::make_unique<TIEImagingObject>(*o));
  FObjects = std::move(copy);
}

void TIEImagingAnnot::LoadFromBuffer(const void* block, int64_t length) {
  if (!block || length <= 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(block);
  if (length >= 8) {
    const bool wideInts = Get32(p + 4) != 0;  // 32-bit data; 16-bit data has a longer named-block header
    uint8_t attributes[TIEImagingObject::AttributesSize] = {};
    TNamedBlocks defaults, current;
    int64_t pos = 8;
    while (pos + 8 <= length) {
      const uint32_t type = static_cast<uint32_t>(Get32(p + pos));
      // Skips the type and the size field; the size is not consulted, since the lengths come from
      // the record kinds below.
      pos += 8;
      if (type == kMarkBlock) {
        // Named blocks follow their mark, so the previous mark is complete only when another
        // begins.
        FinishMark(*this, attributes, current);
        current.clear();
        if (pos + TIEImagingObject::AttributesSize > length) {
          // The previous mark was just added; zeroing the type keeps the final FinishMark from
          // adding it a second time.
          attributes[0] = attributes[1] = attributes[2] = attributes[3] = 0;
          break;
        }
        std::memcpy(attributes, p + pos, TIEImagingObject::AttributesSize);
        pos += TIEImagingObject::AttributesSize;
      } else if (type == kDefaultBlock || type == kNamedBlock) {
        // Both layouts have the name at 0 and the data length at 8; the longer one has 4 more
        // bytes before the data.
        const int64_t header = wideInts ? 12 : 16;
        if (pos + header > length) break;
        const char* name = reinterpret_cast<const char*>(p + pos);
        const int64_t dataLength = Get32(p + pos + 8);
        pos += header;
        // Comparing with the bytes left avoids adding an unchecked length to pos. Stopping here
        // still keeps the current mark with the blocks already gathered. A repeated name replaces
        // the earlier data.
        if (dataLength < 0 || dataLength > length - pos) break;
        (type == kDefaultBlock ? defaults : current)[std::string(name, strnlen(name, 8))] =
            std::vector<uint8_t>(p + pos, p + pos + dataLength);
        pos += dataLength;
      }
    }
    // No mark record follows the last mark, so it is completed here.
    FinishMark(*this, attributes, current);
  }
  FChanged = false;
}

std::vector<uint8_t> TIEImagingAnnot::SaveToBuffer() const {
  if (FObjects.empty()) return {};
  TBlockWriter w;
  w.Put32(0);
  // A nonzero second field tells LoadFromBuffer to expect the 12-byte named-block header that
  // Named writes.
  w.Put32(1);
  w.NamedText(kDefaultBlock, "OiGroup", "0");
  w.NamedText(kDefaultBlock, "OiIndex", "1");
  for (size_t k = 0; k < FObjects.size(); ++k) {
    const TIEImagingObject& o = *FObjects[k];
    const uint32_t type = o.GetMarkType();
    w.Put32(static_cast<int32_t>(kMarkBlock));
    w.Put32(TIEImagingObject::AttributesSize);
    w.Raw(o.Attributes, TIEImagingObject::AttributesSize);
    if (IsLineMark(type)) {
      TMemoryStream d;
      d.WriteValue<int32_t>(static_cast<int32_t>(o.Points.size()));
      d.WriteValue<int32_t>(static_cast<int32_t>(o.Points.size()));
      for (const TIEImagingPoint& pt : o.Points) d.WriteValue<int32_t>(pt.x), d.WriteValue<int32_t>(pt.y);
      w.Named(kNamedBlock, "OiAnoDat", d.Memory(), d.Size());
    } else if (IsTextMark(type)) {
      TMemoryStream d;
      // The length leaves out the terminator written after the text. 7500 matches the scale that
      // loading converts font heights to.
      for (int32_t v : {0, 1000, 7500, static_cast<int32_t>(o.Text.size())}) d.WriteValue<int32_t>(v);
      d.WriteBuffer(o.Text.c_str(), static_cast<int64_t>(o.Text.size()) + 1);
      w.Named(kNamedBlock, "OiAnText", d.Memory(), d.Size());
    } else if (type == ieiaImage && o.Image) {
      // The placement record, then the picture as a DIB at 200 dots per inch.
      int32_t placement[14] = {1, 1000, IEScreenDPIX, IEScreenDPIY, IEScreenDPIX, IEScreenDPIY};
      // The eight values not listed are zero, and all 56 bytes are written. Loading takes only
      // "OiDIB" for an image mark.
      w.Named(kNamedBlock, "OiAnoDat", placement, sizeof placement);
      const std::vector<uint8_t> dib = _CopyBitmaptoDIBEx(*o.Image, 0, 0, 0, 0, 200, 200);
      w.Named(kNamedBlock, "OiDIB", dib.data(), static_cast<int64_t>(dib.size()));
    }
    w.NamedText(kNamedBlock, "OiGroup", "0");
    w.NamedText(kNamedBlock, "OiIndex", std::to_string(k));
  }
  return w.Take();
}
