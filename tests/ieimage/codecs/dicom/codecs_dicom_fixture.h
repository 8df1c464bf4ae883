/*
 * Test files are built in memory here, so each test controls every byte the reader sees. A filled
 * ImageSpec goes through WriteImageElements into a DcmWriter, pixel data is added after it, and
 * File puts the preamble and meta group in front of the collected data set. NativeFile and
 * EncapsulatedFile run that whole path, while tests of odd layouts drive the writer themselves.
 * Nothing is sorted or checked for consistency, so the order of calls is the order in the file,
 * and contradictory files can be written on purpose.
 */
#pragma once
// A small writer of DICOM files for the DICOM tests: Part 10 files (or bare
// data sets) in explicit or implicit VR little endian or explicit VR big
// endian, elements in the order they are added, native or encapsulated
// pixel data; and image files described by an ImageSpec.
#include <cstdint>
#include <string>
#include <vector>

namespace dicom_fixture {

using Bytes = std::vector<uint8_t>;

enum class Encoding { ExplicitLE, ImplicitLE, ExplicitBE };

inline const char* SyntaxUID(Encoding e) {
  switch (e) {
    case Encoding::ImplicitLE: return "1.2.840.10008.1.2";
    case Encoding::ExplicitBE: return "1.2.840.10008.1.2.2";
    default: return "1.2.840.10008.1.2.1";
  }
}

// FData collects only the data set, already encoded in FEnc. The meta group is made in File, so
// FUID and FEnc may disagree, as they must for compressed syntaxes whose elements are explicit
// little endian.
class DcmWriter {
public:
  // uid: the transfer syntax written to the meta group; encoding: how the
  // data set's elements are written.
  DcmWriter(std::string uid, Encoding encoding) : FUID(std::move(uid)), FEnc(encoding) {
    // File repeats these two UIDs in the meta group (elements 0002 and 0003), so change both
    // places together.
    Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7");
    Text(0x0008, 0x0018, "UI", "1.2.826.0.1.3680043.2.1143.4242");
  }
  explicit DcmWriter(Encoding encoding) : DcmWriter(SyntaxUID(encoding), encoding) {}

  void Text(uint16_t g, uint16_t e, const char* vr, std::string s) {
    // DICOM values have even length: UIDs are padded with a null, other text with a space, so
    // "-1024" is stored as six bytes.
    if (s.size() % 2) s += std::string(vr) == "UI" ? '\0' : ' ';
    Element(FData, g, e, vr, Bytes(s.begin(), s.end()), false);
  }
  void US(uint16_t g, uint16_t e, uint16_t v) { Words(g, e, "US", {v}); }
  void Words(uint16_t g, uint16_t e, const char* vr, const std::vector<uint16_t>& words) {
    Bytes b;
    // The words are put in the data set's byte order here because Element copies value bytes
    // unchanged.
    for (uint16_t w : words) Put16(b, w, Big(g));
    Element(FData, g, e, vr, b, false);
  }
  // No padding or byte swapping is done, so the caller passes an even number of bytes already in
  // file order.
  void Raw(uint16_t g, uint16_t e, const char* vr, const Bytes& value) { Element(FData, g, e, vr, value, false); }
  // An element of undefined length (a sequence or an item); End closes it.
  void Open(uint16_t g, uint16_t e, const char* vr) { Element(FData, g, e, vr, {}, true); }
  // Pass 0xE00D to end an item and 0xE0DD to end a sequence; both are written with length zero.
  void Close(uint16_t element) { Element(FData, 0xFFFE, element, "", {}, false); }
  // Native pixel data: 16-bit samples are written in the data set's byte order.
  void PixelBytes(const Bytes& value, const char* vr = "OB") { Raw(0x7FE0, 0x0010, vr, value); }
  void PixelWords(const std::vector<uint16_t>& words) { Words(0x7FE0, 0x0010, "OW", words); }
  // Encapsulated pixel data: an offset table (or an empty one), one item per
  // fragment, the sequence delimiter.
  void PixelFragments(const std::vector<Bytes>& fragments, bool offsetTable) {
    Element(FData, 0x7FE0, 0x0010, "OB", {}, true);
    Bytes table;
    uint32_t at = 0;
    for (const Bytes& f : fragments) {
      if (offsetTable) Put32(table, at, false);
      // Offsets count from the first fragment's item tag: 8 bytes of tag and length plus the
      // padded data. Fragments of 5 and 4 bytes get offsets 0 and 14. The padding must agree with
      // Item's.
      at += 8 + uint32_t(f.size() + f.size() % 2);
    }
    // The table's item is written even when empty, since the first item is always taken as the
    // offset table.
    Item(table);
    for (const Bytes& f : fragments) Item(f);
    Element(FData, 0xFFFE, 0xE0DD, "", {}, false);
  }
  void Append(const Bytes& raw) { FData.insert(FData.end(), raw.begin(), raw.end()); }

  // Without the preamble the meta group is left out too, so the result names no transfer syntax.
  // The writer is unchanged and can be added to afterwards.
  Bytes File(bool preamble = true) const {
    Bytes out;
    if (preamble) {
      out.assign(128, 0);
      out.insert(out.end(), {'D', 'I', 'C', 'M'});
      Bytes meta;
      // The explicit length is needed because the value starts with a null, which would end a
      // plain literal at once.
      MetaText(meta, 0x0001, "OB", std::string("\0\1", 2));
      MetaText(meta, 0x0002, "UI", "1.2.840.10008.5.1.4.1.1.7");
      MetaText(meta, 0x0003, "UI", "1.2.826.0.1.3680043.2.1143.4242");
      MetaText(meta, 0x0010, "UI", FUID);
      MetaText(meta, 0x0012, "UI", "1.2.826.0.1.3680043.2.1143.107");
      Bytes length;
      // The group length counts the bytes after its own element, so the other meta elements have
      // to be complete first.
      Put32(length, uint32_t(meta.size()), false);
      Element(out, 0x0002, 0x0000, "UL", length, false, true);
      out.insert(out.end(), meta.begin(), meta.end());
    }
    out.insert(out.end(), FData.begin(), FData.end());
    return out;
  }

  // Only the low 16 bits of v are written; the wider type lets Put32 and Element pass their values
  // directly.
  static void Put16(Bytes& b, uint32_t v, bool big) {
    if (big) b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
    else b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
  }
  static void Put32(Bytes& b, uint32_t v, bool big) {
    Put16(b, big ? v >> 16 : v & 0xFFFF, big);
    Put16(b, big ? v & 0xFFFF : v >> 16, big);
  }

private:
  // Group 2 stays little endian even when the data set is big endian.
  bool Big(uint16_t g) const { return FEnc == Encoding::ExplicitBE && g != 2; }
  void MetaText(Bytes& b, uint16_t e, const char* vr, std::string s) const {
    if (s.size() % 2) s += '\0';
    Element(b, 0x0002, e, vr, Bytes(s.begin(), s.end()), false, true);
  }
  void Item(const Bytes& value) {
    Bytes v = value;
    if (v.size() % 2) v.push_back(0);
    Element(FData, 0xFFFE, 0xE000, "", v, false);
  }
  void Element(Bytes& out, uint16_t g, uint16_t e, const std::string& vr, const Bytes& value, bool undefined,
               bool meta = false) const {
    const bool big = !meta && Big(g);
    // Items and delimiters (group 0xFFFE) carry no VR even in explicit syntaxes, while the meta
    // group has one even when the data set is implicit.
    const bool explicitVR = meta || (FEnc != Encoding::ImplicitLE && g != 0xFFFE);
    Put16(out, g, big);
    Put16(out, e, big);
    const uint32_t length = undefined ? 0xFFFFFFFF : uint32_t(value.size());
    if (explicitVR) {
      out.insert(out.end(), vr.begin(), vr.end());
      // In explicit VR these representations have two reserved bytes and a 32-bit length; the
      // others written here get a 16-bit length, so their values must stay below 65536 bytes.
      static const char* const kLong[] = {"OB", "OW", "SQ", "UN", "UT", "OF", "OD", "OL", "UC", "UR"};
      bool isLong = false;
      for (const char* l : kLong) isLong = isLong || vr == l;
      if (isLong) {
        out.insert(out.end(), {0, 0});
        Put32(out, length, big);
      } else {
        Put16(out, length, big);
      }
    } else {
      Put32(out, length, big);
    }
    out.insert(out.end(), value.begin(), value.end());
  }

  std::string FUID;
  Encoding FEnc;
  Bytes FData;
};

// ---- image files

struct ImageSpec {
  int cols = 23, rows = 17, samples = 1;
  std::string photometric = "MONOCHROME2";
  // A negative planar leaves the planar configuration element out.
  int allocated = 16, stored = 12, pixelRepresentation = 0, planar = -1;
  std::string frames;  // NumberOfFrames; empty: absent
  std::string centre, width, intercept, slope;
  std::vector<uint16_t> lut[3];
  std::vector<uint16_t> descriptor;  // the three values of each palette descriptor
};

// Call this before adding pixel data, so that the tags ascend. Empty strings and vectors leave
// their elements out, which is how tests get files without a window or frame count.
inline void WriteImageElements(DcmWriter& w, const ImageSpec& s) {
  w.US(0x0028, 0x0002, uint16_t(s.samples));
  w.Text(0x0028, 0x0004, "CS", s.photometric);
  if (s.planar >= 0) w.US(0x0028, 0x0006, uint16_t(s.planar));
  if (!s.frames.empty()) w.Text(0x0028, 0x0008, "IS", s.frames);
  w.US(0x0028, 0x0010, uint16_t(s.rows));
  w.US(0x0028, 0x0011, uint16_t(s.cols));
  w.US(0x0028, 0x0100, uint16_t(s.allocated));
  w.US(0x0028, 0x0101, uint16_t(s.stored));
  // The high bit follows from the stored bits: 12 stored gives 11.
  w.US(0x0028, 0x0102, uint16_t(s.stored - 1));
  w.US(0x0028, 0x0103, uint16_t(s.pixelRepresentation));
  if (!s.centre.empty()) w.Text(0x0028, 0x1050, "DS", s.centre);
  if (!s.width.empty()) w.Text(0x0028, 0x1051, "DS", s.width);
  if (!s.intercept.empty()) w.Text(0x0028, 0x1052, "DS", s.intercept);
  if (!s.slope.empty()) w.Text(0x0028, 0x1053, "DS", s.slope);
  if (!s.descriptor.empty())
    for (uint16_t e = 0x1101; e <= 0x1103; ++e) w.Words(0x0028, e, "US", s.descriptor);
  // The first table decides for all three, so fill them together.
  if (!s.lut[0].empty())
    for (int i = 0; i < 3; ++i) w.Words(0x0028, uint16_t(0x1201 + i), "OW", s.lut[i]);
}

inline Bytes NativeFile(const ImageSpec& s, Encoding enc, const std::vector<uint16_t>& samples, bool preamble = true) {
  DcmWriter w(enc);
  WriteImageElements(w, s);
  // Any depth other than 16 writes one byte per entry of samples, keeping the low 8 bits; a 24-bit
  // layout therefore needs three entries per pixel.
  if (s.allocated == 16) {
    w.PixelWords(samples);
  } else {
    Bytes b(samples.begin(), samples.end());
    if (b.size() % 2) b.push_back(0);
    w.PixelBytes(b);
  }
  return w.File(preamble);
}

inline Bytes EncapsulatedFile(const ImageSpec& s, const char* uid, const std::vector<Bytes>& fragments, bool table = true) {
  // The elements are explicit little endian whatever uid says.
  DcmWriter w(uid, Encoding::ExplicitLE);
  WriteImageElements(w, s);
  w.PixelFragments(fragments, table);
  return w.File();
}

// A CT-like frame: 12 bits stored, signed, rescaled by -1024; the first two
// pixels sit on the window's bounds (centre 40, width 400: -160 and 239).
inline std::vector<uint16_t> CTSamples(const ImageSpec& s, int frame = 0) {
  // The ramp runs from -900 to at most 1499, which fits 12 signed bits; frame shifts it by 53 so
  // that frames differ.
  std::vector<uint16_t> v;
  for (int y = 0; y < s.rows; ++y)
    for (int x = 0; x < s.cols; ++x) v.push_back(uint16_t(int16_t(-900 + (x * 97 + y * 131 + frame * 53) % 2400)));
  // The stored value is 864, which the intercept of -1024 takes to -160. The frame needs at least
  // two pixels for these writes.
  v[0] = uint16_t(-160 + 1024);
  v[1] = uint16_t(239 + 1024);
  return v;
}

inline ImageSpec RGBSpec(int cols, int rows, int planar) {
  ImageSpec s;
  s.cols = cols;
  s.rows = rows;
  s.samples = 3;
  s.photometric = "RGB";
  s.allocated = s.stored = 8;
  s.planar = planar;
  return s;
}

inline ImageSpec CTSpec() {
  ImageSpec s;
  s.pixelRepresentation = 1;
  // With width 400 the window spans 39.5 - 199.5 = -160 to 39.5 + 199.5 = 239, the values
  // CTSamples plants; change them together.
  s.centre = "40";
  s.width = "400";
  s.intercept = "-1024";
  s.slope = "1";
  return s;
}

}  // namespace dicom_fixture
