// The layer record and the layers stream "IEIMAGELAYERS".
//
// Layer record: length (counting itself), GUID, Width, Height, Visible,
// VisibleBox, Selectable, Transparency, PosX, PosY, ClientAreaBox, Cropped,
// Locked, the 24-byte magnifier block, Operation, a 4-byte slot that once held
// the user data's address (written 0, never read back), ResampleFilter,
// UseResampleFilter, Name, IsMask, DecorateWhenCurrent, Rotate, the rotation
// centre, the with-pixels flag and then the raw form of the bitmap.
//
// Layers stream: "IEIMAGELAYERS", version (6), pixel code, layer count; one
// property record per layer (fields by the version that added them) ending
// in the 64-bit position of its pixel block; then the pixel blocks.
//
// Readers check every count, length and offset against the bytes there; a
// stream that fails to load leaves the layers as they were.
#include <algorithm>
#include <cstring>
#include <new>

#include "ieimage/core/iestreams.h"
#include "ieimage/core/ielists.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/layers/ielayers.h"
#include "platform/zstream.h"

namespace {

constexpr char kLayersMagic[13] = {'I', 'E', 'I', 'M', 'A', 'G', 'E', 'L', 'A', 'Y', 'E', 'R', 'S'};
constexpr int32_t kVersion = 6;
constexpr int64_t kLayersHeaderSize = 25;
// The fewest bytes of a property record (version 1 and 2: no texts).
constexpr int64_t kMinPropertyRecord = 1 + 1 + 4 + 4 + 4 + 1 + 1 + 1 + 8 + 1 + 1 + 4 + 4 + 8;

void WriteBool(TStream& s, bool v) { s.WriteValue<uint8_t>(v ? 1 : 0); }
bool ReadBool(TStream& s) { return s.ReadValue<uint8_t>() != 0; }

void WriteMagnify(TStream& s, const TIEMagnify& m) {
  uint8_t block[24] = {};
  block[0] = m.Enabled ? 1 : 0;
  std::memcpy(block + 8, &m.Rate, 8);
  block[16] = m.Style;
  block[17] = m.Source;
  s.WriteBuffer(block, 24);
}

TIEMagnify ReadMagnify(TStream& s) {
  uint8_t block[24];
  s.ReadBuffer(block, 24);
  TIEMagnify m;
  m.Enabled = block[0] != 0;
  std::memcpy(&m.Rate, block + 8, 8);
  m.Style = block[16];
  m.Source = block[17];
  return m;
}

int64_t Remaining(TStream& s) { return s.Size() - s.Position(); }

// A raw form made into memory, compressed with zlib when compress.
TMemoryStream RawBlock(TIEBitmap& bitmap, bool compress) {
  TMemoryStream block;
  // Room for an estimate of the result, when the memory is there.
  const int64_t estimate = bitmap.GetHeight() * bitmap.GetRowLen() / 2 +
                           (bitmap.HasAlphaChannel() ? bitmap.GetHeight() * bitmap.GetAlphaChannel()->GetRowLen() : 0);
  if (estimate < IEGetPhysicalMemory(true)) {
    try {
      block.SetSize(estimate);
    } catch (...) {
      // Only a hint.
    }
  }
  block.Position(0);
  if (compress) {
    TZCompressionStream z(block);
    bitmap.SaveRawToStream(z);
    z.Finish();
  } else {
    bitmap.SaveRawToStream(block);
  }
  block.SetSize(block.Position());
  return block;
}

// A raw form read back from a pixel block of count bytes; a compressed one is
// inflated into memory first (at most limit bytes).
bool LoadRawBlock(TStream& stream, int64_t count, bool compressed, TIEBitmap& bitmap, int64_t limit) {
  if (count < 0 || count > Remaining(stream)) return false;
  const std::vector<uint8_t> bytes = IEReadBytesChecked(stream, count);
  TIEMemStream packed(bytes.data(), static_cast<int64_t>(bytes.size()));
  if (!compressed) return bitmap.LoadRawFromStream(packed);
  TZDecompressionStream z(packed);
  TMemoryStream raw;
  std::vector<uint8_t> chunk(1 << 16);
  for (int64_t n; (n = z.Read(chunk.data(), static_cast<int64_t>(chunk.size()))) > 0;) {
    if (raw.Size() + n > limit) return false;
    raw.WriteBuffer(chunk.data(), n);
  }
  raw.Position(0);
  return bitmap.LoadRawFromStream(raw);
}

}  // namespace

// ---- layer record

void TIELayer::SaveToStream(TStream& stream, bool withPixels) {
  const int64_t start = stream.Position();
  stream.WriteValue<int32_t>(0);
  stream.WriteBuffer(&GUID, 16);
  stream.WriteValue<int32_t>(Width);
  stream.WriteValue<int32_t>(Height);
  WriteBool(stream, Visible);
  WriteBool(stream, VisibleBox);
  WriteBool(stream, Selectable);
  stream.WriteValue<int32_t>(Transparency);
  stream.WriteValue<int32_t>(PosX);
  stream.WriteValue<int32_t>(PosY);
  stream.WriteBuffer(&ClientAreaBox, 16);
  WriteBool(stream, Cropped);
  WriteBool(stream, Locked);
  WriteMagnify(stream, Magnify);
  stream.WriteValue<uint8_t>(Operation);
  stream.WriteValue<int32_t>(0);  // the user data's address has no meaning outside the process
  stream.WriteValue<uint8_t>(ResampleFilter);
  WriteBool(stream, UseResampleFilter);
  IEWriteStrToStream(stream, Name);
  WriteBool(stream, IsMask);
  WriteBool(stream, DecorateWhenCurrent);
  stream.WriteValue<double>(FRotate);
  stream.WriteValue<double>(RotateCenterX);
  stream.WriteValue<double>(RotateCenterY);
  WriteBool(stream, withPixels);
  if (withPixels) Bitmap->SaveRawToStream(stream);
  const int64_t length = stream.Position() - start;
  if (length > INT32_MAX) throw EWriteError("Layer record too long");
  stream.Position(start);
  stream.WriteValue<int32_t>(static_cast<int32_t>(length));
  stream.Position(start + length);
}

bool TIELayer::LoadFromStream(TStream& stream) {
  try {
    stream.ReadValue<int32_t>();  // the record length
    TGUID guid;
    stream.ReadBuffer(&guid, 16);
    const int32_t width = stream.ReadValue<int32_t>(), height = stream.ReadValue<int32_t>();
    const bool visible = ReadBool(stream), visibleBox = ReadBool(stream), selectable = ReadBool(stream);
    const int32_t transparency = stream.ReadValue<int32_t>();
    const int32_t posX = stream.ReadValue<int32_t>(), posY = stream.ReadValue<int32_t>();
    TIERect box;
    stream.ReadBuffer(&box, 16);
    const bool cropped = ReadBool(stream), locked = ReadBool(stream);
    const TIEMagnify magnify = ReadMagnify(stream);
    const uint8_t operation = stream.ReadValue<uint8_t>();
    stream.ReadValue<int32_t>();  // old user data address: the layer keeps its own data
    const uint8_t resampleFilter = stream.ReadValue<uint8_t>();
    const bool useResampleFilter = ReadBool(stream);
    std::string name;
    IEReadStrFromStream(stream, name);
    const bool isMask = ReadBool(stream), decorate = ReadBool(stream);
    const double rotate = stream.ReadValue<double>();
    const double centerX = stream.ReadValue<double>(), centerY = stream.ReadValue<double>();
    const bool withPixels = ReadBool(stream);
    if (withPixels) {
      TIEBitmap pixels;
      if (!pixels.LoadRawFromStream(stream)) return false;
      pixels.MoveContentTo(*Bitmap);
    }
    GUID = guid;
    Width = width;
    Height = height;
    Visible = visible;
    VisibleBox = visibleBox;
    Selectable = selectable;
    Transparency = transparency;
    PosX = posX;
    PosY = posY;
    ClientAreaBox = box;
    Cropped = cropped;
    Locked = locked;
    Magnify = magnify;
    Operation = operation;
    ResampleFilter = resampleFilter;
    UseResampleFilter = useResampleFilter;
    Name = std::move(name);
    IsMask = isMask;
    DecorateWhenCurrent = decorate;
    FRotate = rotate;
    RotateCenterX = centerX;
    RotateCenterY = centerY;
    return true;
  } catch (const EStreamError&) {
    return false;
  }
}

// ---- layers stream

bool IEIsLayersStream(TStream& stream) {
  const int64_t start = stream.Position();
  char header[kLayersHeaderSize];
  const int64_t n = stream.Read(header, kLayersHeaderSize);
  stream.Position(start);
  if (n != kLayersHeaderSize || std::memcmp(header, kLayersMagic, 13) != 0) return false;
  int32_t version;
  std::memcpy(&version, header + 13, 4);
  return version > 0;
}

void TIELayers::SaveLayersToStream(TStream& stream, int code) {
  if (code == 1) code = 8;
  if (code != -1 && code != -2 && (code < 0 || !IELayersBitmapSaver))
    throw EWriteError("No writer for the layers' file type");
  stream.WriteBuffer(kLayersMagic, 13);
  stream.WriteValue<int32_t>(kVersion);
  stream.WriteValue<int32_t>(code);
  stream.WriteValue<int32_t>(LayersCount());
  std::vector<int64_t> slots;
  for (const auto& l : FLayers) {
    WriteBool(stream, l->Visible);
    WriteBool(stream, l->VisibleBox);
    stream.WriteValue<int32_t>(l->Transparency);
    stream.WriteValue<int32_t>(l->PosX);
    stream.WriteValue<int32_t>(l->PosY);
    WriteBool(stream, l->Cropped);
    WriteBool(stream, l->Locked);
    WriteBool(stream, l->Magnify.Enabled);
    stream.WriteValue<double>(l->Magnify.Rate);
    stream.WriteValue<uint8_t>(l->Magnify.Style);
    stream.WriteValue<uint8_t>(l->Magnify.Source);
    stream.WriteValue<uint8_t>(l->Operation);
    stream.WriteValue<int32_t>(l->Width);
    stream.WriteValue<int32_t>(l->Height);
    stream.WriteValue<uint8_t>(l->ResampleFilter);
    WriteBool(stream, l->UseResampleFilter);
    IEWriteStrToStream(stream, l->Name);
    stream.WriteValue<int32_t>(l->GetUserDataLen());
    if (l->GetUserDataLen() > 0) stream.WriteBuffer(l->GetUserData(), l->GetUserDataLen());
    WriteBool(stream, l->IsMask);
    WriteBool(stream, l->Selectable);
    WriteBool(stream, l->DecorateWhenCurrent);
    slots.push_back(stream.Position());
    stream.WriteValue<int64_t>(0);  // filled in with the block's position below
  }
  for (size_t i = 0; i < FLayers.size(); ++i) {
    const int64_t p = stream.Position();
    stream.Position(slots[i]);
    stream.WriteValue<int64_t>(p);
    stream.Position(p);
    TIEBitmap& bitmap = *FLayers[i]->Bitmap;
    if (code == -1 || code == -2) {
      TMemoryStream block = RawBlock(bitmap, code == -1);
      if (block.Size() > INT32_MAX) throw EWriteError("Layer too large for the layers stream");
      stream.WriteValue<int32_t>(static_cast<int32_t>(block.Size()));
      if (block.Size() > 0) stream.WriteBuffer(block.Memory(), block.Size());
    } else {
      IELayersBitmapSaver(bitmap, stream, code);
    }
    stream.Seek(0, soEnd);
  }
}

bool TIELayers::LoadLayersFromStream(TStream& stream) {
  try {
    char header[kLayersHeaderSize];
    if (stream.Read(header, kLayersHeaderSize) != kLayersHeaderSize || std::memcmp(header, kLayersMagic, 13) != 0) return false;
    int32_t version, code, count;
    std::memcpy(&version, header + 13, 4);
    std::memcpy(&code, header + 17, 4);
    std::memcpy(&count, header + 21, 4);
    if (version <= 0 || count < 1 || count > Remaining(stream) / kMinPropertyRecord) return false;
    const bool raw = code == -1 || code == -2;
    if (!raw && (code < 0 || !IELayersBitmapLoader)) return false;  // no file type of that code

    std::vector<std::unique_ptr<TIELayer>> layers;
    const int64_t size = stream.Size();
    // The layers' pictures are held at once: together they must fit the
    // memory. Their blocks follow one another in the layers' order, so no
    // block is read for two layers (records pointing at one block would hold
    // its pixels once for each). A raw block's end is known; a file type's
    // reader may read ahead past its block, so only its start is.
    const int64_t memory = IEGetPhysicalMemory(true);
    int64_t held = 0, blocksEnd = 0;
    for (int32_t i = 0; i < count; ++i) {
      // Layer 0 starts from the current background's properties, the others from the defaults.
      auto l = std::make_unique<TIELayer>(this, false, nullptr);
      if (i == 0) l->AssignProperties(*FLayers[0]);
      l->Visible = ReadBool(stream);
      l->VisibleBox = ReadBool(stream);
      l->Transparency = stream.ReadValue<int32_t>();
      l->PosX = stream.ReadValue<int32_t>();
      l->PosY = stream.ReadValue<int32_t>();
      l->Cropped = ReadBool(stream);
      l->Locked = ReadBool(stream);
      l->Magnify.Enabled = ReadBool(stream);
      l->Magnify.Rate = stream.ReadValue<double>();
      l->Magnify.Style = stream.ReadValue<uint8_t>();
      if (version >= 3) l->Magnify.Source = stream.ReadValue<uint8_t>();
      l->Operation = stream.ReadValue<uint8_t>();
      l->Width = stream.ReadValue<int32_t>();
      l->Height = stream.ReadValue<int32_t>();
      if (version >= 3) {
        l->ResampleFilter = stream.ReadValue<uint8_t>();
        l->UseResampleFilter = ReadBool(stream);
        IEReadStrFromStream(stream, l->Name);
        const int32_t userDataLen = stream.ReadValue<int32_t>();
        if (userDataLen > 0) {
          const std::vector<uint8_t> data = IEReadBytesChecked(stream, userDataLen);
          l->SetUserData(data.data(), userDataLen);
        }
        l->IsMask = ReadBool(stream);
      }
      if (version >= 4) l->Selectable = ReadBool(stream);
      if (version >= 6) l->DecorateWhenCurrent = ReadBool(stream);
      l->ClientAreaBox = TIERect{};
      const int64_t offset = stream.ReadValue<int64_t>();
      if (offset < kLayersHeaderSize || offset >= size || offset < blocksEnd) return false;
      const int64_t next = stream.Position();
      stream.Position(offset);
      bool ok;
      if (raw) ok = LoadRawBlock(stream, stream.ReadValue<int32_t>(), code == -1, *l->Bitmap, memory - held);
      else ok = IELayersBitmapLoader(*l->Bitmap, stream, code, l->IsMask);
      if (!ok) return false;
      blocksEnd = raw ? stream.Position() : offset + 1;
      TIEBitmap& b = *l->Bitmap;
      held += b.GetRowLen() * b.GetHeight();
      if (b.HasAlphaChannel()) held += b.GetAlphaChannel()->GetRowLen() * b.GetHeight();
      if (held > memory) return false;
      stream.Position(next);
      layers.push_back(std::move(l));
    }
    TakeLayers(std::move(layers));
    Update();
    return true;
  } catch (const EStreamError&) {
    return false;
  } catch (const EOutOfMemory&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool TIELayers::LoadLayersFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  return LoadLayersFromStream(file);
}
