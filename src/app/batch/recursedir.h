#pragma once
// The folder scan: walks a folder tree depth first and reports every file
// whose name matches one of a list of masks ("*", "?" and "[set]", letters
// without regard to case, the whole name). Sub-folders are entered where they
// are met, before the remaining entries of their folder; entries of a folder
// come sorted by name. A folder already entered (the same device and inode,
// as through a symbolic link) is reported but not entered again, and the walk
// keeps its own stack, so no tree can loop it or exhaust the call stack.
//
// Attributes of Linux files: hidden (2) when the name starts with ".",
// read-only (1) when the owner may not write; no file has the system (4) or
// archive (32) bit. A file is skipped when it has attribute bits and all of
// them are excluded.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum TFileAttr : uint32_t { atrReadOnly = 1, atrHidden = 2, atrSysFile = 4, atrArchive = 32 };

// What an event is told about an entry.
struct TSearchRec {
  std::string Name;
  int64_t Size = 0;
  int64_t Time = 0;  // modification time, seconds since 1970
  uint32_t Attr = 0;
  bool IsDirectory = false;
};

// path: the entry's folder, ending in "/".
using TRecDirFileEvent = std::function<void(const TSearchRec& entry, const std::string& path)>;
using TRecDirStatusEvent =
    std::function<void(uint32_t processed, uint32_t found, const TSearchRec& entry, const std::string& path)>;

class TRecurseDir {
public:
  std::vector<std::string> FileMasks{"*.*"};
  std::string StartDir = "/";
  uint32_t AttrExclude = 0;  // bits of TFileAttr
  int32_t MaxDepth = -1;     // deepest sub-folder level entered; negative: no limit

  TRecDirFileEvent OnGotFile;
  TRecDirFileEvent OnGotDir;  // sub-folders and "." and ".."
  TRecDirStatusEvent OnStatus;
  std::function<void()> OnReady;

  uint32_t GetStatusEvery() const { return FStatusEvery; }
  void SetStatusEvery(uint32_t every) { FStatusEvery = every == 0 ? 1 : every; }

  // Runs a whole scan; returns when it is finished or stopped.
  void Execute();
  // Ends a running scan at its next check (safe from another thread).
  void Stop() { FStop = true; }
  bool Running() const { return FRunning; }

  uint32_t Processed() const { return FProcessed; }
  uint32_t Found() const { return FFound; }

private:
  uint32_t FStatusEvery = 100;
  std::atomic<bool> FStop{false};
  std::atomic<bool> FRunning{false};
  uint32_t FProcessed = 0, FFound = 0;
};

// The platform's file-mask test: "*", "?", "[set]", letters without case.
bool MatchesFileMask(const std::string& name, const std::string& mask);
