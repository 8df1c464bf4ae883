// "hdflib.so": HDF 4 raster images over libhdf4's raster interfaces. A
// picture the record calls one sample a pixel (a gray or palette file as
// read; the library hands plug-ins 24-bit or black and white pixels) is
// written as an 8-bit image (DFR8, run-length coded): gray levels without a
// palette when every pixel is gray, else the indices of the record's colour
// map (COLORMAPITEMn) with it as the palette, when that map holds every
// colour. Any other picture is a 24-bit image (DF24, red, green and blue
// interleaved by pixel). The first 8-bit image of a file is read (gray
// without a palette, else through it), or else its first 24-bit image; its
// size comes first from the file's descriptors (DeclaredImage).
//
// The library reads and writes named files only: the stream is copied into a
// file of the worker's private temporary folder, and a written file is
// copied out of one.
#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <hdf.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "plugins/hdf/hdfformat.h"
#include "plugins/kit/pluginkit.h"

namespace {

// The file is read whole; a larger one is refused.
constexpr int64_t kMaxFileBytes = int64_t(1) << 30;
// No side of a raster past this, no picture of more pixels (the decoder
// host's limits bound the work below that).
constexpr int32_t kMaxSide = 1 << 20;
constexpr int64_t kMaxPixels = int64_t(1) << 30;

// A file of the temporary folder, removed with the object.
class TScratchFile {
public:
  TScratchFile() {
    const char* folder = std::getenv("TMPDIR");
    Name = std::string(folder && *folder ? folder : "/tmp") + "/hdfXXXXXX";
    const int fd = ::mkstemp(Name.data());
    if (fd < 0) throw std::runtime_error("no temporary file");
    ::close(fd);
  }
  ~TScratchFile() { ::unlink(Name.c_str()); }
  TScratchFile(const TScratchFile&) = delete;
  TScratchFile& operator=(const TScratchFile&) = delete;

  bool Put(const std::vector<uint8_t>& bytes) const {
    const int fd = ::open(Name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    return ::close(fd) == 0 && done == bytes.size();
  }
  // Copies the file into the call's stream.
  bool CopyTo(TPluginCall& call) const {
    const int fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<uint8_t> block(1 << 20);
    bool ok = true;
    for (;;) {
      const ssize_t n = ::read(fd, block.data(), block.size());
      if (n < 0) ok = false;
      if (n <= 0) break;
      if (!call.Write(block.data(), n)) {
        ok = false;
        break;
      }
    }
    ::close(fd);
    return ok;
  }
  std::string Name;
};

bool SideOK(int32 width, int32 height) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && int64_t(width) * height <= kMaxPixels;
}

// The record's colour map (COLORMAPITEMn, "r,g,b"), R, G, B for each of 256
// entries (those past the map's black), and its count.
std::vector<uint8_t> GivenPalette(TPluginCall& call, int& count) {
  std::vector<uint8_t> palette(768, 0);
  count = int(std::min(256.0, std::max(0.0, call.NumberParameter("COLORMAPCOUNT", 0))));
  for (int i = 0; i < count; ++i) {
    const std::string text = call.Parameter(("COLORMAPITEM" + std::to_string(i)).c_str());
    unsigned r = 0, g = 0, b = 0;
    if (std::sscanf(text.c_str(), "%u,%u,%u", &r, &g, &b) != 3) continue;
    palette[size_t(3 * i)] = uint8_t(r);
    palette[size_t(3 * i + 1)] = uint8_t(g);
    palette[size_t(3 * i + 2)] = uint8_t(b);
  }
  return palette;
}

// The gray levels of an RGB picture, or nothing when a pixel is not gray.
std::vector<uint8_t> GrayOf(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> gray(rgb.size() / 3);
  for (size_t i = 0; i < gray.size(); ++i) {
    const uint8_t* p = &rgb[3 * i];
    if (p[0] != p[1] || p[1] != p[2]) return {};
    gray[i] = p[0];
  }
  return gray;
}

// Each pixel's entry in the palette (its first of that colour), or nothing
// when a colour is not there.
std::vector<uint8_t> IndicesOf(const std::vector<uint8_t>& rgb, const std::vector<uint8_t>& palette, int count) {
  std::unordered_map<uint32_t, uint8_t> entry;
  for (int i = count - 1; i >= 0; --i)
    entry[uint32_t(palette[size_t(3 * i)]) << 16 | uint32_t(palette[size_t(3 * i + 1)]) << 8 |
          palette[size_t(3 * i + 2)]] = uint8_t(i);
  std::vector<uint8_t> indices(rgb.size() / 3);
  for (size_t i = 0; i < indices.size(); ++i) {
    const uint8_t* p = &rgb[3 * i];
    const auto it = entry.find(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    if (it == entry.end()) return {};
    indices[i] = it->second;
  }
  return indices;
}

// The first raster image a file declares, from its data descriptors alone
// (read where they are: the worker may hold and write no copy of a large
// file before the picture is known): the dimension records of its raster
// image groups (one component: 8-bit, three: 24-bit) or of the older 8-bit
// images, and whether it holds a palette. False when the descriptors run out
// of the file or loop, or no image is declared.
bool DeclaredImage(TPluginCall& call, int32& width, int32& height, int32_t& format) {
  const int64_t start = call.Position(), size = call.Length() - start;
  // Bytes at an offset of the file, whole or not at all.
  const auto fetch = [&](uint64_t at, uint8_t* to, int64_t count) {
    if (at + uint64_t(count) > uint64_t(size)) return false;
    call.Seek(start + int64_t(at));
    return call.Read(to, count) == count;
  };
  const auto be16 = [](const uint8_t* p) { return uint32_t(p[0] << 8 | p[1]); };
  const auto be32 = [&](const uint8_t* p) { return be16(p) << 16 | be16(p + 2); };
  int32 w8 = 0, h8 = 0, w24 = 0, h24 = 0;
  bool palette = false;
  uint8_t head[6], record[14];
  std::vector<uint8_t> dds;
  uint64_t block = 4;
  for (int blocks = 0; block != 0; ++blocks) {
    if (blocks > 4096 || !fetch(block, head, 6)) return false;
    const uint64_t next = be32(head + 2);
    dds.resize(size_t(be16(head)) * 12);
    if (!fetch(block + 6, dds.data(), int64_t(dds.size()))) return false;
    for (size_t i = 0; i < dds.size(); i += 12) {
      const uint32_t tag = be16(&dds[i]);
      const uint64_t offset = be32(&dds[i + 4]), length = be32(&dds[i + 8]);
      if (tag == DFTAG_LUT || tag == DFTAG_IP8) palette = true;
      if (tag == DFTAG_ID && length >= 14 && fetch(offset, record, 14)) {
        const uint32_t components = be16(record + 12);
        int32& w = components == 1 ? w8 : w24;
        int32& h = components == 1 ? h8 : h24;
        if ((components == 1 || components == 3) && w == 0) {
          w = int32(be32(record));
          h = int32(be32(record + 4));
        }
      } else if (tag == DFTAG_ID8 && length >= 4 && w8 == 0 && fetch(offset, record, 4)) {
        w8 = int32(be16(record));
        h8 = int32(be16(record + 2));
      }
    }
    if (next != 0 && next <= block) return false;  // the blocks go forward
    block = next;
  }
  if (w8 > 0) {
    width = w8, height = h8, format = palette ? IEX_PF_24RGB : IEX_PF_8GRAY;
  } else {
    width = w24, height = h24, format = IEX_PF_24RGB;
  }
  return SideOK(width, height);
}

class THDFServer : public TPluginServer {
public:
  const std::vector<TPluginFormat>& Formats() override {
    static const std::vector<TPluginFormat> formats = {
        {kHDFFormatName, kHDFExtensions, IEX_CAN_READ | IEX_CAN_WRITE | IEX_REENTRANT}};
    return formats;
  }

  bool Try(TPluginCall& call) override {
    uint8_t head[4];
    return call.Read(head, sizeof head) == sizeof head && IsHDFHead(head, sizeof head);
  }

  bool Read(TPluginCall& call, bool parametersOnly) override {
    int32 width = 0, height = 0;
    if (parametersOnly) {
      int32_t format = 0;
      const int64_t start = call.Position();
      if (!Try(call)) return false;
      call.Seek(start);
      if (!DeclaredImage(call, width, height, format)) return false;
      call.SetSize(width, height, format);
      return true;
    }
    const std::vector<uint8_t> data = call.ReadRest(kMaxFileBytes);
    if (!IsHDFHead(data.data(), data.size())) return false;
    TScratchFile file;
    if (!file.Put(data)) return false;
    const char* name = file.Name.c_str();
    DFR8restart();
    DF24restart();
    int hasPalette = 0;
    if (DFR8getdims(name, &width, &height, &hasPalette) == SUCCEED) {
      if (!SideOK(width, height)) return false;
      const size_t pixels = size_t(width) * size_t(height);
      std::vector<uint8_t> index(pixels);
      uint8_t palette[768] = {};
      if (DFR8getimage(name, index.data(), width, height, palette) != SUCCEED) return false;
      call.Progress(90);
      if (!hasPalette) {
        call.Deliver(width, height, IEX_PF_8GRAY, std::move(index));
        return true;
      }
      std::vector<uint8_t> rgb(pixels * 3);
      for (size_t i = 0; i < pixels; ++i) std::memcpy(&rgb[3 * i], palette + 3 * index[i], 3);
      call.Deliver(width, height, IEX_PF_24RGB, std::move(rgb));
      return true;
    }
    intn interlace = 0;
    if (DF24getdims(name, &width, &height, &interlace) != SUCCEED || !SideOK(width, height)) return false;
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    if (DF24reqil(DFIL_PIXEL) != SUCCEED || DF24getimage(name, rgb.data(), width, height) != SUCCEED) return false;
    call.Progress(90);
    call.Deliver(width, height, IEX_PF_24RGB, std::move(rgb));
    return true;
  }

  bool Write(TPluginCall& call) override {
    const int32_t width = call.GivenWidth(), height = call.GivenHeight(), format = call.GivenFormat();
    const std::vector<uint8_t> rgb = call.GivenRGB();
    if (width <= 0 || height <= 0 || rgb.empty()) return false;
    TScratchFile file;
    const char* name = file.Name.c_str();
    ::unlink(name);  // the library makes the file
    DFR8restart();
    DF24restart();
    std::vector<uint8_t> samples, palette;
    if (format == IEX_PF_1BIT || call.NumberParameter("SAMPLESPERPIXEL", 3) == 1) {
      samples = GrayOf(rgb);
      int count = 0;
      if (samples.empty()) palette = GivenPalette(call, count);
      if (count > 0) samples = IndicesOf(rgb, palette, count);
    }
    bool written;
    if (!samples.empty()) {
      written = DFR8setpalette(palette.empty() ? nullptr : palette.data()) == SUCCEED &&
                DFR8putimage(name, samples.data(), width, height, DFTAG_RLE) == SUCCEED;
    } else {
      written = DF24setil(DFIL_PIXEL) == SUCCEED && DF24putimage(name, rgb.data(), width, height) == SUCCEED;
    }
    call.Progress(90);
    return written && file.CopyTo(call);
  }
};

}  // namespace

TPluginServer& PluginServer() {
  static THDFServer server;
  return server;
}
