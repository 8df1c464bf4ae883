#pragma once
// One job of mvndecode, in the worker process the server forked for it: the
// limits, the plug-in cycle or decoder the job names, and the outcome.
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
  // sets the library up (MagickCore's policy and coders) before any fork.
  void WarmUp();
};

// What the worker gets from the server.
struct TWorkerStart {
  childproto::TJobRequest Request;
  int Job = -1;                       // the job's socket
  int Pixels = -1;                    // PluginWrite: the pixels' memory
  std::string Folder;                 // the worker's private temporary folder
  const THostedLibrary* Library = nullptr;  // plug-in jobs
};

// Runs the job and ends the process (never returns).
[[noreturn]] void RunWorker(const TWorkerStart& start);
