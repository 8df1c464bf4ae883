#pragma once
// The transform chain of a batch: 23 fixed steps run on the processing
// object's image, each when the advanced options switch it on, always in the
// same order: resize, crop, autocrop, flip, mirror, rotate, canvas size, text
// watermark, image watermark, negative, grayscale, brightness, contrast,
// colour depth, swap colours, HSV, HSL, RGB, filters, lens, wave, morphing,
// mask frame. A step that fails ends itself (or its one operation) and the
// chain goes on; only the colour swap and the mask frame raise their failure
// out of the chain, which fails the row, and so does every step that asks
// for a picture (or, lens, wave and morphing, for working memory) larger than
// the process can hold (EImageTooLarge), before it allocates it.
#include <cstdint>
#include <string>
#include <vector>

class TIEImageProc;
class TIEBitmap;
class TFormValues;
class TIOParamsVals;

// The font of the text watermark: chosen in the advanced options' dialog
// and not stored, so it lasts while the program runs; the dialog's own
// font until then.
struct TWatermarkFont {
  std::string Family = "MS Sans Serif";
  int PointSize = 8;
  uint32_t Color = 0x000000;  // red in the low byte
};

struct TChainContext {
  std::string InputFile;   // the row's input path
  std::string OutputFile;  // the row's output path (not a page's)
  const TIOParamsVals* InputParams = nullptr;  // what the loader read (EXIF values, a reduced decode)
  std::string MaskFolder;  // holding mask.jpg, mask1.jpg ... mask25.jpg; "" for the program's
  TWatermarkFont Font;
};

void RunTransformChain(TIEImageProc& proc, const TFormValues& advanced, const TChainContext& context);

// The size the resize step's first resample makes of a file of width x
// height when it filters (not the nearest-neighbour stretch): the file may be
// decoded at a reduced scale that still holds it. False when the chain makes
// no such resample first. The step takes its sizes from the file's full size
// when InputParams says the image is a reduced decode.
bool ChainShrinkTarget(const TFormValues& advanced, int width, int height, int& targetWidth, int& targetHeight);

// One line of the watermark text with its variables replaced: %w %h (the
// image's size), %f %p (input name and folder), %s %d (output name and
// folder), %1 to %5 (EXIF description, copyright, date, width, height), %c
// (the copyright sign); any other "%x" and a final "%" vanish.
std::string ExpandWatermarkLine(const std::string& line, int width, int height, const TChainContext& context);

// Steps 8, 9 and 23 on their own.
void AddTextWatermark(TIEImageProc& proc, const TFormValues& advanced, const TChainContext& context);
void AddImageWatermark(TIEImageProc& proc, const TFormValues& advanced);
void AddMaskFrame(TIEImageProc& proc, const TFormValues& advanced, const TChainContext& context);

// The mask frame pictures' folder beside the program, ending in "/".
std::string DefaultMaskFolder();
// The file of frame n (1 to 26): "mask.jpg", then "mask1.jpg" to "mask25.jpg".
std::string MaskFrameFileName(int n);

// The chain's 3 x 3 filters in their order, with the keys of their boxes.
struct TChainFilter {
  const char* Key;
  int32_t Values[3][3];
  int32_t Divisor;
};
extern const TChainFilter ChainFilters[13];
