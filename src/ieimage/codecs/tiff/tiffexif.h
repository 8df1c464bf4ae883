#pragma once
// The EXIF group of the parameter record in TIFF form: the EXIF-related tags
// of the first directory (camera, colorimetry, Windows XP texts), the EXIF
// directory and the GPS directory.
#include <cstdint>
#include <string>
#include <vector>

#include "ieimage/codecs/tiff/tiffdir.h"
#include "ieimage/codecs/tiff/tiffentries.h"

class TIOParamsVals;

// Reads the group from the main directory and its EXIF and GPS directories
// (nullptr when absent: every field then takes its absent value). The maker
// note and the sub-directories are read from the main directory's origin.
void ReadTIFFExifGroup(const TIFFDirectory& main, const TIFFDirectory* exif, const TIFFDirectory* gps,
                       TIOParamsVals& params);

// Adds the first directory's EXIF-related entries, writes the EXIF directory
// (and the GPS directory when EXIF_GPSVERSIONID is set) and adds their links.
void WriteTIFFExifTags(TTIFFEntryList& entries, TIOParamsVals& params);
void WriteTIFFGPSIFD(TTIFFEntryList& entries, TIOParamsVals& params);

// UserComment (37510): an 8-byte code, then the text.
void ReadTIFFUserComment(const TIFFDirectory& exif, TIOParamsVals& params);
void AddTIFFUserComment(TTIFFEntryList& entries, TIOParamsVals& params);
// Maker note (37500) through the record's tag handler.
void ReadTIFFMakerNote(const TIFFDirectory& exif, TIOParamsVals& params);
void AddTIFFMakerNote(TTIFFEntryList& entries, TIOParamsVals& params);

// Bytes as "2.2.0.0" and back (a part that is no number gives 0).
std::string IEBytesToDottedText(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> IEDottedTextToBytes(const std::string& text);
