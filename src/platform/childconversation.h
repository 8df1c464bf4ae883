#pragma once
// Our side of one job's conversation with its worker (childdecoder.h): each
// message the worker sends is checked and served here, without the socket,
// so that the fuzz target can feed it any bytes.
//
//   TChildConversation talk(request, limits, check, services);
//   while (receive(message)) if (!talk.Handle(message, fd)) talk.Kill();
//   TChildResult result = talk.TakeResult();
#include "platform/childdecoder.h"

class TChildConversation {
public:
  TChildConversation(const childproto::TJobRequest& request, const TChildLimits& limits, TChildOutcomeCheck check,
                     TChildServices& services);
  ~TChildConversation();
  TChildConversation(const TChildConversation&) = delete;
  TChildConversation& operator=(const TChildConversation&) = delete;

  // Serves one message; an answer goes to fd (none when fd is -1). False when
  // the message breaks the protocol: the job has then failed.
  bool Handle(childproto::TMessage& message, int fd);
  // Kills the worker, when it has said who it is.
  void Kill();
  // The worker has said who it is; its pidfd (-1 when it sent none).
  bool Greeted() const { return FGreeted; }
  int Pidfd() const { return FPidfd; }
  // The process id the worker gave (a key for what the server tells of it).
  int WorkerPid() const { return FWorkerPid; }
  // The limit the worker said it runs under (0s until it says).
  const TChildBudget& Budget() const { return FBudget; }
  // The outcome so far: Ran once a sound Outcome came, with its memory mapped.
  TChildResult TakeResult() { return std::move(FResult); }

private:
  bool Answer(int fd, uint8_t kind, const void* data, size_t size);
  bool TakeOutcome(childproto::TMessage& message);
  bool TakePicture(childproto::TMessage& message);
  bool TakeBand(const childproto::TMessage& message);

  const childproto::TJobRequest& FRequest;
  const TChildLimits FLimits;  // a copy: callers may pass a temporary
  const TChildOutcomeCheck FCheck;
  TChildServices& FServices;
  int FPidfd = -1;
  int FWorkerPid = 0;
  TChildBudget FBudget;
  bool FGreeted = false;
  std::vector<uint8_t> FSent;  // the result's bytes that came over the socket
  bool FAnnounced = false;     // a Picture came: the result comes as it is made
  bool FBanded = false;        // ... and goes to the services' Band
  childproto::TChildOutcome FPicture;
  int64_t FBandBytes = 0;      // bytes of the announced result so far
  TChildResult FResult;
};
