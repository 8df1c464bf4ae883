// Content tests of TIFF-structured streams and the copy of EXIF tags into
// an existing TIFF-structured file.
#include <memory>

#include "ieimage/codecs/tiff/tiff.h"
#include "ieimage/codecs/tiff/tiffdir.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/meta/exif.h"
#include "ieimage/meta/tifftags_file.h"

namespace {

// Directory 0 of the TIFF at the stream's position, read through a view whose
// position 0 is there. Positions count from that place; the stream is left
// where it was.
struct TFirstDirectory {
  bool Valid = false;   // the header is "II" or "MM" and directory 0 was read
  bool Cut = false;     // a TIFF header (42), whose directory 0 runs past the end
  bool Little = true;
  uint32_t Offset = 0;  // of directory 0
  uint8_t Byte8 = 0;    // the byte after the header
  int64_t Size = 0;     // of the view
  TIFFDirectory Dir;

  TFirstDirectory(TStream& stream, bool littleOnly) : Position(stream.Position()), Source(stream) {
    View = std::make_unique<TIEBufferedReadStream>(stream, true, 1024);
    Size = View->Size();
    uint8_t header[9] = {};
    if (Size <= 8 || View->Read(header, 9) != 9) return;
    Little = header[0] == 'I' && header[1] == 'I';
    if (!Little && (littleOnly || header[0] != 'M' || header[1] != 'M')) return;
    Offset = IETIFFGet32(header + 4, !Little);
    Byte8 = header[8];
    if (IETIFFGet16(header + 2, !Little) == 42) {
      uint8_t count[2] = {};
      Cut = int64_t{Offset} + 2 > Size || View->Seek(Offset, soBeginning) != Offset || View->Read(count, 2) != 2 ||
            int64_t{Offset} + 2 + 12 * int64_t{IETIFFGet16(count, !Little)} > Size;
    }
    Dir.Init(*View, Little, 0);
    int32_t count;
    Valid = Dir.ReadTIFFIFD(0, Offset, count);
  }
  ~TFirstDirectory() { Source.Seek(Position, soBeginning); }

private:
  int64_t Position;
  TStream& Source;
  std::unique_ptr<TIEBufferedReadStream> View;
};

}  // namespace

bool IsTIFFCutStream(TStream& stream) { return TFirstDirectory(stream, false).Cut; }

bool IsTIFFStream(TStream& stream) {
  TFirstDirectory d(stream, false);
  if (!d.Little && d.Byte8 == 0xBA) return false;
  if (d.Cut) return true;  // a TIFF all the same, refused as damaged by the reader
  if (!d.Valid || d.Offset >= d.Size) return false;
  return d.Dir.HasTag(256) && d.Dir.HasTag(257);
}

bool IsCameraRawTIFFStream(TStream& stream) {
  TFirstDirectory d(stream, false);
  if (!d.Valid) return false;
  const TIFFDirectory& dir = d.Dir;
  if (const TIFFDirEntry* e = dir.Entry(50706); e && e->type == 1 && e->count == 4) return true;
  if (const TIFFDirEntry* e = dir.Entry(262); e && e->type == 3 && e->count == 1) {
    const int32_t photometric = dir.GetTIFFTagInt(262, 0);
    if (photometric == 32803 || photometric == 34892) return true;
  }
  return dir.HasTag(330) && dir.HasTag(37398) && dir.HasTag(256) && dir.HasTag(257) &&
         static_cast<uint32_t>(dir.GetTIFFTagInt(256, 0)) < 200 && static_cast<uint32_t>(dir.GetTIFFTagInt(257, 0)) < 200;
}

bool IsHDPStream(TStream& stream) {
  TFirstDirectory d(stream, true);
  if (!d.Valid) return false;
  for (uint16_t tag : {48256, 48257, 48129, 48320, 48321})
    if (!d.Dir.HasTag(tag)) return false;
  return true;
}

bool IEInjectTIFFMetadata(TStream* source, TStream* destination, const std::string& sourceFileName,
                          const std::string& destinationFileName, int pageIndex, TIOParamsVals& params) {
  const std::vector<uint8_t> block = IEBuildEXIFBlock(params, false);
  TIEMemStream exifStream(block.data(), static_cast<int64_t>(block.size()));
  TIETIFFHandler exif;
  exif.ReadStream(exifStream);
  TIETIFFHandler target;
  const int64_t position = source ? source->Position() : 0;
  if (source) target.ReadStream(*source);
  else target.ReadFile(sourceFileName);
  static const uint16_t tags[] = {271,   272,   306,   274,   282,   283,   296,   305,   315,   318,   531,  319,
                                  529,   532,   33432, 18246, 40091, 40092, 40093, 40094, 40095, 34665, 34853};
  if (exif.PageCount() > 0)
    for (uint16_t tag : tags)
      if (const int i = exif.FindTag(0, tag); i >= 0) target.CopyTag(0, i, exif, pageIndex);
  if (destination) {
    if (destination == source) destination->Seek(position, soBeginning);
    target.WriteStream(*destination, -1);
  } else {
    target.WriteFile(destinationFileName, -1);
  }
  return true;
}
