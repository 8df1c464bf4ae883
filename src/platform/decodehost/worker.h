#pragma once
// The jobs of mvndecode, in a worker process the server forked: for each,
// its limits, the plug-in cycle or decoder it names, and its outcome.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ieimage/io/iexplugin_abi.h"
#include "platform/childprotocol.h"
#include "platform/plugin.h"

// A plug-in library the server has loaded, with its exports.
struct THostedLibrary {
  TPluginLibrary Library;
  IEX_InitializeProc Initialize = nullptr;
  IEX_FinalizeProc Finalize = nullptr;
  IEX_GetInfoProc GetInfo = nullptr;
  IEX_SetInfoProc SetInfo = nullptr;
  IEX_SetCallBacksProc SetCallBacks = nullptr;
  IEX_ExecuteReadProc ExecuteRead = nullptr;
  IEX_ExecuteWriteProc ExecuteWrite = nullptr;
  IEX_ExecuteTryProc ExecuteTry = nullptr;
  std::vector<childproto::TChildFormat> Formats;

  // Loads the library at path and reads its formats; false with error.
  bool Load(const std::string& path, std::string& error);
  // Runs a content test of the first format that reads on no data, which
  // sets the library up (MagickCore's policy and fonts) before any fork.
  void WarmUp();
  // The content tests of every format on a few bytes of no format, which
  // load what they need (all of MagickCore's coders), before the forks of
  // the workers that test content.
  void WarmUpContentTests();
  bool ContentTestsWarm = false;
};

// What a worker gets from the server: its private temporary folder, the
// channel on which the server hands it jobs (and it says when it is idle),
// and the libraries the server had loaded when it forked the worker.
struct TWorkerStart {
  std::string Folder;
  int Channel = -1;
  const std::map<std::string, std::unique_ptr<THostedLibrary>>* Libraries = nullptr;
};

// Serves jobs until the server closes the channel, a job fails, or enough
// were served; then ends the process (never returns).
[[noreturn]] void RunWorker(const TWorkerStart& start);
