#pragma once
// Sealing a process that parses untrusted files (the decoder host's workers,
// childhost.cpp), with what Linux gives an unprivileged process: no new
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

// Restricts this process, and all it starts from now on, for good: no new
// privileges, then the Landlock rules (every access right the kernel's ABI
// has: those it lacks are left out), then the socket filter.
TSealState SealProcess(const TSealRules& rules);

// The rules of a decoder worker whose private temporary folder is folder:
// read the system folders that libraries, fonts, their configuration and
// the helper programs (gs, emf2svg-conv) need, the folders of the libraries
// it has loaded, and its own /proc entry; read and write its folder and
// /dev/null. Its input comes over its channel to the program.
TSealRules DecoderWorkerRules(const std::string& folder);

// One line on whether this machine seals the decoder workers, for
// "mvn --version": "decoder workers: sealed (Landlock ABI 7)" or why not.
std::string DecoderSealLine();

// The Landlock rights a folder given to read gets beneath it (for tests on
// any kernel).
uint64_t SealReadRights();
