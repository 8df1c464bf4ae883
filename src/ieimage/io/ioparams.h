#pragma once
// TIOParamsVals: the parameter record that travels with one image through
// loading and saving. Readers fill it with what the file says; writers take
// their options from it.
//
// Every field bears the name of its text key, in upper case as the keys are
// written (JPEG_QUALITY, TIFF_COMPRESSION, the fields without a key likewise:
// JPEG_MARKERS, ICC_INPUT). The plain fields come from the table in
// ioparams_fields.h. Fields are read directly; image indexes, image counts,
// orientations, resolutions, the thumbnail switches and the EXIF values kept
// in EXIF_TAGLIST are written through their setters, which keep the coupled
// fields in step (writing such a field directly changes it alone).
//
// Texts are bytes: file texts stay as the file had them; file names and the
// "wide" EXIF texts are UTF-8.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ieimage/codecs/gif/giflzw.h"
#include "ieimage/codecs/tiff/tifflzw.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/ioparams_fields.h"
#include "ieimage/meta/annotations.h"
#include "ieimage/meta/dicomtags.h"
#include "ieimage/meta/exiffiletags.h"
#include "ieimage/meta/ieicc.h"
#include "ieimage/meta/iptc.h"
#include "ieimage/meta/markers.h"
#include "ieimage/meta/tifftags.h"
#include "platform/stream.h"

class TIEBitmap;

// What a parameter record needs of the I/O object that owns it.
class TIOParamsOwner {
public:
  virtual ~TIOParamsOwner() = default;
  // Size of the owner's bitmap; false when it has none.
  virtual bool GetBitmapSize(int& width, int& height) = 0;
  // The owner's bitmap, nullptr when it has none.
  virtual TIEBitmap* OwnerBitmap() { return nullptr; }
  // The owner's abort flag (its Aborting).
  virtual bool& AbortingFlag() = 0;
  // The record's resolution changed: an attached view takes it without repainting.
  virtual void ViewDpiXChanged(int dpi) { (void)dpi; }
  virtual void ViewDpiYChanged(int dpi) { (void)dpi; }
};

template <TIOParamKind K> struct TIOParamStorage;
template <> struct TIOParamStorage<ioInt32> { using type = int32_t; };
template <> struct TIOParamStorage<ioByte> { using type = uint8_t; };
template <> struct TIOParamStorage<ioBool> { using type = bool; };
template <> struct TIOParamStorage<ioDouble> { using type = double; };
template <> struct TIOParamStorage<ioText> { using type = std::string; };
template <> struct TIOParamStorage<ioRGB> { using type = TRGB; };
template <> struct TIOParamStorage<ioDate> { using type = double; };

// Position of each plain field in the field table.
enum TIOParamField : int {
#define IOPARAMS_FIELD_ID(kind, NAME, ...) iof_##NAME,
  IOPARAMS_FIELDS(IOPARAMS_FIELD_ID, IOPARAMS_FIELD_ID)
#undef IOPARAMS_FIELD_ID
  iofCount
};

// An icon size of ICO_IMAGESIZES.
struct TIOIconSize {
  int32_t Width = 0;
  int32_t Height = 0;
};

class TIOParamsVals {
public:
  // Creates the owned lists and sets the defaults.
  explicit TIOParamsVals(TIOParamsOwner* owner = nullptr);
  ~TIOParamsVals();
  TIOParamsVals(const TIOParamsVals&) = delete;
  TIOParamsVals& operator=(const TIOParamsVals&) = delete;

  TIOParamsOwner* GetOwner() const { return OWNERIO; }

  // ---- plain fields
#define IOPARAMS_MEMBER(kind, NAME, ...) TIOParamStorage<kind>::type NAME{};
#define IOPARAMS_ARRAY(kind, NAME, count, ...) TIOParamStorage<kind>::type NAME[count]{};
  IOPARAMS_FIELDS(IOPARAMS_MEMBER, IOPARAMS_ARRAY)
#undef IOPARAMS_MEMBER
#undef IOPARAMS_ARRAY

  // ---- owned lists and objects
  TIEMarkerList JPEG_MARKERS;          // markers kept from the file and written back
  TIEIPTCInfoList IPTC_RECORDS;
  std::vector<std::string> GIF_COMMENTTEXTS;
  std::vector<std::string> PXM_COMMENTTEXTS;
  std::vector<std::string> PNG_TEXTKEYWORDS;
  std::vector<std::string> PNG_TEXTSTRINGS;  // item n belongs to keyword n
  TIEDICOMTags DICOM_TAGLIST;
  TIETagsHandler EXIF_MAKERNOTE;
  std::vector<int32_t> EXIF_TAGLIST;   // tags whose setter saw a value other than the absent one,
                                       // and Orientation and the resolution tags the file had
  TIEEXIFFileTags EXIF_FILETAGS;       // the file's GPS tags, and its EXIF tags no field holds
  std::unique_ptr<TIEBitmap> EXIF_THUMBNAIL;
  std::unique_ptr<TIEImagingAnnot> IMAGINGANNOTATIONS;  // created by GetImagingAnnot
  std::vector<TRGB> COLORMAP;          // the file's palette; element n is key "COLORMAPITEMn"
  TIOIconSize ICO_IMAGESIZES[16];      // the icon saver writes up to the first width <= 0
  int32_t ICO_IMAGEBITS[16] = {};
  std::unique_ptr<TIEICC> ICC_INPUT;   // the file's profile (GetInputICCProfile)
  std::unique_ptr<TIEICC> ICC_OUTPUT;  // target of colour conversion, sRGB (GetOutputICCProfile)
  std::unique_ptr<TIEICC> ICC_DEFAULT; // taken in place of a missing input profile (GetDefaultICCProfile)
  // The inks of a CMYK TIFF page read as colours (ieCMYK, the page's size),
  // which four inks do not fit into: the TIFF writer writes them back for the
  // pixels that still show their colour, so that a CMYK picture saved
  // unchanged keeps its values. Shared by copies of the record; every load
  // clears it.
  std::shared_ptr<TIEBitmap> TIFF_CMYKSOURCE;
  // What a reader tells the user of a picture it did not read whole; every
  // load clears them. LOAD_FAILREASON: why a load that set the abort flag
  // failed, where that is more than damage ("unsupported TIFF sample format
  // (24 bits, format 3)"). LOAD_DAMAGE: what a picture that loaded all the
  // same kept of its data (IECodecCutNote); empty when it is whole.
  // LOAD_NOTE: what a sound file's picture leaves out on purpose (a
  // drawing's links to other files, IEX_LOAD_NOTE).
  std::string LOAD_FAILREASON;
  std::string LOAD_DAMAGE;
  std::string LOAD_NOTE;
  // LZW coders of the TIFF and GIF codecs, which prefer these copies to the
  // library's hooks; SetDefaultParams copies the library's hooks.
  TIETIFFLZWDecompressHook TIFF_LZWDECOMPRESS = nullptr;
  TIETIFFLZWCompressHook TIFF_LZWCOMPRESS = nullptr;
  TIEGIFLZWDecompressHook GIF_LZWDECOMPRESS = nullptr;
  TIEGIFLZWCompressHook GIF_LZWCOMPRESS = nullptr;

  int32_t COLORMAPCOUNT() const { return static_cast<int32_t>(COLORMAP.size()); }
  void FreeColorMap() { COLORMAP.clear(); }

  // ---- resets
  // Every field to its default; with an owner, the size of its bitmap and
  // the library's default resolution. MEDIAFILE_* and the JPEG warnings stay.
  void SetDefaultParams();
  // Clears what a file contributes (metadata, texts, the input profile); the
  // save options stay. Runs at the start of every load.
  void ResetInfo();
  // The EXIF and GPS fields, the thumbnail and maker note, and the first
  // EXIF marker of JPEG_MARKERS.
  void ResetEXIF();
  // EXIF_THUMBNAIL becomes the owner's bitmap scaled to 160 pixels wide (the
  // height keeping the aspect ratio), turned upright by TIFF_ORIENTATION as
  // a loaded thumbnail is; nothing without an owner's bitmap.
  void UpdateEXIFThumbnail();

  // ---- setters of coupled fields
  void SetImageIndex(int32_t v);  // IMAGEINDEX and the TIFF, DCX, GIF, ICO, CUR indexes
  void SetImageCount(int32_t v);  // IMAGECOUNT, TIFF, AVI, GIF and media counts
  void SetEnableAdjustOrientation(bool v);  // also the TIFF and JPEG switches
  void SetGetThumbnail(bool v);             // also the JPEG and RAW switches
  void SetJPEG_GetExifThumbnail(bool v);    // also GETTHUMBNAIL
  void SetRAW_GetExifThumbnail(bool v) { RAW_GETEXIFTHUMBNAIL = v; }
  void SetIsResource(bool v) { ISRESOURCE = v; }
  void SetTIFF_Orientation(int32_t v);      // both orientations
  void SetEXIF_Orientation(int32_t v) { SetTIFF_Orientation(v); }
  void SetDpiX(int32_t v);                  // also EXIF_XRESOLUTION and an attached view
  void SetDpiY(int32_t v);
  void SetEXIF_XResolution(double v);       // SetDpiX(trunc(v)), then the exact value; tag 282 listed
  void SetEXIF_YResolution(double v);

  // ---- EXIF values and EXIF_TAGLIST
  void AddEXIFTag(int32_t tag);
  void RemoveEXIFTag(int32_t tag);
  void SetEXIF_ExposureTime(double v) { SetTagged(iof_EXIF_EXPOSURETIME, v); }
  void SetEXIF_FNumber(double v) { SetTagged(iof_EXIF_FNUMBER, v); }
  void SetEXIF_ExposureProgram(int32_t v) { SetTagged(iof_EXIF_EXPOSUREPROGRAM, v); }
  void SetEXIF_CompressedBitsPerPixel(double v) { SetTagged(iof_EXIF_COMPRESSEDBITSPERPIXEL, v); }
  void SetEXIF_ShutterSpeedValue(double v) { SetTagged(iof_EXIF_SHUTTERSPEEDVALUE, v); }
  void SetEXIF_ApertureValue(double v) { SetTagged(iof_EXIF_APERTUREVALUE, v); }
  void SetEXIF_BrightnessValue(double v) { SetTagged(iof_EXIF_BRIGHTNESSVALUE, v); }
  void SetEXIF_ExposureBiasValue(double v) { SetTagged(iof_EXIF_EXPOSUREBIASVALUE, v); }
  void SetEXIF_MaxApertureValue(double v) { SetTagged(iof_EXIF_MAXAPERTUREVALUE, v); }
  void SetEXIF_SubjectDistance(double v) { SetTagged(iof_EXIF_SUBJECTDISTANCE, v); }
  void SetEXIF_MeteringMode(int32_t v) { SetTagged(iof_EXIF_METERINGMODE, v); }
  void SetEXIF_LightSource(int32_t v) { SetTagged(iof_EXIF_LIGHTSOURCE, v); }
  void SetEXIF_Flash(int32_t v) { SetTagged(iof_EXIF_FLASH, v); }
  void SetEXIF_FocalLength(double v) { SetTagged(iof_EXIF_FOCALLENGTH, v); }
  void SetEXIF_ColorSpace(int32_t v) { SetTagged(iof_EXIF_COLORSPACE, v); }
  void SetEXIF_ExifImageWidth(int32_t v) { SetTagged(iof_EXIF_EXIFIMAGEWIDTH, v); }
  void SetEXIF_ExifImageHeight(int32_t v) { SetTagged(iof_EXIF_EXIFIMAGEHEIGHT, v); }
  void SetEXIF_FocalPlaneXResolution(double v) { SetTagged(iof_EXIF_FOCALPLANEXRESOLUTION, v); }
  void SetEXIF_FocalPlaneYResolution(double v) { SetTagged(iof_EXIF_FOCALPLANEYRESOLUTION, v); }
  void SetEXIF_FocalPlaneResolutionUnit(int32_t v) { SetTagged(iof_EXIF_FOCALPLANERESOLUTIONUNIT, v); }
  void SetEXIF_ExposureIndex(double v) { SetTagged(iof_EXIF_EXPOSUREINDEX, v); }
  void SetEXIF_SensingMethod(int32_t v) { SetTagged(iof_EXIF_SENSINGMETHOD, v); }
  void SetEXIF_FileSource(int32_t v) { SetTagged(iof_EXIF_FILESOURCE, v); }
  void SetEXIF_SceneType(int32_t v) { SetTagged(iof_EXIF_SCENETYPE, v); }

  // Array elements by index; an index outside the array reads 0 and writes nothing.
  int32_t GetEXIF_ISOSpeedRatings(int index) const;
  void SetEXIF_ISOSpeedRatings(int index, int32_t v);
  double GetEXIF_WhitePoint(int index) const;
  void SetEXIF_WhitePoint(int index, double v);
  double GetEXIF_PrimaryChromaticities(int index) const;
  void SetEXIF_PrimaryChromaticities(int index, double v);
  double GetEXIF_YCbCrCoefficients(int index) const;
  void SetEXIF_YCbCrCoefficients(int index, double v);
  double GetEXIF_ReferenceBlackWhite(int index) const;
  void SetEXIF_ReferenceBlackWhite(int index, double v);

  // ---- objects made on first use
  TIEICC* GetInputICCProfile();
  TIEICC* GetOutputICCProfile();  // made holding the sRGB profile
  TIEICC* GetDefaultICCProfile();
  TIEImagingAnnot* GetImagingAnnot();

  // ---- access by text key (ioparams_keys.cpp)
  // The key is matched without control characters and in upper case. An
  // unknown key reads "INVALID PROPERTY" and is ignored when set; so are
  // COLORMAPITEMn outside the palette and ABORTING without an owner (read "").
  std::string GetProperty(const std::string& key);
  void SetProperty(const std::string& key, const std::string& value);

  // ---- stream form, copies, description (ioparams_stream.cpp)
  // The record as one block at the stream's position (version 44).
  void SaveToStream(TStream& stream);
  // Reads a block of any version up to 44 (later versions as 44). Raises
  // EReadError on a damaged block and then leaves the record as it was.
  void LoadFromStream(TStream& stream);
  void SaveToFile(const std::string& fileName);
  void LoadFromFile(const std::string& fileName);
  // Everything but the owner, the JPEG warnings and the media-file counts,
  // with the coupling of the setters: all six image indexes end as the
  // source's CUR_IMAGEINDEX, EXIF_ORIENTATION as its TIFF_ORIENTATION,
  // GETTHUMBNAIL as its JPEG_GETEXIFTHUMBNAIL. A source without a thumbnail
  // leaves this record's thumbnail.
  void Assign(const TIOParamsVals& source);
  // Only the saving options (ioSaveOption fields and the LZW coders).
  void AssignSaveOptions(const TIOParamsVals& source);
  // "TIFF Bitmap (TIF) LZW": the format's caption and its compression.
  std::string GetFileTypeStr() const;

private:
  template <class T> void SetTagged(TIOParamField field, T value);
  void ResetFields(TIOParamReset from);
  // Copies fields and objects without the setters' coupling. exact: every
  // field and object (the owner apart); otherwise as Assign before its coupling.
  void CopyFrom(const TIOParamsVals& source, bool exact);
  void CopyLZWHooks(const TIOParamsVals& source);

  TIOParamsOwner* OWNERIO;
};

// The file-type registry's caption of a type: its description, " (", its
// first extension in upper case, ")"; empty for a type it does not know. The
// registry installs it at set-up; until then captions are empty.
extern std::string (*IEFileTypeCaption)(int32_t fileType);
