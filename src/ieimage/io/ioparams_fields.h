/*
 * Lists every plain parameter field as one macro row, so that whoever expands IOPARAMS_FIELDS
 * decides what a row becomes. The list holds no storage: it calls the two macros passed as F and
 * A, once per row, and the enums ahead of it supply the values the rows carry. In
 * ioparams_keys.cpp the rows are met as descriptors indexed by field: flags decide which keys
 * exist, the kind picks the text conversion, and the tag chooses the setter. Default and fallback
 * are separate values, so WIDTH starts at 0 but takes 1 from unreadable text. Each row but the
 * last needs its trailing backslash, or the macro ends early.
 */
#pragma once
// The table of the parameter record's plain fields. It declares the members
// of TIOParamsVals and drives their defaults, the three resets, the text keys
// and the copies, so that none of these can drift from another.
//
//   F(kind, NAME, default, reset, flags, fallback, exifTag)
//   A(kind, NAME, count, default, reset, flags, fallback)   an array of count values
//
// kind     ioInt32, ioByte, ioBool, ioDouble, ioText (8-bit or UTF-8 text),
//          ioRGB (default written 0xRRGGBB), ioDate (days since 30 Dec 1899)
// default  the value SetDefaultParams gives (and the reset of the field's class)
// reset    ioKeep: no reset touches it; ioDefault: SetDefaultParams;
//          ioInfo: also ResetInfo; ioEXIF: also ResetEXIF
// flags    ioKey: read and written by its key (the field's name; array
//          elements NAME0, NAME1...); ioReadOnly: the key only reads; no key
//          flag: no key; ioSaveOption: copied by AssignSaveOptions;
//          ioNotAssigned: not copied by Assign
// fallback the value SetProperty stores for a text that is no number
// exifTag  EXIF tag kept in EXIF_TAGLIST by the field's setter (0: none)
//
// The owned objects and lists of the record (markers, IPTC records, comment
// lists, DICOM tags, maker note, thumbnail, palette, icon sizes, profiles,
// annotations, LZW routines) are declared in ioparams.h.
#include <cstdint>

// The kind must agree with the member's real type, because IOParamToText and IOParamFromText get
// an untyped address and cast it by kind alone. ioDate is stored as a double just like ioDouble,
// and differs only in its text form: 2.0 reads as a date two days after day zero, not as a number.
// ioRGB is stored as a TRGB, although its default is written as one packed number. A new kind
// needs a case in both switches; without one, reading gives an empty text and writing leaves the
// field as it was.
enum TIOParamKind : uint8_t { ioInt32, ioByte, ioBool, ioDouble, ioText, ioRGB, ioDate };
// Each row has exactly one reset class, so moving a row to another class changes which resets
// clear it. The GPS rows are ioEXIF like the other EXIF_ rows and are cleared together with them.
// XMP_INFO and the TIFF and TGA description texts are ioInfo, while PS_TITLE and the PDF texts are
// ioDefault, which leaves them out of ResetInfo. The default column of an ioKeep row is not what a
// reset restores: sizes, resolutions and warning counters outlive a reset, and whoever owns such a
// value must set it.
enum TIOParamReset : uint8_t { ioKeep, ioDefault, ioInfo, ioEXIF };
// These are separate bits, joined with | in a row: ioKey | ioSaveOption is 5 and ioKey |
// ioNotAssigned is 9. A new flag needs the next free bit, 16, which still fits the uint8_t.
// ioReadOnly is enough by itself to create a key, since Keys() accepts either bit, and it also
// blocks SetProperty if ioKey is set beside it. Rows with flags 0, such as GIF_DISPOSAL and
// EXIF_PRIMARYCHROMATICITIES, can't be reached by text: reading their name gives "INVALID
// PROPERTY" and writing it does nothing.
enum : uint8_t { ioKey = 1, ioReadOnly = 2, ioSaveOption = 4, ioNotAssigned = 8 };

// clang-format off
#define IOPARAMS_FIELDS(F, A) \
  /* common */ \
  F(ioInt32, BITSPERSAMPLE, 8, ioDefault, ioKey | ioSaveOption, 8, 0) \
  F(ioText, FILENAME, "", ioDefault, ioReadOnly, 0, 0) \
  F(ioInt32, SAMPLESPERPIXEL, 3, ioDefault, ioKey | ioSaveOption, 3, 0) \
  F(ioInt32, WIDTH, 0, ioKeep, ioKey, 1, 0)   /* set from the owner's bitmap */ \
  F(ioInt32, HEIGHT, 0, ioKeep, ioKey, 1, 0) \
  F(ioInt32, DPIX, 0, ioKeep, ioKey, 1, 0)    /* the library default with an owner */ \
  F(ioInt32, DPIY, 0, ioKeep, ioKey, 1, 0) \
  F(ioInt32, FILETYPE, 0, ioDefault, ioReadOnly, 0, 0) \
  F(ioInt32, IMAGEINDEX, 0, ioDefault, ioKey, 0, 0) \
  F(ioInt32, IMAGECOUNT, 0, ioDefault, ioKey, 0, 0) \
  F(ioBool, GETTHUMBNAIL, false, ioDefault, ioKey, 0, 0) \
  F(ioBool, ISRESOURCE, false, ioDefault, ioKey, 0, 0) \
  F(ioBool, ENABLEADJUSTORIENTATION, false, ioDefault, ioKey, 0, 0) \
  F(ioInt32, ORIGINALWIDTH, 0, ioDefault, ioKey, 0, 0)   /* also key JPEG_ORIGINALWIDTH */ \
  F(ioInt32, ORIGINALHEIGHT, 0, ioDefault, ioKey, 0, 0)  /* also key JPEG_ORIGINALHEIGHT */ \
  /* a scalable drawing (an SVG) larger than this box is drawn to fit in it, its proportions kept, ORIGINALWIDTH */ \
  /* and ORIGINALHEIGHT giving its own size (0: drawn at its own size) */ \
  F(ioInt32, DRAWING_FITWIDTH, 0, ioDefault, ioKey, 0, 0) \
  F(ioInt32, DRAWING_FITHEIGHT, 0, ioDefault, ioKey, 0, 0) \
  /* TIFF */ \
  F(ioByte, TIFF_COMPRESSION, 0, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioInt32, TIFF_IMAGEINDEX, 0, ioDefault, ioKey, 0, 0) \
  F(ioInt32, TIFF_SUBINDEX, -1, ioDefault, ioKey, 0, 0) \
  F(ioByte, TIFF_PHOTOMETINTEPRET, 2, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioInt32, TIFF_PLANARCONF, 1, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioInt32, TIFF_XPOS, 0, ioDefault, ioKey, 0, 0) \
  F(ioInt32, TIFF_YPOS, 0, ioDefault, ioKey, 0, 0) \
  F(ioInt32, TIFF_GETTILE, -1, ioDefault, ioKey, -1, 0) \
  F(ioText, TIFF_DOCUMENTNAME, "", ioInfo, ioKey, 0, 0) \
  F(ioText, TIFF_IMAGEDESCRIPTION, "", ioInfo, ioKey, 0, 0) \
  F(ioText, TIFF_PAGENAME, "", ioInfo, ioKey, 0, 0) \
  F(ioInt32, TIFF_PAGENUMBER, -1, ioDefault, ioKey, 0, 0) \
  F(ioInt32, TIFF_PAGECOUNT, -1, ioDefault, ioKey, 0, 0) \
  F(ioInt32, TIFF_ORIENTATION, 1, ioDefault, ioKey, 1, 0) \
  F(ioBool, TIFF_ENABLEADJUSTORIENTATION, false, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioInt32, TIFF_JPEGQUALITY, 80, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioByte, TIFF_JPEGCOLORSPACE, 2, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioInt32, TIFF_ZIPCOMPRESSION, 1, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioInt32, TIFF_IMAGECOUNT, 0, ioDefault, ioReadOnly, 0, 0) \
  F(ioInt32, TIFF_FILLORDER, 1, ioDefault, ioKey | ioSaveOption, 1, 0) \
  F(ioByte, TIFF_BYTEORDER, 1, ioDefault, ioKey, 1, 0) \
  /* DCX */ \
  F(ioInt32, DCX_IMAGEINDEX, 0, ioDefault, ioKey, 0, 0) \
  /* GIF */ \
  F(ioText, GIF_VERSION, "GIF89a", ioDefault, ioKey, 0, 0) \
  F(ioInt32, GIF_IMAGEINDEX, 0, ioDefault, ioKey, 0, 0) \
  F(ioInt32, GIF_XPOS, 0, ioDefault, ioKey, 0, 0) \
  F(ioInt32, GIF_YPOS, 0, ioDefault, ioKey, 0, 0) \
  F(ioInt32, GIF_DELAYTIME, 0, ioDefault, ioKey, 0, 0) \
  F(ioBool, GIF_TRANSPARENT, false, ioDefault, ioKey, 0, 0) \
  F(ioRGB, GIF_TRANSPCOLOR, 0x000000, ioDefault, ioKey, 0, 0) \
  F(ioBool, GIF_INTERLACED, false, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioInt32, GIF_WINWIDTH, 0, ioDefault, ioKey, 0, 0) \
  F(ioInt32, GIF_WINHEIGHT, 0, ioDefault, ioKey, 0, 0) \
  F(ioRGB, GIF_BACKGROUND, 0x000000, ioDefault, ioKey, 0, 0) \
  F(ioInt32, GIF_RATIO, 0, ioDefault, ioKey, 0, 0) \
  F(ioByte, GIF_DISPOSAL, 2, ioDefault, 0, 0, 0) \
  F(ioInt32, GIF_IMAGECOUNT, 0, ioDefault, ioReadOnly, 0, 0) \
  /* JPEG */ \
  F(ioByte, JPEG_COLORSPACE, 2, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioInt32, JPEG_QUALITY, 80, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioByte, JPEG_DCTMETHOD, 0, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioByte, JPEG_CROMASUBSAMPLING, 1, ioDefault, ioKey | ioSaveOption, 1, 0) \
  F(ioBool, JPEG_OPTIMALHUFFMAN, false, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioInt32, JPEG_SMOOTH, 0, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioBool, JPEG_PROGRESSIVE, false, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioByte, JPEG_SCALE, 1, ioDefault, ioKey, 0, 0) \
  F(ioInt32, JPEG_SCALE_USED, 1, ioDefault, ioKey, 0, 0) \
  F(ioInt32, JPEG_WARNINGTOT, 0, ioKeep, ioKey | ioNotAssigned, 0, 0) \
  F(ioInt32, JPEG_WARNINGCODE, 0, ioKeep, ioKey | ioNotAssigned, 0, 0) \
  F(ioBool, JPEG_ENABLEADJUSTORIENTATION, false, ioDefault, ioKey, 0, 0) \
  F(ioBool, JPEG_GETEXIFTHUMBNAIL, false, ioDefault, ioKey, 0, 0) \
  /* JPEG 2000 */ \
  F(ioByte, J2000_COLORSPACE, 1, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioDouble, J2000_RATE, 1.0, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioByte, J2000_SCALABLEBY, 0, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioInt32, J2000_REDUCE, 0, ioDefault, ioKey, 0, 0)  /* levels a read drops (0: none), then those dropped */ \
  /* PCX, BMP, ICO, CUR */ \
  F(ioInt32, PCX_VERSION, 5, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioByte, PCX_COMPRESSION, 1, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioByte, BMP_VERSION, 1, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioByte, BMP_COMPRESSION, 0, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioBool, BMP_HANDLETRANSPARENCY, false, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioInt32, ICO_IMAGEINDEX, 0, ioDefault, ioKey, 0, 0) \
  F(ioRGB, ICO_BACKGROUND, 0xFFFFFF, ioDefault, ioKey, 0, 0) \
  F(ioInt32, CUR_IMAGEINDEX, 0, ioDefault, ioKey, 0, 0) \
  F(ioInt32, CUR_XHOTSPOT, 0, ioDefault, ioKey, 0, 0) \
  F(ioInt32, CUR_YHOTSPOT, 0, ioDefault, ioKey, 0, 0) \
  F(ioRGB, CUR_BACKGROUND, 0xFFFFFF, ioDefault, ioKey, 0, 0) \
  /* PNG */ \
  F(ioBool, PNG_INTERLACED, false, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioRGB, PNG_BACKGROUND, 0x000000, ioDefault, ioKey, 0, 0) \
  F(ioByte, PNG_FILTER, 0, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioInt32, PNG_COMPRESSION, 5, ioDefault, ioKey | ioSaveOption, 1, 0) \
  /* TGA */ \
  F(ioInt32, TGA_XPOS, 0, ioDefault, ioKey, 0, 0) \
  F(ioInt32, TGA_YPOS, 0, ioDefault, ioKey, 0, 0) \
  F(ioBool, TGA_COMPRESSED, true, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioText, TGA_DESCRIPTOR, "", ioInfo, ioKey, 0, 0) \
  F(ioText, TGA_AUTHOR, "", ioInfo, ioKey, 0, 0) \
  F(ioDate, TGA_DATE, 0, ioKeep, ioKey, 0, 0)  /* today's date: set by SetDefaultParams */ \
  F(ioText, TGA_IMAGENAME, "", ioInfo, ioKey, 0, 0) \
  F(ioRGB, TGA_BACKGROUND, 0x000000, ioDefault, ioKey, 0, 0) \
  F(ioDouble, TGA_ASPECTRATIO, 1.0, ioDefault, ioKey, 0, 0) \
  F(ioDouble, TGA_GAMMA, 2.2, ioDefault, ioKey, 0, 0) \
  F(ioBool, TGA_GRAYLEVEL, false, ioDefault, ioKey | ioSaveOption, 0, 0) \
  /* EXIF */ \
  F(ioBool, EXIF_HASEXIF, false, ioEXIF, ioKey, 0, 0) \
  F(ioInt32, EXIF_ORIENTATION, 0, ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_IMAGEDESCRIPTION, "", ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_MAKE, "", ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_MODEL, "", ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_XRESOLUTION, 0, ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_YRESOLUTION, 0, ioEXIF, ioKey, 0, 0) \
  F(ioInt32, EXIF_RESOLUTIONUNIT, 0, ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_SOFTWARE, "", ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_ARTIST, "", ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_DATETIME, "", ioEXIF, ioKey, 0, 0) \
  A(ioDouble, EXIF_WHITEPOINT, 2, -1, ioEXIF, ioKey, 0) \
  A(ioDouble, EXIF_PRIMARYCHROMATICITIES, 6, -1, ioEXIF, 0, 0) \
  A(ioDouble, EXIF_YCBCRCOEFFICIENTS, 3, -1, ioEXIF, ioKey, 0) \
  F(ioInt32, EXIF_YCBCRPOSITIONING, -1, ioEXIF, ioKey, 0, 0) \
  A(ioDouble, EXIF_REFERENCEBLACKWHITE, 6, -1, ioEXIF, 0, 0) \
  F(ioText, EXIF_COPYRIGHT, "", ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_EXPOSURETIME, -1, ioEXIF, ioKey, 0, 0x829A) \
  F(ioDouble, EXIF_FNUMBER, -1, ioEXIF, ioKey, -1, 0x829D) \
  F(ioInt32, EXIF_EXPOSUREPROGRAM, -1, ioEXIF, ioKey, -1, 0x8822) \
  A(ioInt32, EXIF_ISOSPEEDRATINGS, 2, 0, ioEXIF, ioKey, 0) \
  F(ioText, EXIF_EXIFVERSION, "", ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_DATETIMEORIGINAL, "", ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_DATETIMEDIGITIZED, "", ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_COMPRESSEDBITSPERPIXEL, 0, ioEXIF, ioKey, 0, 0x9102) \
  F(ioDouble, EXIF_SHUTTERSPEEDVALUE, -1, ioEXIF, ioKey, -1, 0x9201) \
  F(ioDouble, EXIF_APERTUREVALUE, -1, ioEXIF, ioKey, -1, 0x9202) \
  F(ioDouble, EXIF_BRIGHTNESSVALUE, -1000, ioEXIF, ioKey, -1000, 0x9203) \
  F(ioDouble, EXIF_EXPOSUREBIASVALUE, -1000, ioEXIF, ioKey, -1000, 0x9204) \
  F(ioDouble, EXIF_MAXAPERTUREVALUE, -1000, ioEXIF, ioKey, -1000, 0x9205) \
  F(ioDouble, EXIF_SUBJECTDISTANCE, -1, ioEXIF, ioKey, -1, 0x9206) \
  F(ioInt32, EXIF_METERINGMODE, -1, ioEXIF, ioKey, -1, 0x9207) \
  F(ioInt32, EXIF_LIGHTSOURCE, -1, ioEXIF, ioKey, -1, 0x9208) \
  F(ioInt32, EXIF_FLASH, -1, ioEXIF, ioKey, -1, 0x9209) \
  F(ioDouble, EXIF_FOCALLENGTH, -1, ioEXIF, ioKey, -1, 0x920A) \
  F(ioText, EXIF_SUBSECTIME, "", ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_SUBSECTIMEORIGINAL, "", ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_SUBSECTIMEDIGITIZED, "", ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_FLASHPIXVERSION, "", ioEXIF, ioKey, 0, 0) \
  F(ioInt32, EXIF_COLORSPACE, -1, ioEXIF, ioKey, -1, 0xA001) \
  F(ioInt32, EXIF_EXIFIMAGEWIDTH, 0, ioEXIF, ioKey, 0, 0xA002) \
  F(ioInt32, EXIF_EXIFIMAGEHEIGHT, 0, ioEXIF, ioKey, 0, 0xA003) \
  F(ioText, EXIF_RELATEDSOUNDFILE, "", ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_FOCALPLANEXRESOLUTION, -1, ioEXIF, ioKey, -1, 0xA20E) \
  F(ioDouble, EXIF_FOCALPLANEYRESOLUTION, -1, ioEXIF, ioKey, -1, 0xA20F) \
  F(ioInt32, EXIF_FOCALPLANERESOLUTIONUNIT, -1, ioEXIF, ioKey, -1, 0xA210) \
  F(ioDouble, EXIF_EXPOSUREINDEX, -1, ioEXIF, ioKey, -1, 0xA215) \
  F(ioInt32, EXIF_SENSINGMETHOD, -1, ioEXIF, ioKey, -1, 0xA217) \
  F(ioInt32, EXIF_FILESOURCE, -1, ioEXIF, ioKey, -1, 0xA300) \
  F(ioInt32, EXIF_SCENETYPE, -1, ioEXIF, ioKey, -1, 0xA301) \
  F(ioText, EXIF_USERCOMMENT, "", ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_USERCOMMENTCODE, "", ioEXIF, ioKey, 0, 0) \
  F(ioInt32, EXIF_XPRATING, -1, ioEXIF, ioKey, -1, 0) \
  F(ioText, EXIF_XPTITLE, "", ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_XPCOMMENT, "", ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_XPAUTHOR, "", ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_XPKEYWORDS, "", ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_XPSUBJECT, "", ioEXIF, ioKey, 0, 0) \
  F(ioInt32, EXIF_EXPOSUREMODE, -1, ioEXIF, ioKey, -1, 0) \
  F(ioInt32, EXIF_WHITEBALANCE, -1, ioEXIF, ioKey, -1, 0) \
  F(ioDouble, EXIF_DIGITALZOOMRATIO, -1, ioEXIF, ioKey, -1, 0) \
  F(ioInt32, EXIF_FOCALLENGTHIN35MMFILM, -1, ioEXIF, ioKey, -1, 0) \
  F(ioInt32, EXIF_SCENECAPTURETYPE, -1, ioEXIF, ioKey, -1, 0) \
  F(ioInt32, EXIF_GAINCONTROL, -1, ioEXIF, ioKey, -1, 0) \
  F(ioInt32, EXIF_CONTRAST, -1, ioEXIF, ioKey, -1, 0) \
  F(ioInt32, EXIF_SATURATION, -1, ioEXIF, ioKey, -1, 0) \
  F(ioInt32, EXIF_SHARPNESS, -1, ioEXIF, ioKey, -1, 0) \
  F(ioInt32, EXIF_SUBJECTDISTANCERANGE, -1, ioEXIF, ioKey, -1, 0) \
  F(ioText, EXIF_IMAGEUNIQUEID, "", ioEXIF, ioKey, 0, 0) \
  /* GPS */ \
  F(ioText, EXIF_GPSVERSIONID, "", ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_GPSLATITUDEREF, "", ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_GPSLATITUDEDEGREES, 0, ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_GPSLATITUDEMINUTES, 0, ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_GPSLATITUDESECONDS, 0, ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_GPSLONGITUDEREF, "", ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_GPSLONGITUDEDEGREES, 0, ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_GPSLONGITUDEMINUTES, 0, ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_GPSLONGITUDESECONDS, 0, ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_GPSALTITUDEREF, "", ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_GPSALTITUDE, 0, ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_GPSTIMESTAMPHOUR, 0, ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_GPSTIMESTAMPMINUTE, 0, ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_GPSTIMESTAMPSECOND, 0, ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_GPSSATELLITES, "", ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_GPSSTATUS, "", ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_GPSMEASUREMODE, "", ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_GPSDOP, 0, ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_GPSSPEEDREF, "", ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_GPSSPEED, 0, ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_GPSTRACKREF, "", ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_GPSTRACK, 0, ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_GPSIMGDIRECTIONREF, "", ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_GPSIMGDIRECTION, 0, ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_GPSMAPDATUM, "", ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_GPSDESTLATITUDEREF, "", ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_GPSDESTLATITUDEDEGREES, 0, ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_GPSDESTLATITUDEMINUTES, 0, ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_GPSDESTLATITUDESECONDS, 0, ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_GPSDESTLONGITUDEREF, "", ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_GPSDESTLONGITUDEDEGREES, 0, ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_GPSDESTLONGITUDEMINUTES, 0, ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_GPSDESTLONGITUDESECONDS, 0, ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_GPSDESTBEARINGREF, "", ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_GPSDESTBEARING, 0, ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_GPSDESTDISTANCEREF, "", ioEXIF, ioKey, 0, 0) \
  F(ioDouble, EXIF_GPSDESTDISTANCE, 0, ioEXIF, ioKey, 0, 0) \
  F(ioText, EXIF_GPSDATESTAMP, "", ioEXIF, ioKey, 0, 0) \
  /* video and media files, PostScript, PDF */ \
  F(ioInt32, AVI_FRAMECOUNT, 0, ioDefault, ioKey, 0, 0) \
  F(ioInt32, AVI_FRAMEDELAYTIME, 0, ioDefault, ioKey, 0, 0) \
  F(ioInt32, MEDIAFILE_FRAMECOUNT, 0, ioKeep, ioKey | ioNotAssigned, 0, 0) \
  F(ioInt32, MEDIAFILE_FRAMEDELAYTIME, 0, ioKeep, ioKey | ioNotAssigned, 0, 0) \
  F(ioInt32, PS_PAPERWIDTH, 595, ioDefault, ioKey, 595, 0) \
  F(ioInt32, PS_PAPERHEIGHT, 842, ioDefault, ioKey, 842, 0) \
  F(ioByte, PS_COMPRESSION, 1, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioText, PS_TITLE, "No Title", ioDefault, ioKey, 0, 0) \
  F(ioInt32, PDF_PAPERWIDTH, 595, ioDefault, ioKey, 595, 0) \
  F(ioInt32, PDF_PAPERHEIGHT, 842, ioDefault, ioKey, 842, 0) \
  F(ioByte, PDF_COMPRESSION, 2, ioDefault, ioKey | ioSaveOption, 0, 0) \
  F(ioText, PDF_TITLE, "", ioDefault, ioKey, 0, 0) \
  F(ioText, PDF_AUTHOR, "", ioDefault, ioKey, 0, 0) \
  F(ioText, PDF_SUBJECT, "", ioDefault, ioKey, 0, 0) \
  F(ioText, PDF_KEYWORDS, "", ioDefault, ioKey, 0, 0) \
  F(ioText, PDF_CREATOR, "", ioDefault, ioKey, 0, 0) \
  F(ioText, PDF_PRODUCER, "", ioDefault, ioKey, 0, 0) \
  /* camera RAW, raw pixels, PSD, HD Photo, XMP */ \
  F(ioBool, RAW_HALFSIZE, false, ioDefault, ioKey, 0, 0) \
  F(ioDouble, RAW_GAMMA, 0.6, ioDefault, ioKey, 0, 0) \
  F(ioDouble, RAW_BRIGHT, 1.0, ioDefault, ioKey, 0, 0) \
  F(ioDouble, RAW_REDSCALE, 1.0, ioDefault, ioKey, 0, 0) \
  F(ioDouble, RAW_BLUESCALE, 1.0, ioDefault, ioKey, 0, 0) \
  F(ioBool, RAW_QUICKINTERPOLATE, true, ioDefault, ioKey, 0, 0) \
  F(ioBool, RAW_USEAUTOWB, false, ioDefault, ioKey, 0, 0) \
  F(ioBool, RAW_USECAMERAWB, false, ioDefault, ioKey, 0, 0) \
  F(ioBool, RAW_FOURCOLORRGB, false, ioDefault, ioKey, 0, 0) \
  F(ioText, RAW_CAMERA, "", ioDefault, ioKey, 0, 0) \
  F(ioBool, RAW_GETEXIFTHUMBNAIL, false, ioDefault, ioKey, 0, 0) \
  F(ioBool, RAW_AUTOADJUSTCOLORS, false, ioDefault, ioKey, 0, 0) \
  F(ioText, RAW_EXTRAPARAMS, "", ioDefault, ioKey, 0, 0) \
  F(ioByte, BMPRAW_CHANNELORDER, 0, ioDefault, ioKey, 0, 0) \
  F(ioByte, BMPRAW_PLANES, 0, ioDefault, ioKey, 0, 0) \
  F(ioInt32, BMPRAW_ROWALIGN, 8, ioDefault, ioKey, 8, 0) \
  F(ioInt32, BMPRAW_HEADERSIZE, 0, ioDefault, ioKey, 0, 0) \
  F(ioByte, BMPRAW_DATAFORMAT, 0, ioDefault, ioKey, 0, 0) \
  F(ioBool, PSD_LOADLAYERS, false, ioDefault, ioKey, 0, 0) \
  F(ioBool, PSD_REPLACELAYERS, true, ioDefault, ioKey, 0, 0) \
  F(ioBool, PSD_HASPREMULTIPLIEDALPHA, false, ioDefault, ioReadOnly, 0, 0) \
  F(ioDouble, HDP_IMAGEQUALITY, 0.9, ioDefault, ioKey, 0.9, 0) \
  F(ioBool, HDP_LOSSLESS, false, ioDefault, ioKey, 0, 0) \
  F(ioText, XMP_INFO, "", ioInfo, ioKey, 0, 0) \
  /* pixel format */ \
  F(ioBool, ISNATIVEPIXELFORMAT, false, ioDefault, ioKey, 0, 0)
// clang-format on
