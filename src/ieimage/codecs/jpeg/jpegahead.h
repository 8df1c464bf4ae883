#pragma once
// A JPEG scan encoded while the picture loads, from rows that never make a
// picture: the decoder hands its rows in bands through Pipe (iebandpipe.h)
// and a thread of its own encodes them, with the coding options the save
// is expected to use, into a scratch stream; the load's bitmap stays
// empty. The JPEG writer, handed that empty bitmap and a library set up the
// same way for the scan (JPEGScanKey: size, colour spaces, sampling,
// tables, DCT method, smoothing), lets the library write the headers and
// then copies these bytes: what follows the headers depends only on the
// pixels and that set-up, never on the headers' content (resolution,
// markers), which may still change after the load. A set-up it cannot
// encode ahead is refused before any row moves: the decoder then fills its
// bitmap as usual. The command line uses it for a conversion that leaves
// the pixels as read.
//
//   TJPEGScanAhead ahead(options, std::move(scratch));  // options: the JPEG_ coding fields
//   io.RowPipe = &ahead.Pipe;  io.LoadFromFile(...);  ahead.Finish();
//   WriteJPEGStream(stream, emptyBitmap, params, progress, &ahead);  // headers, then the copy
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <jpeglib.h>

#include "ieimage/io/iebandpipe.h"
#include "platform/stream.h"

class TIOParamsVals;

class TJPEGScanAhead {
public:
  // Starts the thread, which waits for the decoder's offer on Pipe.
  // options: its JPEG_ coding fields are taken (the rest of the record is
  // the header's). scratch: empty, readable and writable.
  TJPEGScanAhead(const TIOParamsVals& options, std::unique_ptr<TStream> scratch);
  ~TJPEGScanAhead();  // ends the pipe and waits for the thread
  TJPEGScanAhead(const TJPEGScanAhead&) = delete;
  TJPEGScanAhead& operator=(const TJPEGScanAhead&) = delete;

  // Filled by the decoder (TIEImageIO::RowPipe).
  TIEBandPipe Pipe;
  // After the load: ends the pipe and waits until the encoding stopped.
  void Finish();
  // Whether the decoder's rows came here (the load's bitmap is then empty).
  bool Streamed() const { return Pipe.Streamed(); }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // After Finish: every row was encoded with the set-up of cinfo (started,
  // no row written), whose first row writes only headers, and the decoder
  // ended whole.
  bool Fits(j_compress_ptr cinfo) const;
  // The system's reason (errno) when the scan could not be written, else 0.
  int SystemError() const { return FSystemError; }
  // The bytes after the headers (the scan and the end marker) to stream
  // through buffer; false when they cannot be read back or written.
  bool CopyScan(TStream& stream, uint8_t* buffer, size_t size);

private:
  void Encode();
  std::unique_ptr<TIOParamsVals> FOptions;
  std::unique_ptr<TStream> FScratch;
  int FWidth = 0, FHeight = 0;
  std::string FKey;  // JPEGScanKey of the encoder, once the scan is complete
  int64_t FHeaderBytes = 0, FTotalBytes = 0;
  int FSystemError = 0;
  std::thread FThread;
};

// What of a started compressor decides the bytes of its scan besides the
// pixels: equal keys and rows give equal scans. Empty for set-ups not
// encoded ahead (optimised Huffman tables or a progressive file, whose
// headers come after the first pass; an image of a single row of MCUs,
// whose first row already ends the data).
std::string JPEGScanKey(j_compress_ptr cinfo);
