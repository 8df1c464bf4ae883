#pragma once
// The frame of a job in a worker, for the server's job loop (childhost.cpp):
// the greeting on the job's socket (our pid, the jobs served before, our
// pidfd), the outcome as the last word, and the end of the job.
#include "platform/childworker.h"

void BeginWorkerJob(int socket, int served, int pidfd);
void FinishWorkerJob(TJobEnd& end);
void EndWorkerJob();
