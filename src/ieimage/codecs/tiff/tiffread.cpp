// Reading a TIFF page: header, directory chain, tags into the decoding
// context and the parameter record, pixel format and alpha mask.
#include <algorithm>
#include <cmath>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iemask.h"
#include "ieimage/codecs/codeccommon.h"
#include "ieimage/codecs/tiff/tiff.h"
#include "ieimage/codecs/tiff/tiffdecode.h"
#include "ieimage/codecs/tiff/tiffexif.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/iecolorrow.h"
#include "ieimage/io/iesetupio.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/io/ioparams_table.h"
#include "ieimage/meta/exif.h"
#include "ieimage/proc/ieresample_workers.h"

namespace {

// Releases the input profile's transform on every way out.
struct TReleaseTransform {
  // May be nil, as when pages are only counted; the destructor then does nothing.
  TIOParamsVals* Params;
  ~TReleaseTransform() {
    if (Params && Params->ICC_INPUT && Params->ICC_INPUT->IsTransforming()) Params->ICC_INPUT->FreeTransform();
  }
};

// Sizes are compared as unsigned, so a stored 0xFFFFFFFF, which would be -1 as a signed value,
// exceeds INT32_MAX and becomes 0. The size checks in ReadTIFFStream then deal with it as an empty
// page.
int32_t Dimension(const TIFFDirectory& dir, uint16_t tag, int32_t def) {
  const auto v = static_cast<uint32_t>(dir.GetTIFFTagInt(tag, def));
  return v > INT32_MAX ? 0 : static_cast<int32_t>(v);
}

// Maps the Compression tag to the code kept in the parameter record. For compression 3, bit 0 of
// the T4 options decides: options 4 give 2, options 5 give 3. Values not listed give 11.
uint8_t CompressionCode(int compression, int t4Options) {
  switch (compression) {
    case 1: return 0;
    case 2: return 1;
    case 3: return t4Options & 1 ? 3 : 2;
    case 4: return 4;
    case 5: return 5;
    case 6: return 6;
    case 7: return 7;
    case 8: return 10;
    case 32773: return 8;
    case 32946: return 9;
    default: return 11;
  }
}

// ColorMap: 3 x 2^bits SHORTs, all reds, greens, blues; 8-bit values when
// all are below 256, else the high bytes. Missing entries stay black.
std::vector<TRGB> ReadColorMap(const TIFFDirectory& dir, int bits) {
  // The range test comes before the shift below, so the table never has more than 65536 entries.
  if (bits < 1 || bits > 16 || !dir.HasTag(320)) return {};
  const size_t length = size_t{1} << bits;
  const std::vector<uint32_t> values = dir.GetTIFFTagIntArray(320);
  if (values.empty()) return {};
  const uint32_t max = *std::max_element(values.begin(), values.end());
  // The scale is chosen once for the whole table: with a maximum of 65535 an entry 0x8000 becomes
  // 0x80, while with a maximum of 255 the entries are kept, as the shift would turn them all to 0.
  auto at = [&](size_t i) -> uint8_t {
    if (i >= values.size()) return 0;
    return static_cast<uint8_t>(max < 256 ? values[i] : values[i] >> 8);
  };
  std::vector<TRGB> palette(length);
  // TRGB is filled blue first. With 8 bits the length is 256, so entry 5 takes red from value 5,
  // green from 261 and blue from 517.
  for (size_t i = 0; i < length; ++i) palette[i] = TRGB{at(i + 2 * length), at(i + length), at(i)};
  return palette;
}

// Turns the alpha mask as the bitmap was turned.
void AdjustMaskOrientation(TIEMask& mask, int orientation) {
  // The turning routine works on bitmaps, so the mask goes through a temporary one. The mask is
  // allocated anew from the turned size, because a quarter turn swaps width and height.
  TIEBitmap alpha;
  alpha.CopyFromTIEMask(&mask);
  IEAdjustOrientation(alpha, orientation);
  if (mask.Allocate(alpha.GetWidth(), alpha.GetHeight(), 8)) alpha.CopyToTIEMask(mask);
}

// The colours of a CMYK page decoded as it stands, row by row through the
// colour-row hook as the decoder converts such rows; on workers when the
// hook is the library's own without colour profiles, as strips are decoded.
void InksToColors(TIEBitmap& inks, TIEBitmap& colors, TIOParamsVals& p) {
  // Any other hook, or active colour management, gets a single band, so the rows are then
  // converted one after another. With several bands each row still belongs to one band only, so no
  // two workers write the same scanline.
  const bool plain = IEConvertColorRowHook == IEConvertColorRow && !IEColorManagementOn;
  TIEAccessScope reading(inks, iedRead);
  IERunBands(inks.GetHeight(), plain ? IEResampleWorkersFor(inks, &colors) : 1, nullptr, 0,
             [&](int first, int count, TIEBandTicker&) {
               for (int y = first; y < first + count; ++y)
                 IEConvertColorRowHook(inks.GetScanline(y), 2, colors.GetScanline(y), 1, inks.GetWidth(), &p);
             });
}

}  // namespace

// Works in stages: header and directories, tags into v, v into the parameter record, checks,
// pixels, orientation. A failure calls progress.Abort() and returns, so the record may be partly
// filled by then. Later stages rely on the earlier ones, for example the palette on the bit depth.
void ReadTIFFStream(TIEBitmap* bitmap, TStream& stream, int32_t& pageCount, TIOParamsVals* params,
                    TIEProgressRecord& progress, bool parametersOnly, std::unique_ptr<TIEMask>& alphaMask,
                    bool relativeOffsets, bool ignoreAlpha, bool thumbnail) {
  pageCount = 0;
  TReleaseTransform release{params};
  // With relativeOffsets the file offsets count from where the stream stands now, which lets a
  // TIFF embedded in a larger stream be read; otherwise they count from 0.
  const int64_t origin = relativeOffsets ? stream.Position() : 0;
  uint8_t header[8];
  if (stream.Read(header, 8) != 8 || !((header[0] == 'I' && header[1] == 'I') || (header[0] == 'M' && header[1] == 'M')))
    return progress.Abort();
  const bool little = header[0] == 'I';
  const uint32_t firstIFD = IETIFFGet32(header + 4, !little);
  // An offset of 0 means there is no directory: the call ends with pageCount 0 and without an
  // abort.
  if (firstIFD == 0) return;

  TIFFDirectory dir;
  dir.Init(stream, little, origin);
  // The test for a cut file reads the header at the stream's current position, so the stream must
  // go back to the origin first.
  stream.Position(origin);
  if (IsTIFFCutStream(stream)) {
    if (params) params->LOAD_FAILREASON = "damaged: the file ends before its first directory";
    return progress.Abort();
  }
  // The order of the conditions matters: the directory is read before params is tested, so
  // pageCount is set even when params is nil. CountTIFFImages relies on this and ignores the abort
  // that follows.
  if (!dir.ReadTIFFIFD(params ? params->TIFF_IMAGEINDEX : -1, firstIFD, pageCount) || !params) return progress.Abort();
  TIOParamsVals& p = *params;
  // A subdirectory replaces the contents of dir, so the tags below come from it. Its own count
  // goes to a dummy, which keeps pageCount that of the main chain. An offset of 0 stays with the
  // main page.
  if (p.TIFF_SUBINDEX >= 0) {
    const auto sub = static_cast<uint32_t>(dir.GetTIFFTagIntAt(330, static_cast<uint32_t>(p.TIFF_SUBINDEX), 0));
    int32_t ignored;
    if (sub != 0 && !dir.ReadTIFFIFD(0, sub, ignored)) return progress.Abort();
  }
  // The EXIF and GPS directories count from the same origin as the main chain.
  TIFFDirectory exif, gps;
  // A missing or unreadable EXIF or GPS directory does not stop the page; its group is passed on
  // as nil further down.
  bool hasExif = false, hasGps = false;
  if (const uint32_t at = dir.GetTIFFPointer(34665); at != 0) {
    int32_t ignored;
    exif.Init(stream, little, origin);
    hasExif = exif.ReadTIFFIFD(0, at, ignored);
  }
  if (const uint32_t at = dir.GetTIFFPointer(34853); at != 0) {
    int32_t ignored;
    gps.Init(stream, little, origin);
    hasGps = gps.ReadTIFFIFD(0, at, ignored);
  }

  // ---- tags into the decoding context
  TTIFFVars v;
  v.LittleEndian = little;
  v.Params = params;
  v.GetTile = p.TIFF_GETTILE;
  v.Thumbnail = thumbnail;
  // -1 marks a missing tile tag. When a single tile is asked for, the tile size stands in for the
  // page size from here on.
  v.TileWidth = dir.HasTag(322) ? Dimension(dir, 322, 0) : -1;
  v.TileLength = dir.HasTag(323) ? Dimension(dir, 323, 0) : -1;
  v.Width = v.GetTile == -1 ? Dimension(dir, 256, 0) : v.TileWidth;
  v.Height = v.GetTile == -1 ? Dimension(dir, 257, 0) : v.TileLength;
  v.SamplesPerPixel = dir.GetTIFFTagInt(277, 1) & 0xFFFF;
  // Samples of unequal depth are refused: 8,8,8 gives 8, while 5,6,5 aborts.
  if (const TIFFDirEntry* e = dir.Entry(258); e && e->count > 1) {
    const std::vector<uint32_t> bits = dir.GetTIFFTagIntArray(258);
    if (bits.empty() || std::any_of(bits.begin(), bits.end(), [&](uint32_t b) { return b != bits[0]; }))
      return progress.Abort();
    v.BitsPerSample = static_cast<int32_t>(bits[0] & 0xFFFF);
  } else {
    v.BitsPerSample = dir.GetTIFFTagInt(258, 1) & 0xFFFF;
  }
  v.SampleFormat = dir.GetTIFFTagIntAt(339, 0, 1);
  // A missing, zero or negative value means one strip for the whole page; 0xFFFFFFFF arrives here
  // as -1 and so falls under this rule too.
  const int32_t rps = dir.GetTIFFTagInt(278, v.Height);
  v.RowsPerStrip = rps <= 0 ? v.Height : std::min(rps, v.Height);
  v.Photometric = static_cast<uint16_t>(dir.GetTIFFTagInt(262, 2));
  v.PlanarConfiguration = static_cast<uint16_t>(dir.GetTIFFTagInt(284, 1));
  v.Orientation = static_cast<uint16_t>(dir.GetTIFFTagInt(274, 1));
  v.Compression = static_cast<uint16_t>(dir.GetTIFFTagInt(259, 1));
  v.Predictor = dir.GetTIFFTagInt(317, 1);
  v.ResolutionUnit = dir.GetTIFFTagInt(296, 2);
  v.XResolution = dir.GetTIFFTagRational(282, IEDefaultDPIX);
  v.YResolution = dir.GetTIFFTagRational(283, IEDefaultDPIY);
  v.T4Options = dir.GetTIFFTagInt(292, 0);
  v.FillOrder = dir.GetTIFFTagInt(266, 1);
  if (v.FillOrder != 1 && v.FillOrder != 2) v.FillOrder = 1;
  v.XPosition = dir.GetTIFFTagRational(286, 0);
  v.YPosition = dir.GetTIFFTagRational(287, 0);
  v.DocumentName = dir.GetTIFFTagString(269, true);
  v.ImageDescription = dir.GetTIFFTagString(270, true);
  v.PageName = dir.GetTIFFTagString(285, true);
  v.PageNumber = dir.GetTIFFTagIntAt(297, 0, 0);
  v.PageCount = dir.GetTIFFTagIntAt(297, 1, 0);
  v.Software = dir.GetTIFFTagString(305, true);
  v.Artist = dir.GetTIFFTagString(315, true);
  v.JPEGProc = dir.GetTIFFTagInt(512, 0);
  v.JPEGInterchangeOffset = static_cast<uint32_t>(dir.GetTIFFTagInt(513, 0));
  v.JPEGInterchangeLength = static_cast<uint32_t>(dir.GetTIFFTagInt(514, 0));
  const std::vector<uint32_t> extra = dir.GetTIFFTagIntArray(338);
  v.FirstExtraSample = extra.empty() ? 0 : static_cast<int32_t>(extra[0]);
  // At most 10 entries are kept, and this count also bounds the copy loop below.
  v.ExtraSampleCount = static_cast<int32_t>(std::min<size_t>(extra.size(), 10));
  for (int i = 0; i < v.ExtraSampleCount; ++i) v.ExtraSamples[i] = static_cast<int32_t>(extra[static_cast<size_t>(i)]);
  for (int i = 0; i < 2; ++i) {
    v.YCbCrSubsampling[i] = dir.GetTIFFTagIntAt(530, static_cast<uint32_t>(i), 2);
    if (v.YCbCrSubsampling[i] == 0) v.YCbCrSubsampling[i] = 2;
  }
  v.StripOffsets = dir.GetTIFFTagIntArray(273);
  v.StripByteCounts = dir.GetTIFFTagIntArray(279);
  v.TileOffsets = dir.GetTIFFTagIntArray(324);
  v.TileByteCounts = dir.GetTIFFTagIntArray(325);
  v.JPEGTables = dir.GetTIFFTagData(347);
  // One sample of one bit cannot be RGB, so 2, which is also the default for a missing tag, is
  // read as 0 (white is zero) for compressions 1 to 4.
  if (v.SamplesPerPixel == 1 && v.BitsPerSample == 1 && v.Compression >= 1 && v.Compression <= 4 && v.Photometric == 2)
    v.Photometric = 0;
  v.Palette = ReadColorMap(dir, v.BitsPerSample);

  // ---- metadata of the main directory
  p.IPTC_RECORDS.Clear();
  if (const std::vector<uint8_t> iptc = dir.GetTIFFTagData(33723); !iptc.empty())
    p.IPTC_RECORDS.LoadFromBuffer(iptc.data(), static_cast<int64_t>(iptc.size()));
  // Cleared first, so that a page without XMP does not keep the packet of an earlier read.
  p.XMP_INFO.clear();
  if (const TIFFDirEntry* e = dir.Entry(700); e && (e->type == 1 || e->type == 7)) {
    const std::vector<uint8_t> xmp = dir.GetTIFFTagData(700);
    p.XMP_INFO.assign(xmp.begin(), xmp.end());
  }
  if (const std::vector<uint8_t> annot = dir.GetTIFFTagData(32932); !annot.empty())
    p.GetImagingAnnot()->LoadFromBuffer(annot.data(), static_cast<int64_t>(annot.size()));
  if (const std::vector<uint8_t> icc = dir.GetTIFFTagData(34675); !icc.empty())
    p.GetInputICCProfile()->LoadFromBuffer(icc.data(), static_cast<int64_t>(icc.size()));

  // ---- the TIFF and common group
  p.BITSPERSAMPLE = v.BitsPerSample;
  p.SAMPLESPERPIXEL = v.SamplesPerPixel;
  p.WIDTH = p.ORIGINALWIDTH = v.Width;
  p.HEIGHT = p.ORIGINALHEIGHT = v.Height;
  p.TIFF_BYTEORDER = little ? 1 : 0;
  p.SetImageCount(pageCount);
  p.SetTIFF_Orientation(v.Orientation);
  p.TIFF_COMPRESSION = CompressionCode(v.Compression, v.T4Options);
  // Values 0 to 6 are stored unchanged and 8 becomes 7; for others the record keeps the value it
  // had.
  if (v.Photometric <= 6) p.TIFF_PHOTOMETINTEPRET = static_cast<uint8_t>(v.Photometric);
  else if (v.Photometric == 8) p.TIFF_PHOTOMETINTEPRET = 7;
  p.TIFF_PLANARCONF = v.PlanarConfiguration;
  p.TIFF_DOCUMENTNAME = v.DocumentName;
  p.TIFF_IMAGEDESCRIPTION = v.ImageDescription;
  p.TIFF_PAGENAME = v.PageName;
  p.TIFF_PAGENUMBER = v.PageNumber;
  p.TIFF_PAGECOUNT = v.PageCount;
  p.TIFF_FILLORDER = v.FillOrder;
  ReadTIFFExifGroup(dir, hasExif ? &exif : nullptr, hasGps ? &gps : nullptr, p);
  p.FreeColorMap();
  p.COLORMAP = v.Palette;

  const double factor = v.ResolutionUnit == 3 ? 2.54 : 1.0;
  // Resolutions per centimetre become per inch through the factor: 118.11 * 2.54 = 299.9994,
  // rounded to 300. A result below 1 or beyond the int32 range gives the default instead.
  const auto dpi = [](double value, int def) {
    const double r = std::nearbyint(value);
    return r >= 1 && r <= INT32_MAX ? static_cast<int32_t>(r) : def;
  };
  p.SetDpiX(dpi(v.XResolution * factor, IEDefaultDPIX));
  p.SetDpiY(dpi(v.YResolution * factor, IEDefaultDPIY));
  p.EXIF_XRESOLUTION = v.XResolution * factor;
  p.EXIF_YRESOLUTION = v.YResolution * factor;
  p.TIFF_XPOS = IOTruncToInt32(v.XPosition * factor);
  p.TIFF_YPOS = IOTruncToInt32(v.YPosition * factor);
  RecordTIFFExifEcho(p);

  // ---- gate before the pixels
  if ((p.WIDTH == 0 || p.HEIGHT == 0) && !thumbnail) return progress.Abort();
  // A decoder set in the record goes before the library's hook. This stands ahead of the
  // parametersOnly return, so without a decoder even a parameter read of an LZW page aborts.
  if (v.Compression == 5) {
    v.LZWDecoder = p.TIFF_LZWDECOMPRESS ? p.TIFF_LZWDECOMPRESS : IETIFFLZWDecompressHook;
    if (!v.LZWDecoder) return progress.Abort();
  }
  if (parametersOnly) return;
  if (!bitmap) return progress.Abort();
  if (v.Compression != 6 && v.Compression != 7 && !TIFFSampleFormatRead(v, p.LOAD_FAILREASON))
    return progress.Abort();

  {
    TIEAccessScope access(*bitmap, iedWrite);
    if (thumbnail && (v.Width > 400 || v.Height > 400)) return progress.Abort();
    // A page its data cannot come near filling is refused before its storage is taken.
    const TIEPixelFormat format = TIFFPixelFormat(v, p.ISNATIVEPIXELFORMAT);
    // Such a page may lack StripByteCounts (279); the test of the data size is then skipped.
    const bool oneInterchange = v.Compression == 6 || v.JPEGInterchangeOffset != 0;
    if (!(oneInterchange && !dir.HasTag(279)) && !TIFFDataCanFill(v, format, stream.Size(), dir.Origin))
      return progress.Abort();
    if (!TIFFFaxDataSound(dir, v, IEBitmapRowLen(v.Width, IEPixelFormatBits[format], 32) * v.Height))
      return progress.Abort();
    p.TIFF_CMYKSOURCE.reset();
    // Compression 5 stays with the LZW path even if an interchange offset is present. The alpha
    // mask and the damage note are set up only in the other branch.
    if ((v.Compression == 6 || (v.JPEGInterchangeOffset != 0 && v.Compression != 5)) && v.JPEGProc < 2) {
      ReadTIFFJPEGImage(dir, v, *bitmap, progress);
    } else {
      if (v.Width <= 0 || v.Height <= 0) return progress.Abort();
      if (!bitmap->Allocate(v.Width, v.Height, format)) return progress.Abort();
      // A CMYK page read as colours is decoded as it stands first, and its
      // inks stay with the record (when there is room for them).
      std::shared_ptr<TIEBitmap> inks;
      // Passing true asks for the page's native format, so this finds CMYK pages that are to be
      // delivered as RGB. If the second bitmap cannot be allocated, the page is decoded straight
      // into the caller's bitmap and no CMYK source is kept.
      if (format == ie24RGB && TIFFPixelFormat(v, true) == ieCMYK && !thumbnail) {
        inks = std::make_shared<TIEBitmap>();
        if (!inks->Allocate(v.Width, v.Height, ieCMYK)) inks.reset();
      }
      TIEBitmap& decoded = inks ? *inks : *bitmap;
      // The alpha mask, once the page's own storage could be had.
      const int n = v.SamplesPerPixel;
      // Alpha is also assumed without an ExtraSamples tag for two samples of 8 or 16 bits and for
      // four samples with photometric 2. Four CMYK samples (photometric 5) without that tag give
      // none.
      const bool hasAlpha = (n == 4 && v.FirstExtraSample == 2) || (n > 3 && v.ExtraSampleCount > 0) ||
                            (n == 2 && (v.BitsPerSample == 8 || v.BitsPerSample == 16)) ||
                            (n > 1 && v.ExtraSampleCount > 0 && v.FirstExtraSample == 1) ||
                            (n == 4 && v.Photometric == 2);
      if (!ignoreAlpha && hasAlpha && !alphaMask) alphaMask = std::make_unique<TIEMask>();
      // The mask starts opaque, so pixels the decoder does not reach stay visible. If it cannot be
      // allocated, v.AlphaMask is not set here and the page is decoded without alpha.
      if (!ignoreAlpha && alphaMask && alphaMask->Allocate(v.Width, v.Height, 8)) {
        alphaMask->Fill(255);
        alphaMask->SetFull(true);
        v.AlphaMask = alphaMask.get();
      }
      v.IgnoreAlpha = ignoreAlpha || !v.AlphaMask;
      if (format == ie8p)
        for (size_t i = 0; i < std::min<size_t>(p.COLORMAP.size(), 256); ++i) {
          const TRGB c = p.COLORMAP[i];
          // Packs blue into the low byte: r 0x12, g 0x34, b 0x56 give 0x123456.
          bitmap->SetPaletteColor(static_cast<int>(i), c.b | c.g << 8 | c.r << 16);
        }
      if (v.TileWidth > 0 || v.TileLength > 0) {
        // Some tiled pages list their tiles under the strip tags, so those serve when the tile
        // offsets are missing.
        if (v.TileOffsets.empty()) {
          v.TileOffsets = v.StripOffsets;
          v.TileByteCounts = v.StripByteCounts;
        }
        if (v.TileOffsets.empty()) return progress.Abort();
        DecodeTIFFTiles(dir, v, decoded, progress);
      } else {
        if (v.StripOffsets.empty()) return progress.Abort();
        DecodeTIFFStrips(dir, v, decoded, progress);
      }
      // A page whose data end before it does is kept, with a note of what came.
      const int64_t present = TIFFRowsPresent(v, stream.Size(), dir.Origin);
      // Takes the smaller of the two row counts when both are known; a negative one means unknown.
      // With height 1000, 800 rows present and the data ending at row 750, the note reports 750 of
      // 1000. Single tiles get no note.
      const int64_t rows = v.DataEndRow >= 0 && present >= 0 ? std::min<int64_t>(present, v.DataEndRow) : present;
      if (rows < v.Height && !progress.Aborted() && v.GetTile < 0)
        p.LOAD_DAMAGE = IECodecCutNote(present < v.Height, rows < 0 ? 0 : 1, rows, v.Height);
      if (inks) {
        InksToColors(*inks, *bitmap, p);
        p.TIFF_CMYKSOURCE = inks;
      }
    }
  }
  if (p.TIFF_ENABLEADJUSTORIENTATION && !bitmap->IsEmpty()) {
    // The bitmap, the mask and the kept inks must be turned alike, or their pixels no longer
    // match.
    IEAdjustOrientation(*bitmap, v.Orientation);
    if (v.AlphaMask) AdjustMaskOrientation(*v.AlphaMask, v.Orientation);
    if (p.TIFF_CMYKSOURCE) IEAdjustOrientation(*p.TIFF_CMYKSOURCE, v.Orientation);
    // The page is upright now: a save must not turn it again.
    if (v.Orientation > 1 && v.Orientation <= 8) p.SetTIFF_Orientation(1);
  }
}

int32_t CountTIFFImages(TStream& stream) {
  const int64_t position = stream.Position();
  bool aborting = false;
  TIEProgressRecord progress;
  // The abort that ends a count is expected; a local flag keeps it from reaching the caller.
  progress.AbortFlag = &aborting;
  int32_t count = 0;
  std::unique_ptr<TIEMask> mask;
  // Offsets count from the stream's current position, which is restored afterwards.
  ReadTIFFStream(nullptr, stream, count, nullptr, progress, true, mask, true, true, false);
  stream.Seek(position, soBeginning);
  return count;
}

int32_t IEGetTIFFImageCount(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  return CountTIFFImages(file);
}

// Reads the page chosen by params.TIFF_IMAGEINDEX without pixels, from the stream's current
// position. The page count reaches the caller through params, so the local one is dropped. Unlike
// CountTIFFImages, it does not put the stream back.
void ReadTIFFParameters(TStream& stream, TIOParamsVals& params, TIEProgressRecord& progress) {
  std::unique_ptr<TIEMask> mask;
  int32_t pages = 0;
  ReadTIFFStream(nullptr, stream, pages, &params, progress, true, mask, true, true, false);
}
