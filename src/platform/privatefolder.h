#pragma once
// Private temporary folders of the child processes that read untrusted
// documents (Ghostscript's interpreter, the decoder host): a fresh, empty
// folder (0700) made for one child, removed with everything in it when the
// folder object goes, or, should we be ended by SIGTERM, SIGINT or SIGHUP
// first, by the signal handler, which kills the child's process group before
// it removes the folder and then lets the signal take its usual course.
// Folders of a process that ended without that (killed by SIGKILL, or by a
// crash) are removed by the next process that makes a folder of the kind.
//
//   TPrivateTempFolder temp("morvane-gs-");
//   options.OnStarted = [&temp](int pid) { temp.SetGroup(pid); };
//   ... run the child in temp.Path() ...
#include <cstdint>
#include <string>

class TPrivateTempFolder {
public:
  // Makes prefix + our process id + "-" + six random characters in the
  // temporary folder ($TMPDIR, else /tmp), the first time (for the folder
  // and the prefix) removing the folders of the prefix whose process no
  // longer runs. Path() is empty
  // when it could not be made (Error() tells why), or when 64 such folders
  // are listed already.
  explicit TPrivateTempFolder(const char* prefix);
  ~TPrivateTempFolder();
  TPrivateTempFolder(const TPrivateTempFolder&) = delete;
  TPrivateTempFolder& operator=(const TPrivateTempFolder&) = delete;

  const std::string& Path() const { return FPath; }
  const std::string& Error() const { return FError; }
  // Copies the first size bytes of the open file source into the folder as
  // name (readable and writable by us alone), so that the child reads the
  // copy, under a name that tells nothing of where the file lives. Empty
  // when done, else why not.
  std::string CopyIn(int source, int64_t size, const char* name) const;
  // The process group of the child using the folder, killed first by the
  // signal handler; 0 once the child has been reaped (its number may be
  // another's then).
  void SetGroup(int group);

private:
  std::string FPath, FError;
  struct TFolderSlot* FSlot = nullptr;
};

// Removes the folders prefix + process id + "-..." of the temporary folder
// that are ours and whose process no longer runs.
void RemoveFoldersOfEndedProcesses(const std::string& prefix);

// Removes what the folder open at dir holds, depth folders deep at most,
// without following links. System calls only: safe in a signal handler and
// in a forked child.
void RemoveFolderContents(int dir, int depth);
