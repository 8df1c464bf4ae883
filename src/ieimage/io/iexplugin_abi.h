/* The interface between the imaging library and an image plug-in: a shared
 * object ("x.so") that adds image formats. It is plain C so that a plug-in
 * can be written in any language that can export C functions.
 *
 * A plug-in exports the nine functions named IEX_Initialize ... IEX_SetInfo
 * below, with C linkage and these signatures; a library lacking one of them is
 * not registered. IEX_UseCDECL may be exported too: there is one calling
 * convention here, so it changes nothing.
 *
 * Every operation runs one cycle: IEX_Initialize(format index) gives a
 * handle, IEX_SetCallBacks hands over the stream callbacks and their context,
 * the work is done (IEX_ExecuteRead, IEX_ExecuteWrite or IEX_ExecuteTry, with
 * IEX_GetInfo and IEX_SetInfo around it), and IEX_Finalize(handle) always
 * closes it, also after a failure. Unless the library declares itself
 * re-entrant (IEX_REENTRANT), the calls into one format are serialised.
 */
#ifndef MORVANE_IEXPLUGIN_ABI_H
#define MORVANE_IEXPLUGIN_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Information codes of IEX_GetInfo (library to system) and IEX_SetInfo
 * (system to library). Integers travel as pointers to int32_t, texts as
 * pointers to null-terminated UTF-8, the pixel buffer as itself. */
enum {
  IEX_INFO_WIDTH = 0,          /* both: image width in pixels */
  IEX_INFO_HEIGHT = 1,         /* both: image height in pixels */
  IEX_INFO_PIXELFORMAT = 2,    /* both: IEX_PF_* below */
  IEX_INFO_BUFFER = 4,         /* both: the pixels (or, with IEX_PF_ENCODED, an encoded file) */
  IEX_INFO_BUFFERSIZE = 6,     /* get: bytes of the encoded file when the format is IEX_PF_ENCODED */
  IEX_INFO_ORIGINALWIDTH = 7,  /* get: size before any scaling by the library; NULL: not given */
  IEX_INFO_ORIGINALHEIGHT = 8,
  IEX_INFO_ROWSINK = 9,        /* set: an IEX_RowSink (below) a read may deliver its rows through */
  IEX_INFO_CAPABILITIES = 257, /* get: IEX_CAN_* bits */
  IEX_INFO_NAME = 258,         /* get: display name of the format */
  IEX_INFO_EXTENSIONS = 259,   /* get: extensions, upper case, no dots, ";"-separated */
  IEX_INFO_TIFFEXIF = 260,     /* get: non-zero when files carry a TIFF structure with EXIF (camera raw) */
  IEX_INFO_FORMATCOUNT = 261   /* get: number of formats the library serves */
};

/* Pixel formats. Rows run from the top, each width x bits per pixel rounded
 * up to whole bytes, without padding. 24-bit pixels are R, G, B in both
 * directions; 48-bit pixels come from the library as three big-endian 16-bit
 * samples R, G, B and go to it as the image stores them (little-endian). */
enum {
  IEX_PF_ENCODED = 0, /* the buffer holds an encoded image file of IEX_INFO_BUFFERSIZE bytes */
  IEX_PF_1BIT = 1,    /* 1 = white, bit 7 leftmost */
  IEX_PF_8PALETTE = 2,
  IEX_PF_8GRAY = 3,
  IEX_PF_16GRAY = 4,
  IEX_PF_24RGB = 5,
  IEX_PF_32FLOATGRAY = 6,
  IEX_PF_CMYK = 7,
  IEX_PF_48RGB = 8
};

/* Bytes of a row of width pixels of a pixel format (1 to 8); 0 for another
 * code or a negative width. */
static inline int64_t IEX_RowBytes(int64_t width, int32_t pixelFormat) {
  static const int bits[] = {0, 1, 8, 8, 16, 24, 32, 32, 48};
  if (pixelFormat < IEX_PF_1BIT || pixelFormat > IEX_PF_48RGB || width < 0) return 0;
  return (width * bits[pixelFormat] + 7) / 8;
}

/* Capabilities. */
enum {
  IEX_CAN_READ = 1,     /* reads, and tests content */
  IEX_CAN_WRITE = 16,
  IEX_REENTRANT = 256   /* calls into a format need no serialising */
};

/* Size of the destination of the get-parameter callback, terminator included;
 * longer values are cut. */
#define IEX_PARAMETER_MAX 4096

/* A parameter a plug-in may set in a size-only read (parametersOnly -1): the
 * work the read will be, as a decimal count of pixels of the cost of a plain
 * picture of that size, when it is more than the picture's size says (an
 * SVG document's text costs far more than its canvas). Where reads run in
 * the decoder host, its processor budget is sized from the larger of the two,
 * never beyond its most; elsewhere the parameter is an ordinary one. */
#define IEX_WORK_PIXELS "IEX_WORK_PIXELS"

/* A parameter a plug-in may set before a read fails: why, in English, as the
 * user reads it ("not enough memory", "the SVG has more than 256 gradient
 * stops"). Where reads run in the decoder host, it becomes the reason of the
 * failed load; elsewhere it is an ordinary parameter. */
#define IEX_FAILURE "IEX_FAILURE"

/* A parameter a plug-in may set in a read that gives a picture: what the
 * picture leaves out of the file, in English, as the user reads it ("the
 * drawing's linked picture sib.png was left out: a picture file opens only
 * itself"). The program shows it as the load's note (TIOParamsVals::
 * LOAD_NOTE); it is no parameter of the image. */
#define IEX_LOAD_NOTE "IEX_LOAD_NOTE"

/* The same when the plug-in's library cannot go on at all (it failed past
 * recovery, out of memory): where reads run in the decoder host, the read
 * ends at once with that reason and the call does not return; elsewhere it
 * returns, and the plug-in ends as its library would. */
#define IEX_FATAL "IEX_FATAL"

/* A parameter a plug-in may set in a write that fails: why, as a sentence
 * for the user (e.g. "too large for the SUN writer (2700 MB needed)"). The
 * program reports it as the save's failure; it is no parameter of the image. */
#define IEX_WRITE_FAILURE "IEX_WRITE_FAILURE"

typedef void* IEX_Handle;

/* Where the system can take a read's pixels as they are made, it sets
 * IEX_INFO_ROWSINK before IEX_ExecuteRead: the plug-in may then, instead of
 * setting a buffer, call Begin once with the picture's width, height and
 * pixel format (not IEX_PF_ENCODED) and Rows with bands of whole rows from
 * the top, in order, until all are given; each returns 0 when the system
 * took it. So neither side need hold the picture twice. A plug-in that knows
 * nothing of the sink ignores the code and delivers a buffer. */
typedef struct IEX_RowSink {
  int32_t (*Begin)(int32_t width, int32_t height, int32_t pixelFormat, void* context);
  int32_t (*Rows)(const void* rows, int32_t count, void* context);
  void* Context;
} IEX_RowSink;

/* Callbacks of the system; each takes the context given to IEX_SetCallBacks
 * as its last argument. */
typedef void (*IEX_ProgressFunc)(int32_t percent, void* context);
/* Reads up to count bytes; returns the number read. */
typedef int32_t (*IEX_ReadFunc)(void* buffer, int32_t count, void* context);
/* Writes count bytes; returns the number written. */
typedef int32_t (*IEX_WriteFunc)(const void* buffer, int32_t count, void* context);
typedef void (*IEX_SetPositionFunc)(int64_t position, void* context);
typedef int64_t (*IEX_GetPositionFunc)(void* context);
typedef int64_t (*IEX_LengthFunc)(void* context);
/* Copies the named parameter of the image's parameter record (keys in any
 * case, e.g. "JPEG_QUALITY") as text into destination, which holds
 * IEX_PARAMETER_MAX bytes; an empty text when there is no record. */
typedef void (*IEX_GetParameterFunc)(const char* name, char* destination, void* context);
/* Sets the named parameter from its text. */
typedef void (*IEX_SetParameterFunc)(const char* name, const char* value, void* context);

/* The exports. */
typedef IEX_Handle (*IEX_InitializeProc)(int32_t formatIndex);
typedef void (*IEX_FinalizeProc)(IEX_Handle handle);
typedef void* (*IEX_GetInfoProc)(IEX_Handle handle, int32_t code);
typedef void (*IEX_SetInfoProc)(IEX_Handle handle, int32_t code, void* value);
typedef void (*IEX_SetCallBacksProc)(IEX_Handle handle, IEX_ProgressFunc progress, IEX_ReadFunc read,
                                     IEX_WriteFunc write, IEX_SetPositionFunc setPosition,
                                     IEX_GetPositionFunc getPosition, IEX_LengthFunc length,
                                     IEX_GetParameterFunc getParameter, IEX_SetParameterFunc setParameter,
                                     void* context);
/* Reads the stream; parametersOnly is -1 (size, format and parameters only)
 * or 0. Returns 0 on success. */
typedef int32_t (*IEX_ExecuteReadProc)(IEX_Handle handle, int32_t parametersOnly);
/* Writes the image given through IEX_SetInfo to the stream. Returns 0 on success. */
typedef int32_t (*IEX_ExecuteWriteProc)(IEX_Handle handle);
/* Non-zero when the stream holds this format. */
typedef int32_t (*IEX_ExecuteTryProc)(IEX_Handle handle);
/* Reserved: must be exported, is never called. */
typedef void (*IEX_AddParameterProc)(void);

#ifdef __cplusplus
}
#endif

#endif
