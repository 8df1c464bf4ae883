#pragma once
// Whether a camera file's data can fill the raw picture it declares, weighed
// after LibRaw has identified the file and before it unpacks anything (for
// the camera RAW reader and the camera-raw plug-in). LibRaw fills what a
// decoder cannot read with zeros and reports success, so a few bytes that
// declare 16000 x 12000 samples would otherwise be unpacked, developed and
// delivered as a black picture.
//
// Each way of storing the samples has a least number of bits a sample at its
// best compression; the whole stream (previews and metadata included, so
// that the bound stays on the safe side) must hold at least half the bytes
// the declared samples would take at that rate, as for the program's own
// decoders.
#include <libraw.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

// Samples a byte of the stream can stand for at most, by LibRaw's unpacking
// function.
inline int64_t IERawSamplesPerByte(const char* unpacker) {
  const auto is = [unpacker](const char* name) { return std::strcmp(unpacker, name) == 0; };
  // Samples stored as they are, packed or in words: 8 bits or more each.
  for (const char* name :
       {"unpacked_load_raw()", "unpacked_load_raw_reversed()", "unpacked_load_raw_FujiDBP()",
        "unpacked_load_raw_fuji_f700s20()", "packed_load_raw()", "packed_dng_load_raw()", "eight_bit_load_raw()",
        "nokia_load_raw()", "android_tight_load_raw()", "android_loose_load_raw()", "broadcom_load_raw()",
        "canon_600_load_raw()", "canon_rmf_load_raw()", "sony_arw2_load_raw()", "sony_arq_load_raw()",
        "sony_load_raw()", "panasonic_load_raw()", "fuji_14bit_load_raw()", "nikon_coolscan_load_raw()",
        "nikon_load_yuv_load_raw()", "imacon_full_load_raw()", "hasselblad_full_load_raw()", "leaf_hdr_load_raw()",
        "rollei_load_raw()", "sinar_4shot_load_raw()", "pentax_4shot_load_raw()", "phase_one_load_raw()"})
    if (is(name)) return 1;
  // A prefix code per sample (lossless JPEG and the makers' Huffman codes):
  // at least one bit each.
  for (const char* name : {"lossless_jpeg_load_raw()", "lossless_dng_load_raw()", "canon_sraw_load_raw()",
                           "nikon_load_raw()", "pentax_load_raw()", "sony_arw_load_raw()", "hasselblad_load_raw()",
                           "kodak_262_load_raw()", "olympus_load_raw()"})
    if (is(name)) return 8;
  // Anything else (Deflate, lossy JPEG, codes with runs or transforms): at
  // Deflate's best, 1032 to 1 on two bytes a sample.
  return 516;
}

// What LibRaw's identification found of the raw data.
struct TIERawLayout {
  int64_t Width = 0, Height = 0;  // of the raw data, borders included
  int64_t SamplesPerPixel = 1;
  const char* Unpacker = "";      // LibRaw's unpacking function
};

inline TIERawLayout IERawLayoutOf(LibRaw& raw) {
  const libraw_data_t& d = raw.imgdata;
  // A colour mosaic has one sample a pixel, other layouts up to one a colour.
  return {d.sizes.raw_width, d.sizes.raw_height, d.idata.filters != 0 ? 1 : std::clamp(d.idata.colors, 1, 4),
          raw.unpack_function_name()};
}

// True when a stream of streamBytes can come near filling the raw picture.
inline bool IERawDataCanFill(const TIERawLayout& raw, int64_t streamBytes) {
  const int64_t samples = raw.Width * raw.Height * raw.SamplesPerPixel;
  return samples > 0 && samples / IERawSamplesPerByte(raw.Unpacker) / 2 <= streamBytes;
}

// The same for what LibRaw identified (open_datastream succeeded).
inline bool IERawDataCanFill(LibRaw& raw, int64_t streamBytes) {
  return IERawDataCanFill(IERawLayoutOf(raw), streamBytes);
}
