// The mask frame of the transform chain: a gray frame picture stretched over
// the image; its light parts cover the image, its dark parts let it show.
#include "app/common/imagecompose.h"
#include "app/batch/transformchain.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/layers/ielayers.h"
#include "ieimage/proc/ieimageproc.h"
#include "platform/exception.h"
#include "platform/formstorage.h"
#include "platform/sysinfo.h"

std::string DefaultMaskFolder() { return SysProgramFolder() + "data/mask/"; }

std::string MaskFrameFileName(int n) { return n <= 1 ? "mask.jpg" : "mask" + std::to_string(n - 1) + ".jpg"; }

void AddMaskFrame(TIEImageProc& proc, const TFormValues& a, const TChainContext& context) {
  int frame = 0;
  for (int n = 1; n <= 26 && frame == 0; ++n)
    if (a.Bool("Q" + std::to_string(n) + "_Checked")) frame = n;
  if (frame == 0) return;
  const std::string folder = context.MaskFolder.empty() ? DefaultMaskFolder() : context.MaskFolder;
  const std::string path = folder + MaskFrameFileName(frame);
  if (!IEFileExists(path)) return;

  TIEBitmap& image = *proc.GetBitmap();
  TIEImageIO io;
  io.LoadFromFileAuto(path);
  TIEBitmap& mask = *io.WorkingBitmap();
  if (io.Aborting || mask.IsEmpty()) throw EInvalidGraphic("the mask frame " + path + " cannot be read");
  To24Bit(mask);  // a gray frame too: its red channel becomes the alpha below
  {
    TIEImageProc frameProc;
    frameProc.SetAttachedBitmap(&mask);
    if (a.Bool("QRotateMask_Checked")) frameProc.Rotate(90, false, 0, TColor(-1));
    frameProc.Resample(image.GetWidth(), image.GetHeight(), rfFastLinear);
    To24Bit(mask);
    const TRGB corner = mask.GetPixel_ie24RGB(0, 0);
    if (corner.r == 0 && corner.g == 0 && corner.b == 0) frameProc.Negative();
  }

  TIELayers layers;
  layers.GetLayer(0)->Bitmap->Assign(&image);
  const int upper = layers.LayersAdd();
  TIEBitmap& layer = *layers.GetLayer(upper)->Bitmap;
  layer.Assign(&mask);
  To24Bit(layer);
  for (int y = 0; y < layer.GetHeight(); ++y) {
    const TRGB* row = reinterpret_cast<const TRGB*>(layer.GetScanline(y));
    uint8_t* alpha = layer.GetAlphaChannel()->GetScanline(y);
    for (int x = 0; x < layer.GetWidth(); ++x) alpha[x] = row[x].r;
  }
  layers.LayersMerge(0, upper, true);
  TIEBitmap& merged = *layers.GetLayer(0)->Bitmap;
  if (merged.HasAlphaChannel()) merged.RemoveAlphaChannel(true, TColor(0xFFFFFF));
  image.Assign(&merged);
  proc.Update();
}
