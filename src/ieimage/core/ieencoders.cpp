/*
 * Packs bytes into ASCII85, PackBits and Base64 and unpacks them again. The encoders that write
 * through a raw pointer check no space, so the caller sizes the buffer with the matching MaxSize
 * function first; the others append to a vector or write to a stream. The decoders append to out
 * as they go and report bad input with false, which leaves the bytes decoded so far in out. No
 * state is kept between calls.
 */
#include "ieimage/core/ieencoders.h"

#include <algorithm>
#include <cmath>

// ---- ASCII85

int64_t IEASCII85MaxSize(int64_t count) {
  // Counts every group as 5 characters, then a CR LF for each 75 characters and one more, then the
  // 4 bytes of the end marker.
  const int64_t chars = (count + 3) / 4 * 5;
  return chars + (chars / 75 + 1) * 2 + 4;
}

int64_t IEASCII85Encode(const uint8_t*& source, int64_t count, uint8_t*& dest, int64_t& charCount) {
  static const uint32_t divisors[5] = {52200625, 614125, 7225, 85, 1};
  uint8_t* const start = dest;
  int line = 0;
  while (count > 0) {
    const int n = static_cast<int>(std::min<int64_t>(count, 4));
    uint32_t value = 0;
    // A short group is filled with zero bytes at its low end, so its first n + 1 digits carry all
    // its bits. The single byte 65 becomes 1090519040, whose first digits are 20 and 75, written
    // "5l".
    for (int i = 0; i < 4; ++i) value = (value << 8) | (i < n ? source[i] : 0);
    source += n;
    count -= n;
    int written;
    // A short group of zeros is written out in digits, since "z" decodes to four bytes.
    if (n == 4 && value == 0) {
      *dest++ = 'z';
      written = 1;
    } else {
      written = n + 1;
      for (int i = 0; i < written; ++i) *dest++ = static_cast<uint8_t>((value / divisors[i]) % 85 + 33);
    }
    charCount += written;
    line += written;
    // Checked only between groups, so a group is never split and a line can reach 79 characters
    // (74 + 5).
    if (line >= 75) {
      *dest++ = 13;
      *dest++ = 10;
      line = 0;
    }
  }
  *dest++ = '~';
  *dest++ = '>';
  *dest++ = 13;
  *dest++ = 10;
  return dest - start;
}

bool IEASCII85Decode(std::string_view text, std::vector<uint8_t>& out) {
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n' ||
                               text[i] == '\f' || text[i] == '\0'))
      ++i;
  };
  skipBlanks();
  if (text.substr(i, 2) == "<~") i += 2;
  uint64_t value = 0;
  int n = 0;
  for (;;) {
    skipBlanks();
    if (i >= text.size()) return false;  // no end marker
    const char c = text[i++];
    if (c == '~') {
      if (i >= text.size() || text[i] != '>') return false;
      break;
    }
    // A "z" inside a group falls through to the range check, which rejects it because it lies
    // above "u".
    if (c == 'z' && n == 0) {
      out.insert(out.end(), 4, 0);
      continue;
    }
    if (c < '!' || c > 'u') return false;
    value = value * 85 + static_cast<uint64_t>(c - '!');
    if (++n == 5) {
      // Five digits reach 85^5 - 1 = 4437053124, more than 32 bits hold; value is 64 bits wide so
      // that the excess can be seen here.
      if (value > 0xFFFFFFFFu) return false;
      for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(value >> s));
      value = 0;
      n = 0;
    }
  }
  if (n == 1) return false;
  // Zero padding would come out too low. For "5l" the digits 20 and 75 padded with 84 give
  // 1090685999, whose top byte is 65; padded with 0 they give 1090071875, whose top byte is 64.
  if (n > 1) {
    // Pad with the highest digit; the group gives n - 1 bytes.
    for (int k = n; k < 5; ++k) value = value * 85 + 84;
    if (value > 0xFFFFFFFFu) return false;
    for (int k = 0; k < n - 1; ++k) out.push_back(static_cast<uint8_t>(value >> (24 - 8 * k)));
  }
  return true;
}

// ---- PackBits

// A literal starts at a byte that differs from the next one, so it holds at
// least 2 bytes (but the last): at most one control byte per 2 source bytes.
int64_t IEPackBitsMaxSize(int64_t length) { return length + length / 2 + 2; }

int64_t IEPackBitsCompress(const uint8_t* source, int64_t length, uint8_t* dest) {
  uint8_t* const start = dest;
  int64_t p = 0;
  while (p < length) {
    int64_t run = 1;
    while (run < 128 && p + run < length && source[p + run] == source[p]) ++run;
    // Runs of 2 to 128 give codes 255 down to 129, which leaves 128 free as the end code.
    if (run >= 2) {
      *dest++ = static_cast<uint8_t>(257 - run);
      *dest++ = source[p];
      p += run;
      continue;
    }
    // The stretch ends after the first byte of an equal pair, so that byte goes out as a literal
    // and only the rest can form a run: 1 2 2 2 becomes 1 1 2, 255 2, 128.
    int64_t stretch = 1;
    while (stretch < 128 && p + stretch < length && source[p + stretch] != source[p + stretch - 1]) ++stretch;
    *dest++ = static_cast<uint8_t>(stretch - 1);
    std::copy(source + p, source + p + stretch, dest);
    dest += stretch;
    p += stretch;
  }
  *dest++ = 128;
  return dest - start;
}

void IEPackBitsEncodeRow(const uint8_t* row, int64_t length, std::vector<uint8_t>& out) {
  // l marks the first byte not yet written and p the scan position; the bytes between them wait as
  // literals until a long run, a full 128 or the end of the row flushes them.
  int64_t p = 0, l = 0;
  auto literals = [&](int64_t end) {
    while (l < end) {
      const int64_t n = std::min<int64_t>(end - l, 128);
      out.push_back(static_cast<uint8_t>(n - 1));
      out.insert(out.end(), row + l, row + l + n);
      l += n;
    }
  };
  while (p < length) {
    int64_t run = 1;
    while (p + run < length && run < 128 && row[p + run] == row[p]) ++run;
    // Runs of 2 or 3 stay among the literals, because breaking a stretch for them costs control
    // bytes. p moves by one, so the run is measured again from the next byte.
    if (run < 4) {
      if (p - l == 128) literals(p);
      ++p;
    } else {
      literals(p);
      out.push_back(static_cast<uint8_t>(1 - run));
      out.push_back(row[p]);
      p += run;
      l = p;
    }
  }
  literals(length);
}

bool IEPackBitsDecompress(const uint8_t* source, int64_t length, std::vector<uint8_t>& out, int64_t maxOut) {
  int64_t p = 0;
  while (p < length) {
    const uint8_t code = source[p++];
    if (code == 128) return true;
    if (code < 128) {
      const int64_t n = code + 1;
      // maxOut limits the whole of out, including what it held before the call. Both checks come
      // before the copy, so a bad code appends nothing.
      if (p + n > length || static_cast<int64_t>(out.size()) + n > maxOut) return false;
      out.insert(out.end(), source + p, source + p + n);
      p += n;
    } else {
      const int64_t n = 257 - code;
      if (p >= length || static_cast<int64_t>(out.size()) + n > maxOut) return false;
      out.insert(out.end(), static_cast<size_t>(n), source[p++]);
    }
  }
  return true;
}

// ---- Base64

static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void IEBase64EncodeGroup(const uint8_t* bytes, int count, char out[4]) {
  const uint32_t v = (static_cast<uint32_t>(bytes[0]) << 16) | (count > 1 ? bytes[1] << 8 : 0) |
                     (count > 2 ? bytes[2] : 0);
  out[0] = kBase64[(v >> 18) & 63];
  out[1] = kBase64[(v >> 12) & 63];
  out[2] = count > 1 ? kBase64[(v >> 6) & 63] : '=';
  out[3] = count > 2 ? kBase64[v & 63] : '=';
}

void IEBase64EncodeStream(TStream& source, TStream& text, int lineLength) {
  // A length that is no multiple of 4 rounds up to whole groups: 76 gives 19 groups, and 75 gives
  // 18.75, which also ends the line after 19.
  const double groupsPerLine = lineLength / 4.0;
  std::vector<uint8_t> in(3 * 4096);
  std::vector<char> line;
  int groups = 0;
  auto endLine = [&] {
    line.push_back(13);
    line.push_back(10);
    text.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
    line.clear();
    groups = 0;
  };
  for (;;) {
    int64_t got = 0;
    // Read may return less than asked for. The buffer, a multiple of 3 bytes, is filled before
    // encoding so that a short group with padding can occur only at the end of the stream.
    while (got < static_cast<int64_t>(in.size())) {
      const int64_t n = source.Read(in.data() + got, static_cast<int64_t>(in.size()) - got);
      if (n <= 0) break;
      got += n;
    }
    for (int64_t i = 0; i < got; i += 3) {
      char g[4];
      IEBase64EncodeGroup(in.data() + i, static_cast<int>(std::min<int64_t>(3, got - i)), g);
      line.insert(line.end(), g, g + 4);
      if (++groups >= groupsPerLine) endLine();
    }
    if (got < static_cast<int64_t>(in.size())) break;
  }
  if (groups > 0) endLine();
}

bool IEBase64Decode(std::string_view text, std::vector<uint8_t>& out) {
  uint32_t v = 0;
  int n = 0, pad = 0;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      // Padding needs at least two characters in the open group, since one holds only 6 bits and
      // cannot make a byte.
      if (n < 2 || ++pad > 2) return false;
      continue;
    }
    if (pad) return false;
    const char* hit = c ? std::char_traits<char>::find(kBase64, 64, c) : nullptr;
    if (!hit) return false;
    v = (v << 6) | static_cast<uint32_t>(hit - kBase64);
    if (++n == 4) {
      out.push_back(static_cast<uint8_t>(v >> 16));
      out.push_back(static_cast<uint8_t>(v >> 8));
      out.push_back(static_cast<uint8_t>(v));
      v = 0;
      n = 0;
    }
  }
  if (pad) {
    if (n + pad != 4) return false;
    // Moves the digits to where a full group would have them: "QQ==" gives v = 1040, shifted by 12
    // to 4259840, whose top byte is 65. Bits left over below the last byte are dropped.
    v <<= 6 * pad;
    out.push_back(static_cast<uint8_t>(v >> 16));
    if (n == 3) out.push_back(static_cast<uint8_t>(v >> 8));
    return true;
  }
  return n == 0;
}
