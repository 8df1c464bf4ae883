// Icon extraction from modules and icon files.
#include "icontool/iconextract.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/ico.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/proc/ieresample.h"
#include "platform/peresources.h"

namespace {

// Finds the images of one icon, picks the one nearest the wanted size and scales it to that size.
// A file is tried as a module first; only if that fails is it read as an icon file, which holds a
// single icon with index 0. Both routes give the same candidate records, whose data pointers
// borrow from the open module or the file's byte buffer, so choosing and rendering run while that
// owner is alive. The stream output builds on the bitmap output and touches the caller's stream
// only once everything has succeeded.
constexpr uint8_t kPNGSignature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
constexpr int64_t kMaxIconFile = 64 << 20;

uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened to unsigned before the shift: as an int, a value of 128 or more shifted
// by 24 would not fit.
uint32_t LE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

// PNG data counts as 32 bits; other data has its bit count read at byte 14 of its bitmap header.
// Data too short for that gives 0, which can't win a tie on depth.
int DataBits(const uint8_t* data, int64_t size) {
  if (size >= 8 && std::memcmp(data, kPNGSignature, 8) == 0) return 32;
  return size >= 16 ? LE16(data + 14) : 0;
}

// An icon file read whole, or nothing when the file is none.
std::vector<uint8_t> ReadIconFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  // 22 bytes are the 6-byte header plus one 16-byte directory entry. A failed tellg gives -1 and
  // is turned away here too.
  if (size < 22 || size > kMaxIconFile) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
  TMemoryStream probe(bytes);
  if (!IsICOStream(probe)) return {};
  return bytes;
}

// The images of an icon file's directory whose data lie in the file.
std::vector<TIconCandidate> IconFileCandidates(const std::vector<uint8_t>& file) {
  std::vector<TIconCandidate> out;
  const int count = LE16(file.data() + 4);
  // The count in the header may promise more entries than the file holds, so each entry must fit
  // as well: 38 bytes have room for two (6 + 2 * 16), even if the count says five.
  for (int i = 0; i < count && 6 + 16 * (i + 1) <= static_cast<int64_t>(file.size()); ++i) {
    const uint8_t* e = file.data() + 6 + 16 * i;
    const uint64_t size = LE32(e + 8), offset = LE32(e + 12);
    // The offset is tested first so that the subtraction cannot wrap. In a 1000-byte file, an
    // entry at 900 with size 200 exceeds the 100 bytes left and is skipped; later entries still
    // count.
    if (offset >= file.size() || size > file.size() - offset || size == 0) continue;
    const uint8_t* data = file.data() + offset;
    // A side of 256 does not fit in the directory's byte and is stored as 0.
    out.push_back({e[0] ? e[0] : 256, e[1] ? e[1] : 256, DataBits(data, static_cast<int64_t>(size)), data,
                   static_cast<int64_t>(size)});
  }
  return out;
}

// The images of the module's icon group number index.
std::vector<TIconCandidate> GroupCandidates(const TIEResourceExtractor& module, int index) {
  std::vector<TIconCandidate> out;
  const int type = module.IndexOfType("GroupIcon");
  if (index < 0 || index >= module.NameCount(type)) return out;
  for (int i = 0; i < module.GetFrameCount(type, index); ++i) {
    int size = 0;
    const uint8_t* data = module.GetFrameBuffer(type, index, i, size);
    if (!data || size <= 0) continue;
    out.push_back({module.GetFrameWidth(type, index, i), module.GetFrameHeight(type, index, i), DataBits(data, size),
                   data, size});
  }
  return out;
}

// A 1-bit entry decodes to black and white (its palette indexes 0 and 1):
// the entry's own two colours take their places.
void UseIconPalette(TIEBitmap& bitmap, TRGB colour0, TRGB colour1) {
  const TRGB white{255, 255, 255};
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    // The cast relies on 24-bit rows, so the bitmap must be converted before this runs.
    TRGB* row = reinterpret_cast<TRGB*>(bitmap.GetScanline(y));
    for (int x = 0; x < bitmap.GetWidth(); ++x) row[x] = row[x] == white ? colour1 : colour0;
  }
}

// Every failure returns before the target bitmap is freed, so on false the caller's picture is
// unchanged.
bool Render(const TIconCandidate& image, int width, int height, TIEBitmap& bitmap) {
  if (width < 1 || height < 1 || width > 256 || height > 256) return false;
  TIEImageIO io;
  io.Params.ISRESOURCE = true;
  TMemoryStream data(std::vector<uint8_t>(image.Data, image.Data + image.Size));
  try {
    io.LoadFromStreamICO(data);
  } catch (...) {
    return false;
  }
  TIEBitmap* decoded = io.WorkingBitmap();
  if (io.Aborting || !decoded || decoded->IsEmpty()) return false;
  // Must be read before the conversion below, after which the 1-bit origin can no longer be seen.
  const bool twoColours = decoded->GetPixelFormat() == ie1g && io.Params.COLORMAP.size() == 2;
  if (decoded->GetPixelFormat() != ie24RGB && !decoded->ConvertPixelFormat(ie24RGB)) return false;
  if (twoColours) UseIconPalette(*decoded, io.Params.COLORMAP[0], io.Params.COLORMAP[1]);
  // A picture without transparency gets a fully opaque channel, so that the scaled result is
  // opaque too.
  if (!decoded->HasAlphaChannel()) decoded->GetAlphaChannel()->Fill(255);
  bitmap.FreeImage(true);
  bitmap.Allocate(width, height, ie24RGB);
  bitmap.GetAlphaChannel();
  IEResampleBitmap(*decoded, bitmap, rfTriangle, nullptr, nullptr);
  return true;
}

// Runs the callback while the module or file buffer is still in scope; candidates kept beyond the
// callback would hold dangling pointers. A valid module without the wanted icon is not tried again
// as an icon file.
template <class F> bool WithIcon(const std::string& fileName, int iconIndex, F&& use) {
  TIEResourceExtractor module(fileName);
  if (module.IsValid()) {
    return use(GroupCandidates(module, iconIndex));
  }
  if (iconIndex != 0) return false;
  const std::vector<uint8_t> file = ReadIconFile(fileName);
  return !file.empty() && use(IconFileCandidates(file));
}

}  // namespace

int ChooseIconImage(const std::vector<TIconCandidate>& candidates, int width, int height) {
  int best = -1;
  int64_t bestDistance = 0;
  for (int i = 0; i < static_cast<int>(candidates.size()); ++i) {
    const TIconCandidate& c = candidates[i];
    // Distance is the sum of both side differences. For 48 x 48, images of 32 x 32 and 64 x 64
    // both score 32, and the larger area then decides for 64 x 64.
    const int64_t distance = std::abs(c.Width - width) + std::abs(c.Height - height);
    bool better = best < 0 || distance < bestDistance;
    if (!better && distance == bestDistance) {
      const TIconCandidate& b = candidates[best];
      const int64_t area = int64_t{c.Width} * c.Height, bestArea = int64_t{b.Width} * b.Height;
      // At equal area the deeper image wins, but a depth above 32 never wins this way. On a full
      // tie the earlier candidate stays.
      better = area > bestArea || (area == bestArea && c.Bits > b.Bits && c.Bits <= 32);
    }
    if (better) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

// Tests module before icon file, as the extraction does, so that the indexes 0 to count - 1 mean
// the same icons there.
int CountIconsInFile(const std::string& fileName) {
  TIEResourceExtractor module(fileName);
  if (module.IsValid()) return module.NameCount(module.IndexOfType("GroupIcon"));
  return ReadIconFile(fileName).empty() ? 0 : 1;
}

bool ExtractIconBitmap(const std::string& fileName, int iconIndex, int width, int height, TIEBitmap& bitmap) {
  return WithIcon(fileName, iconIndex, [&](const std::vector<TIconCandidate>& candidates) {
    const int chosen = ChooseIconImage(candidates, width, height);
    return chosen >= 0 && Render(candidates[chosen], width, height, bitmap);
  });
}

bool ExtractIconToStream(const std::string& fileName, int iconIndex, int width, TStream& stream, int height) {
  TIEBitmap bitmap;
  if (!ExtractIconBitmap(fileName, iconIndex, width, height, bitmap)) return false;
  // Encoding goes to memory first, so an abort leaves the caller's stream as it was.
  TMemoryStream icon;
  bool aborted = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborted;
  WriteIconImages(icon, {{&bitmap, 32, false, false}}, 96, 96, progress);
  if (aborted) return false;
  stream.Position(0);
  stream.Write(icon.Bytes().data(), static_cast<int64_t>(icon.Bytes().size()));
  // Cuts off the rest of any longer content the stream held before.
  stream.SetSize(stream.Position());
  return true;
}
