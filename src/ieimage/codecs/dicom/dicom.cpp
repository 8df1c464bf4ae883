#include "ieimage/codecs/dicom/dicom.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <zlib.h>

#include "ieimage/codecs/dicom/dicom_context.h"
#include "ieimage/codecs/dicom/dicomdict.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/core/ieutils.h"
#include "platform/exception.h"

namespace {

constexpr uint32_t kUndefinedLength = 0xFFFFFFFF;

uint16_t Get16(const uint8_t* p, bool little) { return little ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]); }
uint32_t Get32(const uint8_t* p, bool little) {
  return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The UID without its padding (a NUL or blank that makes the length even).
std::string TrimUID(const std::string& s) {
  size_t end = s.size();
  while (end > 0 && (s[end - 1] == '\0' || s[end - 1] == ' ')) --end;
  return s.substr(0, end);
}

TDICOMSyntax SyntaxOf(const std::string& uid) {
  static const struct {
    const char* UID;
    TDICOMSyntax Syntax;
  } known[] = {
      {"1.2.840.10008.1.2", TDICOMSyntax::ImplicitLE},     {"1.2.840.10008.1.2.1", TDICOMSyntax::ExplicitLE},
      {"1.2.840.10008.1.2.2", TDICOMSyntax::ExplicitBE},   {"1.2.840.10008.1.2.5", TDICOMSyntax::RLE},
      {"1.2.840.10008.1.2.4.50", TDICOMSyntax::JPEG},      {"1.2.840.10008.1.2.4.51", TDICOMSyntax::JPEG},
      {"1.2.840.10008.1.2.4.57", TDICOMSyntax::LosslessJPEG}, {"1.2.840.10008.1.2.4.70", TDICOMSyntax::LosslessJPEG},
      {"1.2.840.10008.1.2.4.90", TDICOMSyntax::J2000},     {"1.2.840.10008.1.2.4.91", TDICOMSyntax::J2000},
      {"1.2.840.10008.1.2.1.99", TDICOMSyntax::Deflated},
  };
  const std::string t = TrimUID(uid);
  for (const auto& k : known)
    if (t == k.UID) return k.Syntax;
  return TDICOMSyntax::Other;
}

// Explicit VRs whose length is 4 bytes after 2 reserved ones.
bool HasLongLength(const char* vr) {
  static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
  for (const char* l : kLong)
    if (vr[0] == l[0] && vr[1] == l[1]) return true;
  return false;
}

// The first number of a value, by its representation: binary for US, SS,
// UL, SL and the dictionary's "xs" (taken as US), text otherwise.
bool FirstNumber(const std::string& vr, const std::string& data, bool little, int64_t& out) {
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  if (vr == "US" || vr == "xs" || vr == "OW") {
    if (data.size() < 2) return false;
    out = Get16(p, little);
  } else if (vr == "SS") {
    if (data.size() < 2) return false;
    out = int16_t(Get16(p, little));
  } else if (vr == "UL") {
    if (data.size() < 4) return false;
    out = Get32(p, little);
  } else if (vr == "SL") {
    if (data.size() < 4) return false;
    out = int32_t(Get32(p, little));
  } else {
    const int64_t v = IEStrToIntDef(IETrim(data.substr(0, data.find('\\'))), INT64_MIN);
    if (v == INT64_MIN) return false;
    out = v;
  }
  return true;
}

// The first value of a decimal string (up to the first backslash).
double FirstDecimal(const std::string& data, double def) {
  return static_cast<double>(IEStrToFloatDef(IETrim(data.substr(0, data.find('\\'))), def));
}

void ReadLutDescriptor(TDICOMLut& lut, const std::string& data, bool little, bool signedFirst) {
  if (data.size() < 6) return;
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  const uint16_t first = Get16(p + 2, little);
  lut.FirstMapped = signedFirst ? int16_t(first) : first;
  lut.Bits = Get16(p + 4, little);
}

void ReadLutData(TDICOMLut& lut, const std::string& data, bool little) {
  const size_t n = std::min<size_t>(data.size() / 2, 65536);
  lut.Entries.resize(n);
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  for (size_t i = 0; i < n; ++i) lut.Entries[i] = Get16(p + 2 * i, little);
}

// Keeps what the reader needs of a top-level element of group 0028.
void TakeImageElement(TDICOMContext& ctx, uint16_t element, const std::string& vr, const std::string& data) {
  int64_t n = 0;
  const bool little = ctx.LittleEndian;
  auto number = [&](int32_t& field) {
    if (FirstNumber(vr, data, little, n)) field = static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
  };
  switch (element) {
    case 0x0002: number(ctx.SamplesPerPixel); break;
    case 0x0004: ctx.Photometric = data; break;
    case 0x0006: number(ctx.PlanarConfiguration); break;
    case 0x0008:
      ctx.Frames = static_cast<int32_t>(std::clamp<int64_t>(IEStrToIntDef(IETrim(data), 1), 1, INT32_MAX));
      ctx.FramesText = IEStrToIntDef(IETrim(data), 0) > 0 ? "" : IETrim(data);
      break;
    case 0x0010: number(ctx.Rows); break;
    case 0x0011: number(ctx.Columns); break;
    case 0x0100:
      number(ctx.BitsAllocated);
      if (ctx.BitsStored == 0) ctx.BitsStored = ctx.BitsAllocated;
      break;
    case 0x0101:
      number(ctx.BitsStored);
      if (ctx.BitsAllocated == 0) ctx.BitsAllocated = ctx.BitsStored;
      break;
    case 0x0103: number(ctx.PixelRepresentation); break;
    case 0x1050:
      ctx.WindowCentre = FirstDecimal(data, -1);
      if (ctx.WindowCentre == 0) ctx.WindowCentre = -1;
      break;
    case 0x1051: ctx.WindowWidth = FirstDecimal(data, -1); break;
    case 0x1052: ctx.RescaleIntercept = FirstDecimal(data, 0); break;
    case 0x1053: ctx.RescaleSlope = FirstDecimal(data, 1); break;
    case 0x1101:
    case 0x1102:
    case 0x1103: ReadLutDescriptor(ctx.Lut[element - 0x1101], data, little, ctx.PixelRepresentation == 1); break;
    case 0x1201:
    case 0x1202:
    case 0x1203: ReadLutData(ctx.Lut[element - 0x1201], data, little); break;
    default: break;
  }
}

void WriteImageFields(TDICOMContext& ctx) {
  TIOParamsVals& p = ctx.Params;
  p.BITSPERSAMPLE = ctx.BitsStored;
  p.SAMPLESPERPIXEL = ctx.SamplesPerPixel;
  p.WIDTH = p.ORIGINALWIDTH = ctx.Columns;
  p.HEIGHT = p.ORIGINALHEIGHT = ctx.Rows;
  p.SetImageCount(ctx.Frames);
}

// A deflated data set (raw deflate after the meta group), inflated only as
// far as it is read: the walk stops at the pixel data, so what follows it,
// however much it would inflate to, is never inflated. At most 1 GiB.
class TInflatingStream : public TStream {
public:
  explicit TInflatingStream(std::vector<uint8_t> deflated) : FDeflated(std::move(deflated)) {
    FReady = inflateInit2(&FZ, -15) == Z_OK;
    FDamaged = !FReady;
    FZ.next_in = FDeflated.data();
    FZ.avail_in = static_cast<uInt>(std::min<size_t>(FDeflated.size(), UINT32_MAX));
  }
  ~TInflatingStream() override {
    if (FReady) inflateEnd(&FZ);
    std::free(FData);
  }
  TInflatingStream(const TInflatingStream&) = delete;
  TInflatingStream& operator=(const TInflatingStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::min(count, Left(count));
    if (n <= 0) return 0;
    std::memcpy(buffer, FData + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, int origin) override {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPosition : GetSize();
    FPosition = std::max<int64_t>(0, base + offset);
    return FPosition;
  }
  // The whole data set: only for callers that ask for it.
  int64_t GetSize() override {
    Reach(kLimit);
    return FSize;
  }
  // Whether the data ended before the deflate stream's end (damaged or cut short).
  bool Damaged() const { return FDamaged; }
  // Bytes from the position on, inflating until want of them are there.
  int64_t Left(int64_t want) {
    Reach(FPosition + std::max<int64_t>(want, 0));
    return std::max<int64_t>(0, FSize - FPosition);
  }

private:
  static constexpr int64_t kLimit = int64_t(1) << 30;
  // Inflates until end bytes are there, the data ends or is damaged. The
  // buffer grows by a quarter (realloc moves large blocks without copying),
  // never by what a length in the file claims, and only what was inflated
  // into it is touched.
  void Reach(int64_t end) {
    end = std::min(end, kLimit);
    while (FReady && !FEnded && FSize < end) {
      if (FSize == FCapacity) {
        const int64_t capacity = std::min(kLimit, std::max(FCapacity + FCapacity / 4, int64_t(65536)));
        auto* grown = static_cast<uint8_t*>(std::realloc(FData, static_cast<size_t>(capacity)));
        if (!grown) break;
        FData = grown;
        FCapacity = capacity;
      }
      FZ.next_out = FData + FSize;
      FZ.avail_out = static_cast<uInt>(std::min<int64_t>(FCapacity - FSize, UINT32_MAX));
      const uInt before = FZ.avail_out;
      const int rc = inflate(&FZ, Z_NO_FLUSH);
      FSize += before - FZ.avail_out;
      // The end of the data, damage, or nothing more to come: no more bytes.
      if (rc != Z_OK || (before == FZ.avail_out && FZ.avail_in == 0)) {
        FEnded = true;
        FDamaged = rc != Z_STREAM_END;
      }
    }
  }
  std::vector<uint8_t> FDeflated;
  uint8_t* FData = nullptr;
  int64_t FSize = 0, FCapacity = 0, FPosition = 0;
  z_stream FZ{};
  bool FReady = false, FEnded = false, FDamaged = false;
};

// Walks the elements from the stream's position; decodes the pixel data when
// it meets it at the top level (unless only the parameters are wanted) and
// stops there. A deflated data set is inflated after its meta group and
// walked in memory.
void ParseElements(TDICOMContext& ctx, TStream& s, bool decode) {
  int depth = 0;  // nesting in sequences and items of undefined length
  for (;;) {
    uint8_t head[12];
    if (s.Read(head, 6) != 6) {  // the end of the data set, unless its deflated form was cut short
      if (const auto* inflating = dynamic_cast<TInflatingStream*>(&s); inflating && inflating->Damaged())
        ctx.Progress.Abort();
      break;
    }
    uint16_t group = Get16(head, true), element = Get16(head + 2, true);
    if (group != 2 && ctx.Syntax == TDICOMSyntax::Deflated) {
      s.Seek(-6, soCurrent);
      TInflatingStream data(IEReadBytesUpTo(s, s.Size() - s.Position()));
      ctx.Syntax = TDICOMSyntax::ExplicitLE;
      return ParseElements(ctx, data, decode);
    }
    const bool swap = !ctx.LittleEndian && group != 2;
    if (swap) {
      group = Get16(head, false);
      element = Get16(head + 2, false);
    }
    const bool little = !swap;
    std::string vr = IEDICOMLookupVR(group, element);
    bool explicitVR;
    if (group == 0xFFFE || vr == "!!") explicitVR = false;  // items and delimiters carry no VR
    else if (group == 2) explicitVR = true;
    else if (ctx.Syntax == TDICOMSyntax::ImplicitLE) explicitVR = false;
    else if (ctx.Syntax != TDICOMSyntax::None) {
      // Some writers declare an explicit syntax and write the data set in
      // implicit VR: its first element tells, and the rest follows it.
      if (!ctx.DataSetSeen)
        ctx.ImplicitDataSet = ctx.LittleEndian && !(std::isupper(head[4]) && std::isupper(head[5]));
      explicitVR = !ctx.ImplicitDataSet;
    } else explicitVR = std::isupper(head[4]) && std::isupper(head[5]);  // a bare data set
    if (group != 2) ctx.DataSetSeen = true;

    uint32_t length;
    if (!explicitVR) {
      if (s.Read(head + 6, 2) != 2) return ctx.Progress.Abort();
      length = Get32(head + 4, little);
    } else {
      vr.assign(reinterpret_cast<const char*>(head + 4), 2);
      if (HasLongLength(vr.c_str())) {
        if (s.Read(head + 6, 6) != 6) return ctx.Progress.Abort();
        length = Get32(head + 8, little);
      } else {
        if (s.Read(head + 6, 2) != 2) return ctx.Progress.Abort();
        length = Get16(head + 6, little);
      }
    }

    if (group == 0x7FE0 && element == 0x0010 && depth == 0) {
      WriteImageFields(ctx);
      if (decode) DICOMDecodePixels(ctx, s, length);
      return;
    }
    if (group == 0xFFFE && (element == 0xE00D || element == 0xE0DD)) {
      depth = std::max(depth - 1, 0);
      ctx.Params.DICOM_TAGLIST.AddTag(group, element, vr, std::string());
      continue;
    }
    if (length == kUndefinedLength) {  // a sequence or item whose elements follow
      ++depth;
      ctx.Params.DICOM_TAGLIST.AddTag(group, element, vr, std::string());
      continue;
    }
    if (length > DICOMBytesLeft(s, length)) return ctx.Progress.Abort();  // the value is not all there
    std::string data(length, '\0');
    if (length && s.Read(data.data(), length) != int64_t(length)) return ctx.Progress.Abort();
    if (depth == 0) {
      if (group == 0x0002 && element == 0x0010) {
        ctx.TransferSyntax = TrimUID(data);
        ctx.Syntax = SyntaxOf(data);
        if (ctx.Syntax == TDICOMSyntax::ExplicitBE) ctx.LittleEndian = false;
      } else if (group == 0x0028) {
        TakeImageElement(ctx, element, vr, data);
      }
    }
    ctx.Params.DICOM_TAGLIST.AddTag(group, element, vr, std::move(data));
  }
}

void ParseDataSet(TDICOMContext& ctx, TStream& s, bool decode) {
  // Preamble and "DICM", or a bare data set from its first byte.
  uint8_t magic[4] = {};
  s.Position(128);
  if (!(s.Read(magic, 4) == 4 && std::memcmp(magic, "DICM", 4) == 0)) s.Position(0);
  ParseElements(ctx, s, decode);
}

}  // namespace

int64_t DICOMBytesLeft(TStream& s, int64_t want) {
  if (auto* inflating = dynamic_cast<TInflatingStream*>(&s)) return inflating->Left(want);
  return std::max<int64_t>(0, s.Size() - s.Position());
}

bool TDICOMContext::IsPalette() const { return IEUpperCase(IETrim(Photometric)) == "PALETTE COLOR"; }
bool TDICOMContext::IsMonochrome1() const { return IEUpperCase(IETrim(Photometric)) == "MONOCHROME1"; }

bool IsDICOMStream(TStream& stream) {
  const int64_t pos = stream.Position();
  uint8_t magic[4] = {};
  stream.Seek(128, soCurrent);
  const bool ok = stream.Read(magic, 4) == 4 && std::memcmp(magic, "DICM", 4) == 0;
  stream.Position(pos);
  return ok;
}

void ReadDICOMStream(TStream& stream, TIOParamsVals& params, TIEBitmap* bitmap, bool parametersOnly,
                     TIEProgressRecord& progress) {
  // A TBitmap cannot hold every format the frames come in: decode into a
  // memory bitmap and hand over a 24-bit (or bilevel) image.
  std::unique_ptr<TIEBitmap> temporary;
  TIEBitmap* target = bitmap;
  if (bitmap && bitmap->GetLocation() == ieTBitmap) {
    temporary = std::make_unique<TIEBitmap>();
    target = temporary.get();
  }
  TDICOMContext ctx(params, target, progress);
  TIEBufferedReadStream buffered(stream, true, 8192);
  ParseDataSet(ctx, buffered, bitmap && !parametersOnly);
  if (temporary && !temporary->IsEmpty()) {
    if (temporary->GetPixelFormat() != ie1g) temporary->ConvertPixelFormat(ie24RGB);
    bitmap->Assign(temporary.get());
  }
  params.SetImageCount(ctx.Frames);
}

int32_t CountDICOMFramesStream(TStream& stream) {
  const int64_t pos = stream.Position();
  TIOParamsVals params;
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  ReadDICOMStream(stream, params, nullptr, true, progress);
  stream.Position(pos);
  return aborted ? 0 : params.IMAGECOUNT;
}

int32_t CountDICOMFrames(const std::string& fileName) {
  try {
    TIEWideFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    return CountDICOMFramesStream(file);
  } catch (const Exception&) {
    return 0;
  }
}
