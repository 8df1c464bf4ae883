#pragma once
// What the three image plug-ins of this program share: the ten IEX_ exports
// of iexplugin_abi.h, written once here, and the state of one operation
// (the callbacks of the imaging library and the image exchanged through the
// information codes). A plug-in only describes its formats and reads, writes
// and tests content through a TPluginServer.
//
// Nothing thrown inside a plug-in crosses the C interface: every export
// catches it and reports a failure (or "not this format").
#include <cstdint>
#include <string>
#include <vector>

#include "ieimage/io/iexplugin_abi.h"

// The mark every plug-in of this program carries in its file: the program
// finds it there without loading the library, and then takes the formats it
// knows of the plug-in (built from the same tables) without asking it.
#define MORVANE_OWN_PLUGIN_MARK "MORVANE-OWN-IMAGE-PLUGIN-1"

struct TPluginFormat {
  std::string Name;        // display name (info 258)
  std::string Extensions;  // upper case, ";"-separated (info 259)
  int32_t Capabilities;    // IEX_CAN_* (info 257)
  bool TiffExif = false;   // files carry a TIFF structure with EXIF (info 260)
};

// One operation, from IEX_Initialize to IEX_Finalize.
class TPluginCall {
public:
  explicit TPluginCall(int32_t formatIndex) : FormatIndex(formatIndex) {}

  const int32_t FormatIndex;

  // ---- the stream and the parameter record, through the callbacks
  // Bytes from the current position to the end of the stream; throws when
  // there are more than limit.
  std::vector<uint8_t> ReadRest(int64_t limit);
  // Up to count bytes at the current position; the number read.
  int64_t Read(void* buffer, int64_t count);
  // Writes all bytes; false when the stream took fewer.
  bool Write(const void* buffer, int64_t count);
  void Seek(int64_t position);
  int64_t Position();
  int64_t Length();
  // The named parameter of the image's parameter record as text (empty when
  // there is no record), and its readings as a number and a switch.
  std::string Parameter(const char* name);
  double NumberParameter(const char* name, double absent);
  bool SwitchParameter(const char* name);
  void SetParameter(const char* name, const std::string& value);
  void Progress(int32_t percent);

  // ---- the image
  // The image to deliver: pixels (IEX_PF_1BIT ... IEX_PF_48RGB, rows as the
  // interface lays them out) or an encoded file (IEX_PF_ENCODED).
  void Deliver(int32_t width, int32_t height, int32_t pixelFormat, std::vector<uint8_t> buffer);
  // The image in bands of whole rows, where the system gave a sink for them
  // (info 9): BeginRows once, then DeliverRows from the top until all rows
  // are given. False when there is no sink or it refused.
  bool HasRowSink() const { return Sink != nullptr; }
  bool BeginRows(int32_t width, int32_t height, int32_t pixelFormat);
  bool DeliverRows(const uint8_t* rows, int32_t count);
  // The size before the plug-in scaled the image (info 7 and 8).
  void SetOriginalSize(int32_t width, int32_t height);
  // What IEX_ExecuteRead found without pixels (a parameters-only read).
  void SetSize(int32_t width, int32_t height, int32_t pixelFormat);

  // The image given for writing as R, G, B bytes per pixel, rows from the
  // top, whatever format the library handed over; empty when there is none.
  std::vector<uint8_t> GivenRGB() const;
  // The same as one byte a pixel, 1 for black and 0 for white (threshold at
  // half the luminance).
  std::vector<uint8_t> GivenBlack() const;
  // The rows as given, in GivenFormat() (IEX_RowBytes each, no padding).
  const uint8_t* GivenRows() const { return Given; }
  int32_t GivenWidth() const { return Width; }
  int32_t GivenHeight() const { return Height; }
  int32_t GivenFormat() const { return PixelFormat; }

  // ---- for the exports
  void SetCallBacks(IEX_ProgressFunc progress, IEX_ReadFunc read, IEX_WriteFunc write, IEX_SetPositionFunc setPosition,
                    IEX_GetPositionFunc getPosition, IEX_LengthFunc length, IEX_GetParameterFunc getParameter,
                    IEX_SetParameterFunc setParameter, void* context);
  void* Info(int32_t code);
  void SetInfo(int32_t code, const void* value);

private:
  IEX_ProgressFunc FProgress = nullptr;
  IEX_ReadFunc FRead = nullptr;
  IEX_WriteFunc FWrite = nullptr;
  IEX_SetPositionFunc FSetPosition = nullptr;
  IEX_GetPositionFunc FGetPosition = nullptr;
  IEX_LengthFunc FLength = nullptr;
  IEX_GetParameterFunc FGetParameter = nullptr;
  IEX_SetParameterFunc FSetParameter = nullptr;
  void* FContext = nullptr;

  int32_t Width = 0, Height = 0, PixelFormat = 0;
  int32_t OriginalWidth = 0, OriginalHeight = 0;
  bool HasOriginal = false;
  int32_t BufferSize = 0;
  std::vector<uint8_t> Delivered;
  const uint8_t* Given = nullptr;
  const IEX_RowSink* Sink = nullptr;
  int32_t RowsGiven = 0;
  int32_t Scratch = 0;  // the value behind the pointer IEX_GetInfo returns for constant codes
  std::string Text;
};

// Bytes of address space this process may still take under its limit
// (RLIMIT_AS); INT64_MAX when it has none.
int64_t AddressSpaceLeft();

// What each plug-in library implements. Read, Write and Try may throw: the
// exports turn that into a failure.
class TPluginServer {
public:
  virtual ~TPluginServer() = default;
  virtual const std::vector<TPluginFormat>& Formats() = 0;
  // Reads the stream from its position: delivers the image (or, with
  // parametersOnly, its size and format). False when it cannot.
  virtual bool Read(TPluginCall& call, bool parametersOnly) = 0;
  virtual bool Write(TPluginCall& call) = 0;
  virtual bool Try(TPluginCall& call) = 0;
};

// The library's server, defined once in each plug-in.
TPluginServer& PluginServer();
