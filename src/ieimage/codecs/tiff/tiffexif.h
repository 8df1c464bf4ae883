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
// (nullptr when absent: every field then takes its absent value), and keeps
// in EXIF_FILETAGS the GPS tags present and the tags no field holds. The
// maker note and the sub-directories are read from the main directory's origin.
void ReadTIFFExifGroup(const TIFFDirectory& main, const TIFFDirectory* exif, const TIFFDirectory* gps,
                       TIOParamsVals& params);

// Adds the first directory's EXIF-related entries, writes the EXIF directory
// (with the interoperability directory the file had) and the GPS directory
// when there is GPS data, and adds their links. Only what the file had or
// the user set is written; the tags the record has no field for come back
// from EXIF_FILETAGS. A page of pixels (imagePage) always gets a resolution.
void WriteTIFFExifTags(TTIFFEntryList& entries, TIOParamsVals& params, bool imagePage);
// Notes what the writer makes of each field the file held, right after the
// record was read: a later save writes a field that still gives the same in
// the file's own form (its type, count, rational terms, padding).
void RecordTIFFExifEcho(TIOParamsVals& params);
// The GPS tags the file had or whose fields hold a value; nothing at all
// when there are none.
void WriteTIFFGPSIFD(TTIFFEntryList& entries, TIOParamsVals& params);

// The thumbnail directory (the second of an EXIF block's chain): its tags
// kept in EXIF_FILETAGS as they came (but where its bytes were) and, for a
// JPEG thumbnail, its bytes.
void ReadTIFFThumbnailDirectory(TStream& tiff, TIEEXIFFileTags& kept);
// Writes a thumbnail directory as JPEG files carry one: the kept tags (only
// those that describe the picture when its bytes are new: asRead false), or
// compression, resolution and unit, then JPEGInterchangeFormat and its
// length for the bytes given; returns the directory's position.
int64_t WriteTIFFThumbnailDirectory(TTIFFEntryList& list, TIOParamsVals& params, const std::vector<uint8_t>& jpeg,
                                    bool asRead);

// UserComment (37510): an 8-byte code, then the text.
void ReadTIFFUserComment(const TIFFDirectory& exif, TIOParamsVals& params);
void AddTIFFUserComment(TTIFFEntryList& entries, TIOParamsVals& params);
// Maker note (37500) through the record's tag handler.
void ReadTIFFMakerNote(const TIFFDirectory& exif, TIOParamsVals& params);
void AddTIFFMakerNote(TTIFFEntryList& entries, TIOParamsVals& params);

// Bytes as "2.2.0.0" and back (a part that is no number gives 0).
std::string IEBytesToDottedText(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> IEDottedTextToBytes(const std::string& text);
