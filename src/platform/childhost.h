#pragma once
// The server of mvndecode, the decoder host (childdecoder.h): started with
// the control socket on descriptor 3 and its private temporary folder as its
// argument, it stays single-threaded and forks workers that run the jobs,
// each in a folder of its own beneath that folder, removed when the worker
// has ended (whatever way). A worker that ends a job well waits for the
// next one (a few at most are kept); from the second job on one is forked
// ahead when none waits, so that a job need not wait for a fork. What a job kind needs loaded (a
// plug-in library and its set-up) is loaded in the server once, before the
// forks, on the first job that needs it. When the program goes (its socket
// ends), or a SIGTERM, SIGINT or SIGHUP comes, every worker is killed and
// the folders go.
//
// The job kinds are the program's: mvndecode's main registers them.
//
//   THostJobKinds kinds;  kinds[TJobKind::HDPhotoDecode].Run = RunHDPhotoJob;
//   return RunChildHost(argc, argv, kinds);
#include <functional>
#include <map>
#include <string>

#include "platform/childprotocol.h"
#include "platform/childworker.h"

// How the host serves one kind of job.
struct THostJobKind {
  // In a worker: runs the job.
  TJobRunner Run;
  // In the server, before the job goes to a worker: loads what it needs
  // (workers forked later share it; loaded tells that something was); false
  // with error refuses the job.
  std::function<bool(const childproto::TJobRequest& request, bool& loaded, std::string& error)> Prepare;
  // In the server, instead of a worker: answers the job on its socket (the
  // server's own questions, such as a library's formats).
  std::function<void(const childproto::TJobRequest& request, int socket, bool& loaded)> Answer;
};
using THostJobKinds = std::map<childproto::TJobKind, THostJobKind>;

// Serves jobs until the program goes; returns only on a wrong start (2).
int RunChildHost(int argc, char** argv, const THostJobKinds& kinds);
