/*
 * Holds one side of the conversation with a decoder worker: it takes the worker's messages one at
 * a time, serves its requests through TChildServices, and assembles the result. A greeting must
 * come first and an outcome last; in between the worker may read input, exchange parameters,
 * report progress and send result bytes. Those bytes arrive as messages, announced by a picture or
 * not, or as a memory descriptor with the outcome, and their length is compared with what the
 * outcome states. A false return from Handle means the conversation broke these rules or the
 * result could not be taken.
 */
#include "platform/childconversation.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

using childproto::TJobKind;

TChildConversation::TChildConversation(const childproto::TJobRequest& request, const TChildLimits& limits,
                                       TChildOutcomeCheck check, TChildServices& services)
    : FRequest(request), FLimits(limits), FCheck(check), FServices(services) {}

TChildConversation::~TChildConversation() {
  // The process descriptor taken from the greeting is owned here.
  if (FPidfd >= 0) ::close(FPidfd);
}

void TChildConversation::Kill() {
  // Signalling through the pidfd cannot hit another process that has since been given the same
  // number. Before the greeting there is no descriptor and nothing happens.
  if (FPidfd >= 0) ::syscall(SYS_pidfd_send_signal, FPidfd, SIGKILL, nullptr, 0);
}

bool TChildConversation::Answer(int fd, uint8_t kind, const void* data, size_t size) {
  // A worker that has gone cannot be answered; its end comes with the socket's.
  if (fd >= 0) childproto::SendMessage(fd, kind, data, size);
  return true;
}

// Checks each payload in full, including that nothing is left over after the fields it parses,
// before it acts on it. Until the greeting is accepted, no other kind of message is served.
bool TChildConversation::Handle(childproto::TMessage& message, int fd) {
  childproto::TReader r(message.Payload);
  if (FResult.Ran) return false;  // nothing may follow the outcome
  if (!FGreeted) {
    int64_t pid = 0, served = 0;
    if (message.Kind != childproto::Hello || !r.Int(pid, 1, INT32_MAX) || !r.Int(served, 0, INT32_MAX) || !r.AtEnd())
      return false;
    FGreeted = true;
    // The worker says how many jobs it has served; above 0 it was not started for this one.
    FResult.Reused = served > 0;
    FPidfd = message.TakeDescriptor(0);
    FWorkerPid = int(pid);
    return true;
  }
  switch (message.Kind) {
    case childproto::ReadAt: {
      int64_t position = 0, count = 0;
      if (!r.Int(position, 0, FRequest.Length) || !r.Int(count, 0, childproto::MaxChunk) || !r.AtEnd()) return false;
      // A read is cut at the end of the input: with a length of 1000, 300 bytes asked at 900
      // become 100. At 1000 itself the answer is an empty Data message.
      std::vector<uint8_t> bytes(size_t(std::min<int64_t>(count, FRequest.Length - position)));
      const int32_t got = bytes.empty() ? 0 : FServices.ReadAt(position, bytes.data(), int32_t(bytes.size()));
      // A negative count from the service is sent as no data, and a count above the buffer's size
      // cannot make the answer read past it.
      return Answer(fd, childproto::Data, bytes.data(), size_t(std::clamp<int32_t>(got, 0, int32_t(bytes.size()))));
    }
    case childproto::GetParameter: {
      std::string name;
      if (!r.Text(name) || !r.AtEnd()) return false;
      std::string value = FServices.Parameter(name);
      if (value.size() > childproto::MaxText) value.resize(childproto::MaxText);
      return Answer(fd, childproto::Value, value.data(), value.size());
    }
    case childproto::SetParameter: {
      std::string name, value;
      if (!r.Text(name) || !r.Text(value) || !r.AtEnd()) return false;
      FServices.SetParameter(name, value);
      return true;
    }
    case childproto::Progress: {
      int64_t percent = 0;
      if (!r.Int(percent) || !r.AtEnd()) return false;
      FServices.Progress(int(std::clamp<int64_t>(percent, 0, 100)));
      return true;
    }
    case childproto::Write:
      if (FRequest.Kind != TJobKind::PluginWrite) return false;
      FServices.Write(message.Payload.data(), message.Payload.size());
      return true;
    case childproto::Budget:
      return r.Int(FBudget.EndMillis, 0, INT32_MAX) && r.Int(FBudget.Millis, 0, INT32_MAX) && r.AtEnd();
    case childproto::Picture: return TakePicture(message);
    case childproto::Result:
      if (FAnnounced) return TakeBand(message);
      // Tested before the bytes are stored, so an unannounced result cannot grow beyond the limit.
      if (int64_t(FSent.size() + message.Payload.size()) > FLimits.MaxResultBytes) return false;
      FSent.insert(FSent.end(), message.Payload.begin(), message.Payload.end());
      return true;
    case childproto::Outcome: return TakeOutcome(message);
    default: return false;
  }
}

// Accepts one announcement, and only before any result bytes. The outcome check runs before
// BeginBands, so the services see only a picture that passed it. From here on Result messages go
// to TakeBand.
bool TChildConversation::TakePicture(childproto::TMessage& message) {
  childproto::TReader r(message.Payload);
  if (FAnnounced || !FSent.empty() || !FPicture.Read(r) || FPicture.Status != 0 || FPicture.BufferBytes <= 0)
    return false;
  std::string failure;
  if (!CheckChildOutcome(FRequest, FPicture, FLimits, FCheck, failure)) {
    FResult.Failure = failure;
    return false;
  }
  FAnnounced = true;
  // The services choose: true sends the bands on to them, false has the bytes gathered in FSent.
  FBanded = FServices.BeginBands(FPicture);
  return true;
}

bool TChildConversation::TakeBand(const childproto::TMessage& message) {
  const size_t size = message.Payload.size();
  // Compared with what is still due, so the total never exceeds the announced length.
  if (int64_t(size) > FPicture.BufferBytes - FBandBytes) return false;
  FBandBytes += int64_t(size);
  if (!FBanded) {
    FSent.insert(FSent.end(), message.Payload.begin(), message.Payload.end());
    return true;
  }
  if (size > 0 && !FServices.Band(message.Payload.data(), size)) {
    FResult.Failure = "the decoder's result could not be taken";
    return false;
  }
  return true;
}

// Finishes the job in one of three ways: an announced picture, bytes in a memory descriptor, or
// unannounced bytes in FSent. In the last case the number sent must equal BufferBytes, so an
// outcome without bytes has to state 0.
bool TChildConversation::TakeOutcome(childproto::TMessage& message) {
  childproto::TReader r(message.Payload);
  childproto::TChildOutcome outcome;
  if (!outcome.Read(r)) return false;
  std::string failure;
  if (!CheckChildOutcome(FRequest, outcome, FLimits, FCheck, failure)) {
    FResult.Failure = failure;
    return false;
  }
  // Once taken from the message the descriptor has to be closed here, which each path below does.
  const int memory = message.TakeDescriptor(0);
  if (FAnnounced) {  // a result sent as it was made: the one announced, whole
    if (memory >= 0) ::close(memory);
    const childproto::TChildOutcome& p = FPicture;
    // A success must repeat the announced size, format and length, with all bytes received. A
    // failure may come part way through, so its fields are not compared; a memory descriptor is
    // refused in both cases.
    if (memory >= 0 || (outcome.Status == 0 && (outcome.Width != p.Width || outcome.Height != p.Height ||
                                                 outcome.Format != p.Format || outcome.BufferBytes != p.BufferBytes ||
                                                 FBandBytes != p.BufferBytes))) {
      FResult.Failure = "the decoder's result is not the picture it announced";
      return false;
    }
    if (outcome.Status == 0 && !FBanded) FResult.Buffer.Take(std::move(FSent));
    FResult.Banded = FBanded;
  } else if (memory >= 0) {
    // Bytes already sent and a descriptor together are refused, since the result must come by one
    // way only.
    const bool mapped = outcome.BufferBytes > 0 && FSent.empty() && FResult.Buffer.Map(memory, uint64_t(outcome.BufferBytes));
    ::close(memory);
    if (!mapped) {
      FResult.Failure = "the decoder's result is not in sealed memory of its length";
      return false;
    }
  } else if (int64_t(FSent.size()) != outcome.BufferBytes) {
    FResult.Failure = "the decoder's result is not of its length";
    return false;
  } else if (!FSent.empty()) {
    FResult.Buffer.Take(std::move(FSent));
  }
  FResult.Outcome = std::move(outcome);
  // Set last, after the checks. It means that an outcome was accepted, not that its status is
  // success, and it makes Handle refuse whatever follows.
  FResult.Ran = true;
  return true;
}
