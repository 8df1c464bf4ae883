// Metafiles inside the media module (see mediamodule.h): WMF through libwmf's
// SVG device, EMF through the converter program emf2svg-conv, the SVG drawn
// by librsvg with cairo. libemf2svg's licence (GPL 2 only) does not combine
// with this program's, so its converter runs as a program of its own rather
// than being linked in.
#include "platform/byteorder.h"
#include "platform/mediamodule/mediamodule.h"
#include "platform/metafile.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libwmf/api.h>
#include <libwmf/svg.h>

namespace {

constexpr double kSvgPixelsPerInch = 96.0;
constexpr uint32_t kSvgPlaceableKey = 0x9AC6CDD7;
constexpr int64_t kDrawBandBytes = int64_t(16) << 20;  // bytes of the surface a drawing is drawn on at once

// libwmf keeps process-wide font state while it plays: one metafile at a time.
std::mutex& WmfLock() {
  static std::mutex lock;
  return lock;
}

// Where the device-independent bitmap starts in the parameters of the WMF
// records that carry one (after their fixed fields), or 0 for other records.
size_t DibOffset(uint16_t function) {
  switch (function) {
    case 0x0940: return 16;  // DIBBITBLT
    case 0x0B41: return 20;  // DIBSTRETCHBLT
    case 0x0F43: return 22;  // STRETCHDIB
    case 0x0D33: return 18;  // SETDIBTODEV
    case 0x0142: return 4;   // DIBCREATEPATTERNBRUSH
    default: return 0;
  }
}

// libwmf reserves the colour table of a bitmap by its header's count of
// colours used, before it looks at the bytes: no bitmap of a record may
// claim more colours than its depth has or than the record holds.
void CapWmfBitmapColors(std::vector<unsigned char>& wmf, size_t start) {
  for (size_t at = start; at + 6 <= wmf.size();) {
    const uint64_t words = IEGetLE32(wmf.data() + at);
    if (words < 3) break;
    const size_t end = static_cast<size_t>(std::min<uint64_t>(wmf.size(), at + 2 * words));
    const size_t dib = DibOffset(IEGetLE16(wmf.data() + at + 4));
    const size_t info = at + 6 + dib;
    if (dib && info + 40 <= end && IEGetLE32(wmf.data() + info) >= 40) {
      const uint64_t headerSize = std::min<uint64_t>(IEGetLE32(wmf.data() + info), end - info);
      const unsigned bits = IEGetLE16(wmf.data() + info + 14);
      uint64_t most = (end - info - headerSize) / 4;
      if (bits <= 8) most = std::min<uint64_t>(most, uint64_t{1} << bits);
      if (IEGetLE32(wmf.data() + info + 32) > most) IEPutLE32(wmf.data() + info + 32, static_cast<uint32_t>(most));
    }
    at += 2 * words;
  }
}

// An enhanced metafile's description (UTF-16 text that libemf2svg converts)
// must lie inside its header record and the bytes, and its first string must
// end there: the library measures that string up to its terminating zero
// whatever the count says (and a count of 0 with a place would have it read
// both strings up to their zeros). Any other description is dropped, with its
// place, before the library sees the header.
void DropStrayEmfDescription(std::vector<char>& emf) {
  auto* p = reinterpret_cast<uint8_t*>(emf.data());
  const uint64_t record = std::min<uint64_t>(IEGetLE32(p + 4), emf.size());
  const uint64_t count = IEGetLE32(p + 60), offset = IEGetLE32(p + 64);
  if (count == 0 && offset == 0) return;
  bool ended = false;
  if (offset >= 88 && offset <= record && count >= 1 && count <= (record - offset) / 2)
    for (uint64_t i = 0; i < count && !ended; ++i) ended = IEGetLE16(p + offset + 2 * i) == 0;
  if (!ended) {
    IEPutLE32(p + 60, 0);
    IEPutLE32(p + 64, 0);
  }
}

// libemf2svg reads the type and size of a record before it weighs them
// against the end of the bytes: a fragment shorter than that pair after the
// last whole record is not a record, and is left out.
void DropEmfTrailingFragment(std::vector<char>& emf) {
  const auto* p = reinterpret_cast<const uint8_t*>(emf.data());
  size_t at = 0;
  while (emf.size() - at >= 8) {
    const uint64_t length = IEGetLE32(p + at + 4);
    if (length < 8 || length > emf.size() - at) return;  // the library's own checks refuse it
    at += static_cast<size_t>(length);
  }
  emf.resize(at);
}

// emf2svg-conv writes the metafile's texts into its SVG as they are: a
// record's string inside <![CDATA[...]]>, a font's name inside
// font-family="...". A string that closes either would add markup of its own
// to the drawing. Before the converter sees them, the '>' of every "]]>" in
// the strings of the text records becomes a full-width '>' (a '?' in 8-bit
// text), and the quotes, '<', '>' and '&' of the fonts' names (which no font
// name holds) become spaces.
void KeepEmfStringsInPlace(std::vector<char>& emf) {
  auto* p = reinterpret_cast<uint8_t*>(emf.data());
  // The string of count units (1 or 2 bytes) at offset from the record at,
  // when it lies inside the record of length bytes.
  auto text = [&](size_t at, uint64_t length, uint64_t offset, uint64_t count, int unit) {
    if (offset > length || count > (length - offset) / unit) return;
    uint8_t* s = p + at + offset;
    auto unitAt = [&](uint64_t i) -> uint32_t { return unit == 2 ? IEGetLE16(s + 2 * i) : s[i]; };
    for (uint64_t i = 2; i < count; ++i)
      if (unitAt(i) == '>' && unitAt(i - 1) == ']' && unitAt(i - 2) == ']') {
        if (unit == 2) IEPutLE16(s + 2 * i, 0xFF1E);
        else s[i] = '?';
      }
  };
  // An EMRTEXT at offset of the record: its count and string offset.
  auto emrText = [&](size_t at, uint64_t length, uint64_t offset, int unit) {
    if (offset + 40 <= length) text(at, length, IEGetLE32(p + at + offset + 12), IEGetLE32(p + at + offset + 8), unit);
  };
  for (size_t at = 0; emf.size() - at >= 8;) {
    const uint32_t type = IEGetLE32(p + at);
    const uint64_t length = IEGetLE32(p + at + 4);
    if (length < 8 || length > emf.size() - at) return;
    switch (type) {
      case 83:  // EXTTEXTOUTA
      case 84:  // EXTTEXTOUTW
        emrText(at, length, 36, type == 84 ? 2 : 1);
        break;
      case 96:  // POLYTEXTOUTA
      case 97:  // POLYTEXTOUTW
        if (length >= 40)
          for (uint64_t i = 0, n = IEGetLE32(p + at + 36); i < n && 40 + 40 * (i + 1) <= length; ++i)
            emrText(at, length, 40 + 40 * i, type == 97 ? 2 : 1);
        break;
      case 108:  // SMALLTEXTOUT: its clipping box unless ETO_NO_RECT, 8-bit characters with ETO_SMALL_CHARS
        if (length >= 36) {
          const uint32_t options = IEGetLE32(p + at + 20);
          text(at, length, options & 0x100 ? 36 : 52, IEGetLE32(p + at + 16), options & 0x200 ? 1 : 2);
        }
        break;
      case 82:  // EXTCREATEFONTINDIRECTW: face name, full name and style, UTF-16 from byte 40 to 296
        for (uint64_t i = 40; i + 2 <= std::min<uint64_t>(length, 296); i += 2) {
          const uint16_t c = IEGetLE16(p + at + i);
          if (c == '"' || c == '\'' || c == '<' || c == '>' || c == '&') IEPutLE16(p + at + i, ' ');
        }
        break;
      default:
        break;
    }
    at += static_cast<size_t>(length);
  }
}

// A WMF as SVG through libwmf's SVG device; the size from its bounding box
// when the header does not give one.
bool WmfToSvg(const uint8_t* data, size_t size, std::string& svg, int64_t& width, int64_t& height,
              std::string& error) {
  std::lock_guard<std::mutex> guard(WmfLock());
  wmfAPI_Options options{};
  options.function = wmf_svg_function;
  wmfAPI* api = nullptr;
  if (wmf_api_create(&api, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG,
                     &options) != wmf_E_None) {
    if (api) wmf_api_destroy(api);
    error = "the metafile library cannot start";
    return false;
  }
  std::vector<unsigned char> copy(data, data + size);
  // libwmf sizes a buffer by the header's longest record: no record can be
  // longer than the metafile itself.
  const size_t header = IEGetLE32(data) == kSvgPlaceableKey ? 22 : 0;
  if (size >= header + 18) {
    const uint32_t words = static_cast<uint32_t>((size - header) / 2);
    if (IEGetLE32(copy.data() + header + 12) > words) IEPutLE32(copy.data() + header + 12, words);
    CapWmfBitmapColors(copy, header + 18);
  }
  bool ok = false;
  wmfD_Rect box{};
  if (wmf_mem_open(api, copy.data(), static_cast<long>(copy.size())) == wmf_E_None) {
    if (wmf_scan(api, 0, &box) == wmf_E_None) {
      unsigned int w = 0, h = 0;
      if (wmf_display_size(api, &w, &h, kSvgPixelsPerInch, kSvgPixelsPerInch) == wmf_E_None && width <= 0) {
        width = w;
        height = h;
      }
      // libwmf maps the box of what is drawn onto the picture; a placeable
      // metafile's own box (in points, as libwmf measures) keeps its frame.
      if (size >= 22 && IEGetLE32(data) == kSvgPlaceableKey && IEGetLE16(data + 14) != 0) {
        const double toPoints = 72.0 / IEGetLE16(data + 14);
        box.TL.x = static_cast<float>(IEGetLEInt16(data + 6) * toPoints);
        box.TL.y = static_cast<float>(IEGetLEInt16(data + 8) * toPoints);
        box.BR.x = static_cast<float>(IEGetLEInt16(data + 10) * toPoints);
        box.BR.y = static_cast<float>(IEGetLEInt16(data + 12) * toPoints);
      }
      wmf_svg_t* device = WMF_SVG_GetData(api);
      device->out = wmf_stream_create(api, nullptr);
      device->Description = const_cast<char*>("metafile");
      device->bbox = box;
      device->width = static_cast<unsigned int>(width > 0 ? width : 1);
      device->height = static_cast<unsigned int>(height > 0 ? height : 1);
      device->flags |= WMF_SVG_INLINE_IMAGES;
      const wmf_error_t played = wmf_play(api, 0, &box);
      char* text = nullptr;
      unsigned long length = 0;
      if (device->out) wmf_stream_destroy(api, device->out, &text, &length);
      device->out = nullptr;
      if (played == wmf_E_None && text) {
        svg.assign(text, length);
        // Inline bitmaps are links of the xlink namespace, which libwmf does
        // not declare (the SVG would not parse).
        const size_t root = svg.find("<svg");
        if (root != std::string::npos && svg.find("xmlns:xlink") == std::string::npos)
          svg.insert(root + 4, " xmlns:xlink=\"http://www.w3.org/1999/xlink\"");
        ok = true;
      }
      if (text) wmf_free(api, text);
    }
    wmf_mem_close(api);
  }
  wmf_api_destroy(api);
  if (!ok) error = "the metafile is damaged";
  return ok;
}

// A folder of our own under TMPDIR, gone with its files when it goes out of scope.
struct TScratchFolder {
  std::string Path;
  std::vector<std::string> Files;
  TScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/mvnemf.XXXXXX";
    if (::mkdtemp(pattern.data())) Path = pattern;
  }
  ~TScratchFolder() {
    for (const std::string& f : Files) ::unlink(f.c_str());
    if (!Path.empty()) ::rmdir(Path.c_str());
  }
  std::string File(const char* name) {
    Files.push_back(Path + "/" + name);
    return Files.back();
  }
};

// Converts an enhanced metafile to SVG with emf2svg-conv, drawn at
// width x height pixels. The converter inherits this process's limits
// (processor time, address space, file size) and reads nothing but the file
// given to it; its arguments go to it as a list.
bool RunEmfConverter(const std::vector<char>& emf, int64_t width, int64_t height, std::string& svg,
                     std::string& error) {
  TScratchFolder folder;
  if (folder.Path.empty()) {
    error = std::string("no temporary folder for the enhanced metafile: ") + std::strerror(errno);
    return false;
  }
  const std::string input = folder.File("in.emf"), output = folder.File("out.svg");
  {
    std::ofstream out(input, std::ios::binary);
    out.write(emf.data(), static_cast<std::streamsize>(emf.size()));
    if (!out.flush()) {
      error = "no space for the enhanced metafile in TMPDIR";
      return false;
    }
  }
  const std::string w = std::to_string(width), h = std::to_string(height);
  const char* argv[] = {"emf2svg-conv", "-p", "-w", w.c_str(), "-h", h.c_str(), "-i", input.c_str(),
                        "-o", output.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error = std::string("cannot run emf2svg-conv: ") + std::strerror(rc);
    return false;
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  std::ifstream in(output, std::ios::binary);
  svg.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || svg.empty()) {
    svg.clear();
    // The converter inherits the processor-time limit (SIGXCPU there, or
    // SIGKILL past its hard limit).
    error = WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL)
                ? "the decoder took more than " + std::to_string(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      " s of processor time"
                : "the enhanced metafile is damaged";
    return false;
  }
  return true;
}

// What emf2svg-conv writes, and nothing else: its elements and their
// attributes, pictures given in the document (data:image/png and jpg),
// references within it (#id), and text only as the content of a <text>,
// with no element there. The strings were kept in their places
// (KeepEmfStringsInPlace); a drawing with more (a string of a record kind
// that got past them) is refused rather than drawn.
bool OnlyWhatTheConverterWrites(std::string_view svg) {
  static const std::set<std::string_view> elements = {"svg", "g", "defs", "clipPath", "path", "text",
                                                      "ellipse", "rect", "image", "pattern", "use"};
  static const std::set<std::string_view> attributes = {
      "version", "xmlns", "xmlns:xlink", "width", "height", "transform", "id", "d", "cx", "cy", "rx", "ry", "x", "y",
      "style", "patternUnits", "preserveAspectRatio", "xlink:href", "fill", "fill-opacity", "stroke",
      "stroke-width", "stroke-dasharray", "stroke-linecap", "stroke-linejoin", "font-family", "font-size",
      "font-style", "font-weight", "text-anchor", "text-decoration", "writing-mode", "clip-path"};
  constexpr auto npos = std::string_view::npos;
  auto space = [&](size_t i) {
    return i < svg.size() && (svg[i] == ' ' || svg[i] == '\n' || svg[i] == '\r' || svg[i] == '\t');
  };
  bool inText = false;
  size_t i = svg.compare(0, 6, "<?xml ") == 0 ? svg.find("?>") : 0;
  if (i == npos) return false;
  for (i = svg.find('<', i); i != npos; i = svg.find('<', i)) {
    if (svg.compare(i, 9, "<![CDATA[") == 0) {
      const size_t close = svg.find("]]>", i + 9);
      if (!inText || close == npos) return false;
      i = close + 3;
      continue;
    }
    const bool closing = svg.compare(i, 2, "</") == 0;
    size_t j = i + 1 + closing;
    const size_t name = j;
    while (j < svg.size() && (std::isalnum(static_cast<unsigned char>(svg[j])) || svg[j] == ':')) ++j;
    const std::string_view element = svg.substr(name, j - name);
    if (!elements.count(element) || (inText && (!closing || element != "text"))) return false;
    bool selfClosing = false;
    while (true) {
      while (space(j)) ++j;
      if (j >= svg.size()) return false;
      if (svg[j] == '>' || svg.compare(j, 2, "/>") == 0) {
        selfClosing = svg[j] == '/';
        j += selfClosing ? 2 : 1;
        break;
      }
      if (closing) return false;
      const size_t attribute = j;
      while (j < svg.size() && !space(j) && svg[j] != '=' && svg[j] != '>') ++j;
      const std::string_view key = svg.substr(attribute, j - attribute);
      while (space(j)) ++j;
      if (!attributes.count(key) || j + 1 >= svg.size() || svg[j] != '=' || svg[j + 1] != '"') return false;
      const size_t close = svg.find('"', j + 2);
      if (close == npos) return false;
      const std::string_view value = svg.substr(j + 2, close - j - 2);
      if (value.find('<') != npos) return false;
      if (key == "xlink:href" && value.compare(0, 1, "#") != 0 && value.compare(0, 22, "data:image/png;base64,") != 0 &&
          value.compare(0, 22, "data:image/jpg;base64,") != 0)
        return false;
      for (size_t u = value.find("url("); u != npos; u = value.find("url(", u + 4))
        if (value.compare(u, 5, "url(#") != 0) return false;
      j = close + 1;
    }
    if (element == "text") inText = !closing && !selfClosing;
    i = j;
  }
  return !inText;
}

bool EmfToSvg(const uint8_t* data, size_t size, int64_t width, int64_t height, std::string& svg,
              std::string& error) {
  std::vector<char> copy(data, data + size);
  DropStrayEmfDescription(copy);
  DropEmfTrailingFragment(copy);
  KeepEmfStringsInPlace(copy);
  // libemf2svg shows the box of the drawing (the header's bounds); the
  // picture is the frame, which the reference device's size in pixels and
  // millimetres turns into the same units, to the nearest one: hundredths of
  // a millimetre rarely hold a whole number of pixels (203 pixels at 96 per
  // inch are a frame of 5371, which is 202.998 pixels), and a box one pixel
  // short would have the picture resampled.
  // (The caller has checked that the header is there.)
  const int64_t deviceW = IEGetLEInt32(data + 72), deviceH = IEGetLEInt32(data + 76);
  const int64_t millimetresW = IEGetLEInt32(data + 80), millimetresH = IEGetLEInt32(data + 84);
  if (deviceW > 0 && deviceH > 0 && millimetresW > 0 && millimetresH > 0 &&
      IEGetLEInt32(data + 32) > IEGetLEInt32(data + 24) && IEGetLEInt32(data + 36) > IEGetLEInt32(data + 28)) {
    for (int i = 0; i < 4; ++i) {
      const int64_t frame = IEGetLEInt32(data + 24 + 4 * i);
      const int64_t device = (i % 2 == 0 ? deviceW : deviceH), millimetres = (i % 2 == 0 ? millimetresW : millimetresH);
      const long double exact = static_cast<long double>(frame) * device / (millimetres * 100);
      const int64_t bound = std::clamp<int64_t>(std::llround(exact), INT32_MIN, INT32_MAX);
      const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(bound));
      for (int b = 0; b < 4; ++b) copy[8 + 4 * i + b] = static_cast<char>(v >> (8 * b) & 0xFF);
    }
  }
  if (!RunEmfConverter(copy, width, height, svg, error)) return false;
  if (OnlyWhatTheConverterWrites(svg)) return true;
  svg.clear();
  error = "the enhanced metafile's drawing holds markup its converter never writes";
  return false;
}

struct TRsvgFree {
  void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};

}  // namespace

#define MORVANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct TSvgMetafile {
  bool FEnhanced = false;
  int64_t FWidth = 0;
  int64_t FHeight = 0;
  std::string FSvg;
  bool LoadFromBytes(const uint8_t* data, size_t size, std::string* error);
  bool Draw(int width, int height, uint32_t background, TMvnRowSink sink, void* context) const;
};

bool TSvgMetafile::LoadFromBytes(const uint8_t* data, size_t size, std::string* error) {
  FSvg.clear();
  FWidth = FHeight = 0;
  FEnhanced = false;
  std::string reason;
  bool enhanced = false;
  int64_t width = 0, height = 0;
  const bool sized = data && ReadMetafileHeaderSize(data, size, enhanced, width, height);
  bool ok;
  if (sized && enhanced) {
    ok = EmfToSvg(data, size, width, height, FSvg, reason);
  } else if (data && size >= 18) {
    if (!sized) width = height = 0;
    ok = WmfToSvg(data, size, FSvg, width, height, reason);
  } else {
    ok = false;
    reason = "not a metafile";
  }
  if (!ok) {
    FSvg.clear();
    if (error) *error = reason;
    return false;
  }
  FEnhanced = enhanced;
  FWidth = width;
  FHeight = height;
  return true;
}

bool TSvgMetafile::Draw(int width, int height, uint32_t background, TMvnRowSink sink, void* context) const {
  if (FSvg.empty() || width <= 0 || height <= 0) return false;
  GError* failure = nullptr;
  // A bitmap of a record becomes one attribute holding its picture, longer
  // for a photo than libxml2 takes by default (10 MB): the parse goes
  // unlimited, bounded by the worker's processor time and address space.
  GInputStream* input = g_memory_input_stream_new_from_data(FSvg.data(), gssize(FSvg.size()), nullptr);
  std::unique_ptr<RsvgHandle, TRsvgFree> handle(
      rsvg_handle_new_from_stream_sync(input, nullptr, RSVG_HANDLE_FLAG_UNLIMITED, nullptr, &failure));
  g_object_unref(input);
  if (!handle) {
    if (failure) g_error_free(failure);
    return false;
  }
  double ownW = 0, ownH = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &ownW, &ownH) || ownW <= 0 || ownH <= 0) {
    ownW = width;
    ownH = height;
  }
  // Drawn a band of rows at a time, so that the drawing never holds the
  // picture whole: the program keeps it, and a large picture of little
  // drawing costs what its rows cost.
  const int bandRows = static_cast<int>(std::clamp<int64_t>(kDrawBandBytes / (4 * int64_t(width)), 1, height));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, bandRows);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  const RsvgRectangle viewport{0, 0, ownW, ownH};
  std::vector<uint8_t> row(size_t(width) * 3);
  bool drawn = true;
  for (int top = 0; top < height && drawn; top += bandRows) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, (background & 0xFF) / 255.0, (background >> 8 & 0xFF) / 255.0,
                         (background >> 16 & 0xFF) / 255.0);
    cairo_paint(cr);
    // Stretched to the requested size, whatever the drawing's proportions.
    cairo_translate(cr, 0, -top);
    cairo_scale(cr, width / ownW, height / ownH);
    drawn = rsvg_handle_render_document(handle.get(), cr, &viewport, &failure);
    if (failure) g_error_free(failure);
    failure = nullptr;
    cairo_destroy(cr);
    if (!drawn) break;
    cairo_surface_flush(surface);
    const uint8_t* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = top; y < std::min(height, top + bandRows); ++y) {
      const uint8_t* src = pixels + int64_t(stride) * (y - top);
      for (int x = 0; x < width; ++x) {
        uint32_t v;
        std::memcpy(&v, src + 4 * x, 4);  // 0x00RRGGBB in native order
        row[3 * x] = v & 0xFF;
        row[3 * x + 1] = v >> 8 & 0xFF;
        row[3 * x + 2] = v >> 16 & 0xFF;
      }
      sink(context, y, row.data());
    }
  }
  cairo_surface_destroy(surface);
  return drawn;
}

}  // namespace

// ---- the module's interface

MORVANE_EXPORT void* MvnMetafileLoad(const uint8_t* data, size_t size, int* enhanced, int64_t* width,
                                     int64_t* height, char* error, int errorSize) {
  auto metafile = std::make_unique<TSvgMetafile>();
  std::string reason;
  if (!metafile->LoadFromBytes(data, size, &reason)) {
    if (error && errorSize > 0) {
      const size_t n = std::min(reason.size(), size_t(errorSize - 1));
      std::memcpy(error, reason.data(), n);
      error[n] = 0;
    }
    return nullptr;
  }
  *enhanced = metafile->FEnhanced;
  *width = metafile->FWidth;
  *height = metafile->FHeight;
  return metafile.release();
}

MORVANE_EXPORT void MvnMetafileFree(void* metafile) { delete static_cast<TSvgMetafile*>(metafile); }

MORVANE_EXPORT int MvnMetafileDraw(void* metafile, int width, int height, uint32_t background, TMvnRowSink sink,
                                   void* context) {
  return static_cast<TSvgMetafile*>(metafile)->Draw(width, height, background, sink, context) ? 1 : 0;
}
