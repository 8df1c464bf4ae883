// One SANE device in this process.
#include "platform/scanhelper/sanesession.h"

#include <sane/sane.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>

namespace {
// Drives one SANE device through the C API: Open sets the options in the order given, and a scan
// call then reads frames until it holds one whole page. Both go through FHandle, which Open fills
// and Close clears; the option helpers use it unchecked, so they may run only while it is set. A
// failed open or scan leaves its reason in FLastError, and an empty feeder also sets FNoDocs.
// sane_init runs once per process and its outcome is kept for later calls.
bool InitSane() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    SANE_Int version = 0;
    ready = sane_init(&version, nullptr) == SANE_STATUS_GOOD;
  });
  return ready;
}

SANE_Handle Handle(void* h) { return static_cast<SANE_Handle>(h); }

std::string StatusText(SANE_Status status) { return sane_strstatus(status); }

// Matches these spellings exactly, case included. Any other text leaves out unset and returns
// false, so SetOption never passes it on.
bool ParseBool(const std::string& v, SANE_Bool& out) {
  if (v == "yes" || v == "true" || v == "1") out = SANE_TRUE;
  else if (v == "no" || v == "false" || v == "0") out = SANE_FALSE;
  else return false;
  return true;
}

// The whole text must be a number: "80.5" passes, while "300dpi" leaves p short of end and is
// refused, as is an empty text. from_chars ignores the locale, so the decimal sign is a point
// whatever the user's settings.
bool ParseDouble(const std::string& v, double& out) {
  const char* end = v.data() + v.size();
  auto [p, ec] = std::from_chars(v.data(), end, out);
  return ec == std::errc() && p == end;
}
}  // namespace

std::vector<TIEScannerDevice> TSaneSession::Devices() {
  std::vector<TIEScannerDevice> result;
  if (!InitSane()) return result;
  const SANE_Device** list = nullptr;
  // SANE_FALSE for the local-only argument lists network scanners too. The list stays SANE's own
  // and holds only until the next such call, so its strings are copied out below.
  if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list) return result;
  for (int i = 0; list[i]; ++i) {
    auto text = [](const char* s) { return std::string(s ? s : ""); };
    result.push_back({text(list[i]->name), text(list[i]->vendor), text(list[i]->model), text(list[i]->type)});
  }
  return result;
}

bool TSaneSession::Open(const std::string& deviceName, const TIEScannerOptions& options) {
  // A session holds one device, so an earlier one is released before anything else is tried, even
  // if this open then fails.
  Close();
  FLastError.clear();
  FNoDocs = false;
  if (!InitSane()) {
    FLastError = "SANE cannot be set up";
    return false;
  }
  std::string name = deviceName;
  if (name.empty()) {
    const auto devices = Devices();
    if (devices.empty()) {
      FLastError = "no scanner found";
      return false;
    }
    name = devices.front().Name;
  }
  SANE_Handle h = nullptr;
  const SANE_Status status = sane_open(name.c_str(), &h);
  if (status != SANE_STATUS_GOOD || !h) {
    FLastError = "cannot open scanner \"" + name + "\": " + StatusText(status);
    return false;
  }
  // SetOption works through FHandle, so the handle is stored before the options are set. If one is
  // refused, Close gives the device back and leaves the message SetOption wrote.
  FHandle = h;
  for (const auto& [option, value] : options) {
    if (!SetOption(option, value)) {
      Close();
      return false;
    }
  }
  return true;
}

void TSaneSession::Close() {
  if (!FHandle) return;
  // A scan that failed or was stopped halfway may still be running, so it is cancelled before the
  // handle goes.
  sane_cancel(Handle(FHandle));
  sane_close(Handle(FHandle));
  FHandle = nullptr;
}

bool TSaneSession::SetOption(const std::string& name, const std::string& value) {
  SANE_Handle h = Handle(FHandle);
  // Option 0 is SANE's count of options, so the search starts at 1; a null descriptor marks the
  // end. Descriptors are fetched afresh on each call, because setting one option can change the
  // others.
  for (SANE_Int i = 1;; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
    if (!d) break;
    if (!d->name || name != d->name) continue;
    // An option may be active only once another has a certain value, which is why the order of the
    // caller's list matters.
    if (!SANE_OPTION_IS_SETTABLE(d->cap) || !SANE_OPTION_IS_ACTIVE(d->cap)) {
      FLastError = "scanner option \"" + name + "\" cannot be set now";
      return false;
    }
    SANE_Int info = 0;
    // Stays so when the value cannot be parsed, does not fit or the type has no case, so these end
    // in the same message as a refusal by the backend.
    SANE_Status status = SANE_STATUS_INVAL;
    // size is in bytes: 12 gives 3 words, and 0 or less still gives 1, so the backend has a word
    // to read.
    const size_t words = std::max<size_t>(1, static_cast<size_t>(std::max(d->size, 0)) / sizeof(SANE_Word));
    switch (d->type) {
      case SANE_TYPE_BOOL: {
        SANE_Bool b;
        if (ParseBool(value, b)) status = sane_control_option(h, i, SANE_ACTION_SET_VALUE, &b, &info);
        break;
      }
      case SANE_TYPE_INT:
      case SANE_TYPE_FIXED: {
        double v;
        if (!ParseDouble(value, v)) break;
        // An integer option drops the fraction, "300.7" giving 300. A fixed one is scaled by
        // 65536, so "80.5" becomes 5275648.
        const SANE_Word w = d->type == SANE_TYPE_INT ? static_cast<SANE_Word>(v) : SANE_FIX(v);
        std::vector<SANE_Word> all(words, w);  // an array option takes the value in every element
        status = sane_control_option(h, i, SANE_ACTION_SET_VALUE, all.data(), &info);
        break;
      }
      case SANE_TYPE_STRING: {
        // size counts the closing zero: an option of size 6 takes "Color" but no text of six
        // characters.
        if (d->size <= 0 || value.size() >= static_cast<size_t>(d->size)) break;
        // The buffer has the option's full size, not the text's, since the backend may write the
        // value it settled on back into it.
        std::vector<char> text(static_cast<size_t>(d->size), 0);
        std::memcpy(text.data(), value.data(), value.size());
        status = sane_control_option(h, i, SANE_ACTION_SET_VALUE, text.data(), &info);
        break;
      }
      case SANE_TYPE_BUTTON:
        status = sane_control_option(h, i, SANE_ACTION_SET_VALUE, nullptr, &info);
        break;
      default:
        break;
    }
    if (status != SANE_STATUS_GOOD) {
      FLastError = "scanner option \"" + name + "\" does not take \"" + value + "\"";
      return false;
    }
    return true;
  }
  FLastError = "the scanner has no option \"" + name + "\"";
  return false;
}

// Gives the first element of an active numeric option, or 0 when there is none or it cannot be
// read; ScanPage takes 0 as not known.
double TSaneSession::ResolutionOption(const char* name) {
  SANE_Handle h = Handle(FHandle);
  for (SANE_Int i = 1;; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
    if (!d) return 0;
    if (!d->name || std::strcmp(d->name, name) != 0 || !SANE_OPTION_IS_ACTIVE(d->cap)) continue;
    if ((d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) || d->size < static_cast<SANE_Int>(sizeof(SANE_Word)))
      return 0;
    // The backend fills size bytes, so the buffer must cover them all; the extra word makes up for
    // the division rounding down.
    std::vector<SANE_Word> w(static_cast<size_t>(d->size) / sizeof(SANE_Word) + 1);
    if (sane_control_option(h, i, SANE_ACTION_GET_VALUE, w.data(), nullptr) != SANE_STATUS_GOOD) return 0;
    return d->type == SANE_TYPE_INT ? w[0] : SANE_UNFIX(w[0]);
  }
}

// Works in a local result that is moved to page only at the end, so a failed scan leaves the
// caller's page as it was. It does not cancel on failure.
bool TSaneSession::ScanPage(TIEScannedPage& page, const TIEScanProgress& progress, int64_t maxPageBytes) {
  FLastError.clear();
  FNoDocs = false;
  if (!FHandle) {
    FLastError = "no scanner is open";
    return false;
  }
  SANE_Handle h = Handle(FHandle);
  auto fail = [&](const std::string& message) {
    FLastError = message;
    return false;
  };
  TIEScannedPage result;
  // The colour frames of a three-pass scanner, each Width x Height samples.
  std::vector<uint8_t> planes[3];
  bool threePass = false;
  for (;;) {  // one pass per frame
    SANE_Status status = sane_start(h);
    if (status == SANE_STATUS_NO_DOCS) {
      FNoDocs = true;
      return fail("no more documents");
    }
    if (status != SANE_STATUS_GOOD) return fail("scan failed: " + StatusText(status));
    // Asked after sane_start, when the values are those of the running frame and no longer an
    // estimate.
    SANE_Parameters p{};
    if (sane_get_parameters(h, &p) != SANE_STATUS_GOOD) return fail("scan failed: no parameters");
    const bool gray = p.format == SANE_FRAME_GRAY, rgb = p.format == SANE_FRAME_RGB;
    const bool single = p.format == SANE_FRAME_RED || p.format == SANE_FRAME_GREEN || p.format == SANE_FRAME_BLUE;
    if (!gray && !rgb && !single) return fail("unsupported frame format");
    if (p.depth != 1 && p.depth != 8 && p.depth != 16) return fail("unsupported sample depth");
    // Planes are put together by whole bytes below, which samples of one bit would not allow.
    if (single && p.depth == 1) return fail("unsupported sample depth");
    const int channels = rgb ? 3 : 1;
    if (p.pixels_per_line <= 0 || p.bytes_per_line <= 0 || p.pixels_per_line > 1000000)
      return fail("scan failed: bad line size");
    // The fewest bytes that hold a row, rounded up: 2481 one-bit gray pixels need (2481 + 7) / 8 =
    // 311. A longer line is padding and is accepted; a shorter one would make the copies below
    // read past their row.
    const int64_t minLine = (static_cast<int64_t>(p.pixels_per_line) * channels * p.depth + 7) / 8;
    if (p.bytes_per_line < minLine) return fail("scan failed: bad line size");
    const int64_t bpl = p.bytes_per_line;
    // SANE gives -1 lines when the height is not known beforehand, as with a hand scanner; the
    // rows are then counted from the data.
    const bool knownHeight = p.lines > 0;
    if (knownHeight && bpl * p.lines > maxPageBytes) return fail("page too large");
    std::vector<uint8_t> data;
    if (knownHeight) data.reserve(static_cast<size_t>(bpl * p.lines));
    const int64_t expected = knownHeight ? bpl * p.lines : 0;
    std::vector<uint8_t> buffer(65536);
    for (;;) {
      SANE_Int len = 0;
      status = sane_read(h, buffer.data(), static_cast<SANE_Int>(buffer.size()), &len);
      if (status == SANE_STATUS_EOF) break;
      if (status != SANE_STATUS_GOOD) return fail("scan failed: " + StatusText(status));
      if (len < 0 || len > static_cast<SANE_Int>(buffer.size())) return fail("scan failed: bad read");
      int64_t take = len;
      // Bytes beyond the announced height are dropped, but reading goes on until the device
      // reports the end of the frame.
      if (knownHeight) take = std::min<int64_t>(take, expected - static_cast<int64_t>(data.size()));
      // Without a known height this is the only limit on how far data grows.
      if (static_cast<int64_t>(data.size()) + take > maxPageBytes) return fail("page too large");
      data.insert(data.end(), buffer.begin(), buffer.begin() + take);
      if (progress && knownHeight && !progress(static_cast<int>(data.size() * 100 / std::max<int64_t>(expected, 1))))
        return fail("scan stopped");
      // No percentage can be worked out without a height, but progress is still asked so that the
      // caller can stop.
      if (progress && !knownHeight && !progress(0)) return fail("scan stopped");
    }
    // Counts the rows that really came, which may be fewer than announced; an unfinished last row
    // is cut off by the resize.
    const int rows = static_cast<int>(static_cast<int64_t>(data.size()) / bpl);
    if (rows <= 0) return fail("scan failed: no data");
    data.resize(static_cast<size_t>(rows * bpl));
    if (!single) {
      result.Width = p.pixels_per_line;
      result.Height = rows;
      result.Depth = p.depth;
      result.Channels = channels;
      result.BytesPerLine = bpl;
      result.Data = std::move(data);
      break;
    }
    // A colour frame of a three-pass scan: keep it as a plane of packed samples.
    threePass = true;
    const int bytes = p.depth / 8;
    const int index = p.format == SANE_FRAME_RED ? 0 : p.format == SANE_FRAME_GREEN ? 1 : 2;
    // Width is still 0 at the first colour frame; later ones must match it in width and depth or
    // their samples would not line up.
    if (result.Width && (result.Width != p.pixels_per_line || result.Depth != p.depth))
      return fail("scan failed: frames disagree");
    result.Width = p.pixels_per_line;
    result.Depth = p.depth;
    // The shortest frame sets the height; surplus rows in a longer plane are never read.
    result.Height = result.Height ? std::min(result.Height, rows) : rows;
    std::vector<uint8_t>& plane = planes[index];
    plane.resize(static_cast<size_t>(rows) * p.pixels_per_line * bytes);
    // Leaves out each row's padding, so that sample i of a plane starts at i * bytes.
    for (int y = 0; y < rows; ++y)
      std::memcpy(plane.data() + static_cast<size_t>(y) * p.pixels_per_line * bytes, data.data() + y * bpl,
                  static_cast<size_t>(p.pixels_per_line) * bytes);
    if (p.last_frame) break;
  }
  if (threePass) {
    const int bytes = result.Depth / 8;
    // A colour that never came has an empty plane and fails here, before the loop below would read
    // from it.
    for (auto& plane : planes)
      if (plane.size() < static_cast<size_t>(result.Height) * result.Width * bytes)
        return fail("scan failed: a colour frame is missing");
    result.Channels = 3;
    result.BytesPerLine = static_cast<int64_t>(result.Width) * 3 * bytes;
    result.Data.resize(static_cast<size_t>(result.BytesPerLine * result.Height));
    // Interleaves the planes as red, green, blue: at 16 bits, pixel 2's green goes from byte 4 of
    // its plane to byte (2 * 3 + 1) * 2 = 14.
    for (int64_t i = 0, n = static_cast<int64_t>(result.Width) * result.Height; i < n; ++i)
      for (int c = 0; c < 3; ++c)
        std::memcpy(&result.Data[static_cast<size_t>((i * 3 + c) * bytes)], &planes[c][static_cast<size_t>(i * bytes)],
                    static_cast<size_t>(bytes));
  }
  result.DpiX = ResolutionOption("x-resolution");
  result.DpiY = ResolutionOption("y-resolution");
  // Devices with one setting for both axes name it "resolution"; it fills in only for an axis that
  // gave nothing of its own.
  const double dpi = ResolutionOption("resolution");
  if (result.DpiX <= 0) result.DpiX = dpi;
  if (result.DpiY <= 0) result.DpiY = dpi;
  page = std::move(result);
  return true;
}
