#pragma once
// TIFF files: reading one page into a bitmap and the parameter record,
// counting pages, writing a new file or inserting a page, the content tests
// of TIFF-structured files and the copy of EXIF tags into such a file.
//
// Failures are reported through the progress record's abort flag; nothing is
// raised for damaged data.
#include <cstdint>
#include <memory>
#include <string>

#include "ieimage/io/ieprogress.h"
#include "platform/stream.h"

class TIEBitmap;
class TIEMask;
class TIOParamsVals;

// Reads page TIFF_IMAGEINDEX (and sub-image TIFF_SUBINDEX) of the stream.
//  - bitmap: filled unless parametersOnly (may be nullptr then);
//  - pageCount: receives the number of directories in the main chain;
//  - params: nullptr only counts pages;
//  - alphaMask: an 8-bit mask receiving the alpha samples; created here when
//    the page has alpha and none was given (not with ignoreAlpha);
//  - relativeOffsets: offsets count from the stream position at entry, else from 0;
//  - thumbnail: an EXIF thumbnail directory (no size needed with a JPEG of its
//    own, at most 400 x 400 pixels).
// EXIF and GPS directories and the maker note are read from the main chain's origin.
void ReadTIFFStream(TIEBitmap* bitmap, TStream& stream, int32_t& pageCount, TIOParamsVals* params,
                    TIEProgressRecord& progress, bool parametersOnly, std::unique_ptr<TIEMask>& alphaMask,
                    bool relativeOffsets, bool ignoreAlpha, bool thumbnail);
// Pages of the TIFF at the stream's position.
int32_t CountTIFFImages(TStream& stream);
// Pages of a TIFF file; raises the open error of a file that cannot be read.
int32_t IEGetTIFFImageCount(const std::string& fileName);
// The parameters of page TIFF_IMAGEINDEX at the stream's position (offsets
// from there), no pixels, alpha ignored.
void ReadTIFFParameters(TStream& stream, TIOParamsVals& params, TIEProgressRecord& progress);

// Writes the bitmap as a TIFF page with the options of the record's TIFF
// group; returns the pages the file has afterwards. insert false: a new
// little-endian file from the stream's position. insert true: the stream
// holds a little-endian TIFF from position 0 and the page goes in as page
// TIFF_IMAGEINDEX (appended when that is past the last page). bitmap nullptr:
// a file of one directory with the EXIF tags (EXIF_HASEXIF) or the image
// description and resolution. BITSPERSAMPLE, SAMPLESPERPIXEL,
// TIFF_PHOTOMETINTEPRET and TIFF_COMPRESSION are set to what was written.
int32_t WriteTIFFStream(TStream& stream, bool insert, TIEBitmap* bitmap, TIEProgressRecord& progress,
                        TIOParamsVals& params);

// Content tests; each leaves the stream where it found it.
bool IsTIFFStream(TStream& stream);
// A TIFF header whose first directory runs past the stream's end (a file cut
// short): a TIFF, but one without a picture.
bool IsTIFFCutStream(TStream& stream);
bool IsCameraRawTIFFStream(TStream& stream);
bool IsHDPStream(TStream& stream);

// Copies the record's EXIF-related tags into page pageIndex of a
// TIFF-structured file: from the source stream (nullptr: the source file) into
// the destination stream (nullptr: the destination file, replaced only when
// complete). Source and destination may be the same stream.
bool IEInjectTIFFMetadata(TStream* source, TStream* destination, const std::string& sourceFileName,
                          const std::string& destinationFileName, int pageIndex, TIOParamsVals& params);
