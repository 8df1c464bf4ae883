#include "ieimage/io/iesetupio.h"

#include "ieimage/bitmap/iecmyk.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/core/ieutils.h"
#include "ieimage/io/iecolorrow.h"
#include "ieimage/io/iefileformats.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ioparams.h"
#include "ieimage/io/ieplugins.h"
#include "ieimage/layers/ielayers.h"
#include "ieimage/proc/iequantizer.h"
#include "platform/download.h"

// Start values hold from program start, so records made before the set-up
// get the coders too.
TIEGIFLZWDecompressHook IEGIFLZWDecompressHook = GIFLZWDecompress;
TIEGIFLZWCompressHook IEGIFLZWCompressHook = GIFLZWCompress;
TIETIFFLZWDecompressHook IETIFFLZWDecompressHook = TIFFLZWDecompress;
TIETIFFLZWCompressHook IETIFFLZWCompressHook = TIFFLZWCompress;
bool IERelativeStreamPositions = false;
int IEMetafileSizeLimit = 8000;

void IEIOInitialize() {
  IEFileExistsByRuntime = false;
  IEGIFLZWDecompressHook = GIFLZWDecompress;
  IEGIFLZWCompressHook = GIFLZWCompress;
  IETIFFLZWDecompressHook = TIFFLZWDecompress;
  IETIFFLZWCompressHook = TIFFLZWCompress;
  IETempFolder.clear();
  IERegisterBuiltinFormats();
  IEFileTypeCaption = IEFileTypeCaptionOf;
  // The URL library is opened by the first download (IELoadWinInet), so that
  // programs that never download never load it.
  IEConvertColorRowHook = IEConvertColorRow;
  IEColorManagementOn = false;
  IEQuantizerMethod = -1;
  IEQuantizerSampling = -1;
  IERelativeStreamPositions = false;
  IECMYKThroughICC = true;
  IEMetafileSizeLimit = 8000;
  IELayersBitmapSaver = IESaveLayerBitmap;
  IELayersBitmapLoader = IELoadLayerBitmap;
}

void IEIOFinalize() {
  IEFreeCMYKProfiles();
  IELayersBitmapSaver = nullptr;
  IELayersBitmapLoader = nullptr;
  IEFileTypeCaption = nullptr;
  IEFreeFileFormats();
  IEReleaseExtIOPlugins();
  IEUnloadWinInet();
}
