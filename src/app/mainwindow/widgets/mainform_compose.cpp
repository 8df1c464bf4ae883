// The main window's composing commands: the picture masks, a picture or a
// caption laid over the image, the new blank image and the screen captures.
// Each reads what it needs first and changes nothing when that fails.
#include <QAction>
#include <QLineEdit>
#include <QProgressBar>
#include <cstring>
#include <set>

#include "app/common/imagecompose.h"
#include "app/common/textdraw.h"
#include "app/mainwindow/composing.h"
#include "app/mainwindow/dialogs/addimagedialog.h"
#include "app/mainwindow/dialogs/addtextdialog.h"
#include "app/mainwindow/dialogs/newimagedialog.h"
#include "app/mainwindow/filetables.h"
#include "app/mainwindow/reasons.h"
#include "app/mainwindow/widgets/filedialogs.h"
#include "app/mainwindow/widgets/mainform.h"
#include "app/mainwindow/widgets/screencapture.h"
#include "display/imageview.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/proc/ieimageproc.h"
#include "platform/exception.h"

namespace {

// Texts of these commands that the Parts leave to us.
const char* const kComposeTexts = R"(
MsgNotInteger|x|' is not a valid integer value|' ist kein gültiger Integerwert|' не является допустимым целым числом
MsgBadSize|x|Width and height must be at least 1 pixel.|Breite und Höhe müssen mindestens 1 Pixel betragen.|Ширина и высота должны быть не меньше 1 пикселя.
MsgNoCapture|x|Screen capture works on an X11 display only.|Bildschirmfotos sind nur unter X11 möglich.|Снимок экрана возможен только в X11.
MsgMaskOpen|x|Open|Öffnen|Открыть
)";

// The frame file dialog's filters (label, masks).
const char* const kMaskFilters[][2] = {
    {"Вся графика", "*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.gif;*.jpg;*.jpeg;*.jpe;*.pcx;*.bmp;*.dib;*.rle;*.ico;*.cur;*.png;"
                   "*.wmf;*.emf;*.tga;*.targa;*.vda;*.icb;*.vst;*.pix;*.pxm;*.ppm;*.pgm;*.pbm;*.wbmp;*.jp2;*.j2k;*.jpc;"
                   "*.j2c;*.dcx;*.avi"},
    {"TIFF Bitmap (TIF;TIFF;FAX;G3N;G3F)", "*.tif;*.tiff;*.fax;*.g3n;*.g3f"},
    {"CompuServe Bitmap (GIF)", "*.gif"},
    {"JPEG Bitmap (JPG;JPEG;JPE)", "*.jpg;*.jpeg;*.jpe"},
    {"PaintBrush (PCX)", "*.pcx"},
    {"Windows Bitmap (BMP;DIB;RLE)", "*.bmp;*.dib;*.rle"},
    {"Windows Icon (ICO)", "*.ico"},
    {"Windows Cursor (CUR)", "*.cur"},
    {"Portable Network Graphics (PNG)", "*.png"},
    {"Windows Metafile (WMF)", "*.wmf"},
    {"Enhanced Windows Metafile (EMF)", "*.emf"},
    {"Targa Bitmap (TGA;TARGA;VDA;ICB;VST;PIX)", "*.tga;*.targa;*.vda;*.icb;*.vst;*.pix"},
    {"Portable Pixmap, GrayMap, BitMap (PXM;PPM;PGM;PBM)", "*.pxm;*.ppm;*.pgm;*.pbm"},
    {"Wireless Bitmap (WBMP)", "*.wbmp"},
    {"JPEG2000 (JP2)", "*.jp2"},
    {"JPEG2000 Code Stream (J2K;JPC;J2C)", "*.j2k;*.jpc;*.j2c"},
    {"Multipage PCX (DCX)", "*.dcx"},
    {"Видео для Windows (AVI)", "*.avi"},
};

// A picture of the screen as the view's 24-bit image.
void QImageToBitmap(const QImage& picture, TIEBitmap& image) {
  const QImage rgb = picture.convertToFormat(QImage::Format_BGR888);
  if (!image.Allocate(rgb.width(), rgb.height(), ie24RGB)) throw EOutOfMemory("the picture cannot be held");
  const size_t row = static_cast<size_t>(3 * rgb.width());
  for (int y = 0; y < rgb.height(); ++y) std::memcpy(image.GetScanline(y), rgb.constScanLine(y), row);
}

}  // namespace

std::string TMainForm::ComposeText(const std::string& name) const { return TableText(kComposeTexts, name); }

void TMainForm::SetScreenCapture(std::unique_ptr<TScreenCapture> capture) { FCapture = std::move(capture); }

void TMainForm::SetMaskFolder(const std::string& folder) { FMaskFolder = folder; }

bool TMainForm::RunComposeCommand(const std::string& name) {
  int mask = 0;
  if (name.rfind("mask", 0) == 0 && name.size() > 4 && name.find_first_not_of("0123456789", 4) == std::string::npos)
    mask = std::stoi(name.substr(4));
  static const std::set<std::string> commands = {"maskfile",  "RotateMask", "addimage",  "addtext",  "TBXItem18",
                                                 "TBXItem55", "TBXItem56",  "TBXItem57", "TBXItem58"};
  if ((mask < 1 || mask > MaskFrameCount) && !commands.count(name)) return false;
  if (name == "RotateMask") return true;  // the item checks itself
  try {
    if (name == "TBXItem18") NewImageCommand();
    else if (name >= "TBXItem55" && name <= "TBXItem58") CaptureCommand(name.back() - '5');
    else if (!PrepareEdit()) return true;
    else if (mask) MaskCommand(mask);
    else if (name == "maskfile") MaskFileCommand();
    else if (name == "addimage") AddImageCommand();
    else if (name == "addtext") AddTextCommand();
  } catch (const Exception& e) {
    FProgress->hide();
    EditChanged();
    Message(ReasonText(e.Message(), FLanguage));
  }
  return true;
}

// ---- masks

void TMainForm::MaskCommand(int item) {
  const std::string path = MaskFramePath(FMaskFolder, item);
  if (!IEFileExists(path)) {
    Message(MaskMissingText(FMaskFolder, item));
    return;
  }
  ApplyMask(path, true);
}

void TMainForm::MaskFileCommand() {
  TOpenImageDialog dialog(this, QString::fromStdString(ComposeText("MsgMaskOpen")), QString(), 1);
  dialog.setObjectName("OpenIEImageDialog1");
  QStringList filters;
  for (const auto& f : kMaskFilters) filters << QString::fromStdString(QtNameFilter(TOpenFilter{f[0], f[1]}));
  dialog.setNameFilters(filters);
  if (FDialogs->Run(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  ApplyMask(dialog.selectedFiles().first().toStdString(), false);
}

// The frame is read and laid over the image on a worker (a copy of the
// image; one editing step when it is done, nothing changed on Stop or when
// the frame cannot be read).
void TMainForm::ApplyMask(const std::string& fileName, bool invertBlackCorner) {
  TEffectPlan plan;
  StartEffectRun(std::move(plan), [fileName, invertBlackCorner, rotate = FActions["RotateMask"]->isChecked(),
                                   background = FView->GetBackground()](TIEImageProc& proc) {
    TIEBitmap frame;
    std::string error;
    if (proc.OnProgress) proc.OnProgress(nullptr, 0);  // a Stop pressed at once ends it here
    if (!LoadFramePicture(fileName, frame, error)) throw Exception(error);
    LayMaskFrame(*proc.GetBitmap(), frame, rotate, invertBlackCorner, background, proc.OnProgress);
  });
}

// ---- a picture and a caption over the image

// The picture is read and laid over the image on a worker, as a mask is.
void TMainForm::AddImageCommand() {
  TAddImageDialog dialog(this);
  const int result = FDialogs->Run(dialog);
  dialog.StoreSettings();
  if (result != QDialog::Accepted || !IEFileExists(dialog.FileName())) return;
  TEffectPlan plan;
  plan.Deselects = true;
  StartEffectRun(std::move(plan), [fileName = dialog.FileName(), x = dialog.X(), y = dialog.Y(),
                                   centre = dialog.Centre(), color = dialog.TransparentColor(),
                                   transparency = dialog.Transparency()](TIEImageProc& proc) {
    TIEBitmap picture;
    std::string error;
    if (proc.OnProgress) proc.OnProgress(nullptr, 0);  // a Stop pressed at once ends it here
    if (!LoadRegisteredPicture(fileName, picture, error)) throw Exception(error);
    TIEBitmap& image = *proc.GetBitmap();
    int left = x, top = y;
    if (centre) CentredPosition(image, picture.GetWidth(), picture.GetHeight(), left, top);
    LayPictureOver(image, picture, color, left, top, transparency, proc.OnProgress);
  });
}

// The caption is written on the image on a worker, as a picture is laid.
void TMainForm::AddTextCommand() {
  TAddTextDialog dialog(this);
  const int result = FDialogs->Run(dialog);
  dialog.StoreSettings();
  if (result != QDialog::Accepted) return;
  TTextBox box;
  std::string bad;
  if (!dialog.Caption(box, bad)) {
    Message("'" + bad + ComposeText("MsgNotInteger"));
    return;
  }
  TEffectPlan plan;
  plan.Deselects = true;
  StartEffectRun(std::move(plan), [box = std::move(box)](TIEImageProc& proc) {
    if (proc.OnProgress) proc.OnProgress(nullptr, 0);  // a Stop pressed at once ends it here
    AddTextBox(*proc.GetBitmap(), box);
    if (proc.OnProgress) proc.OnProgress(nullptr, 100);
  });
}

// ---- new images

void TMainForm::NewImageCommand() {
  TNewImageDialog dialog(this);
  const int result = FDialogs->Run(dialog);
  dialog.StoreSettings();
  if (result != QDialog::Accepted) return;
  TNewImage spec;
  std::string bad;
  if (!dialog.Values(spec, bad)) {
    Message("'" + bad + ComposeText("MsgNotInteger"));
    return;
  }
  if (spec.Width < 1 || spec.Height < 1) {
    Message(ComposeText("MsgBadSize"));
    return;
  }
  TIEBitmap& image = FDocument.Bitmap();
  if (!SizeAllowed(spec.Width, spec.Height, std::max(1, image.GetBitCount() / 8))) return;
  for (const char* name : {"Hex", "r", "g", "b"}) FColorEdits[name]->deselect();
  FView->DeSelect();
  MakeNewImage(image, spec);
  TIOParamsVals& params = FDocument.IO().Params;
  params.IPTC_RECORDS.Clear();
  params.SetDefaultParams();
  params.SetDpiX(spec.DpiX);
  params.SetDpiY(spec.DpiY);
  FView->SetDpiX(spec.DpiX);
  FView->SetDpiY(spec.DpiY);
  FView->Update();
  ShowUntitledImage();
}

void TMainForm::CaptureCommand(int kind) {
  if (!FCapture) FCapture = MakeScreenCapture();
  if (!FCapture->Supported()) {
    Message(ComposeText("MsgNoCapture"));
    return;
  }
  const std::optional<QImage> picture = FCapture->Capture(static_cast<TCaptureKind>(kind), *this);
  if (!picture || picture->isNull()) return;  // cancelled: the image stays
  FView->DeSelect();
  QImageToBitmap(*picture, FDocument.Bitmap());
  FDocument.IO().Params.IPTC_RECORDS.Clear();
  FDocument.IO().Params.SetDefaultParams();
  FView->Update();
  ShowUntitledImage();
}
