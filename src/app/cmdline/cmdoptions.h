#pragma once
// The options of the command line: how their fields are read, and one handler
// per option key.
#include <cstdint>
#include <string>

#include "app/cmdline/commandline.h"
#include "app/common/shrinkload.h"

class TIEBitmap;
class TIEImageProc;
class TIOParamsVals;

// Reads the fields of one option parameter from a position on. Fields are
// separated by commas and the parameter ends with one closing character that
// is not examined:
// - Number: the digits up to the next comma (none reads 0); any other
//   character, or no comma before the end, fails.
// - Text: the characters up to the next comma; no comma before the end fails.
// - Char: exactly the next character (the one after it is taken for a comma).
// - LastNumber, LastText: the rest less the closing character; a last number
//   may carry a sign or a "$" (or "0x") hexadecimal prefix.
class TOptionFields {
public:
  TOptionFields(const std::string& param, size_t start) : FParam(param), FPos(start) {}
  bool Number(int32_t& value);
  bool Text(std::string& value);
  bool Char(char& c);
  // Char that must be a decimal digit.
  bool Digit(int& value);
  bool LastNumber(int32_t& value);
  bool LastText(std::string& value);

private:
  const std::string& FParam;
  size_t FPos;
};

// What an option works on.
struct TOptionContext {
  TIEImageIO& IO;      // its parameter record takes the format options
  TIEImageProc& Proc;  // its bitmap is the working image
  TCommandLineRun& Run;
  // While the working image is the file decoded at a reduced scale for the
  // first resize: the file's own size (sizes are taken from it) and where
  // the decoded samples lie in it. FullWidth 0 otherwise.
  TReducedDecode Reduced;
  // The option being run is a rotation that the output's writer may do as it
  // writes (the last change of the pixels, into a PNM file); SaveTurns, its
  // quarter turns counter-clockwise, when it was left to the writer.
  bool MayTurnOnSave = false;
  int SaveTurns = 0;
};

// A handler reads its fields and acts. False: a field could not be read (or a
// value is out of its range) and nothing changed. An operation that fails
// raises.
using TOptionHandler = bool (*)(TOptionFields& fields, TOptionContext& context);

struct TOptionSpec {
  const char* Key;     // characters 2 to 5 of the parameter, lower case
  int MinLength;       // shorter parameters are ignored
  bool ExactLength;    // the parameter must be exactly MinLength long
  int PrefixLength;    // where the fields start
  TOptionHandler Handler;
};

// The option of a key, or nullptr.
const TOptionSpec* FindOption(const std::string& key);

// Image operations (cmdops.cpp).
bool OptFlip(TOptionFields&, TOptionContext&);
bool OptMirror(TOptionFields&, TOptionContext&);
bool OptNegative(TOptionFields&, TOptionContext&);
bool OptGray(TOptionFields&, TOptionContext&);
bool OptFilter(TOptionFields&, TOptionContext&);
bool OptResize(TOptionFields&, TOptionContext&);
bool OptReduce(TOptionFields&, TOptionContext&);
bool OptRotate(TOptionFields&, TOptionContext&);
bool OptCrop(TOptionFields&, TOptionContext&);
bool OptCanvas(TOptionFields&, TOptionContext&);
bool OptAddText(TOptionFields&, TOptionContext&);
bool OptAddImage(TOptionFields&, TOptionContext&);
bool OptAutoCrop(TOptionFields&, TOptionContext&);

// Format options and the date option (cmdsave.cpp).
// The JPEG option's fields into p (OptJPEG on the context's record).
bool ReadJPEGOption(TOptionFields& fields, TIOParamsVals& p);
bool OptKeep(TOptionFields&, TOptionContext&);
bool OptBMP(TOptionFields&, TOptionContext&);
bool OptGIF(TOptionFields&, TOptionContext&);
bool OptEPS(TOptionFields&, TOptionContext&);
bool OptPDF(TOptionFields&, TOptionContext&);
bool OptJPEG(TOptionFields&, TOptionContext&);
bool OptTIFF(TOptionFields&, TOptionContext&);
bool OptPNG(TOptionFields&, TOptionContext&);
bool OptPCX(TOptionFields&, TOptionContext&);
bool OptTGA(TOptionFields&, TOptionContext&);
bool OptICO(TOptionFields&, TOptionContext&);
bool OptDPI(TOptionFields&, TOptionContext&);
bool OptTransparent(TOptionFields&, TOptionContext&);

// The fields of "resi" and "redu": width, height and the filter digit.
bool ReadResampleFields(TOptionFields& fields, int32_t& width, int32_t& height, int& filter);
// The fields of "rota": the angle in degrees clockwise and the smoothing
// digit, 0 to 3.
bool ReadRotateFields(TOptionFields& fields, int32_t& angle, int& mode);
// True for the options that set how or when the image is saved and leave its
// pixels alone.
bool LeavesPixels(const TOptionSpec& spec);
// True for the format options that choose the output's colours (bits and samples).
bool ChoosesColours(const TOptionSpec& spec);
// After options changed the pixels (text, a canvas colour, the blends of a
// resize or a rotation): a depth of at most 8 bits of one sample, kept from
// the input, that holds fewer colours than the image now has (2 for 1 bit,
// 2^bits else) becomes one that holds them: 8-bit gray for a gray image,
// else 8-bit RGB. Other depths and images in other formats than ie24RGB stay.
void KeepEditedColours(TIOParamsVals& params, TIEBitmap& image);

// Red, green, blue read as three fields, the last one ending the parameter
// when last; false when a field fails or a component is above 255.
bool ReadColor(TOptionFields& fields, bool last, uint32_t& color);
