#pragma once
// Steps of loading one input file that the batch, the command line and the
// main window share: the type detection, the typed loads by detected type,
// the PostScript-family pages through the page loader (gs), the input file's
// date and the Options' input-format settings.
//
// Every routine here tells whether an image came: a load that leaves no image
// is a failure, with a reason for the user in error.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/gfl.h"
#include "ieimage/core/ieutils.h"

class TFormValues;
class TIEBitmap;
class TIEImageIO;
struct TReaderLoadOptions;

using TInputDate = std::optional<std::filesystem::file_time_type>;

// The file's modification date and time; none when it cannot be read.
TInputDate ReadInputDate(const std::string& fileName);

// The extension in lower case with its dot ("" when none).
std::string LowerExtension(const std::string& fileName);

// The type to load a file as: 0 for ".pcd" files (always by extension), else
// what content and extension detection give (0: by extension).
int32_t BatchDetectFileType(const std::string& fileName);

// ".pdf", ".ps", ".eps", ".ps2", ".ps3", ".ai", ".epi", ".epsf", ".epsi",
// ".ept", ".eps2", ".eps3" (lower case).
bool IsPostScriptExtension(const std::string& lowerExtension);

// A page of the page loader as a bitmap: 1 bit (white 1), 4 and 8 bits with
// the kit's palette (gray without one), 24 and 32 bits as blue, green, red.
// False for another depth or a record whose rows are not all there.
bool GflBitmapToIEBitmap(const TGflBitmap& page, TIEBitmap& target);

// Page (1-based; -1 or 1: the first) of a PostScript-family file rendered at
// resolution dpi (0: the loader's default) into target. False with the page
// loader's reason ("File not readable: ..." follows it) in error.
bool LoadPostScriptPageBatch(const std::string& fileName, uint16_t resolution, int page, TIEBitmap& target,
                             std::string& error);

// The load of a detected type through the I/O object's typed loaders; page
// (1-based, -1: the first) selects a page of TIFF and DCX files. False, with
// the reason, when the type has no reader here or nothing came.
bool LoadBatchTyped(TIEImageIO& io, const std::string& fileName, int32_t fileType, int page, std::string& error);

// True when the I/O object's last load gave an image; else the reason (the
// reader's own, TIOParamsVals::LOAD_FAILREASON, when it gave one).
bool CheckLoaded(TIEImageIO& io, std::string& error);

// Runs load, the load of fileName that tells why it failed in error. When
// it fails while the decoder host itself failed on the way (the decoder
// crashed or was killed at a limit, no private temporary folder could be
// made for the host, the host stopped answering or is missing), or the
// image plug-ins the file may need could not be registered for such a
// reason, error tells that instead: the file could not be read for it.
bool WithHostFailureReason(const std::string& fileName, std::string& error, const std::function<bool()>& load);

// Files that content detection does not know (type 0), by their extension:
// PostScript-family pages at resolution (0: the page loader's default) and
// page (-1: the first), wireless bitmaps, and the formats of the additional
// readers (readers as the caller sets them). False with the reason otherwise.
bool LoadBatchByExtension(TIEImageIO& io, const std::string& fileName, uint16_t resolution, int page,
                          const TReaderLoadOptions& readers, std::string& error);

// Video files that content detection does not know, by extension (lower
// case): ".mp4", ".mkv", ".webm", ".mov", ".wmv", ".mpg", ...
bool IsVideoExtension(const std::string& lowerExtension);
// Frame page - 1 (page -1: the first) of a video file.
bool LoadBatchVideo(TIEImageIO& io, const std::string& fileName, int page, std::string& error);
// The number of frames of a video file (0 when it cannot be read).
int CountVideoFrames(const std::string& fileName);
// A WMF or EMF drawn at width x height (-1: the metafile's proportion or
// size) on background, with the untouched pixels transparent.
bool LoadBatchMetafile(TIEImageIO& io, const std::string& fileName, int width, int height, TColor background,
                       std::string& error);

// The input-format settings of the Options (section "options", see
// InputOptionsSettings), as the batch and the main window load with them:
// the additional readers (the Photo CD size with retries, the animated-cursor
// strip), and a WMF or EMF drawn at the Options' size and on their background.
// With a box (the main window's view), a drawing whose header tells a size
// larger than the box is drawn to fit it instead, its proportions kept, and
// ORIGINALWIDTH x ORIGINALHEIGHT give the size of the full drawing.
TReaderLoadOptions ReaderOptionsOf(const TFormValues& options);
bool LoadInputMetafile(TIEImageIO& io, const std::string& fileName, const TFormValues& options, std::string& error,
                       int boxWidth = 0, int boxHeight = 0);

// The size a drawing of fullWidth x fullHeight takes to fit within
// boxWidth x boxHeight, its proportions kept (a side of one pixel at
// least); false when it fits already or no box is given.
bool FitDrawingSize(int64_t fullWidth, int64_t fullHeight, int boxWidth, int boxHeight, int& width, int& height);
