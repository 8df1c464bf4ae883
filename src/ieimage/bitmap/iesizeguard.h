#pragma once
// The guard of asked-for image sizes: how many bytes of new pixels this
// process can still have, and whether a picture of a given size fits in them.
// The operations whose result size a person or a setting chooses (a resize,
// a crop, a canvas, a rotation, tiles) ask it before they allocate anything,
// so that a size the process cannot hold is refused at once rather than
// failing half-way, filling the disk with a temporary file, or meeting the
// kernel's out-of-memory killer. The command line, the batch and the main
// window ask through it.
//
//   if (!IEImageSizeFits(32000, 24000, 24)) ...        // a picture too large now
//   IERequireImageSize(32000, 24000, 24);              // the same, raising EImageTooLarge
#include <cstdint>
#include <string>

#include "platform/exception.h"

// A picture that this process cannot hold; the message names its size.
MORVANE_EXCEPTION(EImageTooLarge, EOutOfMemory);

// Bytes of a width x height picture of bitsPerPixel, rows aligned to 32
// bits; -1 when a side is below 1 or above INT32_MAX, or the product
// overflows.
int64_t IEImageBytes(int64_t width, int64_t height, int bitsPerPixel);

// Bytes this process can still take for new pixels: the least of the memory
// the machine has available now (its control group's memory.max less what the
// group uses, when lower), and of each of the process's own limits on address
// space and data (RLIMIT_AS, RLIMIT_DATA) less what it uses of them. Memory
// that an operation frees only after making its result does not count.
int64_t IEImageMemoryLeft();

// A fixed figure for IEImageMemoryLeft instead of the machine's, for tests;
// 0 restores the machine's.
void IESetImageMemoryLimit(int64_t bytes);

// True when a new width x height picture of bitsPerPixel (besides what the
// process holds now) fits in IEImageMemoryLeft, with extraBytes of other new
// memory beside it (an alpha channel, a pass buffer).
bool IEImageSizeFits(int64_t width, int64_t height, int bitsPerPixel, int64_t extraBytes = 0);

// As IEImageSizeFits, raising EImageTooLarge ("a picture of W x H pixels
// needs N MB, more than the M MB this process can still use") when it does
// not fit. Within a TIELargePictureScope a large picture is first booked
// (below).
void IERequireImageSize(int64_t width, int64_t height, int bitsPerPixel, int64_t extraBytes = 0);

// Pieces of work that run at once (the files of a command-line run) share
// the memory: each weighs its pictures against what is left when it asks,
// which the others' pictures, made at the same moment, would not yet count.
// So within a scope a request of IELargePictureBytes or more is first booked
// against the memory that was left while no scope held a large picture: it
// goes on while the bookings of all scopes fit in it, and waits for other
// scopes to end otherwise (alone, it goes on and is weighed as usual). A
// scope books the largest of its requests and holds it until it ends, when
// its pictures are gone; small requests never wait, nor does a thread that
// already holds a booking (it could wait for a thread that waits for it), nor
// a request larger than all the memory bookable (it is refused at once).
// Without a scope on the thread nothing is booked.
//
//   { TIELargePictureScope file;  /* load, resize, save one file */ }
constexpr int64_t IELargePictureBytes = int64_t{64} << 20;
class TIELargePictureScope {
public:
  TIELargePictureScope();
  ~TIELargePictureScope();
  TIELargePictureScope(const TIELargePictureScope&) = delete;
  TIELargePictureScope& operator=(const TIELargePictureScope&) = delete;
  // Books bytes for this scope, waiting while they do not fit beside the
  // other scopes' bookings.
  void Book(int64_t bytes);

private:
  TIELargePictureScope* FOuter;
  int64_t FBooked = 0;
};
