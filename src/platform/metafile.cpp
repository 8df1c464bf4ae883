// The program's side of metafiles: the work is the media module's, in a
// worker of the decoder host.
#include "platform/metafile.h"

#include <algorithm>
#include <cstring>

#include "platform/medialoader.h"

TMetafile::~TMetafile() = default;

bool TMetafile::LoadFromBytes(const uint8_t* data, size_t size, std::string* error) {
  FBytes.clear();
  FWidth = FHeight = 0;
  FEnhanced = false;
  if (!data) {
    if (error) *error = "not a metafile";
    return false;
  }
  TChildJob job;
  job.Request.Kind = childproto::TJobKind::MetafileLoad;
  job.Request.Length = int64_t(size);
  job.Check = CheckMetafileOutcome;
  TChildBytesInput input(data, size);
  const TChildResult result = RunChildJob(job, input);
  if (!result.Done()) {
    if (error) *error = result.Ran ? result.Outcome.Text : result.Failure;
    return false;
  }
  FBytes.assign(data, data + size);
  FEnhanced = result.Outcome.Format != 0;
  FWidth = result.Outcome.Width;
  FHeight = result.Outcome.Height;
  return true;
}

bool TMetafile::Draw(int width, int height, uint32_t background, const TRowSink& sink) const {
  if (FBytes.empty() || width <= 0 || height <= 0) return false;
  TChildJob job;
  job.Request.Kind = childproto::TJobKind::MetafileDraw;
  job.Request.Length = int64_t(FBytes.size());
  job.Request.Width = width;
  job.Request.Height = height;
  job.Request.Background = background;
  job.Check = CheckMetafileOutcome;
  TChildBytesInput input(FBytes.data(), FBytes.size());
  const TChildResult result = RunChildJob(job, input);
  if (!result.Done()) return false;
  const uint8_t* rows = result.Buffer.Data();
  for (int y = 0; y < height; ++y) sink(y, rows + int64_t(3) * width * y);
  return true;
}

bool CheckMetafileOutcome(const childproto::TJobRequest& request, const childproto::TChildOutcome& outcome,
                          TChildResultSize& size, std::string& failure) {
  if (outcome.Format > 1) failure = "an unknown metafile kind";
  else if (request.Kind == childproto::TJobKind::MetafileDraw && outcome.Status == 0 &&
           (outcome.Width != request.Width || outcome.Height != request.Height ||
            __builtin_mul_overflow(3 * outcome.Width, outcome.Height, &size.Bytes)))
    failure = "a drawing of another size";
  return failure.empty();
}

namespace {

// The rows a metafile drawing hands over, into the result's memory.
struct TDrawnRows {
  uint8_t* To;
  int64_t Width, Height;
  bool Sound = true;
};

void TakeDrawnRow(void* context, int y, const uint8_t* row) {
  TDrawnRows& rows = *static_cast<TDrawnRows*>(context);
  if (y < 0 || y >= rows.Height || !row) {
    rows.Sound = false;
    return;
  }
  std::memcpy(rows.To + 3 * rows.Width * y, row, size_t(3 * rows.Width));
}

TJobEnd RunMetafileJob(const TWorkerJob& job, TJobLimits& limits) {
  const childproto::TJobRequest& r = job.Request;
  TJobEnd end;
  childproto::TChildOutcome& outcome = end.Outcome;
  std::vector<uint8_t> bytes;
  const TMediaModule* module = MediaModule(&outcome.Text);
  if (!module || !ReadWholeInput(r, bytes)) return end;
  // The processor time the records are worth (a metafile the program wrote
  // of a photo is one large bitmap), and then the drawing's pixels.
  const int64_t records = MetafileRecordWork(bytes.data(), bytes.size());
  limits.Declare(records);
  char reason[256] = "";
  int enhanced = 0;
  int64_t width = 0, height = 0;
  void* drawing = module->MetafileLoad(bytes.data(), bytes.size(), &enhanced, &width, &height, reason, sizeof reason);
  if (!drawing) {
    outcome.Text = reason;
    return end;
  }
  outcome.Format = enhanced != 0;
  outcome.Width = std::clamp<int64_t>(width, 0, INT32_MAX);
  outcome.Height = std::clamp<int64_t>(height, 0, INT32_MAX);
  if (r.Kind == childproto::TJobKind::MetafileLoad) {
    outcome.Status = 0;
  } else {
    limits.Declare(records + r.Width * r.Height);
    outcome.Width = r.Width;
    outcome.Height = r.Height;
    const bool drawn = HandOver(end, size_t(3 * r.Width * r.Height), [&](uint8_t* to) {
      TDrawnRows rows{to, r.Width, r.Height};
      return module->MetafileDraw(drawing, int(r.Width), int(r.Height), r.Background, TakeDrawnRow, &rows) != 0 &&
             rows.Sound;
    });
    outcome.Status = drawn ? 0 : 1;
    if (!drawn) outcome.BufferBytes = 0;
  }
  module->MetafileFree(drawing);
  return end;
}

}  // namespace

THostJobKind MetafileJobKind() {
  THostJobKind kind;
  kind.Run = RunMetafileJob;
  // The module (and the libraries it loads) once in the server, for every worker.
  kind.Prepare = [](const childproto::TJobRequest&, bool& loaded, std::string&) {
    static bool opened = false;
    if (!opened) {
      opened = loaded = true;
      (void)MediaModule(nullptr);
    }
    return true;
  };
  return kind;
}
