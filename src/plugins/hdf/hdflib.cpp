// "hdflib.so": HDF 4 raster images over libhdf4's raster interfaces. A
// picture the record calls one sample a pixel (a gray or palette file as
// read; the library hands plug-ins 24-bit or black and white pixels) is
// written as an 8-bit image (DFR8, run-length coded): gray levels without a
// palette when every pixel is gray, else the indices of the record's colour
// map (COLORMAPITEMn) with it as the palette, when that map holds every
// colour. Any other picture is a 24-bit image (DF24, red, green and blue
// interleaved by pixel). The first 8-bit image of a file is read (gray
// without a palette, else through it), or else its first 24-bit image, or
// else the first image of the general raster interface (GR: plain, deflated
// or chunked, with its palette).
//
// Nothing of the file reaches libhdf4 before our own checks passed
// (hdfcontent.h): its size, its descriptors, no data in other files, every
// image weighed against its data. A size-only read takes the size from them.
// An 8-bit image kept plain or run-length coded in one element, or a 24-bit
// one kept plain, is decoded here, a band at a time, without the library.
//
// The library reads and writes named files only: the stream is copied into a
// file of the worker's private temporary folder, and a written file is
// copied out of one.
#include <errno.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

extern "C" {
#include <hdf.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>

#include "plugins/hdf/hdfcontent.h"
#include "plugins/hdf/hdfformat.h"
#include "plugins/kit/pluginkit.h"

namespace {

// The file is read whole; a larger one is refused.
constexpr int64_t kMaxFileBytes = int64_t(1) << 30;
// No side of a raster past this, no picture of more pixels (the decoder
// host's limits bound the work below that).
constexpr int32_t kMaxSide = 1 << 20;
constexpr int64_t kMaxPixels = int64_t(1) << 30;

constexpr const char* kNoTemporarySpace = "no space for the decoder's temporary files in TMPDIR";

// A file of the temporary folder, removed with the object.
class TScratchFile {
public:
  TScratchFile() {
    const char* folder = std::getenv("TMPDIR");
    Name = std::string(folder && *folder ? folder : "/tmp") + "/hdfXXXXXX";
    const int fd = ::mkstemp(Name.data());
    if (fd < 0) {
      Error = errno;
      Name.clear();
      return;
    }
    ::close(fd);
  }
  ~TScratchFile() {
    if (!Name.empty()) ::unlink(Name.c_str());
  }
  TScratchFile(const TScratchFile&) = delete;
  TScratchFile& operator=(const TScratchFile&) = delete;

  // Writes the bytes into the file; false with Error set when it could not.
  bool Put(const std::vector<uint8_t>& bytes) {
    if (Name.empty()) return false;
    const int fd = ::open(Name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
      Error = errno;
      return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) {
        Error = n < 0 ? errno : ENOSPC;
        break;
      }
      done += size_t(n);
    }
    if (::close(fd) != 0 && done == bytes.size()) Error = errno;
    return done == bytes.size() && Error == 0;
  }
  // True when the file system of the folder is full.
  bool NoSpace() const { return Error == ENOSPC || Error == EDQUOT; }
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
  int Error = 0;
};

bool SideOK(int64_t width, int64_t height) {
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

// A failed write of bytes into the temporary file name, named when the
// folder had no room: the system's error number said so, or (the library
// may not leave it) the folder's file system has less room left.
bool NoRoomToWrite(TPluginCall& call, int error, const std::string& name, size_t bytes) {
  struct statvfs room {};
  const std::string folder = name.substr(0, name.rfind('/') + 1);
  if (error == ENOSPC || error == EDQUOT ||
      (::statvfs(folder.c_str(), &room) == 0 && uint64_t(room.f_bavail) * room.f_frsize < bytes))
    call.SetParameter(IEX_WRITE_FAILURE, kNoTemporarySpace);
  return false;
}

// False, with the reason passed on, when the checks refused the file.
bool Passed(TPluginCall& call, const THDFCheck& check) {
  const THDFPicture& p = check.Picture;
  if (check.Refusal.empty() && SideOK(p.Width, p.Height)) return true;
  call.SetParameter(IEX_FAILURE, !check.Refusal.empty() ? check.Refusal
                                                       : "a picture of " + std::to_string(p.Width) + " x " +
                                                             std::to_string(p.Height) + " pixels cannot be made");
  return false;
}

// Each index's R, G, B of the palette.
void MapThrough(const uint8_t* palette, const uint8_t* index, size_t count, uint8_t* rgb) {
  for (size_t i = 0; i < count; ++i) std::memcpy(&rgb[3 * i], palette + 3 * index[i], 3);
}

// Rows of one sample a pixel (gray, or indices into palette's 256 R, G, B
// entries) or three (R, G, B), from rows(buffer, count), which gives the
// next count rows. They are handed over in bands where the system takes
// them, else whole.
bool DeliverRows(TPluginCall& call, int32_t width, int32_t height, int components, const uint8_t* palette,
                 const std::function<bool(uint8_t*, int32_t)>& rows) {
  const int32_t format = components == 1 && !palette ? IEX_PF_8GRAY : IEX_PF_24RGB;
  const size_t rowSamples = size_t(width) * size_t(components), pixels = size_t(width) * size_t(height);
  if (!call.HasRowSink()) {
    std::vector<uint8_t> samples(rowSamples * size_t(height));
    if (!rows(samples.data(), height)) return false;
    if (palette) {
      std::vector<uint8_t> rgb(pixels * 3);
      MapThrough(palette, samples.data(), pixels, rgb.data());
      samples = std::move(rgb);
    }
    call.Deliver(width, height, format, std::move(samples));
    return true;
  }
  const int32_t band = int32_t(std::clamp<size_t>((size_t(1) << 22) / (size_t(width) * 3), 1, size_t(height)));
  std::vector<uint8_t> samples(rowSamples * size_t(band)), rgb(palette ? size_t(width) * 3 * size_t(band) : 0);
  if (!call.BeginRows(width, height, format)) return false;
  for (int32_t y = 0; y < height; y += band) {
    const int32_t count = std::min(band, height - y);
    if (!rows(samples.data(), count)) return false;
    if (palette) MapThrough(palette, samples.data(), size_t(width) * size_t(count), rgb.data());
    if (!call.DeliverRows(palette ? rgb.data() : samples.data(), count)) return false;
    call.Progress(int32_t(int64_t(y + count) * 100 / height));
  }
  return true;
}

// Samples the library read whole, handed over as DeliverRows does.
bool DeliverSamples(TPluginCall& call, int32_t width, int32_t height, int components, const std::vector<uint8_t>& samples,
                    const uint8_t* palette) {
  const size_t rowSamples = size_t(width) * size_t(components);
  int32_t done = 0;
  return DeliverRows(call, width, height, components, palette, [&](uint8_t* to, int32_t count) {
    std::memcpy(to, &samples[size_t(done) * rowSamples], size_t(count) * rowSamples);
    done += count;
    return true;
  });
}

// An image whose samples our checks found in one element, plain or
// run-length coded (THDFRows): decoded here a band at a time, without the
// library.
bool DeliverOwnRows(TPluginCall& call, const THDFBytes& bytes, const THDFPicture& picture) {
  uint8_t palette[768];
  if (picture.Palette && !HDFPaletteOf(bytes, picture, palette)) return false;
  THDFRows rows(bytes, picture);
  return DeliverRows(call, int32_t(picture.Width), int32_t(picture.Height), picture.Components,
                     picture.Palette ? palette : nullptr, [&](uint8_t* to, int32_t count) { return rows.Next(to, count); });
}

// The general raster interface's handles, ended with the object.
struct TGeneralRaster {
  explicit TGeneralRaster(const char* name) {
    File = Hopen(name, DFACC_READ, 0);
    if (File != FAIL) Interface = GRstart(File);
  }
  ~TGeneralRaster() {
    if (Image != FAIL) GRendaccess(Image);
    if (Interface != FAIL) GRend(Interface);
    if (File != FAIL) Hclose(File);
  }
  int32 File = FAIL, Interface = FAIL, Image = FAIL;
};

bool IsByteType(int32 type) {
  return type == DFNT_UINT8 || type == DFNT_UCHAR8 || type == DFNT_CHAR8 || type == DFNT_INT8;
}

// The first image of the general raster interface, with its palette where
// it has one of 256 colours.
bool ReadGeneral(TPluginCall& call, const char* name) {
  TGeneralRaster gr(name);
  int32 images = 0, attributes = 0;
  if (gr.Interface == FAIL || GRfileinfo(gr.Interface, &images, &attributes) == FAIL || images < 1) return false;
  gr.Image = GRselect(gr.Interface, 0);
  char title[H4_MAX_GR_NAME + 1] = {};
  int32 components = 0, type = 0, interlace = 0, dims[2] = {0, 0};
  if (gr.Image == FAIL || GRgetiminfo(gr.Image, title, &components, &type, &interlace, dims, &attributes) == FAIL)
    return false;
  if ((components != 1 && components != 3) || !IsByteType(type)) {
    call.SetParameter(IEX_FAILURE, HDFSamplesNotReadReason(int(components), int(type)));
    return false;
  }
  const int32 width = dims[0], height = dims[1];
  if (!SideOK(width, height)) return false;
  std::vector<uint8_t> samples(size_t(width) * size_t(height) * size_t(components));
  int32 start[2] = {0, 0}, edges[2] = {width, height};
  if (GRreqimageil(gr.Image, MFGR_INTERLACE_PIXEL) == FAIL ||
      GRreadimage(gr.Image, start, nullptr, edges, samples.data()) == FAIL)
    return false;
  uint8_t palette[768] = {};
  bool hasPalette = false;
  if (components == 1) {
    const int32 lut = GRgetlutid(gr.Image, 0);
    int32 lutComponents = 0, lutType = 0, lutInterlace = 0, entries = 0;
    hasPalette = lut != FAIL && GRgetlutinfo(lut, &lutComponents, &lutType, &lutInterlace, &entries) != FAIL &&
                 lutComponents == 3 && IsByteType(lutType) && entries == 256 &&
                 GRreqlutil(lut, MFGR_INTERLACE_PIXEL) != FAIL && GRreadlut(lut, palette) != FAIL;
  }
  call.Progress(90);
  return DeliverSamples(call, width, height, int(components), samples, hasPalette ? palette : nullptr);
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
    if (parametersOnly) {  // from the descriptors, read where they are
      const int64_t start = call.Position();
      if (!Try(call)) return false;
      THDFBytes bytes{uint64_t(std::max<int64_t>(0, call.Length() - start)), [&](uint64_t at, uint8_t* to, size_t n) {
                        call.Seek(start + int64_t(at));
                        return call.Read(to, int64_t(n)) == int64_t(n);
                      }};
      const THDFCheck check = CheckHDFFile(bytes);
      if (!Passed(call, check)) return false;
      const THDFPicture& p = check.Picture;
      call.SetSize(int32_t(p.Width), int32_t(p.Height), p.Components == 1 && !p.Palette ? IEX_PF_8GRAY : IEX_PF_24RGB);
      return true;
    }
    const std::vector<uint8_t> data = call.ReadRest(kMaxFileBytes);
    if (!IsHDFHead(data.data(), data.size())) return false;
    const THDFBytes bytes = HDFBytesOf(data.data(), data.size());
    const THDFCheck check = CheckHDFFile(bytes);
    if (!Passed(call, check)) return false;
    if (check.Picture.OwnRows) return DeliverOwnRows(call, bytes, check.Picture);
    TScratchFile file;
    if (!file.Put(data)) {
      if (file.NoSpace()) call.SetParameter(IEX_FAILURE, kNoTemporarySpace);
      return false;
    }
    const char* name = file.Name.c_str();
    DFR8restart();
    DF24restart();
    int32 width = 0, height = 0;
    int hasPalette = 0;
    if (DFR8getdims(name, &width, &height, &hasPalette) == SUCCEED) {
      if (!SideOK(width, height)) return false;
      std::vector<uint8_t> index(size_t(width) * size_t(height));
      uint8_t palette[768] = {};
      if (DFR8getimage(name, index.data(), width, height, palette) != SUCCEED) return false;
      call.Progress(90);
      return DeliverSamples(call, width, height, 1, index, hasPalette ? palette : nullptr);
    }
    intn interlace = 0;
    if (DF24getdims(name, &width, &height, &interlace) == SUCCEED) {
      if (!SideOK(width, height)) return false;
      std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
      if (DF24reqil(DFIL_PIXEL) != SUCCEED || DF24getimage(name, rgb.data(), width, height) != SUCCEED) return false;
      call.Progress(90);
      return DeliverSamples(call, width, height, 3, rgb, nullptr);
    }
    return ReadGeneral(call, name);
  }

  bool Write(TPluginCall& call) override {
    const int32_t width = call.GivenWidth(), height = call.GivenHeight(), format = call.GivenFormat();
    const std::vector<uint8_t> rgb = call.GivenRGB();
    if (width <= 0 || height <= 0 || rgb.empty()) return false;
    TScratchFile file;
    if (file.Name.empty()) return NoRoomToWrite(call, file.Error, {}, 0);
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
    errno = 0;
    if (!samples.empty()) {
      written = DFR8setpalette(palette.empty() ? nullptr : palette.data()) == SUCCEED &&
                DFR8putimage(name, samples.data(), width, height, DFTAG_RLE) == SUCCEED;
    } else {
      written = DF24setil(DFIL_PIXEL) == SUCCEED && DF24putimage(name, rgb.data(), width, height) == SUCCEED;
    }
    if (!written) return NoRoomToWrite(call, errno, file.Name, samples.empty() ? rgb.size() : samples.size());
    call.Progress(90);
    return file.CopyTo(call);
  }
};

}  // namespace

TPluginServer& PluginServer() {
  static THDFServer server;
  return server;
}
