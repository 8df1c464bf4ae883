// The readers' run-length and deflate decoders: the first byte picks the
// decoder and the room for its output, the rest is the packed data. Every
// decoder stays inside both blocks, whatever the data.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <zlib.h>

#include "readers/decoders.h"

// The second byte does double duty: it sizes the output for every decoder and also sets the width
// for case 9 and the flag for the default case, so those settings vary together.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const unsigned pick = data[0] % 11;
  // The room runs from 1 to 1786 bytes and is never zero; a second byte of 2 gives 2 * 7 + 1 = 15.
  const size_t room = static_cast<size_t>(data[1]) * 7 + 1;
  const std::vector<uint8_t> packed(data + 2, data + size);
  std::unique_ptr<TDecoder> decoder;
  switch (pick) {
    case 0: decoder = std::make_unique<TTargaRLEDecoder>(24); break;
    case 1: decoder = std::make_unique<TTargaRLEDecoder>(16); break;
    case 2: decoder = std::make_unique<TPackbitsRLEDecoder>(); break;
    case 3: decoder = std::make_unique<TPCXRLEDecoder>(); break;
    case 4: decoder = std::make_unique<TSGIRLEDecoder>(8); break;
    case 5: decoder = std::make_unique<TSGIRLEDecoder>(16); break;
    case 6: decoder = std::make_unique<TCUTRLEDecoder>(); break;
    case 7: decoder = std::make_unique<TPSPRLEDecoder>(); break;
    case 8: decoder = std::make_unique<TRLADecoder>(); break;
    // Adding 1 keeps the argument between 1 and 256, so zero is never passed.
    case 9: decoder = std::make_unique<TThunderDecoder>(data[1] + 1); break;
    default: decoder = std::make_unique<TLZ77Decoder>(Z_PARTIAL_FLUSH, data[1] & 1); break;
  }
  std::vector<uint8_t> out(room);
  const uint8_t* source = packed.data();
  uint8_t* dest = out.data();
  try {
    decoder->DecodeInit();
    decoder->Decode(source, dest, static_cast<int64_t>(packed.size()), static_cast<int64_t>(room));
    decoder->DecodeEnd();
  } catch (const EGraphicCompression&) {
  }
  // These checks also run after a caught EGraphicCompression. A pointer one past the end is
  // allowed, as that is where a fully used block leaves it.
  if (source < packed.data() || source > packed.data() + packed.size()) std::abort();
  if (dest < out.data() || dest > out.data() + out.size()) std::abort();
  if (pick == 2) {  // the Targa encoder's packets decode to the pixels again
    TTargaRLEDecoder targa(8);
    const uint32_t count = static_cast<uint32_t>(packed.size());
    // The buffer allows two bytes for each input byte and two more, so 5 bytes get 12 and an empty
    // input still gets 2.
    std::vector<uint8_t> encoded(2 * count + 2);
    uint32_t stored = 0;
    targa.Encode(packed.data(), encoded.data(), count, stored);
    std::vector<uint8_t> back(count);
    const uint8_t* s = encoded.data();
    uint8_t* d = back.data();
    targa.Decode(s, d, stored, count);
    if (back != packed) std::abort();
  }
  return 0;
}
