// Text and picture watermarks of the transform chain.
#include <cmath>

#include "app/common/textdraw.h"
#include "app/common/imagecompose.h"
#include "app/batch/transformchain.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/proc/ieimageproc.h"
#include "platform/exception.h"
#include "platform/formstorage.h"

namespace {

// A path without a slash comes back whole: rfind then gives npos, and npos + 1 wraps to 0.
// "in/a.jpg" gives "a.jpg", and a path that ends in a slash gives "".
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }
// Keeps the final slash, so FolderOf followed by NameOf spells the path again: "in/a.jpg" splits
// into "in/" and "a.jpg". A bare file name has the folder "".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// Walks the line once and appends as it goes. Inserted text is not scanned again, so a file name
// that contains "%w" is written as it stands. For an image of 640 x 480, "%w x %h" becomes "640 x
// 480", and "100%%" becomes "100" because the second "%" is an unknown variable.
std::string ExpandWatermarkLine(const std::string& line, int width, int height, const TChainContext& context) {
  std::string result;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%') {
      result += line[i];
      continue;
    }
    // A "%" with nothing after it ends the line here, before the read of the next character could
    // pass the end.
    if (i + 1 >= line.size()) break;
    // The increment consumes the variable's letter, so the loop does not add it as plain text on
    // its next turn.
    const char v = line[++i];
    const TIOParamsVals* p = context.InputParams;
    switch (v) {
      case 'w': result += std::to_string(width); break;
      case 'h': result += std::to_string(height); break;
      case 'f': result += NameOf(context.InputFile); break;
      case 'p': result += FolderOf(context.InputFile); break;
      case 's': result += NameOf(context.OutputFile); break;
      case 'd': result += FolderOf(context.OutputFile); break;
      // Without InputParams the three EXIF texts add nothing, while the two EXIF sizes below are
      // still written, as 0.
      case '1': if (p) result += p->EXIF_IMAGEDESCRIPTION; break;
      case '2': if (p) result += p->EXIF_COPYRIGHT; break;
      case '3': if (p) result += p->EXIF_DATETIME; break;
      case '4': result += std::to_string(p ? p->EXIF_EXIFIMAGEWIDTH : 0); break;
      case '5': result += std::to_string(p ? p->EXIF_EXIFIMAGEHEIGHT : 0); break;
      case 'c': result += "\xC2\xA9"; break;
      default: break;
    }
  }
  return result;
}

// Works in two passes. A copy of the image gets the filled box and is merged back with the
// transparency setting, which changes only the box's area since the two pictures agree elsewhere.
// The lines are drawn on the image after that, so the merge does not fade them.
void AddTextWatermark(TIEImageProc& proc, const TFormValues& a, const TChainContext& context) {
  TIEBitmap& image = *proc.GetBitmap();
  const int W = image.GetWidth(), H = image.GetHeight();
  std::vector<std::string> lines;
  for (const std::string& line : a.Lines("Memo1_Lines")) lines.push_back(ExpandWatermarkLine(line, W, H, context));
  const TWatermarkFont& font = context.Font;
  const TTextBoxMetrics metrics = MeasureTextLines(font.Family, font.PointSize, lines);
  // Either the whole image width or the measured text width plus 8: text measured at 92 gets a box
  // of 100.
  const int boxWidth = a.Bool("XPCheckBox9_Checked") ? W : metrics.Width + 8;
  const int boxHeight = static_cast<int>(lines.size()) * metrics.LineHeight;
  // The top left corner is the position when neither of the two radio buttons tested below is
  // checked.
  int x = 0, y = 0;
  if (a.Bool("XPRadioButton5_Checked")) {
    // Text taller than the image gives a negative y: with H = 100 and a box height of 130, y is
    // -30 and the box begins above the image. The clipping below copes with that.
    y = H - boxHeight;
  } else if (a.Bool("XPRadioButton6_Checked")) {
    x = a.Integer("Edit46_Text");
    y = a.Integer("Edit47_Text");
  }
  // An empty memo makes the height 0. Leaving before To24Bit keeps the image's colour depth as it
  // was.
  if (boxWidth <= 0 || boxHeight <= 0) return;
  To24Bit(image);
  const uint32_t background = static_cast<uint32_t>(a.Int("Panel2_Color"));
  // The box shows with the opacity 100 - transparency, the text fully.
  TIEBitmap boxed;
  // The copy is taken after the conversion, so both sides of the merge are 24 bit.
  boxed.Assign(&image);
  // The box is cut to the image with x2 and y2 exclusive, hence the - 1 in FillRect. With x = -5
  // and a box width of 20, x1 is 0 and x2 is 15, which fills columns 0 to 14. A box wholly outside
  // leaves x2 <= x1 or y2 <= y1 and is not filled.
  const int x1 = std::max(x, 0), y1 = std::max(y, 0);
  const int x2 = std::min(W, x + boxWidth), y2 = std::min(H, y + boxHeight);
  if (x2 > x1 && y2 > y1) boxed.FillRect(x1, y1, x2 - 1, y2 - 1, background);
  proc.Merge(boxed, a.Int("UpDown42_Position"));
  // Gets the uncut x and y, unlike FillRect, so the text keeps its place relative to the box when
  // part of the box lies outside the image.
  DrawTextLinesOpaque(image, x, y, boxWidth, boxHeight, background, font.Family, font.PointSize, font.Color, lines,
                      metrics.LineHeight, 4);
  proc.Update();
}

// Lays the picture on a canvas as large as the image and filled with the Panel3 colour, then
// merges the whole canvas. The same colour goes to MergeOverlayLayer as its key, so the fill, the
// flattening of the alpha channel and the merge must all use one value.
void AddImageWatermark(TIEImageProc& proc, const TFormValues& a) {
  TIEBitmap& image = *proc.GetBitmap();
  const uint32_t color = static_cast<uint32_t>(a.Int("Panel3_Color"));
  TIEBitmap canvas;
  NewPicture(canvas, image.GetWidth(), image.GetHeight(), color);
  TIEImageIO picture;
  picture.LoadFromFileAuto(a.Text("Edit49_Text"));
  TIEBitmap& pixels = *picture.WorkingBitmap();
  // Thrown before the image is touched, so a picture that cannot be read leaves the image as it
  // was.
  if (picture.Aborting || pixels.IsEmpty()) throw EInvalidGraphic("the watermark picture cannot be read");
  // The picture's own transparency shows the canvas.
  if (pixels.HasAlphaChannel()) pixels.RemoveAlphaChannel(true, static_cast<TColor>(color));
  // The picture is brought to 24 bit before its pixels are copied to the canvas.
  To24Bit(pixels);
  int x, y;
  if (a.Bool("ElRadioButton1_Checked")) {
    // Dividing by 2.0 keeps the half, which nearbyint rounds to the even neighbour in the default
    // rounding mode: 101 - 50 gives 25.5 and so 26, 100 - 51 gives 24.5 and so 24. A picture wider
    // than the image gets a negative x, for example 100 - 140 gives -20.
    x = static_cast<int>(std::nearbyint((image.GetWidth() - pixels.GetWidth()) / 2.0));
    y = static_cast<int>(std::nearbyint((image.GetHeight() - pixels.GetHeight()) / 2.0));
  } else {
    x = a.Int("UpDown43_Position");
    y = a.Int("UpDown44_Position");
  }
  pixels.CopyRectTo(canvas, 0, 0, x, y, pixels.GetWidth(), pixels.GetHeight());
  MergeOverlayLayer(image, canvas, color, a.Int("UpDown45_Position"));
  proc.Update();
}
