#pragma once
// The frame of a job in a worker, for the server's job loop (childhost.cpp):
// the greeting on the job's socket (our pid, the jobs served before, our
// pidfd), the outcome as the last word, and the end of the job.
#include "platform/childworker.h"

// Once in a new worker: a library that ends the process during a job (exit,
// abort, a crash) after memory ran out (NoteWorkerMemoryFailure), or a stack
// that could not grow, sends the outcome of kJobNoMemory first.
void WatchWorkerEnd();

void BeginWorkerJob(int socket, int served, int pidfd);
void FinishWorkerJob(TJobEnd& end);
void EndWorkerJob();
