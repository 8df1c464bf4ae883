#pragma once
// A JPEG scan encoded ahead: while a decoder still fills a bitmap (its rows
// announced through Feed), a thread of its own encodes the rows that are
// done with the coding options the save is expected to use, into a scratch
// stream. The JPEG writer, handed the same bitmap and a library set up the
// same way for the scan (JPEGScanKey: size, colour spaces, sampling,
// tables, DCT method, smoothing), lets the library write the headers and
// then copies these bytes instead of encoding again: what follows the
// headers depends only on the pixels and that set-up, never on the headers'
// content (resolution, markers), which may still change after the load. The
// command line uses it for a conversion that leaves the pixels as read.
//
//   TJPEGScanAhead ahead(options, std::move(scratch));  // options: the JPEG_ coding fields
//   io.JPEGScanAhead = &ahead;  io.LoadFromFile(...);  ahead.Finish();
//   WriteJPEGStream(stream, bitmap, params, progress, &ahead);  // the copy when it fits
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <jpeglib.h>

#include "ieimage/io/ierowfeed.h"
#include "platform/stream.h"

class TIEBitmap;
class TIOParamsVals;

class TJPEGScanAhead {
public:
  // Starts the thread, which waits for Feed's bitmap. options: its JPEG_
  // coding fields are taken (the rest of the record is the header's).
  // scratch: empty, readable and writable.
  TJPEGScanAhead(const TIOParamsVals& options, std::unique_ptr<TStream> scratch);
  ~TJPEGScanAhead();  // ends the feed and waits for the thread
  TJPEGScanAhead(const TJPEGScanAhead&) = delete;
  TJPEGScanAhead& operator=(const TJPEGScanAhead&) = delete;

  // Filled by the decoder (TIEProgressRecord::RowFeed).
  TIERowFeed Feed;
  // After the load: ends the feed and waits until the encoding stopped.
  // Call before anything changes the bitmap.
  void Finish();
  // After Finish: every row of bitmap was encoded with the set-up of cinfo
  // (started, no row written), whose first row writes only headers, and
  // the decoder ended whole.
  bool Fits(TIEBitmap& bitmap, j_compress_ptr cinfo) const;
  // The bytes after the headers (the scan and the end marker) to stream
  // through buffer; false when they cannot be read back or written.
  bool CopyScan(TStream& stream, uint8_t* buffer, size_t size);

private:
  void Encode();
  std::unique_ptr<TIOParamsVals> FOptions;
  std::unique_ptr<TStream> FScratch;
  TIEBitmap* FBitmap = nullptr;  // the bitmap encoded, once complete
  std::string FKey;              // JPEGScanKey of the encoder
  int64_t FHeaderBytes = 0, FTotalBytes = 0;
  std::thread FThread;
};

// What of a started compressor decides the bytes of its scan besides the
// pixels: equal keys and rows give equal scans. Empty for set-ups not
// encoded ahead (optimised Huffman tables or a progressive file, whose
// headers come after the first pass; an image of a single row of MCUs,
// whose first row already ends the data).
std::string JPEGScanKey(j_compress_ptr cinfo);
