#pragma once
// Image plug-ins: shared objects that add formats through the C interface of
// iexplugin_abi.h. Each format a library serves becomes a registry entry with
// a FileType from 4096 up, whose read, write and test procedures drive the
// library; from then on loads, saves and detection treat it like any other.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ieimage/io/iefileformats.h"
#include "ieimage/io/iexplugin_abi.h"
#include "platform/childdecoder.h"
#include "platform/plugin.h"

// What the program knows of a library it has the decoder host serve, so
// that the host starts only for the work only the library can do: its
// formats (as the library describes them), and which format could take data
// that begin with given bytes (up to IEContentTestBytes of them).
constexpr size_t IEContentTestBytes = 4096;
struct TIEHostedKnowledge {
  std::vector<childproto::TChildFormat> Formats;  // empty: the host asks the library
  // Whether format (an index of Formats) could take the data; empty: ask the host.
  std::function<bool(int32_t format, const uint8_t* head, size_t size)> MayTake;
  // MayTake is the library's own content test (else a true answer still asks the host).
  bool Exact = false;
};

// One registered plug-in format. A library serving three formats gives three
// records, each holding its own reference on the library.
struct TIEIOPlugin {
  TPluginLibrary Library;
  IEX_ExecuteReadProc ExecuteRead = nullptr;
  IEX_ExecuteWriteProc ExecuteWrite = nullptr;
  IEX_ExecuteTryProc ExecuteTry = nullptr;
  IEX_AddParameterProc AddParameter = nullptr;
  IEX_SetCallBacksProc SetCallBacks = nullptr;
  IEX_InitializeProc Initialize = nullptr;
  IEX_FinalizeProc Finalize = nullptr;
  IEX_GetInfoProc GetInfo = nullptr;
  IEX_SetInfoProc SetInfo = nullptr;
  int32_t FileType = 0;
  // Serialises the calls into this format (re-entrant: a read that loads an
  // encoded buffer runs the content tests, this format's among them); absent
  // for a library that declares itself re-entrant.
  std::unique_ptr<std::recursive_mutex> Lock;
  int32_t Capabilities = 0;
  int32_t FormatIndex = 0;
  std::string FileName;  // as passed to IEAddExtIOPlugin or IEAddHostedIOPlugin
  // A library served by the decoder host (platform/childdecoder.h): it is
  // never loaded here, each call runs in a worker there, and the exports
  // above stay empty.
  bool Hosted = false;
  bool TiffExif = false;        // hosted: the library's answer to info 260
  int32_t FormatCount = 0;      // hosted: the formats of the library
  std::shared_ptr<struct THostedTryCache> TryCache;  // hosted: its content tests' last answer, shared by its formats
  std::shared_ptr<const TIEHostedKnowledge> Known;     // hosted: what the program knows of the library without the host
};

// Registers every format of the library at fileName, which must be an
// absolute path (a bare name is refused: the loader's search could find a
// planted library). Returns the FileType of the last format registered, or 0
// when none was: the library is registered already (by its name without the
// folder), missing, not loadable, or lacks one of the nine exports.
int32_t IEAddExtIOPlugin(const std::string& fileName);
// As IEAddExtIOPlugin, the library run in the decoder host instead: a
// crash, an abort or a runaway in it is the failure of the one file it
// reads, tests or writes (with the limits of platform/childdecoder.h).
// Returns 0 as well when the host cannot be started.
// With known formats the host is not asked for them (nor started); known
// content tests answer here.
int32_t IEAddHostedIOPlugin(const std::string& fileName, TIEHostedKnowledge known = {});
// Registers a format of the program's own, read and written in this process
// by the procedures given (any may be empty), numbered among the plug-ins'
// formats and removed with them. Returns its FileType.
int32_t IEAddOwnIOFormat(const std::string& name, const std::string& extensions, TIEReadProc read,
                         TIEWriteProc write, TIETryProc tryProc);
// True when a library of the same name without its folder is registered
// (exact comparison).
bool IEIsExtIOPluginLoaded(const std::string& fileName);
// Removes every plug-in format from the registry, releases the libraries and
// empties the list: the next registration starts again at 4096.
void IEFreeExtIOPlugins();
// Releases the libraries and empties the list without touching the registry:
// the I/O teardown, once the registry is gone.
void IEReleaseExtIOPlugins();
// The record of a plug-in FileType, or nullptr.
TIEIOPlugin* IEFindExtIOPlugin(int32_t fileType);

// What a worker may report for a plug-in job: a pixel format of the
// interface and a stream position within the input, rows of the picture's
// size (or an encoded file) in a read's result, and a flag per format for
// the content tests.
bool IECheckPluginOutcome(const childproto::TJobRequest& request, const childproto::TChildOutcome& outcome,
                          TChildResultSize& size, std::string& failure);

// What a read of a hosted library's format gave (the worker's checked
// outcome and its bytes) into bitmap and params, as the format's read takes
// it; false when it gives no image.
bool IETakeHostedRead(const TChildResult& result, TIEBitmap& bitmap, TIOParamsVals& params, bool preview);

// The registry procedures of plug-in entries. Read and write find their
// format by params.FILETYPE; a failure sets the progress record's abort flag.
void IEPluginReadProc(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress,
                      bool preview);
void IEPluginWriteProc(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRecord& progress);
bool IEPluginTryProc(TStream& stream, int32_t fileType);
