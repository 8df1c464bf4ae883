/* A small image plug-in for the tests of the plug-in bridge. It serves two
 * formats:
 *   0 "Test raw pixels" (TRGB): "TRGB", then little-endian int32 width,
 *     height, pixel format (IEX_PF_*) and a "quality" number, then the rows
 *     as the interface carries them. Reads, writes and tests content. Writing
 *     takes the quality from the JPEG_QUALITY parameter, reading gives it back
 *     there; a width of 13 cannot be written. After the rows, writing adds a
 *     text block "PARAMS\n" with a "KEY=value\n" line for each key of
 *     kReportedKeys, so that tests can see the parameter record the writer
 *     got. Re-entrant.
 *   1 "Test wrapped file" (TWRP, TWR2): "TWRP" followed by any image file,
 *     handed to the system as an encoded buffer. Reads only.
 * Built without IEX_ExecuteTry (TEST_PLUGIN_NO_TRY) it lacks an export and
 * must be refused.
 *
 * Misbehaviour for the tests of the decoder host, which runs the library in
 * a worker process (never loaded in-process with such files): a TRGB file
 * whose quality is -1 aborts the read, -2 spins for ever, -3 sleeps for
 * ever, -4 says its library cannot go on for want of memory (IEX_FATAL) and
 * then sleeps for ever, -5 fails the read with a reason of its own
 * (IEX_FAILURE), -6 asks for a gigabyte (never touched) and fails the read
 * when it cannot have it, -7 does the same with a thread of a gigabyte of
 * stack, -8 ends the process when that thread cannot start (as OpenMP's
 * runtime does), -9 aborts when the gigabyte cannot be had (as GLib does),
 * -10 takes all the address space it can (by the system call, past any
 * allocator) and then needs more stack, -11 writes through a null pointer,
 * -12 takes all the address space and then loads testplugin_notry.so
 * (beside it) and fails the read when it cannot,
 * -1000 - N spends N ms of processor time before it reads, and
 * -2000 - N does the same after it announced (IEX_WORK_PIXELS) 16 million
 * pixels of work in its size-only read; writing a picture 17 pixels wide
 * writes a little and aborts; a content test of a file starting "TCRS"
 * aborts. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "ieimage/io/iexplugin_abi.h"

#define EXPORT __attribute__((visibility("default")))

typedef struct {
  int32_t format_index;
  IEX_ProgressFunc progress;
  IEX_ReadFunc read;
  IEX_WriteFunc write;
  IEX_SetPositionFunc set_position;
  IEX_GetPositionFunc get_position;
  IEX_LengthFunc length;
  IEX_GetParameterFunc get_parameter;
  IEX_SetParameterFunc set_parameter;
  void* context;
  int32_t width, height, pixel_format, buffer_size;
  int32_t capabilities, count, tiff_exif;
  uint8_t* owned;      /* pixels or file read by this handle */
  void* given;         /* pixels given by the system for writing */
} handle_t;

static const char* const kReportedKeys[] = {
    "BITSPERSAMPLE", "SAMPLESPERPIXEL", "DPIX", "DPIY", "BMP_COMPRESSION", "BMP_VERSION", "GIF_VERSION",
    "GIF_INTERLACED", "GIF_TRANSPARENT", "GIF_TRANSPCOLOR", "JPEG_QUALITY", "JPEG_SMOOTH", "JPEG_COLORSPACE",
    "JPEG_OPTIMALHUFFMAN", "JPEG_PROGRESSIVE", "JPEG_DCTMETHOD", "TIFF_COMPRESSION", "TIFF_PHOTOMETINTEPRET",
    "PNG_COMPRESSION", "PNG_INTERLACED", "PNG_FILTER", "PCX_COMPRESSION", "TGA_COMPRESSED", "PS_COMPRESSION",
    "PS_PAPERWIDTH", "PS_PAPERHEIGHT", "PS_TITLE", "PDF_COMPRESSION", "PDF_PAPERWIDTH", "PDF_PAPERHEIGHT",
    "PDF_AUTHOR", "PDF_CREATOR", "PDF_KEYWORDS", "PDF_PRODUCER", "PDF_SUBJECT", "PDF_TITLE", "JPEG_SCALE_USED",
    "J2000_REDUCE", "RAW_HALFSIZE"};

static int write_text(handle_t* h, const char* text) {
  const int32_t n = (int32_t)strlen(text);
  return h->write(text, n, h->context) == n;
}

static int64_t row_bytes(int32_t width, int32_t format) {
  static const int bits[] = {0, 1, 8, 8, 16, 24, 32, 32, 48};
  if (format < 1 || format > 8) return 0;
  return ((int64_t)width * bits[format] + 7) / 8;
}

static int read_all(handle_t* h, void* buffer, int32_t count) {
  return h->read(buffer, count, h->context) == count;
}

static int32_t get_le32(const uint8_t* p) {
  return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

static void put_le32(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)((uint32_t)v >> (8 * i));
}

EXPORT IEX_Handle IEX_Initialize(int32_t formatIndex) {
  handle_t* h = calloc(1, sizeof(handle_t));
  h->format_index = formatIndex;
  h->count = 2;
  return h;
}

EXPORT void IEX_Finalize(IEX_Handle handle) {
  handle_t* h = handle;
  free(h->owned);
  free(h);
}

EXPORT void* IEX_GetInfo(IEX_Handle handle, int32_t code) {
  handle_t* h = handle;
  switch (code) {
    case IEX_INFO_WIDTH: return &h->width;
    case IEX_INFO_HEIGHT: return &h->height;
    case IEX_INFO_PIXELFORMAT: return &h->pixel_format;
    case IEX_INFO_BUFFER: return h->owned;
    case IEX_INFO_BUFFERSIZE: return &h->buffer_size;
    case IEX_INFO_CAPABILITIES:
      h->capabilities = h->format_index == 0 ? IEX_CAN_READ | IEX_CAN_WRITE | IEX_REENTRANT : IEX_CAN_READ;
      return &h->capabilities;
    case IEX_INFO_NAME: return h->format_index == 0 ? "Test raw pixels" : "Test wrapped file";
    case IEX_INFO_EXTENSIONS: return h->format_index == 0 ? "TRGB" : "TWRP;TWR2";
    case IEX_INFO_TIFFEXIF: return &h->tiff_exif;
    case IEX_INFO_FORMATCOUNT: return &h->count;
    default: return NULL;
  }
}

EXPORT void IEX_SetInfo(IEX_Handle handle, int32_t code, void* value) {
  handle_t* h = handle;
  switch (code) {
    case IEX_INFO_WIDTH: h->width = *(int32_t*)value; break;
    case IEX_INFO_HEIGHT: h->height = *(int32_t*)value; break;
    case IEX_INFO_PIXELFORMAT: h->pixel_format = *(int32_t*)value; break;
    case IEX_INFO_BUFFER: h->given = value; break;
    default: break;
  }
}

EXPORT void IEX_SetCallBacks(IEX_Handle handle, IEX_ProgressFunc progress, IEX_ReadFunc read, IEX_WriteFunc write,
                             IEX_SetPositionFunc setPosition, IEX_GetPositionFunc getPosition, IEX_LengthFunc length,
                             IEX_GetParameterFunc getParameter, IEX_SetParameterFunc setParameter, void* context) {
  handle_t* h = handle;
  h->progress = progress;
  h->read = read;
  h->write = write;
  h->set_position = setPosition;
  h->get_position = getPosition;
  h->length = length;
  h->get_parameter = getParameter;
  h->set_parameter = setParameter;
  h->context = context;
}

/* Spends ms milliseconds of the process's processor time. */
static void spend_processor_ms(int32_t ms) {
  struct timespec start, now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
  do {
    for (volatile int spin = 0; spin < 100000; ++spin) {
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  } while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 < ms);
}

static void* do_nothing(void* argument) { return argument; }

/* A thread with a gigabyte of stack (never touched), started and joined;
 * 0 when it cannot start. */
static int run_thread_of_a_gigabyte(void) {
  pthread_attr_t attributes;
  pthread_t thread;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, (size_t)1 << 30);
  const int started = pthread_create(&thread, &attributes, do_nothing, NULL) == 0;
  pthread_attr_destroy(&attributes);
  if (started) pthread_join(thread, NULL);
  return started;
}

/* Maps address space (never touched) until the system refuses a page. */
static void take_all_address_space(void) {
  for (size_t size = (size_t)1 << 30; size >= 4096;)
    if (syscall(SYS_mmap, NULL, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0) == -1) size /= 2;
}

/* A megabyte of stack, a block at a time. */
static int use_stack(int blocks) {
  volatile char block[1 << 14];
  block[0] = (char)blocks;
  return blocks == 0 ? block[0] : use_stack(blocks - 1) + block[0];
}

static int32_t read_raw(handle_t* h, int32_t parametersOnly) {
  uint8_t header[20];
  if (!read_all(h, header, 20) || memcmp(header, "TRGB", 4) != 0) return 1;
  h->width = get_le32(header + 4);
  h->height = get_le32(header + 8);
  h->pixel_format = get_le32(header + 12);
  char quality[16];
  snprintf(quality, sizeof quality, "%d", (int)get_le32(header + 16));
  h->set_parameter("jpeg_quality", quality, h->context);
  const int32_t misbehaviour = (int32_t)get_le32(header + 16);
  if (parametersOnly) {
    if (misbehaviour <= -2000) h->set_parameter(IEX_WORK_PIXELS, "16000000", h->context);
    return 0;
  }
  switch (misbehaviour) {
    case -1: abort();
    case -2: for (volatile uint64_t spin = 0;; ++spin) {}
    case -3: for (;;) sleep(1000);
    case -4:
      h->set_parameter(IEX_FATAL, "not enough memory", h->context);
      for (;;) sleep(1000);
    case -5: h->set_parameter(IEX_FAILURE, "the test file says no", h->context); return 1;
    case -6:
    case -9: {
      void* gigabyte = malloc((size_t)1 << 30);
      if (!gigabyte && misbehaviour == -9) abort();
      if (!gigabyte) return 1;
      free(gigabyte);
      break;
    }
    case -10:
      take_all_address_space();
      return use_stack(64);
    case -12: {
      Dl_info self;
      char beside[4096];
      if (!dladdr((void*)read_raw, &self) || !self.dli_fname || !strrchr(self.dli_fname, '/')) return 1;
      snprintf(beside, sizeof beside, "%.*s/testplugin_notry.so", (int)(strrchr(self.dli_fname, '/') - self.dli_fname),
               self.dli_fname);
      take_all_address_space();
      if (!dlopen(beside, RTLD_NOW | RTLD_LOCAL)) return 1;
      break;
    }
    case -11: {
      volatile int* volatile nowhere = NULL;
      *nowhere = 1;
      return 1;
    }
    case -7:
    case -8:
      if (!run_thread_of_a_gigabyte()) {
        if (misbehaviour == -8) exit(1);
        return 1;
      }
      break;
    default: break;
  }
  if (misbehaviour <= -1000) spend_processor_ms(misbehaviour <= -2000 ? -misbehaviour - 2000 : -misbehaviour - 1000);
  const int64_t size = row_bytes(h->width, h->pixel_format) * h->height;
  if (size <= 0 || size > (1 << 26)) return 1;
  h->owned = malloc((size_t)size);
  if (!read_all(h, h->owned, (int32_t)size)) return 1;
  h->progress(100, h->context);
  return 0;
}

static int32_t read_wrapped(handle_t* h, int32_t parametersOnly) {
  uint8_t magic[4];
  if (!read_all(h, magic, 4) || memcmp(magic, "TWRP", 4) != 0) return 1;
  h->pixel_format = IEX_PF_ENCODED;
  if (parametersOnly) return 0;
  const int64_t size = h->length(h->context) - 4;
  if (size <= 0 || size > (1 << 26)) return 1;
  h->owned = malloc((size_t)size);
  h->buffer_size = (int32_t)size;
  return read_all(h, h->owned, (int32_t)size) ? 0 : 1;
}

EXPORT int32_t IEX_ExecuteRead(IEX_Handle handle, int32_t parametersOnly) {
  handle_t* h = handle;
  return h->format_index == 0 ? read_raw(h, parametersOnly) : read_wrapped(h, parametersOnly);
}

EXPORT int32_t IEX_ExecuteWrite(IEX_Handle handle) {
  handle_t* h = handle;
  if (h->format_index != 0) return 1;
  if (h->width == 13) {
    h->set_parameter(IEX_WRITE_FAILURE, "the test format holds no 13 columns", h->context);
    return 1;
  }
  char quality[IEX_PARAMETER_MAX];
  h->get_parameter("JPEG_QUALITY", quality, h->context);
  uint8_t header[20];
  memcpy(header, "TRGB", 4);
  put_le32(header + 4, h->width);
  put_le32(header + 8, h->height);
  put_le32(header + 12, h->pixel_format);
  put_le32(header + 16, atoi(quality));
  const int64_t size = row_bytes(h->width, h->pixel_format) * h->height;
  if (h->write(header, 20, h->context) != 20) return 1;
  if (h->width == 17) abort();
  if (h->write(h->given, (int32_t)size, h->context) != size || !write_text(h, "PARAMS\n")) return 1;
  for (size_t i = 0; i < sizeof kReportedKeys / sizeof kReportedKeys[0]; ++i) {
    h->get_parameter(kReportedKeys[i], quality, h->context);
    if (!write_text(h, kReportedKeys[i]) || !write_text(h, "=") || !write_text(h, quality) || !write_text(h, "\n"))
      return 1;
  }
  return 0;
}

#ifndef TEST_PLUGIN_NO_TRY
EXPORT int32_t IEX_ExecuteTry(IEX_Handle handle) {
  handle_t* h = handle;
  uint8_t magic[4];
  if (!read_all(h, magic, 4)) return 0;
  if (memcmp(magic, "TCRS", 4) == 0) abort();
  return memcmp(magic, h->format_index == 0 ? "TRGB" : "TWRP", 4) == 0;
}
#endif

EXPORT void IEX_AddParameter(void) {}
