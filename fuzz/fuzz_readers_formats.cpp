// The graphic-class readers (SGI, Paint Shop Pro, Photoshop, CUT, Autodesk,
// RLA, Photo CD) over any bytes: the first byte picks the reader, the rest is
// the file. A load either gives a bitmap of the header's size or raises one
// of the library's exceptions.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "readers/cut.h"
#include "readers/mavica411.h"
#include "readers/pcd.h"
#include "readers/psd.h"
#include "readers/psp.h"
#include "readers/rla.h"
#include "readers/sgi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::unique_ptr<TGraphicKitGraphic> graphic;
  switch (data[0] % 8) {
    case 0: graphic = std::make_unique<TSGIGraphic>(); break;
    case 1: graphic = std::make_unique<TPSPGraphic>(); break;
    case 2: graphic = std::make_unique<TPSDGraphic>(); break;
    case 3: graphic = std::make_unique<TCUTGraphic>(); break;
    case 4: graphic = std::make_unique<TAutodeskGraphic>(); break;
    case 5: graphic = std::make_unique<TRLAGraphic>(); break;
    case 6: {
      auto pcd = std::make_unique<TPCDGraphic>();
      pcd->PCDSize = data[0] / 8 % 6;
      graphic = std::move(pcd);
      break;
    }
    default: {
      const auto thumbnail = DecodeMavica411(data + 1, size - 1);
      if (thumbnail->Width() != 64 || thumbnail->Height() != 48) std::abort();
      return 0;
    }
  }
  TMemoryStream stream(std::vector<uint8_t>(data + 1, data + size));
  graphic->CanLoadStream(stream);
  if (stream.Position() != 0) std::abort();
  try {
    graphic->LoadFromStream(stream);
  } catch (const Exception&) {
    return 0;
  }
  const TBitmap& b = graphic->Bitmap();
  if (b.Empty()) std::abort();
  return 0;
}
