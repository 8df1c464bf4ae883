#include "plugins/hdf/hdfcontent.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace {

// Tags of HDF 4 (numbers of the format, as the library's htags.h has them).
enum : uint16_t {
  kTagNull = 1,
  kTagLinked = 20,      // a block of a linked-block element
  kTagCompressed = 40,  // the data of a compressed element
  kTagChunk = 61,       // a chunk of a chunked element
  kTagNumberType = 106,
  kTagID8 = 200, kTagIP8 = 201, kTagRI8 = 202, kTagCI8 = 203, kTagII8 = 204,
  kTagID = 300, kTagLUT = 301, kTagRI = 302, kTagCI = 303, kTagRIG = 306, kTagLD = 307,
  kTagVH = 1962, kTagVG = 1965,
  // Compression of a dimension record
  kTagRLE = 11, kTagIMCOMP = 12, kTagJPEG = 13, kTagGreyJPEG5 = 16,
};
// The codes a special element's data start with.
enum : uint16_t { kSpecialLinked = 1, kSpecialExternal = 2, kSpecialCompressed = 3, kSpecialChunked = 5 };
// The coders of a compressed element.
enum : uint16_t { kCoderNone = 0, kCoderRLE = 1, kCoderNBit = 2, kCoderSkipHuffman = 3, kCoderDeflate = 4, kCoderSzip = 5 };

constexpr uint32_t kNoOffset = 0xffffffff;  // an element created without data
constexpr int64_t kMaxVgroupBytes = 1 << 20;

// Most bytes of picture one byte of data may give: deflate's longest
// matches reach 1032 bytes a byte, a run-length code 128 bytes in two,
// Huffman codes a byte in a bit, n-bit packing up to 64 bits in one.
constexpr int64_t kDeflateYield = 1032;
int64_t CoderYield(uint16_t coder) {
  switch (coder) {
    case kCoderNone: return 1;
    case kCoderRLE: return 64;
    case kCoderNBit: return 64;
    case kCoderSkipHuffman: return 8;
    default: return kDeflateYield;
  }
}

uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Be32(const uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }
uint16_t BaseTag(uint16_t tag) { return (tag & 0x8000) ? tag : uint16_t(tag & ~0x4000); }
bool IsSpecialTag(uint16_t tag) { return !(tag & 0x8000) && (tag & 0x4000); }
// The elements that say what the file holds, which our checks read as they
// stand and the library as it finds them: the library never keeps them as
// special elements.
bool IsStructure(uint16_t tag) {
  switch (tag) {
    case kTagNumberType: case kTagID8: case kTagIP8: case kTagID: case kTagLUT: case kTagRIG: case kTagLD:
    case kTagVH: case kTagVG: return true;
    default: return false;
  }
}
// Not given, or one of the library's byte types (char8, uchar8, int8, uint8).
bool IsByteType(int type) { return type == 0 || type == 3 || type == 4 || type == 20 || type == 21; }

struct TDescriptor {
  uint16_t Tag = 0, Ref = 0;
  uint32_t Offset = 0, Length = 0;
  uint16_t Special = 0;  // its code, for a special element
  uint8_t Header[16] = {};
};

class TChecker {
public:
  explicit TChecker(const THDFBytes& file) : F(file) {}

  THDFCheck Run() {
    THDFCheck check;
    check.Refusal = ReadDescriptors();
    if (check.Refusal.empty()) check.Refusal = SweepElements();
    if (check.Refusal.empty()) check.Refusal = WeighImages();
    if (check.Refusal.empty()) {
      const THDFPicture& p = check.Picture = First8.Components ? First8 : First24.Components ? First24 : FirstGeneral;
      if (!p.Components) check.Refusal = kHDFNoImage;
      else if ((p.Components != 1 && p.Components != 3) || !IsByteType(p.NumberType))
        check.Refusal = HDFSamplesNotReadReason(p.Components, p.NumberType);
    }
    return check;
  }

private:
  // Bytes of the file, within the checks' budget: descriptors may point
  // any number of elements at the same bytes, which are then read once
  // each, and an honest file has each read about once.
  bool Fetch(uint64_t at, uint8_t* to, uint64_t count) {
    Spent += count;
    return at <= F.Size && count <= F.Size - at && Spent <= 8 * F.Size + (uint64_t(1) << 24) &&
           (count == 0 || F.Fetch(at, to, size_t(count)));
  }

  const TDescriptor* Find(uint16_t tag, uint16_t ref) const {
    const auto it = ByKey.find({BaseTag(tag), ref});
    return it == ByKey.end() ? nullptr : &Dds[it->second];
  }

  // The blocks of descriptors, from the one after the mark: each a count,
  // the next block's offset (0 for none, else further on) and the count's
  // 12-byte descriptors.
  std::string ReadDescriptors() {
    uint8_t head[6];
    std::vector<uint8_t> block;
    for (uint64_t at = 4; at != 0;) {
      if (!Fetch(at, head, 6)) return kHDFDescriptorsDamaged;
      const uint32_t count = Be16(head), next = Be32(head + 2);
      if (int64_t(Dds.size()) + count > kHDFMaxDescriptors) return kHDFDescriptorsDamaged;
      block.resize(size_t(count) * 12);
      if (!Fetch(at + 6, block.data(), block.size())) return kHDFDescriptorsDamaged;
      for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = &block[size_t(i) * 12];
        TDescriptor d;
        d.Tag = uint16_t(Be16(p));
        d.Ref = uint16_t(Be16(p + 2));
        d.Offset = Be32(p + 4);
        d.Length = Be32(p + 8);
        if (d.Tag == kTagNull || d.Tag == 0) continue;
        if (!ByKey.emplace(std::make_pair(BaseTag(d.Tag), d.Ref), Dds.size()).second) return kHDFDescriptorsDamaged;
        Dds.push_back(d);
      }
      if (next != 0 && next <= at) return kHDFDescriptorsDamaged;  // the blocks go forward
      at = next;
    }
    return {};
  }

  // Every element inside the file; special ones of a kind read from it.
  std::string SweepElements() {
    for (TDescriptor& d : Dds) {
      const bool empty = d.Length == 0 || (d.Offset == kNoOffset && d.Length == kNoOffset);
      if (!empty && uint64_t(d.Offset) + d.Length > F.Size) return kHDFDescriptorsDamaged;
      if (d.Tag == kTagLinked) LinkedBytes += d.Length;
      if (!IsSpecialTag(d.Tag)) continue;
      if (empty || d.Length < 2) return kHDFDescriptorsDamaged;
      if (!Fetch(d.Offset, d.Header, std::min<uint64_t>(d.Length, sizeof d.Header))) return kHDFDescriptorsDamaged;
      d.Special = uint16_t(Be16(d.Header));
      if (d.Special == kSpecialExternal) return kHDFExternal;
      if (IsStructure(BaseTag(d.Tag))) return kHDFDescriptorsDamaged;
      switch (d.Special) {
        case kSpecialLinked:  // length, block length, block count, the table's ref
          if (d.Length < 16 || !Find(kTagLinked, uint16_t(Be16(d.Header + 14)))) return kHDFDescriptorsDamaged;
          break;
        case kSpecialCompressed: {  // version, length, data's ref, model, coder
          if (d.Length < 14) return kHDFDescriptorsDamaged;
          const TDescriptor* data = Find(kTagCompressed, uint16_t(Be16(d.Header + 8)));
          const uint16_t model = uint16_t(Be16(d.Header + 10)), coder = uint16_t(Be16(d.Header + 12));
          if (coder == kCoderSzip) return kHDFSzipNotRead;
          if (model != 0 || coder > kCoderSzip || !data) return kHDFDescriptorsDamaged;
          break;
        }
        case kSpecialChunked:  // header length, version, flags, sizes, the chunk table's tag and ref...
          if (d.Length < 27 || !ChunkTableFound(d)) return kHDFDescriptorsDamaged;
          break;
        default: return kHDFDescriptorsDamaged;  // no other kind is kept in files
      }
    }
    for (const TDescriptor& d : Dds) {
      if ((d.Tag == kTagLUT || d.Tag == kTagIP8) && d.Length < 768) return HDFShortPaletteReason(d.Length);
    }
    return {};
  }

  bool ChunkTableFound(const TDescriptor& d) {
    uint8_t table[4];  // after code 2, header length 4, version 1, flags 4, sizes 3 x 4
    if (!Fetch(uint64_t(d.Offset) + 23, table, 4)) return false;
    const TDescriptor* t = Find(uint16_t(Be16(table)), uint16_t(Be16(table + 2)));
    return t && BaseTag(t->Tag) == kTagVH;
  }

  // Most bytes the element's data may give the library.
  __int128 Capacity(const TDescriptor& d, int depth = 0) const {
    switch (d.Special) {
      case 0: return d.Offset == kNoOffset ? 0 : d.Length;
      case kSpecialLinked: return LinkedBytes;
      case kSpecialCompressed: {
        const TDescriptor* data = Find(kTagCompressed, uint16_t(Be16(d.Header + 8)));
        if (!data || depth > 0) return 0;
        return CoderYield(uint16_t(Be16(d.Header + 12))) * Capacity(*data, depth + 1);
      }
      case kSpecialChunked: return __int128(F.Size) * kDeflateYield;  // its chunks may be compressed
      default: return 0;
    }
  }

  // A dimension record's image: its size in samples weighed against the
  // data element's bytes, as its compression codes them.
  std::string Weigh(const TDescriptor* dims, const TDescriptor* data, const TDescriptor* lut, THDFPicture& found) {
    const bool palette = lut != nullptr;
    uint8_t r[20];
    if (!dims || dims->Length < 20 || !Fetch(dims->Offset, r, 20)) return kHDFDescriptorsDamaged;
    const int64_t width = int32_t(Be32(r)), height = int32_t(Be32(r + 4));
    const int components = int(Be16(r + 12));
    const uint16_t compression = uint16_t(Be16(r + 16));
    if (width <= 0 || height <= 0 || components <= 0) return kHDFDescriptorsDamaged;
    int64_t sampleBytes = 1;
    int numberType = 0;
    uint8_t nt[4];
    if (const TDescriptor* t = Find(uint16_t(Be16(r + 8)), uint16_t(Be16(r + 10)));
        t && t->Tag == kTagNumberType && t->Length >= 4 && Fetch(t->Offset, nt, 4)) {
      numberType = nt[1];
      sampleBytes = std::max(1, nt[2] / 8);
    }
    const __int128 pixels = __int128(width) * height, samples = pixels * components * sampleBytes;
    if (!data) return kHDFDataEnd;
    const __int128 held = Capacity(*data);
    bool fits = true;
    switch (compression) {
      case 0: fits = samples <= held; break;
      case kTagRLE: fits = samples <= 64 * held; break;
      case kTagIMCOMP: fits = pixels <= 4 * held + 16; break;
      default:
        if (compression < kTagJPEG || compression > kTagGreyJPEG5) return kHDFCompressionNotRead;
        fits = pixels <= 1024 * held;  // at least a bit for each 8 x 8 block, weighed at half
    }
    if (!fits) return HDFTooLargeReason(width, height);
    if (compression == kTagRLE && data->Special == 0) {
      const std::string walked = WalkRunLength(*data, int64_t(samples));
      if (!walked.empty()) return walked;
    }
    THDFPicture p{width, height, components, palette && components == 1, numberType};
    const bool pixelInterlaced = Be16(r + 14) == 0;
    p.OwnRows = sampleBytes == 1 && data->Special == 0 && (!lut || lut->Special == 0) &&
                ((components == 1 && (compression == 0 || compression == kTagRLE)) ||
                 (components == 3 && compression == 0 && pixelInterlaced));
    p.RunLength = compression == kTagRLE;
    p.DataOffset = data->Offset, p.DataLength = data->Length;
    p.PaletteOffset = lut ? lut->Offset : 0;
    if (components == 1 && !First8.Components) First8 = p;
    if (components == 3 && !First24.Components) First24 = p;
    if (!found.Components) found = p;
    return {};
  }

  // The run-length codes of samples bytes: a byte n < 128 and n bytes as
  // they are, or 128 + n and a byte n times.
  std::string WalkRunLength(const TDescriptor& data, int64_t samples) {
    std::vector<uint8_t> block(std::min<uint64_t>(data.Length, 1 << 16));
    uint64_t at = 0, blockAt = 0, blockEnd = 0;
    const auto byte = [&](uint64_t i, uint8_t& b) {
      if (i >= data.Length) return false;
      if (i < blockAt || i >= blockEnd) {
        blockAt = i;
        blockEnd = std::min<uint64_t>(data.Length, i + block.size());
        if (!Fetch(uint64_t(data.Offset) + blockAt, block.data(), blockEnd - blockAt)) return false;
      }
      b = block[i - blockAt];
      return true;
    };
    int64_t made = 0;
    while (made < samples) {
      uint8_t code = 0;
      if (!byte(at++, code)) return kHDFDataEnd;
      const int64_t n = code & 0x7f;
      if (made + n > samples) return kHDFRunsPast;
      if (code & 0x80) {
        ++at;
      } else {
        at += uint64_t(n);
      }
      if (at > data.Length) return kHDFDataEnd;
      made += n;
    }
    return {};
  }

  // An image's group (a raster image group, or a vgroup of the general
  // raster interface): one dimension record, one data element, a palette.
  struct TGroup {
    const TDescriptor *Dims = nullptr, *Data = nullptr, *Lut = nullptr;
    // False when the group names a second one of them.
    bool Add(const TChecker& c, uint16_t tag, uint16_t ref) {
      const TDescriptor** slot = tag == kTagID ? &Dims : tag == kTagRI || tag == kTagCI ? &Data : tag == kTagLUT ? &Lut : nullptr;
      if (!slot) return true;
      if (*slot) return false;
      *slot = c.Find(tag, ref);
      return true;
    }
  };

  std::string WeighImages() {
    // Raster image groups: tag and ref pairs.
    THDFPicture none;
    // One buffer for every group's record: descriptors may point thousands
    // of groups at the same megabyte, and fresh memory for each costs more
    // than reading it.
    std::vector<uint8_t> record;
    for (const TDescriptor& d : Dds) {
      if (d.Tag != kTagRIG) continue;
      if (d.Length % 4 != 0 || d.Length > 4 * 65536) return kHDFDescriptorsDamaged;
      std::vector<uint8_t>& pairs = record;
      pairs.resize(d.Length);
      if (!Fetch(d.Offset, pairs.data(), pairs.size())) return kHDFDescriptorsDamaged;
      TGroup group;
      for (size_t i = 0; i < pairs.size(); i += 4)
        if (!group.Add(*this, uint16_t(Be16(&pairs[i])), uint16_t(Be16(&pairs[i + 2])))) return kHDFDescriptorsDamaged;
      if (const std::string why = Weigh(group.Dims, group.Data, group.Lut, none); !why.empty()) return why;
    }
    // The older 8-bit images: dimensions (width and height, 16 bits each) and
    // data under the same ref.
    for (const TDescriptor& d : Dds) {
      if (d.Tag != kTagID8) continue;
      uint8_t r[4];
      if (d.Length < 4 || !Fetch(d.Offset, r, 4)) return kHDFDescriptorsDamaged;
      const int64_t width = Be16(r), height = Be16(r + 2);
      const TDescriptor* plain = Find(kTagRI8, d.Ref);
      const TDescriptor* rle = Find(kTagCI8, d.Ref);
      const TDescriptor* imcomp = Find(kTagII8, d.Ref);
      const TDescriptor* data = plain ? plain : rle ? rle : imcomp;
      if (width == 0 || height == 0) return kHDFDescriptorsDamaged;
      if (!data) return kHDFDataEnd;
      const __int128 held = Capacity(*data), pixels = __int128(width) * height;
      if (pixels > (plain ? held : rle ? 64 * held : 4 * held + 16)) return HDFTooLargeReason(width, height);
      if (data == rle && rle->Special == 0) {
        if (const std::string why = WalkRunLength(*rle, int64_t(pixels)); !why.empty()) return why;
      }
      if (!First8.Components) First8 = THDFPicture{width, height, 1, AnyOf(kTagIP8)};  // the library's to read
    }
    // The general raster interface's images: vgroups of class "RI0.0".
    for (const TDescriptor& d : Dds) {
      if (BaseTag(d.Tag) != kTagVG || d.Special != 0 || d.Length < 2 || d.Length > kMaxVgroupBytes) continue;
      std::vector<uint8_t>& g = record;
      g.resize(d.Length);
      if (!Fetch(d.Offset, g.data(), g.size())) return kHDFDescriptorsDamaged;
      const size_t n = Be16(g.data());
      size_t at = 2 + 4 * n;
      if (at + 2 > g.size()) return kHDFDescriptorsDamaged;
      at += 2 + Be16(&g[at]);  // the name
      if (at + 2 > g.size()) return kHDFDescriptorsDamaged;
      const size_t classLength = Be16(&g[at]);
      if (at + 2 + classLength > g.size()) return kHDFDescriptorsDamaged;
      if (std::string(reinterpret_cast<const char*>(&g[at + 2]), classLength) != "RI0.0") continue;
      TGroup group;
      for (size_t i = 0; i < n; ++i)
        if (!group.Add(*this, uint16_t(Be16(&g[2 + 2 * i])), uint16_t(Be16(&g[2 + 2 * n + 2 * i]))))
          return kHDFDescriptorsDamaged;
      if (const std::string why = Weigh(group.Dims, group.Data, group.Lut, FirstGeneral); !why.empty()) return why;
    }
    return {};
  }

  bool AnyOf(uint16_t tag) const {
    return std::any_of(Dds.begin(), Dds.end(), [&](const TDescriptor& d) { return d.Tag == tag; });
  }

  const THDFBytes& F;
  std::vector<TDescriptor> Dds;
  std::map<std::pair<uint16_t, uint16_t>, size_t> ByKey;  // by base tag and ref
  __int128 LinkedBytes = 0;
  uint64_t Spent = 0;  // bytes fetched
  THDFPicture First8, First24, FirstGeneral;
};

}  // namespace

THDFBytes HDFBytesOf(const uint8_t* data, size_t size) {
  return {size, [data, size](uint64_t at, uint8_t* to, size_t count) {
            if (at > size || count > size - at) return false;
            std::memcpy(to, data + at, count);
            return true;
          }};
}

std::string HDFTooLargeReason(int64_t width, int64_t height) {
  return "the HDF image claims " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels, more than its data can hold";
}

std::string HDFShortPaletteReason(uint64_t bytes) {
  return "the HDF palette holds " + std::to_string(bytes) + " of its 768 bytes";
}

std::string HDFSamplesNotReadReason(int components, int numberType) {
  return "HDF raster image of " + std::to_string(components) + " samples of number type " + std::to_string(numberType) +
         " a pixel is not read";
}

THDFCheck CheckHDFFile(const THDFBytes& file) { return TChecker(file).Run(); }

bool THDFRows::Fill() {
  BlockAt += Block.size();
  Used = 0;
  if (BlockAt >= P.DataLength) return false;
  Block.resize(size_t(std::min<uint64_t>(P.DataLength - BlockAt, 1 << 16)));
  return F.Fetch(P.DataOffset + BlockAt, Block.data(), Block.size());
}

bool THDFRows::Next(uint8_t* rows, int64_t count) {
  if (count < 0 || count > P.Height - RowsDone) return false;
  int64_t want = count * P.Width * P.Components;
  RowsDone += count;
  if (!P.RunLength) {  // rows as they are
    while (want > 0) {
      if (Used == Block.size() && !Fill()) return false;
      const int64_t n = std::min<int64_t>(want, int64_t(Block.size() - Used));
      std::memcpy(rows, &Block[Used], size_t(n));
      rows += n, want -= n, Used += uint64_t(n);
    }
    return true;
  }
  const auto next = [&](uint8_t& b) {
    if (Used == Block.size() && !Fill()) return false;
    b = Block[Used++];
    return true;
  };
  while (want > 0) {
    if (RunLeft == 0) {
      uint8_t code = 0;
      if (!next(code)) return false;
      RunLeft = code & 0x7f;
      Repeat = (code & 0x80) != 0;
      if (Repeat && !next(Value)) return false;
      continue;
    }
    int64_t n = std::min(RunLeft, want);
    if (Repeat) {
      std::memset(rows, Value, size_t(n));
    } else {
      if (Used == Block.size() && !Fill()) return false;
      n = std::min<int64_t>(n, int64_t(Block.size() - Used));
      std::memcpy(rows, &Block[Used], size_t(n));
      Used += uint64_t(n);
    }
    rows += n, want -= n, RunLeft -= n;
  }
  return true;
}

bool HDFPaletteOf(const THDFBytes& file, const THDFPicture& picture, uint8_t palette[768]) {
  return picture.PaletteOffset <= file.Size && 768 <= file.Size - picture.PaletteOffset &&
         file.Fetch(picture.PaletteOffset, palette, 768);
}
