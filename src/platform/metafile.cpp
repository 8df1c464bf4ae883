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

namespace {

// A drawing's services: its rows go to the sink as the worker sends them,
// so that the picture is never held whole twice.
class TDrawServices : public TChildBytesInput {
public:
  TDrawServices(const std::vector<uint8_t>& bytes, int width, int height, const TMetafile::TRowSink& sink)
      : TChildBytesInput(bytes.data(), bytes.size()), FSink(sink), FRow(size_t(3) * width), FHeight(height) {}
  bool BeginBands(const childproto::TChildOutcome& picture) override {
    return picture.BufferBytes == int64_t(FRow.size()) * FHeight;
  }
  bool Band(const uint8_t* data, size_t size) override {
    while (size > 0) {
      if (FFilled == 0 && size >= FRow.size()) {  // a whole row: straight from the message
        if (FY >= FHeight) return false;
        FSink(FY++, data);
        data += FRow.size(), size -= FRow.size();
        continue;
      }
      const size_t n = std::min(size, FRow.size() - FFilled);
      std::memcpy(FRow.data() + FFilled, data, n);
      FFilled += n, data += n, size -= n;
      if (FFilled == FRow.size()) {
        if (FY >= FHeight) return false;
        FSink(FY++, FRow.data());
        FFilled = 0;
      }
    }
    return true;
  }

private:
  const TMetafile::TRowSink& FSink;
  std::vector<uint8_t> FRow;  // the row coming in
  size_t FFilled = 0;
  int FY = 0, FHeight;
};

}  // namespace

bool TMetafile::Draw(int width, int height, uint32_t background, const TRowSink& sink) const {
  if (FBytes.empty() || width <= 0 || height <= 0) return false;
  TChildJob job;
  job.Request.Kind = childproto::TJobKind::MetafileDraw;
  job.Request.Length = int64_t(FBytes.size());
  job.Request.Width = width;
  job.Request.Height = height;
  job.Request.Background = background;
  job.Check = CheckMetafileOutcome;
  TDrawServices services(FBytes, width, height, sink);
  const TChildResult result = RunChildJob(job, services);
  return result.Done() && result.Banded;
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

// The rows of a drawing, sent to the program a megabyte or so at a time.
struct TDrawnRows {
  int64_t Width, Height;
  std::vector<uint8_t> Batch;
  int64_t Next = 0;  // the row expected next
  bool Sound = true;
  void Flush() {
    if (!Batch.empty()) SendResultBand(Batch.data(), Batch.size());
    Batch.clear();
  }
};

void TakeDrawnRow(void* context, int y, const uint8_t* row) {
  TDrawnRows& rows = *static_cast<TDrawnRows*>(context);
  if (y != rows.Next || y >= rows.Height || !row || !rows.Sound) {
    rows.Sound = false;
    return;
  }
  ++rows.Next;
  rows.Batch.insert(rows.Batch.end(), row, row + 3 * rows.Width);
  if (rows.Batch.size() >= size_t(1) << 20) rows.Flush();
}

TJobEnd RunMetafileJob(const TWorkerJob& job, TJobLimits& limits) {
  const childproto::TJobRequest& r = job.Request;
  TJobEnd end;
  childproto::TChildOutcome& outcome = end.Outcome;
  std::vector<uint8_t> bytes;
  const TMediaModule* module = MediaModule(&outcome.Text);
  if (!module || !ReadWholeInput(r, bytes)) return end;
  // The processor time the records are worth (a metafile the program wrote
  // of a photo is one large bitmap), and then the drawing's pixels (below).
  TMetafileWeight weight;
  if (!WeighMetafile(bytes.data(), bytes.size(), weight)) {
    outcome.Text = weight.Refusal;
    return end;
  }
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
    // A band of the picture costs the renderer a few nanoseconds a pixel to
    // clear and hand over (a tenth of a second for 8000 x 8000), and what
    // the records draw over it: an eighth of a plain picture's budget for
    // each pixel covers many layers of drawing, and no more.
    limits.Declare(records + r.Width * r.Height / 8);
    outcome.Width = r.Width;
    outcome.Height = r.Height;
    childproto::TChildOutcome picture = outcome;
    picture.Status = 0;
    picture.BufferBytes = 3 * r.Width * r.Height;
    AnnounceResult(picture);
    TDrawnRows rows{r.Width, r.Height, {}};
    const bool drawn = module->MetafileDraw(drawing, int(r.Width), int(r.Height), r.Background, TakeDrawnRow, &rows) != 0 &&
                       rows.Sound && rows.Next == r.Height;
    if (drawn) rows.Flush();
    outcome.Status = drawn ? 0 : 1;
    outcome.BufferBytes = drawn ? picture.BufferBytes : 0;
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
