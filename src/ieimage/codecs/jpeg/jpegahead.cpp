// A JPEG scan encoded from a decoder's rows while the picture loads.
#include "ieimage/codecs/jpeg/jpegahead.h"

#include <algorithm>
#include <cstring>

#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/codecs/jpeg/jpegglue.h"
#include "ieimage/io/ioparams.h"
#include "platform/stream.h"

namespace {

// Adds the raw bytes of a fixed-size value, so the fields of two keys line up without separators.
template <class T> void Append(std::string& key, const T& value) {
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

std::string JPEGScanKey(j_compress_ptr c) {
  // The height test needs max_v_samp_factor, which jpeg_start_compress computes. With 4:2:0
  // sampling it is 2, so 16 rows are refused and 17 accepted.
  if (c->optimize_coding || c->scan_info != nullptr || c->arith_code ||
      c->image_height <= static_cast<JDIMENSION>(c->max_v_samp_factor * DCTSIZE))
    return {};
  std::string key;
  for (const long v : {long{c->image_width}, long{c->image_height}, long{c->input_components}, long{c->in_color_space},
                       long{c->num_components}, long{c->jpeg_color_space}, long{c->data_precision},
                       long{c->CCIR601_sampling}, long{c->smoothing_factor}, long{c->dct_method},
                       long{c->restart_interval}, long{c->restart_in_rows}})
    Append(key, v);
  for (int i = 0; i < c->num_components; ++i) {
    const jpeg_component_info& comp = c->comp_info[i];
    for (const int v : {comp.component_id, comp.h_samp_factor, comp.v_samp_factor, comp.quant_tbl_no, comp.dc_tbl_no,
                        comp.ac_tbl_no})
      Append(key, v);
  }
  for (const JQUANT_TBL* table : c->quant_tbl_ptrs) {
    // The flag keeps an absent table apart from a present one. Only the coding contents follow,
    // not the whole struct, whose sent_table member changes as headers are written.
    Append(key, table != nullptr);
    if (table) Append(key, table->quantval);
  }
  for (int i = 0; i < NUM_HUFF_TBLS; ++i)
    for (const JHUFF_TBL* table : {c->dc_huff_tbl_ptrs[i], c->ac_huff_tbl_ptrs[i]}) {
      Append(key, table != nullptr);
      if (table) Append(key, table->bits), Append(key, table->huffval);
    }
  return key;
}

TJPEGScanAhead::TJPEGScanAhead(const TIOParamsVals& options, std::unique_ptr<TStream> scratch)
    : FOptions(std::make_unique<TIOParamsVals>()), FScratch(std::move(scratch)) {
  TIOParamsVals& o = *FOptions;
  o.JPEG_COLORSPACE = options.JPEG_COLORSPACE;
  o.JPEG_QUALITY = options.JPEG_QUALITY;
  o.JPEG_DCTMETHOD = options.JPEG_DCTMETHOD;
  o.JPEG_CROMASUBSAMPLING = options.JPEG_CROMASUBSAMPLING;
  o.JPEG_OPTIMALHUFFMAN = options.JPEG_OPTIMALHUFFMAN;
  o.JPEG_SMOOTH = options.JPEG_SMOOTH;
  o.JPEG_PROGRESSIVE = options.JPEG_PROGRESSIVE;
  try {
    FThread = std::thread([this] {
      try {
        Encode();
      } catch (...) {
        // An exception leaving the thread function would end the program, so it becomes a refusal
        // and a Quit on the pipe.
        Pipe.Accept(false);
        Pipe.Quit();
      }
    });
  } catch (...) {
    Pipe.Accept(false);  // no thread to be had: the decoder keeps its rows
  }
}

TJPEGScanAhead::~TJPEGScanAhead() { Finish(); }

void TJPEGScanAhead::Finish() {
  Pipe.End(false);
  // The join makes the results stored by Encode readable without a lock; joinable() lets the
  // destructor come here again after an explicit call.
  if (FThread.joinable()) FThread.join();
}

void TJPEGScanAhead::Encode() {
  int width = 0, height = 0;
  TIEPixelFormat format = ieNull;
  if (!Pipe.WaitBegin(width, height, format)) return;
  bool failed = false;
  TJPEGErrorMgr err;
  JPEGErrorSetup(err, &failed);
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = &err.pub;
  auto dest = std::make_unique<TJPEGDestMgr>();
  if (format != ie24RGB || !JPEGCreateCompress(&cinfo)) return Pipe.Accept(false);
  // Declared after cinfo, err and dest, so on each later return the library object is destroyed
  // while they still exist.
  struct Destroyer {
    j_compress_ptr cinfo;
    ~Destroyer() { jpeg_destroy_compress(cinfo); }
  } destroyer{&cinfo};
  JPEGStreamDestSetup(&cinfo, *dest, *FScratch, &failed);
  bool cmykIn = false;
  std::string key;
  if (JPEGStartFromParams(&cinfo, *FOptions, width, height, cmykIn) && !cmykIn && !failed) key = JPEGScanKey(&cinfo);
  Pipe.Accept(!key.empty());
  if (key.empty()) return;
  // From here on the rows exist nowhere else: a failure is the save's.
  int64_t headerBytes = 0;
  int y = 0;
  int rows = 0;
  while (TIEBitmap* band = Pipe.Next(rows)) {
    for (int i = 0; i < rows && y < height; ++i, ++y) {
      if (!JPEGWriteScanline(&cinfo, band->GetScanline(i)) || failed) {
        FSystemError = StreamSystemError();
        return Pipe.Quit();
      }
      // The library writes its headers with the first row, whose coded data wait until a whole row
      // of MCUs is gathered. The headers therefore end at the bytes already flushed to the scratch
      // stream plus those still in the buffer.
      if (y == 0)
        headerBytes = FScratch->Position() + static_cast<int64_t>(sizeof dest->buffer - dest->pub.free_in_buffer);
    }
    Pipe.Release();
  }
  // The load may still fail after its last row (the file's end damaged).
  if (y < height || !Pipe.WaitEnd()) return;
  if (!JPEGFinishCompress(&cinfo) || failed) {
    FSystemError = StreamSystemError();
    return;
  }
  FWidth = width;
  FHeight = height;
  FHeaderBytes = headerBytes;
  FTotalBytes = FScratch->Position();
  // Set last and only on full success, because Fits takes an empty key to mean that there is no
  // usable scan.
  FKey = std::move(key);
}

bool TJPEGScanAhead::Fits(j_compress_ptr cinfo) const {
  // Testing FKey first keeps two refused set-ups, both with empty keys, from matching.
  return !FKey.empty() && static_cast<int>(cinfo->image_width) == FWidth &&
         static_cast<int>(cinfo->image_height) == FHeight && JPEGScanKey(cinfo) == FKey;
}

bool TJPEGScanAhead::CopyScan(TStream& stream, uint8_t* buffer, size_t size) {
  try {
    FScratch->Position(FHeaderBytes);
    // Goes in blocks of at most size bytes, which must be above 0 for left to shrink: 10,000 bytes
    // through a 4,096-byte buffer go as 4,096, 4,096 and 1,808. After a failure the blocks already
    // written stay in stream.
    for (int64_t left = FTotalBytes - FHeaderBytes; left > 0;) {
      const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(size));
      if (FScratch->Read(buffer, n) != n || stream.Write(buffer, n) != n) return false;
      left -= n;
    }
  } catch (...) {
    return false;
  }
  return true;
}
