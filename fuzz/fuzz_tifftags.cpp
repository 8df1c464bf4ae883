// TIFF directories through the whole-file tag editor, and maker notes through
// the maker-note handler. The first byte chooses which (and, for maker notes,
// the enclosing file's byte order). What reads must write and read back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "ieimage/meta/tifftags_file.h"

static void TIFFFile(const uint8_t* data, size_t size) {
  TMemoryStream in(std::vector<uint8_t>(data, data + size));
  TIETIFFHandler h;
  if (!h.ReadStream(in) || h.PageCount() == 0) return;
  for (int p = 0; p < h.PageCount(); ++p) {
    const auto& page = h.GetPage(p);
    for (int i = 0; i < static_cast<int>(page.size()); ++i) h.GetValue(page, i, 0);
  }
  // Copy the first page's entries into a handler of the other byte order.
  const std::vector<uint8_t> ii = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> mm = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
  TMemoryStream other(h.BigEndian() ? mm : ii);
  TIETIFFHandler target;
  target.ReadStream(other);
  for (int i = 0; i < static_cast<int>(h.GetPage(0).size()); ++i) target.CopyTag(0, i, h, 0);

  TMemoryStream out;
  h.WriteStream(out, -1);
  out.Position(0);
  TIETIFFHandler back;
  if (!back.ReadStream(out) || back.PageCount() != h.PageCount()) std::abort();
}

// flags: bit 7 the enclosing file is little-endian, bits 1-6 where the note
// sits. The next byte: bits 0-5 how many bytes behind the note's declared end
// the stream holds (values may run into them), bit 6 whether it is written
// back elsewhere (laid out anew) or at its own place.
static void MakerNote(uint8_t flags, const uint8_t* data, size_t size) {
  if (size < 1) return;
  const size_t behind = std::min<size_t>(data[0] & 63, size - 1);
  const bool elsewhere = (data[0] & 64) != 0;
  ++data, --size;
  TMemoryStream in;
  const int64_t at = (flags >> 1) & 63;
  in.SetSize(at);
  in.Position(at);
  in.WriteBuffer(data, static_cast<int64_t>(size));
  in.Position(at);
  TIETagsHandler h;
  h.ReadFromStream(in, static_cast<int64_t>(size - behind), (flags & 0x80) != 0);
  if (h.RawData().size() > size) std::abort();
  TMemoryStream out;
  const int64_t place = elsewhere ? at + 100 : at;
  out.SetSize(place);
  out.Position(place);
  const int64_t written = h.WriteToStream(out);
  if (written == 0 || h.EntryCount() == 0) return;
  out.Position(place);
  TIETagsHandler back;
  back.ReadFromStream(out, written, (flags & 0x80) != 0);
  if (back.EntryCount() != h.EntryCount()) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  try {
    if (data[0] & 1) MakerNote(data[0], data + 1, size - 1);
    else TIFFFile(data + 1, size - 1);
  } catch (const EStreamError&) {
    // TIFF offsets cannot pass 4 GB; nothing else may raise.
  }
  return 0;
}
