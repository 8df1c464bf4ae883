#pragma once
// Sealing a process that parses untrusted files (the decoder host's workers,
// childhost.cpp; Ghostscript, gfl.cpp), with what Linux gives an unprivileged process: no new
// privileges; Landlock rules that let it read only the folders it is given
// and write only beneath the ones it may write, refuse it TCP, abstract unix
// sockets and signals to processes outside it; and a seccomp filter that
// refuses it every new socket (socketpair, which reaches nothing, stays).
// Whatever the process starts later inherits all of it; nothing undoes it.
// Where the kernel lacks Landlock (before Linux 5.13, or not enabled at
// boot) the filter and the process's limits still hold.
//
//   const TSealState state = SealProcess(DecoderWorkerRules(folder));
//   if (state.Failed) _exit(1);  // the kernel has Landlock and refused the rules
//
// A program started by a multi-threaded process is sealed between fork and
// exec, where only system calls are safe: TPreparedSeal builds the rules
// before the fork, and its Apply does nothing else (process.h's Seal).
#include <cstdint>
#include <string>
#include <vector>

// What a sealed process may touch. Paths that do not exist are skipped.
struct TSealRules {
  std::vector<std::string> Read;   // folders (and files) read, listed, mapped and run beneath
  std::vector<std::string> Write;  // folders: anything beneath; files: read and written (devices: no ioctl)
};

// What SealProcess did.
struct TSealState {
  int Abi = 0;            // the Landlock ABI whose rules now hold; 0: the kernel has none
  bool NoSockets = false;  // the seccomp filter refuses new sockets
  bool Failed = false;     // the kernel has Landlock, and it refused to restrict us
};

// The Landlock ABI this kernel offers; 0 when it has none.
int LandlockAbi();

// A seal whose Landlock rules are built (every access right the kernel's ABI
// has: those it lacks are left out), not yet applied.
class TPreparedSeal {
public:
  explicit TPreparedSeal(const TSealRules& rules);
  ~TPreparedSeal();
  TPreparedSeal(const TPreparedSeal&) = delete;
  TPreparedSeal& operator=(const TPreparedSeal&) = delete;

  // The kernel has Landlock and refused the rules: Apply will fail.
  bool Refused() const { return FRefused; }
  // Restricts the calling process, and all it starts from then on, for
  // good: no new privileges, then the Landlock rules, then the socket
  // filter. System calls only: safe in a forked child.
  TSealState Apply() const;

private:
  int FAbi = 0;
  int FRuleset = -1;
  bool FRefused = false;
};

// TPreparedSeal(rules).Apply().
TSealState SealProcess(const TSealRules& rules);

// The rules of a decoder worker whose private temporary folder is folder:
// read the system folders that libraries, fonts, their configuration and
// the helper programs (gs, emf2svg-conv) need, the folders of the libraries
// it has loaded, and its own /proc entry; read and write its folder and
// /dev/null. Its input comes over its channel to the program.
TSealRules DecoderWorkerRules(const std::string& folder);

// The rules of a program sealed between fork and exec (process.h's Seal),
// Ghostscript's (gfl.h), whose folder holds its copy of the document: a
// decoder worker's, which hold its resources (/usr/share/ghostscript,
// /var/lib/ghostscript, /etc/ghostscript), fonts and their configuration;
// but for /proc/self, which rules made before the fork would take for the
// process that made them.
TSealRules ForkedProgramRules(const std::string& folder);

// One line on whether this machine seals the decoder workers and
// Ghostscript, for "mvn --version": "decoder workers and Ghostscript:
// sealed (Landlock ABI 7)" or why not.
std::string DecoderSealLine();

// The Landlock rights a folder given to read gets beneath it (for tests on
// any kernel).
uint64_t SealReadRights();
