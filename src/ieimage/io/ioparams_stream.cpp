// The parameter record's stream and file form (also the file form of the
// main window's "Save for web" presets), its copies and its description.
#include <cstring>

#include "ieimage/bitmap/iemask.h"
#include "ieimage/codecs/tiff/tiff.h"
#include "ieimage/core/ielists.h"
#include "ieimage/core/iestreams.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/io/ioparams_table.h"

std::string (*IEFileTypeCaption)(int32_t fileType) = nullptr;

namespace {

constexpr int32_t kStreamVersion = 44;

// The elements of the stream, read and written by one walk (Transfer) so that
// both directions keep one order. Gate(v): the element is in streams of
// version v and later.
class TParamsWriter {
public:
  static constexpr bool Reading = false;
  explicit TParamsWriter(TStream& s) : S(s) {}
  bool Gate(int32_t) const { return true; }
  void Int(int32_t& v) { S.WriteValue(v); }
  void Byte(uint8_t& v) { S.WriteValue(v); }
  void Bool(bool& v) { S.WriteValue<uint8_t>(v ? 1 : 0); }
  void Double(double& v) { S.WriteValue(v); }
  void Color(TRGB& v) { S.WriteBuffer(&v, 3); }
  void Text(std::string& v) { IEWriteStrToStream(S, v); }
  void Texts(std::vector<std::string>& v) { IEWriteStringsToStream(S, v); }
  void ColorMap(std::vector<TRGB>& map) {
    S.WriteValue(static_cast<int32_t>(map.size()));
    if (!map.empty()) S.WriteBuffer(map.data(), static_cast<int64_t>(map.size()) * 3);
  }
  void Profile(TIEICC& icc) { icc.SaveToStream(S, false); }
  template <class L> void List(L& list) { list.SaveToStream(S); }
  TStream& S;
};

class TParamsReader {
public:
  static constexpr bool Reading = true;
  TParamsReader(TStream& s, int32_t version) : S(s), Version(version) {}
  bool Gate(int32_t v) const { return Version >= v; }
  void Int(int32_t& v) { v = S.ReadValue<int32_t>(); }
  void Byte(uint8_t& v) { v = S.ReadValue<uint8_t>(); }
  void Bool(bool& v) { v = S.ReadValue<uint8_t>() != 0; }
  void Double(double& v) { v = S.ReadValue<double>(); }
  void Color(TRGB& v) { S.ReadBuffer(&v, 3); }
  void Text(std::string& v) { IEReadStrFromStream(S, v); }
  void Texts(std::vector<std::string>& v) { IEReadStringsFromStream(S, v); }
  void ColorMap(std::vector<TRGB>& map) {
    const auto count = S.ReadValue<int32_t>();
    map.clear();
    if (count <= 0) return;
    const std::vector<uint8_t> bytes = IEReadBytesChecked(S, int64_t{count} * 3);
    map.resize(static_cast<size_t>(count));
    std::memcpy(map.data(), bytes.data(), bytes.size());
  }
  void Profile(TIEICC& icc) { icc.LoadFromStream(S, false); }
  template <class L> void List(L& list) { list.LoadFromStream(S); }
  TStream& S;
  int32_t Version;
};

// Elements 4 to 102 of the stream. Fields are read directly, past the setters.
template <class IO> void Transfer(TIOParamsVals& p, IO& io) {
  io.Text(p.FILENAME);
  if (IO::Reading && !io.Gate(2)) {  // one byte in the oldest streams
    uint8_t fileType;
    io.Byte(fileType);
    p.FILETYPE = fileType;
  } else {
    io.Int(p.FILETYPE);
  }
  for (int32_t* v : {&p.BITSPERSAMPLE, &p.SAMPLESPERPIXEL, &p.WIDTH, &p.HEIGHT, &p.DPIX, &p.DPIY}) io.Int(*v);
  io.ColorMap(p.COLORMAP);
  if (io.Gate(25)) io.Int(p.IMAGEINDEX), io.Int(p.IMAGECOUNT), io.Bool(p.GETTHUMBNAIL);
  if (io.Gate(38)) io.Bool(p.ENABLEADJUSTORIENTATION);
  if (io.Gate(44)) io.Bool(p.ISRESOURCE);

  io.Byte(p.TIFF_COMPRESSION);
  io.Int(p.TIFF_IMAGEINDEX);
  io.Byte(p.TIFF_PHOTOMETINTEPRET);
  io.Int(p.TIFF_PLANARCONF), io.Int(p.TIFF_XPOS), io.Int(p.TIFF_YPOS);
  io.Text(p.TIFF_DOCUMENTNAME), io.Text(p.TIFF_IMAGEDESCRIPTION), io.Text(p.TIFF_PAGENAME);
  io.Int(p.TIFF_PAGENUMBER), io.Int(p.TIFF_PAGECOUNT);
  if (io.Gate(4)) io.Int(p.TIFF_IMAGECOUNT);
  if (io.Gate(6)) io.Int(p.TIFF_ORIENTATION);
  if (io.Gate(10)) io.Int(p.TIFF_JPEGQUALITY);
  if (io.Gate(16)) io.Byte(p.TIFF_JPEGCOLORSPACE);
  if (io.Gate(26)) io.Int(p.TIFF_FILLORDER);
  if (io.Gate(30)) io.Int(p.TIFF_ZIPCOMPRESSION);
  if (io.Gate(31)) io.Int(p.TIFF_SUBINDEX);
  if (io.Gate(32)) io.Byte(p.TIFF_BYTEORDER);
  if (io.Gate(40)) io.Int(p.TIFF_GETTILE);

  io.Text(p.GIF_VERSION);
  io.Int(p.GIF_IMAGEINDEX), io.Int(p.GIF_XPOS), io.Int(p.GIF_YPOS), io.Int(p.GIF_DELAYTIME);
  io.Bool(p.GIF_TRANSPARENT);
  io.Color(p.GIF_TRANSPCOLOR);
  io.Bool(p.GIF_INTERLACED);
  io.Int(p.GIF_WINWIDTH), io.Int(p.GIF_WINHEIGHT);
  io.Color(p.GIF_BACKGROUND);
  io.Int(p.GIF_RATIO);
  if (io.Gate(4)) io.Int(p.GIF_IMAGECOUNT);
  if (io.Gate(9)) io.Texts(p.GIF_COMMENTTEXTS);
  if (io.Gate(12)) io.Byte(p.GIF_DISPOSAL);

  io.Byte(p.JPEG_COLORSPACE);
  io.Int(p.JPEG_QUALITY);
  io.Byte(p.JPEG_DCTMETHOD), io.Bool(p.JPEG_OPTIMALHUFFMAN);
  io.Int(p.JPEG_SMOOTH);
  io.Bool(p.JPEG_PROGRESSIVE);
  if (io.Gate(1)) io.Byte(p.JPEG_SCALE);
  if (io.Gate(4)) io.List(p.JPEG_MARKERS);
  if (io.Gate(7)) io.Int(p.ORIGINALWIDTH), io.Int(p.ORIGINALHEIGHT);
  if (io.Gate(20)) io.Bool(p.JPEG_ENABLEADJUSTORIENTATION), io.Bool(p.JPEG_GETEXIFTHUMBNAIL);
  if (io.Gate(39)) io.Byte(p.JPEG_CROMASUBSAMPLING);
  if (io.Gate(8)) io.Byte(p.J2000_COLORSPACE), io.Double(p.J2000_RATE), io.Byte(p.J2000_SCALABLEBY);

  io.Int(p.PCX_VERSION);
  io.Byte(p.PCX_COMPRESSION), io.Byte(p.BMP_VERSION), io.Byte(p.BMP_COMPRESSION);
  if (io.Gate(28)) io.Bool(p.BMP_HANDLETRANSPARENCY);
  // Version 0 holds two other numbers where the icon and cursor indexes are.
  int32_t skipped[2];
  if (IO::Reading && !io.Gate(1)) io.Int(skipped[0]), io.Int(skipped[1]), p.ICO_IMAGEINDEX = 0;
  else io.Int(p.ICO_IMAGEINDEX);
  if (io.Gate(3)) io.Color(p.ICO_BACKGROUND);
  if (io.Gate(11)) {
    for (TIOIconSize& s : p.ICO_IMAGESIZES) io.Int(s.Width), io.Int(s.Height);
    for (int32_t& b : p.ICO_IMAGEBITS) io.Int(b);
  }
  if (IO::Reading && !io.Gate(1))
    io.Int(skipped[0]), io.Int(skipped[1]), p.CUR_IMAGEINDEX = p.CUR_XHOTSPOT = p.CUR_YHOTSPOT = 0;
  else
    io.Int(p.CUR_IMAGEINDEX), io.Int(p.CUR_XHOTSPOT), io.Int(p.CUR_YHOTSPOT);
  if (io.Gate(3)) io.Color(p.CUR_BACKGROUND);

  io.Bool(p.PNG_INTERLACED);
  io.Color(p.PNG_BACKGROUND);
  io.Byte(p.PNG_FILTER);
  io.Int(p.PNG_COMPRESSION);
  if (io.Gate(23)) io.Texts(p.PNG_TEXTKEYWORDS), io.Texts(p.PNG_TEXTSTRINGS);
  if (io.Gate(37)) io.List(p.DICOM_TAGLIST);
  if (io.Gate(27)) io.Bool(p.PSD_LOADLAYERS);
  if (io.Gate(34)) io.Bool(p.PSD_REPLACELAYERS);
  if (io.Gate(36)) io.Bool(p.PSD_HASPREMULTIPLIEDALPHA);
  if (io.Gate(41)) io.Double(p.HDP_IMAGEQUALITY), io.Bool(p.HDP_LOSSLESS);
  if (io.Gate(3)) {
    io.Int(p.TGA_XPOS), io.Int(p.TGA_YPOS);
    io.Bool(p.TGA_COMPRESSED);
    io.Text(p.TGA_DESCRIPTOR), io.Text(p.TGA_AUTHOR);
    io.Double(p.TGA_DATE);
    io.Text(p.TGA_IMAGENAME);
    io.Color(p.TGA_BACKGROUND);
    io.Double(p.TGA_ASPECTRATIO), io.Double(p.TGA_GAMMA);
    io.Bool(p.TGA_GRAYLEVEL);
  }
  if (io.Gate(4)) io.List(p.IPTC_RECORDS);
  if (io.Gate(5)) io.Texts(p.PXM_COMMENTTEXTS);
  if (io.Gate(6)) io.Int(p.AVI_FRAMECOUNT), io.Int(p.AVI_FRAMEDELAYTIME);
  if (io.Gate(14)) {
    io.Int(p.PS_PAPERWIDTH), io.Int(p.PS_PAPERHEIGHT);
    io.Byte(p.PS_COMPRESSION);
    io.Text(p.PS_TITLE);
    io.Int(p.PDF_PAPERWIDTH), io.Int(p.PDF_PAPERHEIGHT);
    io.Byte(p.PDF_COMPRESSION);
  }
  if (io.Gate(15))
    for (std::string* t : {&p.PDF_TITLE, &p.PDF_AUTHOR, &p.PDF_SUBJECT, &p.PDF_KEYWORDS, &p.PDF_CREATOR, &p.PDF_PRODUCER})
      io.Text(*t);
  if (io.Gate(18)) io.Int(p.DCX_IMAGEINDEX);
  // The annotation object is made (nothing of it is stored), then the profiles,
  // made by their getters when absent.
  if (io.Gate(13)) p.GetImagingAnnot();
  if (io.Gate(17)) io.Profile(*p.GetInputICCProfile()), io.Profile(*p.GetOutputICCProfile());
  if (io.Gate(33)) io.Profile(*p.GetDefaultICCProfile());
  if (io.Gate(18)) {
    io.Bool(p.RAW_HALFSIZE);
    io.Double(p.RAW_GAMMA), io.Double(p.RAW_BRIGHT), io.Double(p.RAW_REDSCALE), io.Double(p.RAW_BLUESCALE);
    io.Bool(p.RAW_QUICKINTERPOLATE), io.Bool(p.RAW_USEAUTOWB), io.Bool(p.RAW_USECAMERAWB), io.Bool(p.RAW_FOURCOLORRGB);
    io.Text(p.RAW_CAMERA);
    io.Bool(p.RAW_GETEXIFTHUMBNAIL);
  }
  if (io.Gate(22)) io.Bool(p.RAW_AUTOADJUSTCOLORS);
  if (io.Gate(35)) io.Text(p.RAW_EXTRAPARAMS);
  if (io.Gate(21)) io.Int(p.MEDIAFILE_FRAMECOUNT), io.Int(p.MEDIAFILE_FRAMEDELAYTIME);
  if (io.Gate(23)) {
    io.Byte(p.BMPRAW_CHANNELORDER), io.Byte(p.BMPRAW_PLANES);
    io.Int(p.BMPRAW_ROWALIGN), io.Int(p.BMPRAW_HEADERSIZE);
  }
  if (io.Gate(42)) io.Byte(p.BMPRAW_DATAFORMAT);
}

}  // namespace

// The EXIF block is a TIFF stream made by the TIFF writer without an image:
// the EXIF and GPS fields (EXIF_HASEXIF), else the description and resolution.
void TIOParamsVals::SaveToStream(TStream& stream) {
  stream.WriteValue<int32_t>(kStreamVersion);
  TMemoryStream exif;
  bool aborting = false;
  TIEProgressRecord progress;
  progress.AbortFlag = &aborting;
  WriteTIFFStream(exif, false, nullptr, progress, *this);
  stream.WriteValue<int32_t>(static_cast<int32_t>(exif.Size()));
  stream.WriteBuffer(exif.Memory(), exif.Size());
  TParamsWriter writer(stream);
  Transfer(*this, writer);
}

void TIOParamsVals::LoadFromStream(TStream& stream) {
  const auto version = stream.ReadValue<int32_t>();
  if (version < 0) throw EReadError("Stream read error");
  // Read into a copy, so that a damaged stream leaves this record as it was.
  TIOParamsVals read;
  read.CopyFrom(*this, true);
  if (version >= 43) {
    // What the block gives stays unless a later element holds the field.
    TMemoryStream exif(IEReadBytesChecked(stream, stream.ReadValue<int32_t>()));
    if (exif.Size() > 0) {
      read.TIFF_IMAGEINDEX = 0;
      read.TIFF_SUBINDEX = -1;
      bool aborting = false;
      TIEProgressRecord progress;
      progress.AbortFlag = &aborting;
      std::unique_ptr<TIEMask> mask;
      int32_t pages = 0;
      ReadTIFFStream(nullptr, exif, pages, &read, progress, true, mask, true, true, true);
    }
  }
  TParamsReader reader(stream, version);
  Transfer(read, reader);
  CopyFrom(read, true);
}

void TIOParamsVals::SaveToFile(const std::string& fileName) {
  TMemoryStream block;
  SaveToStream(block);
  WriteFileBytesAtomic(fileName, block.Memory(), static_cast<size_t>(block.Size()));
}

void TIOParamsVals::LoadFromFile(const std::string& fileName) {
  TMemoryStream block(ReadFileBytes(fileName));
  LoadFromStream(block);
}

void TIOParamsVals::Assign(const TIOParamsVals& source) {
  if (&source == this) return;
  CopyFrom(source, false);
  SetDpiX(source.DPIX);
  SetDpiY(source.DPIY);
  EXIF_XRESOLUTION = source.EXIF_XRESOLUTION;
  EXIF_YRESOLUTION = source.EXIF_YRESOLUTION;
  // One index setter per format: all six end with the cursor index.
  for (int32_t index : {source.TIFF_IMAGEINDEX, source.GIF_IMAGEINDEX, source.DCX_IMAGEINDEX, source.ICO_IMAGEINDEX,
                        source.CUR_IMAGEINDEX})
    SetImageIndex(index);
  SetTIFF_Orientation(source.TIFF_ORIENTATION);
  SetJPEG_GetExifThumbnail(source.JPEG_GETEXIFTHUMBNAIL);
}

void TIOParamsVals::AssignSaveOptions(const TIOParamsVals& source) {
  if (&source == this) return;
  for (const TIOParamDesc& d : IOParamsTable)
    if (d.Flags & ioSaveOption) IOParamCopy(*this, source, d);
  SetTIFF_Orientation(source.TIFF_ORIENTATION);
  CopyLZWHooks(source);
}

std::string TIOParamsVals::GetFileTypeStr() const {
  std::string text = IEFileTypeCaption ? IEFileTypeCaption(FILETYPE) : std::string();
  auto pick = [](int code, std::initializer_list<const char*> names) -> std::string {
    return code >= 0 && code < static_cast<int>(names.size()) ? names.begin()[code] : "";
  };
  switch (FILETYPE) {
    case 1:
      return text + pick(TIFF_COMPRESSION, {" Uncompressed", " Huffman", " Group 3 Fax", " Group 3 Fax 2D",
                                            " Group 4 Fax", " LZW", " Jpeg v.5", " Jpeg", " PackBits RLE", " ZIP",
                                            " Deflate"});
    case 2: return text + (GIF_INTERLACED ? " Interlaced" : "");
    case 3: return text + pick(JPEG_COLORSPACE, {"", " Gray level", " YCbCr", " CMYK", " YCbCrK"});
    case 4: return text + (PCX_COMPRESSION == 0 ? " Uncompressed" : "");
    case 5: return text + pick(BMP_VERSION, {" ver.1", " ver.3", " OS/2 v.1", " OS/2 v.2"});
    case 8: return text + (PNG_INTERLACED ? " Interlaced" : "");
    case 11: return text + (TGA_COMPRESSED ? " Compressed" : " Uncompressed");
    case 13:
    case 14: return text + pick(J2000_COLORSPACE, {" Gray level", " RGB", " YCbCr"});
    case 20: return text + " (" + RAW_CAMERA + ")";
    default: return text;
  }
}
