// The mask frame of the transform chain: a gray frame picture stretched over
// the image; its light parts cover the image, its dark parts let it show.
#include "app/common/imagecompose.h"
#include "app/batch/transformchain.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iesizeguard.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/proc/ieimageproc.h"
#include "platform/exception.h"
#include "platform/formstorage.h"
#include "platform/sysinfo.h"

std::string DefaultMaskFolder() { return SysDataFolder() + "mask/"; }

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
  IERequireImageSize(image.GetWidth(), image.GetHeight(), 24);  // the frame stretched over the image
  LayMaskFrame(image, mask, a.Bool("QRotateMask_Checked"), true, 0xFFFFFF);
  proc.Update();
}
