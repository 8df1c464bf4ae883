// Text and picture watermarks of the transform chain.
#include "app/common/textdraw.h"
#include "app/common/imagecompose.h"
#include "app/batch/transformchain.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/proc/ieimageproc.h"
#include "platform/exception.h"
#include "platform/formstorage.h"

namespace {

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string ExpandWatermarkLine(const std::string& line, int width, int height, const TChainContext& context) {
  std::string result;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%') {
      result += line[i];
      continue;
    }
    if (i + 1 >= line.size()) break;
    const char v = line[++i];
    const TIOParamsVals* p = context.InputParams;
    switch (v) {
      case 'w': result += std::to_string(width); break;
      case 'h': result += std::to_string(height); break;
      case 'f': result += NameOf(context.InputFile); break;
      case 'p': result += FolderOf(context.InputFile); break;
      case 's': result += NameOf(context.OutputFile); break;
      case 'd': result += FolderOf(context.OutputFile); break;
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

void AddTextWatermark(TIEImageProc& proc, const TFormValues& a, const TChainContext& context) {
  TIEBitmap& image = *proc.GetBitmap();
  TTextBox box;
  for (const std::string& line : a.Lines("Memo1_Lines"))
    box.Lines.push_back(ExpandWatermarkLine(line, image.GetWidth(), image.GetHeight(), context));
  box.Font = context.Font.Family;
  box.Size = context.Font.PointSize;
  box.TextColor = context.Font.Color;
  box.BoxColor = static_cast<uint32_t>(a.Int("Panel2_Color"));
  box.Transparency = a.Int("UpDown42_Position");
  box.FullWidth = a.Bool("XPCheckBox9_Checked");
  if (a.Bool("XPRadioButton5_Checked")) box.Place = TTextBoxPlace::Bottom;
  else if (a.Bool("XPRadioButton6_Checked")) {
    box.Place = TTextBoxPlace::Custom;
    box.X = a.Integer("Edit46_Text");
    box.Y = a.Integer("Edit47_Text");
  }
  AddTextBox(image, box);
  proc.Update();
}

void AddImageWatermark(TIEImageProc& proc, const TFormValues& a) {
  TIEBitmap& image = *proc.GetBitmap();
  const uint32_t color = static_cast<uint32_t>(a.Int("Panel3_Color"));
  TIEImageIO picture;
  LoadOverlayPicture(picture, a.Text("Edit49_Text"), "the watermark picture cannot be read");
  TIEBitmap& pixels = *picture.WorkingBitmap();
  int32_t x = a.Int("UpDown43_Position"), y = a.Int("UpDown44_Position");
  if (a.Bool("ElRadioButton1_Checked")) CentredPosition(image, pixels.GetWidth(), pixels.GetHeight(), x, y);
  LayPictureOver(image, pixels, color, x, y, a.Int("UpDown45_Position"));
  proc.Update();
}
