// The camera-raw size check over any bytes: LibRaw identifies them as the
// reader and the plug-in do, and the raw picture it finds is weighed
// against the stream; a picture that passes is one the stream can come near
// filling at the least bits a sample of its coding.
#include <libraw.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ieimage/codecs/cameraraw/rawdatacheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  LibRaw_buffer_datastream stream(bytes.data(), bytes.size());
  auto raw = std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_MEMERR_CALLBACK | LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
  if (raw->open_datastream(&stream) != LIBRAW_SUCCESS) return 0;
  if (!IERawDataCanFill(*raw, int64_t(size))) return 0;
  const libraw_data_t& d = raw->imgdata;
  const int64_t least = int64_t(d.sizes.raw_width) * d.sizes.raw_height / 516 / 2;
  if (least > int64_t(size) || IERawSamplesPerByte(raw->unpack_function_name()) < 1) std::abort();
  return 0;
}
