// The second group of graphic-class readers, the animated cursor parser and
// the one-dimensional fax decoders: the first byte picks one, the rest is its
// input. Any bytes load or raise one of the library's exceptions.
#include <cstdint>
#include <vector>

#include "readers/anifile.h"
#include "readers/faxdecoder.h"
#include "readers/pcxgraphic.h"
#include "readers/pnggraphic.h"
#include "readers/ppmgraphic.h"
#include "readers/targagraphic.h"

namespace {

// Builds a fresh reader for each input and drops the loaded picture, as only the way the load ends
// matters. An exception not derived from Exception leaves the function and stops the run.
template <class T> void LoadGraphic(const std::vector<uint8_t>& bytes) {
  T graphic;
  TMemoryStream stream(bytes);
  try {
    graphic.LoadFromStream(stream);
  } catch (const Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::vector<uint8_t> bytes(data + 1, data + size);
  switch (data[0] % 6) {
    case 0: LoadGraphic<TTargaGraphic>(bytes); break;
    case 1: LoadGraphic<TPCXGraphic>(bytes); break;
    case 2: LoadGraphic<TPPMGraphic>(bytes); break;
    case 3: LoadGraphic<TPNGGraphic>(bytes); break;
    // The drawing flags come from the byte that also picked this case, yet all four pairs can
    // occur: 4 sets neither, 10 sets bit 3, 16 sets bit 4 and 28 sets both.
    case 4: {
      TAnimatedCursorImage cursor;
      TMemoryStream stream(bytes);
      try {
        cursor.LoadFromStream(stream);
        TBitmap strip;
        cursor.DrawFramesToBitmap(strip, 0xFFFFFF, (data[0] & 8) != 0, (data[0] & 16) != 0);
      } catch (const Exception&) {
      }
      break;
    }
    default: {
      if (bytes.size() < 3) break;
      // Three bytes are taken as settings, hence the size test above. The width lies between 1 and
      // 3000; the value 3000 itself wraps to 1.
      const uint32_t width = 1 + (bytes[0] | bytes[1] << 8) % 3000;
      // Rows are rounded up to whole bytes and there are 1 to 16 of them: width 10 with a third
      // byte of 3 gives 2 * 4 = 8 bytes.
      std::vector<uint8_t> out(static_cast<size_t>((width + 7) / 8) * (1 + bytes[2] % 16));
      TCCITTFax3Decoder g3(0, (data[0] & 8) != 0, false, width);
      TCCITTMHDecoder mh(0, (data[0] & 8) != 0, (data[0] & 16) != 0, width);
      for (TDecoder* decoder : {static_cast<TDecoder*>(&g3), static_cast<TDecoder*>(&mh)}) {
        // Both pointers are set anew for each decoder, so the second reads the same input from its
        // start and writes over the first one's output.
        const uint8_t* source = bytes.data() + 3;
        uint8_t* dest = out.data();
        decoder->Decode(source, dest, static_cast<int64_t>(bytes.size() - 3), static_cast<int64_t>(out.size()));
      }
    }
  }
  return 0;
}
