#pragma once
// Pictures of every pixel form at any size, and what Debian's readers make of
// a file written from them: the tests of the writers at the sizes people
// have. A picture's content tells its rows and columns apart (a lost, doubled
// or shifted row shows) and holds runs of 300 equal pixels for the
// run-length coders. The readers are independent of this library: PIL,
// ImageMagick, GraphicsMagick, Ghostscript, poppler, jxrlib, jbigkit, libwmf,
// libemf2svg and hdf4-tools; each reads a whole list of files in as few processes as it
// can. Comparisons are exact, or against a floor for lossy formats.
//
//   writerchecks::TSource source(writerchecks::TForm::RGB, 4032, 3024);
//   source.Fill(*io.WorkingBitmap(), io.Params);   // then save the file
//   std::vector<TPicture> back = writerchecks::ReadPictures(TReader::PIL, files, sizes, folder);
//   std::string fault = writerchecks::Compare(back[0], expected, criteria);
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ioparams.h"
#include "readfile.h"
#include "toolrun.h"

namespace writerchecks {

// The pixel forms a picture comes in, as the program's readers and
// operations leave them: the pixel format, and the record's bits per sample
// x samples per pixel.
enum class TForm : uint8_t {
  BW,       // ie1g, 1 x 1
  Palette,  // ie8p of 256 colours, 8 x 1 (as pages and colour reductions give it)
  Gray,     // ie24RGB holding grays, 8 x 1 (a gray file as read)
  RGB,      // ie24RGB, 8 x 3
  Alpha,    // ie24RGB of 128 colours with an alpha channel, 8 x 4
  Gray16,   // ie24RGB holding grays, 16 x 1 (a 16-bit gray file as read)
  RGB48,    // ieRGB48, 16 x 3
};

inline const char* FormName(TForm form) {
  static const char* const names[] = {"bw", "palette", "gray", "rgb", "alpha", "gray16", "rgb48"};
  return names[static_cast<int>(form)];
}

inline bool Sixteen(TForm form) { return form == TForm::Gray16 || form == TForm::RGB48; }

struct TSize {
  int W, H;
};

// The tones of the pixels of row y, columns [0, width), in out. Tones:
// columns 300 to 599, 900 to 1199, ... hold one value a row; elsewhere it
// changes with both the column and the row. second: a second tone, for
// green and blue (0 and 255 included).
inline void Tones(int y, int width, bool second, uint8_t* out) {
  for (int x0 = 0; x0 < width; x0 += 300) {
    const int x1 = std::min(width, x0 + 300);
    if ((x0 / 300) % 2 == 1)
      std::fill(out + x0, out + x1, static_cast<uint8_t>(second ? y * 5 : y * 7 + 3));
    else if (second)
      for (int x = x0; x < x1; ++x) out[x] = static_cast<uint8_t>(2 * x + 5 * y + (y >> 8) * 40);
    else
      for (int x = x0; x < x1; ++x) out[x] = static_cast<uint8_t>(x + 3 * y + ((x >> 8) ^ (y >> 8)) * 16);
  }
}

// The second tone across: that of the pixels of column y (rows shift to
// shift + width - 1), laid along row y; for green and, shifted by 100, alpha.
inline void TonesAcross(int y, int width, int shift, uint8_t* out) {
  const bool odd = (y / 300) % 2 == 1;
  for (int x = 0; x < width; ++x) {
    const int c = x + shift;
    out[x] = static_cast<uint8_t>(odd ? c * 5 : 2 * y + 5 * c + (c >> 8) * 40);
  }
}

// The palette of the Palette form: 256 colours, none gray.
inline TRGB PaletteColor(int i) {
  return TRGB{static_cast<uint8_t>(i * 37 + 1), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i)};
}

// One picture of a form and size.
class TSource {
public:
  TSource(TForm form, int width, int height) : Form(form), Width(width), Height(height) {}
  TForm Form;
  int Width, Height;

  // Fills bitmap (and its alpha channel) and sets the record's bits, samples
  // and colour map as the reader of such a file leaves them.
  void Fill(TIEBitmap& bitmap, TIOParamsVals& params) const {
    static const TIEPixelFormat formats[] = {ie1g, ie8p, ie24RGB, ie24RGB, ie24RGB, ie24RGB, ieRGB48};
    static const int bits[] = {1, 8, 8, 8, 8, 16, 16}, samples[] = {1, 1, 1, 3, 4, 1, 3};
    const int f = static_cast<int>(Form);
    bitmap.RemoveAlphaChannel(false, 0);
    if (!bitmap.Allocate(Width, Height, formats[f])) return;
    params.BITSPERSAMPLE = bits[f];
    params.SAMPLESPERPIXEL = samples[f];
    params.FreeColorMap();
    if (Form == TForm::Palette) {
      bitmap.SetPaletteLen(256);
      for (int i = 0; i < 256; ++i) {
        bitmap.GetPaletteBuffer()[i] = PaletteColor(i);
        params.COLORMAP.push_back(PaletteColor(i));
      }
    }
    // A row of tones at a time and a plain loop for each form: a picture of
    // 100 megapixels is filled twice in some tests, and the sanitizer build
    // inlines no call a pixel.
    const size_t w = size_t(Width);
    std::vector<uint8_t> tones(w), seconds(w), acrosses(w);
    // Raw pointers: an unoptimised build calls the vector's operator[] a pixel.
    uint8_t *const tone = tones.data(), *const second = seconds.data(), *const across = acrosses.data();
    TRGB colours[128];
    for (int i = 0; i < 128; ++i) colours[i] = PaletteColor(i);
    for (int y = 0; y < Height; ++y) {
      uint8_t* row = bitmap.GetScanline(y);
      auto* rgb = reinterpret_cast<TRGB*>(row);
      Tones(y, Width, false, tone);
      if (Form == TForm::RGB || Form == TForm::RGB48) {
        Tones(y, Width, true, second);
        TonesAcross(y, Width, 0, across);
      }
      switch (Form) {
        case TForm::BW:
          std::fill(row, row + (w + 7) / 8, uint8_t(0));
          for (size_t x = 0; x < w; ++x)
            if ((tone[x] >> 5) & 1) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
          break;
        case TForm::Palette:
          std::copy(tone, tone + w, row);
          break;
        case TForm::Gray:
        case TForm::Gray16:
          for (size_t x = 0; x < w; ++x) rgb[x] = TRGB{tone[x], tone[x], tone[x]};
          break;
        case TForm::RGB:
          for (size_t x = 0; x < w; ++x) rgb[x] = TRGB{second[x], across[x], tone[x]};
          break;
        case TForm::Alpha:
          for (size_t x = 0; x < w; ++x) rgb[x] = colours[tone[x] & 127];
          break;
        case TForm::RGB48:
          // The low bytes carry the column, the high ones the RGB form's colour.
          for (size_t x = 0; x < w; ++x) {
            const int low = int(x * 5 + size_t(y)) & 255;
            reinterpret_cast<TRGB48*>(row)[x] = TRGB48{static_cast<uint16_t>(tone[x] << 8 | low),
                                                       static_cast<uint16_t>(across[x] << 8 | (255 - low)),
                                                       static_cast<uint16_t>(second[x] << 8 | low)};
          }
          break;
      }
    }
    if (Form == TForm::Alpha) {  // the second tone across, 0 below 64 and 255 above 191
      TIEBitmap* alpha = bitmap.GetAlphaChannel();
      for (int y = 0; y < Height; ++y) {
        uint8_t* row = alpha->GetScanline(y);
        TonesAcross(y, Width, 100, across);
        for (size_t x = 0; x < w; ++x) row[x] = across[x] < 64 ? 0 : across[x] > 191 ? 255 : across[x];
      }
      alpha->SetFull(false);
    }
  }
};

// What a reader made of a file: Channels samples a pixel (1 gray; 3 red,
// green, blue; 4 and alpha) of Depth bits (16: big-endian pairs), rows from
// the top.
struct TPicture {
  int Width = 0, Height = 0, Channels = 4, Depth = 8;
  std::vector<uint8_t> Bytes;
  std::string Error;  // why there is no picture
  // Sample k (0 red, 1 green, 2 blue, 3 alpha) of pixel i.
  uint16_t Sample(size_t i, int k) const {
    const uint16_t top = Depth == 8 ? 255 : 65535;
    if (k == 3 && Channels < 4) return top;
    const size_t at = i * Channels + (Channels == 1 ? 0 : k);
    return Depth == 8 ? Bytes[at] : static_cast<uint16_t>(Bytes[2 * at] << 8 | Bytes[2 * at + 1]);
  }
};

enum class TReader : uint8_t {
  PIL,             // python3 with PIL
  PsdTools,        // python3 with psd-tools: a Photoshop file's merged image
  Magick,          // ImageMagick's convert, 8 bits a sample
  Magick16,        // ImageMagick's convert, 16 bits a sample
  GraphicsMagick,  // GraphicsMagick (the reader of PCX and DCX files whose bits ImageMagick inverts)
  Ghostscript,     // the first page drawn at 72 dpi on paper of its own size, read by PIL
  PdfImages,       // the first image of a PDF as poppler's pdfimages extracts it, read by PIL
  Jxr,             // jxrlib's JxrDecApp to a BMP file, read by PIL
  Jbig,            // jbigkit's jbgtopbm, read by PIL
  WmfSvg,          // libwmf's wmf2svg: the bitmaps of its drawing, read by PIL
  EmfSvg,          // libemf2svg's emf2svg-conv: the bitmaps of its drawing, read by PIL
  Hdf,             // hdf4-tools' hdp and hdftor8: the first raster image as a portable map (tests/data/hdfraster.py)
};

// The program (and its package) a reader needs; "" when it is there.
inline std::string MissingTool(TReader reader) {
  struct TNeed {
    const char* Tool;
    const char* Package;
  };
  if (reader == TReader::PsdTools && !Succeeds(PythonWithPIL() + " -c 'import psd_tools'")) return "python3-psd-tools";
  static const TNeed needs[] = {
      {"python3", "python3-pil"},     {"python3", "python3-psd-tools"}, {"convert", "imagemagick"},
      {"convert", "imagemagick"},     {"gm", "graphicsmagick"},         {"gs", "ghostscript"},
      {"pdfimages", "poppler-utils"}, {"JxrDecApp", "libjxr-tools"},    {"jbgtopbm", "jbigkit-bin"},
      {"wmf2svg", "libwmf-bin"},      {"emf2svg-conv", "emf2svg"},      {"hdp", "hdf4-tools"}};
  const TNeed& need = needs[static_cast<int>(reader)];
  const bool pil = reader != TReader::Magick && reader != TReader::Magick16 && reader != TReader::GraphicsMagick;
  if (pil && PythonWithPIL().empty()) return "python3-pil";
  if (!HaveTool(need.Tool)) return need.Package;
  return "";
}

namespace detail {

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The standard output of a command, through a file: a pipe of many
// megabytes costs more than the tools' own work.
inline std::string OutputThroughFile(const std::string& cmd, const std::string& file) {
  if (std::system(("(" + cmd + ") >" + Quote(file)).c_str()) == -1) return "";
  std::string out = ReadWholeFile(file);
  std::remove(file.c_str());
  return out;
}

// "WIDTH HEIGHT[ CHANNELS][ REASON]\n" at pos; false when the text holds no
// such line.
inline bool SizeLine(const std::string& text, size_t& pos, TPicture& p, bool channels) {
  const size_t end = text.find('\n', pos);
  if (end == std::string::npos) return false;
  std::istringstream line(text.substr(pos, end - pos));
  if (!(line >> p.Width >> p.Height) || (channels && !(line >> p.Channels))) return false;
  std::getline(line, p.Error);
  pos = end + 1;
  if (p.Width <= 0 || p.Height <= 0) {
    p.Width = p.Height = 0;
    if (p.Error.empty()) p.Error = "no picture";
  }
  return true;
}

// PIL's pictures of the files (see tests/data/pixels.py).
inline std::vector<TPicture> ReadWithPIL(const std::vector<std::string>& files, const std::string& folder,
                                         const std::string& kind) {
  std::vector<TPicture> pictures(files.size());
  if (files.empty()) return pictures;
  std::string cmd = PythonWithPIL() + " " + Quote(std::string(MORVANE_TEST_DATA) + "/pixels.py") + kind;
  for (const std::string& f : files) cmd += " " + Quote(f);
  const std::string out = OutputThroughFile(cmd, folder + "/pil-pixels");
  size_t pos = 0;
  for (TPicture& p : pictures) {
    if (!SizeLine(out, pos, p, true)) {
      p.Error = "PIL stopped";
      break;
    }
    const size_t bytes = size_t(p.Width) * p.Height * p.Channels;
    if (pos + bytes > out.size()) {
      p.Error = "PIL's pixels end early";
      break;
    }
    p.Bytes.assign(out.begin() + static_cast<long>(pos), out.begin() + static_cast<long>(pos + bytes));
    pos += bytes;
  }
  return pictures;
}

// ImageMagick's or GraphicsMagick's pictures: one run for all files (the
// sizes first, then the samples of each), and a run per file when a file
// failed, to tell which.
inline std::vector<TPicture> ReadWithMagick(const std::vector<std::string>& files, int depth, bool graphics,
                                            const std::string& folder, const std::string& coder,
                                            const std::string& after) {
  std::vector<TPicture> pictures(files.size());
  if (files.empty()) return pictures;
  const std::string errors = folder + "/magick-errors.txt";
  auto run = [&](size_t first, size_t count) {
    std::string inputs;
    for (size_t i = first; i < first + count; ++i) inputs += " " + Quote(coder + files[i] + "[0]") + after;
    std::string sizes, out;
    // One thread: their OpenMP workers cost more than the small pictures.
    const std::string gm = "OMP_NUM_THREADS=1 gm", convert = "OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1 convert";
    if (graphics) {
      // GraphicsMagick has no info: output between frames: its identify first.
      sizes = RunOutput(gm + " identify -format '%w %h\\n'" + inputs + " 2>" + Quote(errors));
      out = OutputThroughFile(
          gm + " convert" + inputs + " -depth " + std::to_string(depth) + " rgba:- 2>>" + Quote(errors),
          folder + "/magick-pixels");
    } else {
      out = OutputThroughFile(convert + inputs + " -format '%w %h\\n' -write info:- -depth " + std::to_string(depth) +
                                  " -endian MSB rgba:- 2>" + Quote(errors),
                              folder + "/magick-pixels");
      sizes = out;
    }
    size_t pos = 0;
    std::vector<TPicture> got(count);
    for (TPicture& p : got)
      if (!SizeLine(sizes, pos, p, false)) return false;
    size_t at = graphics ? 0 : pos;
    for (size_t i = 0; i < count; ++i) {
      TPicture& p = got[i];
      p.Depth = depth;
      const size_t bytes = size_t(p.Width) * p.Height * 4 * (depth / 8);
      if (at + bytes > out.size()) return false;
      p.Bytes.assign(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + bytes));
      at += bytes;
      pictures[first + i] = std::move(p);
    }
    return at == out.size();
  };
  if (run(0, files.size())) return pictures;
  for (size_t i = 0; i < files.size(); ++i)
    if (!run(i, 1)) {
      pictures[i] = TPicture{};
      const std::string why = ReadWholeFile(errors);
      pictures[i].Error = why.empty() ? "no picture" : why.substr(0, 300);
    }
  return pictures;
}

// Ghostscript's arguments for a file on paper of its picture's size in
// points: one point a pixel at 72 dpi.
inline std::string GhostscriptPage(const std::string& file, const TSize& size) {
  return "-c '<< /PageSize [" + std::to_string(size.W) + " " + std::to_string(size.H) + "] >> setpagedevice' -f " +
         Quote(file);
}

// Ghostscript's drawings of the files, all in one run; "" for each when the
// run failed (a file of them stopped it).
inline std::vector<std::string> GhostscriptAll(const std::vector<std::string>& files, const std::vector<TSize>& sizes,
                                               const std::string& folder) {
  std::string pages;
  for (size_t i = 0; i < files.size(); ++i) pages += " " + GhostscriptPage(files[i], sizes[i]);
  static int run = 0;  // each run its own names: no page of an earlier run is taken
  const std::string pattern = folder + "/gs-run" + std::to_string(++run) + "-page-";
  std::vector<std::string> drawn(files.size());
  if (files.empty() || RunQuiet("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=png16m -r72 -sOutputFile=" +
                                Quote(pattern + "%d.png") + pages) != 0)
    return drawn;
  for (size_t i = 0; i < files.size(); ++i) drawn[i] = pattern + std::to_string(i + 1) + ".png";
  if (std::ifstream(pattern + std::to_string(files.size() + 1) + ".png")) return std::vector<std::string>(files.size());
  for (const std::string& d : drawn)
    if (!std::ifstream(d)) return std::vector<std::string>(files.size());
  return drawn;
}

// The command by which a tool makes a file of input, and that file's name
// in result (input itself for the readers that take the file as it is).
inline std::string ExtractCommand(TReader reader, const std::string& input, const TSize& size, std::string& result) {
  const std::string base = input + ".back";
  switch (reader) {
    case TReader::Ghostscript:
      result = base + ".png";
      return "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=png16m -r72 -sOutputFile=" + Quote(result) + " " +
             GhostscriptPage(input, size);
    case TReader::PdfImages:
      result = base + "-000.png";
      return "pdfimages -f 1 -l 1 -png " + Quote(input) + " " + Quote(base);
    case TReader::Jxr:
      result = base + ".bmp";
      return "JxrDecApp -i " + Quote(input) + " -o " + Quote(result);
    case TReader::Jbig:
      result = base + ".pbm";
      return "jbgtopbm " + Quote(input) + " " + Quote(result);
    case TReader::WmfSvg:  // libwmf puts the bitmaps it meets beside the input
      result = base + ".svg";
      return "wmf2svg -o " + Quote(result) + " " + Quote(input);
    case TReader::EmfSvg:
      result = base + ".svg";
      return "emf2svg-conv -i " + Quote(input) + " -o " + Quote(result);
    case TReader::Hdf:
      result = base + ".ppm";
      return PythonWithPIL() + " " + Quote(std::string(MORVANE_TEST_DATA) + "/hdfraster.py") + " " + Quote(input) +
             " " + Quote(result);
    default:
      result = input;
      return "";
  }
}

// The files the tool makes of the inputs, in one shell; "" with the tool's
// complaint in errors where it failed.
inline std::vector<std::string> ExtractAll(TReader reader, const std::vector<std::string>& inputs,
                                           const std::vector<TSize>& sizes, std::vector<std::string>& errors) {
  std::vector<std::string> results(inputs.size());
  std::string script;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string cmd = ExtractCommand(reader, inputs[i], sizes[i], results[i]);
    if (!cmd.empty())
      script += "(" + cmd + ") >" + Quote(inputs[i] + ".back.log") + " 2>&1 || rm -f " + Quote(results[i]) + "\n";
  }
  if (!script.empty()) {
    const std::string file = inputs[0] + ".extract.sh";
    std::ofstream(file) << script;
    if (std::system(("sh " + Quote(file)).c_str()) == -1) errors.assign(inputs.size(), "no shell");
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (results[i] != inputs[i] && !std::ifstream(results[i])) {
      errors[i] = ReadWholeFile(inputs[i] + ".back.log").substr(0, 300);
      if (errors[i].empty()) errors[i] = "the tool failed";
      results[i].clear();
    }
  }
  return results;
}

}  // namespace detail

// Each file as the reader sees it, in the order given; sizes are the
// pictures' as written (Ghostscript's paper), folder takes the readers'
// scratch files; coder names the format for ImageMagick and GraphicsMagick
// ("wbmp:") when the extension does not, and after is their options for
// each file read (" -set colorspace sRGB").
inline std::vector<TPicture> ReadPictures(TReader reader, const std::vector<std::string>& files,
                                          const std::vector<TSize>& sizes, const std::string& folder,
                                          const std::string& coder = "", const std::string& after = "") {
  switch (reader) {
    case TReader::Magick:
      return detail::ReadWithMagick(files, 8, false, folder, coder, after);
    case TReader::Magick16:
      return detail::ReadWithMagick(files, 16, false, folder, coder, after);
    case TReader::GraphicsMagick:
      return detail::ReadWithMagick(files, 8, true, folder, coder, after);
    default:
      break;
  }
  // Ghostscript draws all pages in one run, or each file alone when one stops it.
  std::vector<std::string> extracted, readable;
  std::vector<std::string> errors(files.size());
  if (reader == TReader::Ghostscript) extracted = detail::GhostscriptAll(files, sizes, folder);
  if (extracted.empty() || extracted[0].empty()) extracted = detail::ExtractAll(reader, files, sizes, errors);
  for (const std::string& e : extracted)
    if (!e.empty()) readable.push_back(e);
  const bool drawing = reader == TReader::WmfSvg || reader == TReader::EmfSvg;
  const std::vector<TPicture> read = detail::ReadWithPIL(readable, folder,
                                                         reader == TReader::PsdTools ? " --psd"
                                                         : drawing                   ? " --svg"
                                                                                     : "");
  std::vector<TPicture> pictures(files.size());
  for (size_t i = 0, k = 0; i < files.size(); ++i) {
    if (extracted[i].empty())
      pictures[i].Error = errors[i];
    else
      pictures[i] = read[k++];
  }
  return pictures;
}

// How a picture read back must match what was written.
enum class TAlphaKept : uint8_t {
  Exact,    // every alpha value
  Binary,   // transparent where the alpha is below 255 (the colour there is free), else opaque
  Dropped,  // no transparency; the colours as stored
};

struct TCriteria {
  TAlphaKept Alpha = TAlphaKept::Exact;
  // Lossy formats: the least PSNR over the picture (red, green and blue) and
  // the most a row may differ on average, so that a lost or shifted band
  // shows however fine the rest is. 0: the samples must be equal.
  double MinPSNR = 0;
  double MaxRowError = 0;
  // Sixteen-bit comparisons: an 8-bit sample v is written as v x Scale16
  // (257 stretches it, 256 puts it in the high byte); ieRGB48 words as they are.
  int Scale16 = 257;
};

// The expected red, green, blue, alpha of row y at depth bits.
inline void ExpectedRow(TIEBitmap& b, int y, int depth, int scale16, std::vector<uint16_t>& out) {
  const int w = b.GetWidth();
  out.resize(size_t(w) * 4);
  const uint8_t* row = b.GetScanline(y);
  const uint8_t* alpha = b.HasAlphaChannel() ? b.GetAlphaChannel()->GetScanline(y) : nullptr;
  const bool wide = depth == 16;
  const uint16_t top = wide ? 65535 : 255;
  auto widen = [&](uint8_t v) { return static_cast<uint16_t>(wide ? v * scale16 : v); };
  // A loop of its own for each pixel format (rows of 12000 pixels and more).
  const auto each = [&](auto rgb) {
    for (int x = 0; x < w; ++x) {
      uint16_t* p = &out[size_t(x) * 4];
      rgb(x, p);
      p[3] = alpha ? widen(alpha[x]) : top;
    }
  };
  switch (b.GetPixelFormat()) {
    case ie1g:
      each([&](int x, uint16_t* p) { p[0] = p[1] = p[2] = widen(IEGetBitAt(row, x) ? 255 : 0); });
      break;
    case ie8g:
      each([&](int x, uint16_t* p) { p[0] = p[1] = p[2] = widen(row[x]); });
      break;
    case ie24RGB:
      each([&](int x, uint16_t* p) {
        const TRGB c = reinterpret_cast<const TRGB*>(row)[x];
        p[0] = widen(c.r), p[1] = widen(c.g), p[2] = widen(c.b);
      });
      break;
    case ie8p: {
      TRGB palette[256];  // the colour of every index, without a call a pixel
      for (int i = 0; i < 256; ++i) palette[i] = b.GetPaletteColor(i);
      each([&](int x, uint16_t* p) {
        const TRGB c = palette[row[x]];
        p[0] = widen(c.r), p[1] = widen(c.g), p[2] = widen(c.b);
      });
      break;
    }
    case ie16g:
      each([&](int x, uint16_t* p) {
        const uint16_t v = reinterpret_cast<const uint16_t*>(row)[x];
        p[0] = p[1] = p[2] = wide ? v : static_cast<uint16_t>(v >> 8);
      });
      break;
    case ieRGB48:
      each([&](int x, uint16_t* p) {
        const TRGB48 c = reinterpret_cast<const TRGB48*>(row)[x];
        p[0] = wide ? c.r : c.r >> 8, p[1] = wide ? c.g : c.g >> 8, p[2] = wide ? c.b : c.b >> 8;
      });
      break;
    default:
      each([&](int x, uint16_t* p) {
        const TRGB c = b.GetPixelAsRGB(x, y);
        p[0] = widen(c.r), p[1] = widen(c.g), p[2] = widen(c.b);
      });
      break;
  }
}

namespace detail {

// Row y of b as 8-bit samples, channels a pixel (3 red, green, blue; 4 and
// alpha, opaque without an alpha channel), as ExpectedRow gives them at 8
// bits; false for a pixel format it does not know. Plain loops: the
// sanitizer build inlines no call a pixel.
inline bool Row8(TIEBitmap& b, int y, int channels, std::vector<uint8_t>& out) {
  const size_t w = size_t(b.GetWidth()), n = size_t(channels);
  out.resize(n * w);
  const uint8_t* row = b.GetScanline(y);
  uint8_t* p = out.data();
  switch (b.GetPixelFormat()) {
    case ie1g:
      for (size_t x = 0; x < w; ++x, p += n) p[0] = p[1] = p[2] = IEGetBitAt(row, x) ? 255 : 0;
      break;
    case ie8g:
      for (size_t x = 0; x < w; ++x, p += n) p[0] = p[1] = p[2] = row[x];
      break;
    case ie16g:  // the high bytes of the little-endian words
      for (size_t x = 0; x < w; ++x, p += n) p[0] = p[1] = p[2] = row[2 * x + 1];
      break;
    case ie24RGB:  // a TRGB is blue, green, red
      for (size_t x = 0; x < w; ++x, p += n) p[0] = row[3 * x + 2], p[1] = row[3 * x + 1], p[2] = row[3 * x];
      break;
    case ieRGB48:  // red, green, blue words: their high bytes
      for (size_t x = 0; x < w; ++x, p += n) p[0] = row[6 * x + 1], p[1] = row[6 * x + 3], p[2] = row[6 * x + 5];
      break;
    case ie8p: {
      uint8_t palette[256][3];
      for (int i = 0; i < 256; ++i) {
        const TRGB c = b.GetPaletteColor(i);
        palette[i][0] = c.r, palette[i][1] = c.g, palette[i][2] = c.b;
      }
      for (size_t x = 0; x < w; ++x, p += n) std::memcpy(p, palette[row[x]], 3);
      break;
    }
    default:
      return false;
  }
  if (n == 4) {
    const uint8_t* alpha = b.HasAlphaChannel() ? b.GetAlphaChannel()->GetScanline(y) : nullptr;
    for (size_t x = 0; x < w; ++x) out[4 * x + 3] = alpha ? alpha[x] : 255;
  }
  return true;
}

// True when the 8-bit samples at got (channels a pixel: 1 gray, 3 red green
// blue, 4 and alpha; without alpha opaque) are row y of expected as
// ExpectedRow gives it at 8 bits: a quick look at a row for the common
// case, equal rows. False when they differ, or where the pixel format has no
// quick look here.
inline bool SameRow8(TIEBitmap& expected, int y, const uint8_t* got, int channels) {
  const size_t w = size_t(expected.GetWidth());
  std::vector<uint8_t> want;
  if ((channels != 1 && channels != 3 && channels != 4) || !Row8(expected, y, channels == 3 ? 3 : 4, want))
    return false;
  if (channels == 4) return std::memcmp(got, want.data(), 4 * w) == 0;
  if (channels == 3 && std::memcmp(got, want.data(), 3 * w) != 0) return false;
  unsigned diff = 0;
  for (size_t x = 0; channels == 1 && x < w; ++x)
    diff |= (got[x] ^ want[4 * x]) | (got[x] ^ want[4 * x + 1]) | (got[x] ^ want[4 * x + 2]) | (want[4 * x + 3] ^ 255);
  if (channels == 3 && expected.HasAlphaChannel()) {  // then opaque
    const uint8_t* alpha = expected.GetAlphaChannel()->GetScanline(y);
    for (size_t x = 0; x < w; ++x) diff |= alpha[x] ^ 255;
  }
  return diff == 0;
}

// True when row y of got holds the bytes of row y of expected, of the same
// pixel format, palette and alpha channel (then ExpectedRow gives both the
// same samples); false otherwise.
inline bool SameBitmapRow(TIEBitmap& got, TIEBitmap& expected, int y) {
  const TIEPixelFormat format = expected.GetPixelFormat();
  const int w = expected.GetWidth();
  if (got.GetPixelFormat() != format || got.GetWidth() != w || got.HasAlphaChannel() != expected.HasAlphaChannel())
    return false;
  size_t bytes = 0;
  switch (format) {
    case ie1g: bytes = size_t(w) / 8; break;
    case ie8g: case ie8p: bytes = size_t(w); break;
    case ie16g: bytes = size_t(w) * 2; break;
    case ie24RGB: bytes = size_t(w) * 3; break;
    case ieRGB48: bytes = size_t(w) * 6; break;
    default: return false;
  }
  if (format == ie8p)
    for (int i = 0; i < 256; ++i)
      if (!(got.GetPaletteColor(i) == expected.GetPaletteColor(i))) return false;
  const uint8_t *g = got.GetScanline(y), *e = expected.GetScanline(y);
  if (std::memcmp(g, e, bytes) != 0) return false;
  if (format == ie1g && w % 8) {  // the bits of the last byte inside the row
    const uint8_t mask = static_cast<uint8_t>(0xFF00 >> (w % 8));
    if ((g[bytes] ^ e[bytes]) & mask) return false;
  }
  return !got.HasAlphaChannel() ||
         std::memcmp(got.GetAlphaChannel()->GetScanline(y), expected.GetAlphaChannel()->GetScanline(y), size_t(w)) == 0;
}

// "" when the rows that rowOf gives (red, green, blue, alpha of depth bits)
// hold the picture of expected by the criteria; else what differs. rowOf(y,
// got, quick) fills got, or, with quick, returns true without it when a
// quick look at its bytes found row y to be expected's sample for sample.
// The look is taken where rows must be equal: those of a lossy format
// differ, and would pay for it twice.
template <class RowOf>
std::string CompareRows(RowOf rowOf, int depth, TIEBitmap& expected, const TCriteria& c) {
  const int w = expected.GetWidth(), h = expected.GetHeight();
  const int top = depth == 16 ? 65535 : 255;
  // Equal rows are the common case: nothing to count (a dropped alpha
  // channel is looked for in every pixel).
  const bool skipEqual = c.Alpha != TAlphaKept::Dropped || !expected.HasAlphaChannel();
  std::vector<uint16_t> want, got;
  double squares = 0;
  int badRows = 0, firstBad = -1, lastBad = -1;
  std::string first;
  const bool quick = c.MinPSNR == 0;
  for (int y = 0; y < h; ++y) {
    const bool same = rowOf(y, got, quick);
    if (same && skipEqual) continue;
    ExpectedRow(expected, y, depth, c.Scale16, want);
    if (same) got = want;
    else if (skipEqual && want == got) continue;
    double rowSum = 0;
    bool rowBad = false;
    for (int x = 0; x < w; ++x) {
      const uint16_t* e = &want[size_t(x) * 4];
      const uint16_t* g = &got[size_t(x) * 4];
      bool colourCounts = true, pixelBad = false;
      switch (c.Alpha) {
        case TAlphaKept::Exact:
          pixelBad = g[3] != e[3];
          break;
        case TAlphaKept::Binary:
          pixelBad = (g[3] == top) != (e[3] == top);
          colourCounts = e[3] == top;
          break;
        case TAlphaKept::Dropped:
          pixelBad = g[3] != top;
          break;
      }
      for (int k = 0; k < 3 && colourCounts; ++k) {
        const int d = std::abs(int(g[k]) - int(e[k]));
        rowSum += d;
        squares += double(d) * d;
        pixelBad = pixelBad || (c.MinPSNR == 0 && d);
      }
      if (pixelBad && first.empty()) {
        first = "pixel " + std::to_string(x) + "," + std::to_string(y) + " reads";
        for (int k = 0; k < 4; ++k) first += " " + std::to_string(g[k]);
        first += ", written";
        for (int k = 0; k < 4; ++k) first += " " + std::to_string(e[k]);
      }
      rowBad = rowBad || pixelBad;
    }
    if (c.MinPSNR > 0 && rowSum / (3.0 * w) > c.MaxRowError) rowBad = true;
    if (rowBad) {
      ++badRows;
      if (firstBad < 0) firstBad = y;
      lastBad = y;
    }
  }
  std::string fault;
  if (c.MinPSNR > 0) {
    const double mse = squares / (3.0 * w * h);
    const double psnr = mse == 0 ? 99 : 10 * std::log10(double(top) * top / mse);
    if (psnr < c.MinPSNR) fault = "PSNR " + std::to_string(psnr) + " dB. ";
  }
  if (badRows)
    fault += std::to_string(badRows) + " rows differ, " + std::to_string(firstBad) + " to " + std::to_string(lastBad) +
             (first.empty() ? "" : "; first " + first);
  return fault;
}

inline std::string SizeFault(int width, int height, TIEBitmap& expected) {
  if (width == expected.GetWidth() && height == expected.GetHeight()) return "";
  return "read as " + std::to_string(width) + " x " + std::to_string(height) + ", written " +
         std::to_string(expected.GetWidth()) + " x " + std::to_string(expected.GetHeight());
}

}  // namespace detail

// "" when got holds the picture of expected by the criteria; else what differs.
inline std::string Compare(const TPicture& got, TIEBitmap& expected, const TCriteria& c) {
  if (!got.Error.empty() || got.Width == 0) return "not read: " + got.Error;
  if (std::string fault = detail::SizeFault(got.Width, got.Height, expected); !fault.empty()) return fault;
  auto rowOf = [&](int y, std::vector<uint16_t>& row, bool quick) {
    const size_t base = size_t(y) * got.Width;
    if (quick && got.Depth == 8 && detail::SameRow8(expected, y, got.Bytes.data() + base * got.Channels, got.Channels))
      return true;
    row.resize(size_t(got.Width) * 4);
    if (got.Depth == 8 && got.Channels == 4) {  // what ImageMagick gives: a plain widening
      const uint8_t* from = got.Bytes.data() + base * 4;
      for (size_t i = 0; i < row.size(); ++i) row[i] = from[i];
      return false;
    }
    for (int x = 0; x < got.Width; ++x)
      for (int k = 0; k < 4; ++k) row[size_t(x) * 4 + k] = got.Sample(base + x, k);
    return false;
  };
  return detail::CompareRows(rowOf, got.Depth, expected, c);
}

// The same for a bitmap our own reader made, at 8 bits a sample.
inline std::string Compare(TIEBitmap& got, TIEBitmap& expected, const TCriteria& c) {
  if (got.IsEmpty()) return "not read";
  if (std::string fault = detail::SizeFault(got.GetWidth(), got.GetHeight(), expected); !fault.empty()) return fault;
  std::vector<uint8_t> samples;
  auto rowOf = [&](int y, std::vector<uint16_t>& row, bool quick) {
    if (quick && (detail::SameBitmapRow(got, expected, y) ||
                  (detail::Row8(got, y, 4, samples) && detail::SameRow8(expected, y, samples.data(), 4))))
      return true;
    ExpectedRow(got, y, 8, 1, row);
    return false;
  };
  return detail::CompareRows(rowOf, 8, expected, c);
}

}  // namespace writerchecks
