#include "ieimage/codecs/jpeg/jpegreduced.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Zigzag position -> natural position.
constexpr int kNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                              41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                              30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Codes of up to kLook bits are decoded with one lookup.
constexpr int kLook = 10;
// Lookup entry: bits 0-7 the bits taken, 8-15 the kind, 16-31 the value.
// Kinds: 1-16 a term complete with its value, the position advancing by that
// much (16 with value 0 is a run of 16 zeros); kEOB the end of the block;
// kPartial a code whose value bits lie beyond the lookup (its symbol in the
// value field); 0 a code longer than the lookup.
constexpr uint32_t kEOB = 0xFF, kPartial = 0xFE;

struct THuffman {
  std::array<uint32_t, 1 << kLook> lookup{};
  int32_t maxCode[17]{};  // the last code of each length (one below its first when it has none)
  int32_t valueOffset[17]{};
  uint8_t values[256]{};
};

int Extend(int bits, int size) { return bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits; }

// False for a table that is not a prefix code or has a DC symbol past 15.
bool BuildHuffman(THuffman& h, const JHUFF_TBL& table, bool ac) {
  int total = 0;
  for (int len = 1; len <= 16; ++len) total += table.bits[len];
  if (total > 256) return false;
  std::memcpy(h.values, table.huffval, 256);
  int code = 0, k = 0;
  for (int len = 1; len <= 16; ++len) {
    h.valueOffset[len] = k - code;
    for (int i = 0; i < table.bits[len]; ++i, ++k, ++code) {
      if (code >= (1 << len)) return false;
      const int rs = table.huffval[k], size = rs & 15, run = rs >> 4;
      if (!ac && rs > 15) return false;  // a DC symbol is the size of a difference
      if (len > kLook) continue;
      for (int fill = 0; fill < (1 << (kLook - len)); ++fill) {
        uint32_t e;
        if (ac && size == 0 && rs != 0xF0) {
          e = len | kEOB << 8;  // (a zero run other than 16 ends the block too)
        } else if (ac && rs == 0xF0) {
          e = len | 16u << 8;
        } else if (len + size <= kLook) {
          const int value = size ? Extend((fill >> (kLook - len - size)) & ((1 << size) - 1), size) : 0;
          e = (len + size) | uint32_t(ac ? run + 1 : 1) << 8 | uint32_t(uint16_t(int16_t(value))) << 16;
        } else {
          e = len | kPartial << 8 | uint32_t(rs) << 16;
        }
        h.lookup[(code << (kLook - len)) | fill] = e;
      }
    }
    h.maxCode[len] = code - 1;
    code <<= 1;
  }
  return true;
}

// The bit buffer: Count bits at the top of Buf, the next byte at P. Kept in
// locals of the decoding loop and passed by value to the slow paths, so that
// it stays in registers.
struct TBits {
  uint64_t Buf = 0;
  int Count = 0;
  const uint8_t* P = nullptr;
  uint32_t Peek(int n) const { return static_cast<uint32_t>(Buf >> (64 - n)); }
  void Take(int n) {
    Buf <<= n;
    Count -= n;
  }
};

// The entropy-coded bytes, read in windows from the library's buffer and the
// stream: byte stuffing undone, zero bits handed out past a marker or the end
// (counted, so that taking them is known).
class TByteSource {
 public:
  TByteSource(j_decompress_ptr cinfo, TStream& stream) : Stream(stream), Window(kWindow + 8) {
    const size_t n = std::min(cinfo->src->bytes_in_buffer, Window.size());
    if (n) std::memcpy(Window.data(), cinfo->src->next_input_byte, n);
    // A library buffer larger than the window is not expected (64 KiB).
    Failed = cinfo->src->bytes_in_buffer > n;
    End = Window.data() + n;
  }
  TBits Start() const { return TBits{0, 0, Window.data()}; }
  bool Failed = false;

  // At least 57 bits in the buffer.
  void Refill(TBits& b) {
    if (End - b.P >= 8) {
      uint64_t w;
      std::memcpy(&w, b.P, 8);
      w = __builtin_bswap64(w);
      const uint64_t x = ~w;  // a 0xFF byte becomes a zero byte
      if (!((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull)) {
        b.Buf |= w >> b.Count;
        b.P += (63 - b.Count) >> 3;
        b.Count |= 56;
        return;
      }
    }
    b = RefillBytes(b);
  }
  // Bits taken that the data did not hold.
  bool Overran(int count) const { return count < ZeroBits; }

  // At a restart interval's end: the leftover bits are padding, and the
  // marker is restart number n. The bits start anew after it.
  bool Restart(TBits& b, int n) {
    if (b.Count - ZeroBits >= 8) return false;
    b.Buf = 0;
    b.Count = ZeroBits = 0;
    Marker = false;
    if (!Ensure(b, 2) || b.P[0] != 0xFF || b.P[1] != JPEG_RST0 + n) return false;
    b.P += 2;
    return true;
  }

 private:
  static constexpr size_t kWindow = 1 << 18;

  // At least n bytes in the window from b.P on, unless the data ends first.
  bool Ensure(TBits& b, size_t n) {
    if (static_cast<size_t>(End - b.P) >= n) return true;
    if (Ended) return false;
    const size_t left = static_cast<size_t>(End - b.P);
    std::memmove(Window.data(), b.P, left);
    b.P = Window.data();
    End = b.P + left;
    while (!Ended && static_cast<size_t>(End - b.P) < n) {
      int64_t got = 0;
      try {
        got = Stream.Read(Window.data() + (End - Window.data()), static_cast<int64_t>(kWindow) - (End - Window.data()));
      } catch (const Exception&) {
        got = 0;
      }
      if (got <= 0) Ended = true;
      else End += got;
    }
    return static_cast<size_t>(End - b.P) >= n;
  }

  __attribute__((noinline)) TBits RefillBytes(TBits b) {
    b.Buf &= b.Count ? ~0ull << (64 - b.Count) : 0;
    while (b.Count <= 56) {
      uint64_t byte = 0;
      if (!Marker && Ensure(b, 1)) {
        byte = *b.P;
        if (byte == 0xFF) {
          if (Ensure(b, 2) && b.P[1] == 0) {
            b.P += 2;
          } else {
            Marker = true;  // b.P stays in front of the marker
            byte = 0;
          }
        } else {
          ++b.P;
        }
      } else {
        Marker = true;
      }
      if (Marker) ZeroBits += 8;
      b.Buf |= byte << (56 - b.Count);
      b.Count += 8;
    }
    return b;
  }

  TStream& Stream;
  std::vector<uint8_t> Window;
  const uint8_t* End;
  int ZeroBits = 0;
  bool Marker = false, Ended = false;
};

// Per component: its tables and each term's share of the output samples.
struct TComponent {
  const THuffman* dc;
  const THuffman* ac;
  int k;                // output samples per block side: 1, 2, 4 or 8
  int hBlocks, vBlocks;  // blocks in an MCU
  int stripWidth;        // samples in a strip row
  int halfWidth;         // samples of a row at half the output's width, 0 when at the output's
  std::vector<float> share;  // by zigzag position, the k x k samples row by row (at least 8)
  int32_t dcQuant;
  std::vector<uint8_t> strip;  // the samples of one MCU row
};

// The mean over output sample x (of k across the block) of the 1-D inverse
// transform's basis u, for every u and x.
std::array<std::array<double, 8>, 8> Shares1D(int k) {
  std::array<std::array<double, 8>, 8> share{};
  const int group = 8 / k;
  for (int u = 0; u < 8; ++u) {
    for (int x = 0; x < k; ++x) {
      double sum = 0;
      for (int i = x * group; i < (x + 1) * group; ++i) sum += std::cos((2 * i + 1) * u * M_PI / 16);
      share[u][x] = (u ? 0.5 : std::sqrt(0.125)) * sum / group;
    }
  }
  return share;
}

// Eight bytes as 32-bit values; eight values held to 0..255 as bytes (in the
// low eight); l plus sum rounded off its 16 fraction bits.
__attribute__((target("avx2"))) inline __m256i Widen8(const uint8_t* p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
__attribute__((target("avx2"))) inline __m128i Narrow8(__m256i v) {
  const __m256i w = _mm256_packus_epi16(_mm256_packs_epi32(v, v), _mm256_setzero_si256());
  return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(w, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
}
__attribute__((target("avx2"))) inline __m256i AddShifted(__m256i l, __m256i sum, __m256i half) {
  return _mm256_add_epi32(l, _mm256_srai_epi32(_mm256_add_epi32(sum, half), 16));
}

class TDecoder {
 public:
  TDecoder(j_decompress_ptr cinfo, TStream& stream) : Cinfo(cinfo), Source(cinfo, stream), Bits(Source.Start()) {}

  TJPEGReducedResult Run(const std::function<uint8_t*(int)>& rowAt, const std::function<bool(int)>& rowDone) {
    if (Source.Failed || !Setup()) return TJPEGReducedResult::Declined;
    const j_decompress_ptr c = Cinfo;
    const int width = static_cast<int>(c->output_width), height = static_cast<int>(c->output_height);
    const int mcuRows = static_cast<int>(c->MCU_rows_in_scan), mcuCols = static_cast<int>(c->MCUs_per_row);
    const int rowsPerStrip = Comps[0].vBlocks * Comps[0].k;
    for (std::vector<uint8_t>& w : Wide) w.resize(static_cast<size_t>(width) + 4);
    Fancy = c->do_fancy_upsampling && c->min_DCT_scaled_size > 1;
    Interval = ToRestart = static_cast<int>(c->restart_interval);
    int y = 0;
    for (int my = 0; my < mcuRows && y < height; ++my) {
      if (!DecodeMCURow(mcuCols)) return TJPEGReducedResult::Declined;
      for (int r = 0; r < rowsPerStrip && y < height; ++r, ++y) {
        const uint8_t* s0 = Comps[0].strip.data() + static_cast<size_t>(r) * Comps[0].stripWidth;
        uint8_t* out = rowAt(y);
        if (Gray) {
          std::memcpy(out, s0, static_cast<size_t>(width));
          if (!rowDone(y)) return TJPEGReducedResult::Stopped;
          continue;
        }
        const uint8_t* s1 = Comps[1].strip.data() + static_cast<size_t>(r) * Comps[1].stripWidth;
        const uint8_t* s2 = Comps[2].strip.data() + static_cast<size_t>(r) * Comps[2].stripWidth;
        if (Comps[1].halfWidth) s1 = Widen(s1, Comps[1].halfWidth, Wide[0]);
        if (Comps[2].halfWidth) s2 = Widen(s2, Comps[2].halfWidth, Wide[1]);
        if (YCbCr) {
          ConvertYCbCr(s0, s1, s2, out, width);
        } else {
          for (int x = 0; x < width; ++x) {
            out[3 * x] = s2[x];
            out[3 * x + 1] = s1[x];
            out[3 * x + 2] = s0[x];
          }
        }
        if (!rowDone(y)) return TJPEGReducedResult::Stopped;
      }
    }
    return y == height ? TJPEGReducedResult::Done : TJPEGReducedResult::Declined;
  }

 private:
  __attribute__((target("avx2,fma"))) bool DecodeMCURow(int mcuCols) {
    TBits b = Bits;
    for (int mx = 0; mx < mcuCols; ++mx) {
      if (Interval) {
        if (ToRestart == 0) {
          Bits = b;
          if (!Source.Restart(Bits, Restarts & 7)) return false;
          b = Bits;
          ++Restarts;
          ToRestart = Interval;
          for (int& p : Pred) p = 0;
        }
        --ToRestart;
      }
      for (int ci = 0; ci < NumComps; ++ci) {
        TComponent& comp = Comps[ci];
        for (int by = 0; by < comp.vBlocks; ++by) {
          for (int bx = 0; bx < comp.hBlocks; ++bx) {
            uint8_t* at = comp.strip.data() + static_cast<size_t>(by * comp.k) * comp.stripWidth +
                          (mx * comp.hBlocks + bx) * comp.k;
            if (!DecodeBlock(comp, Pred[ci], at, b)) return false;
          }
        }
      }
      if (Source.Overran(b.Count)) return false;
    }
    Bits = b;
    return true;
  }

  bool Setup() {
    const j_decompress_ptr c = Cinfo;
    NumComps = c->comps_in_scan;
    Gray = NumComps == 1;
    YCbCr = c->jpeg_color_space == JCS_YCbCr;
    for (int ci = 0; ci < NumComps; ++ci) {
      const jpeg_component_info* info = c->cur_comp_info[ci];
      TComponent& comp = Comps[ci];
      const JHUFF_TBL* dc = c->dc_huff_tbl_ptrs[info->dc_tbl_no];
      const JHUFF_TBL* ac = c->ac_huff_tbl_ptrs[info->ac_tbl_no];
      if (!dc || !ac || !info->quant_table) return false;
      Tables.push_back(std::make_unique<THuffman>());
      if (!BuildHuffman(*Tables.back(), *dc, false)) return false;
      comp.dc = Tables.back().get();
      Tables.push_back(std::make_unique<THuffman>());
      if (!BuildHuffman(*Tables.back(), *ac, true)) return false;
      comp.ac = Tables.back().get();
      comp.k = info->DCT_scaled_size;
      comp.hBlocks = Gray ? 1 : info->MCU_width;
      comp.vBlocks = Gray ? 1 : info->MCU_height;
      comp.stripWidth = static_cast<int>(c->MCUs_per_row) * comp.hBlocks * comp.k;
      comp.strip.assign(static_cast<size_t>(comp.stripWidth) * comp.vBlocks * comp.k, 0);
      comp.halfWidth = comp.k * info->h_samp_factor < c->max_h_samp_factor * c->min_DCT_scaled_size
                           ? static_cast<int>(info->downsampled_width)
                           : 0;
      if (comp.halfWidth > comp.stripWidth) return false;
      const UINT16* q = info->quant_table->quantval;  // natural order
      comp.dcQuant = q[0];
      const int k = comp.k, lanes = std::max(8, k * k);
      const auto share1D = Shares1D(k);
      comp.share.assign(static_cast<size_t>(64 * lanes), 0.f);
      for (int z = 0; z < 64; ++z) {
        const int n = kNatural[z], u = n & 7, v = n >> 3;
        for (int i = 0; i < k * k; ++i)
          comp.share[static_cast<size_t>(z * lanes + i)] =
              static_cast<float>(q[n] * share1D[u][i % k] * share1D[v][i / k]);
      }
    }
    return true;
  }

  // The Huffman code at the bits: its lookup entry, or for a long code its
  // symbol decoded bit by bit (kind kPartial); false when no code matches.
  static bool LongCode(const THuffman& h, uint64_t buf, uint32_t& entry) {
    for (int len = kLook + 1; len <= 16; ++len) {
      const int32_t code = static_cast<int32_t>(buf >> (64 - len));
      if (code <= h.maxCode[len]) {
        entry = len | kPartial << 8 | uint32_t(h.values[(code + h.valueOffset[len]) & 255]) << 16;
        return true;
      }
    }
    return false;
  }

  __attribute__((target("avx2,fma"), always_inline)) bool DecodeBlock(TComponent& comp, int& pred, uint8_t* at, TBits& b) {
    // DC
    if (b.Count < 32) Source.Refill(b);
    uint32_t e = comp.dc->lookup[b.Peek(kLook)];
    int diff;
    if ((e >> 8 & 0xFF) == 1) {
      diff = int16_t(e >> 16);
      b.Take(e & 0xFF);
    } else {
      if ((e & 0xFF) == 0 && !LongCode(*comp.dc, b.Buf, e)) return false;
      const int size = (e >> 16) & 0xFF;
      if (size > 11) return false;
      b.Take(e & 0xFF);
      if (b.Count < 16) Source.Refill(b);
      diff = size ? Extend(static_cast<int>(b.Peek(size)), size) : 0;
      b.Take(size);
    }
    pred += diff;
    if (pred < -32768 || pred > 32767) return false;

    const int k = comp.k;
    if (k == 1) {
      // The library's one-sample transform, to the bit: the rest of the
      // block is only skipped.
      if (!SkipAC(*comp.ac, b)) return false;
      const int64_t v = (int64_t{pred} * comp.dcQuant + 4) >> 3;  // arithmetic shift: floors
      at[0] = static_cast<uint8_t>(std::clamp<int64_t>(v + 128, 0, 255));
      return true;
    }
    switch (k) {
      case 2: return DecodeTerms<1>(comp, pred, at, b);
      case 4: return DecodeTerms<2>(comp, pred, at, b);
      default: return DecodeTerms<8>(comp, pred, at, b);
    }
  }

  // A block's terms added to its k x k sums (N vectors of 8: k * k rounded up
  // to 8), which are then rounded, held to 0..255 and stored row by row.
  template <int N>
  __attribute__((target("avx2,fma"))) bool DecodeTerms(const TComponent& comp, int pred, uint8_t* at, TBits& b) {
    const float* share = comp.share.data();
    __m256 sum[N];
    const __m256 dc = _mm256_set1_ps(static_cast<float>(pred));
    for (int i = 0; i < N; ++i) sum[i] = _mm256_fmadd_ps(dc, _mm256_loadu_ps(share + 8 * i), _mm256_set1_ps(128.f));
    const THuffman& ac = *comp.ac;
    for (int z = 1; z < 64;) {
      if (b.Count < 26) Source.Refill(b);
      const uint32_t e = ac.lookup[b.Peek(kLook)];
      const uint32_t kind = e >> 8 & 0xFF;
      int value;
      if (kind - 1u < 16u) [[likely]] {
        b.Take(e & 0xFF);
        z += kind - 1;
        value = int16_t(e >> 16);
        if (value == 0) [[unlikely]] {  // a run of 16 zeros
          ++z;
          continue;
        }
      } else if (kind == kEOB) {
        b.Take(e & 0xFF);
        break;
      } else {
        uint32_t entry = e;
        if ((entry & 0xFF) == 0 && !LongCode(ac, b.Buf, entry)) return false;
        const int rs = (entry >> 16) & 0xFF, size = rs & 15;
        b.Take(entry & 0xFF);
        if (size == 0) {
          if (rs != 0xF0) break;
          z += 16;
          continue;
        }
        if (size > 10) return false;
        if (b.Count < 16) Source.Refill(b);
        value = Extend(static_cast<int>(b.Peek(size)), size);
        b.Take(size);
        z += rs >> 4;
      }
      if (z > 63) [[unlikely]] return false;
      const __m256 v = _mm256_set1_ps(static_cast<float>(value));
      const float* w = share + static_cast<size_t>(z) * 8 * N;
      for (int i = 0; i < N; ++i) sum[i] = _mm256_fmadd_ps(v, _mm256_loadu_ps(w + 8 * i), sum[i]);
      ++z;
    }
    // Four vectors of sums become 32 bytes in order (the packs work within
    // each half, the permutation puts the halves' groups of four in turn).
    constexpr int k = N == 1 ? 2 : N == 2 ? 4 : 8;  // the samples of a block side (k * k rounded up to 8 = 8 * N)
    alignas(32) uint8_t bytes[8 * (N < 4 ? 4 : N)];
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int i = 0; i < N; i += 4) {
      __m256i w[4];
      for (int j = 0; j < 4; ++j) w[j] = i + j < N ? _mm256_cvtps_epi32(sum[i + j]) : _mm256_setzero_si256();
      const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(w[0], w[1]), _mm256_packs_epi32(w[2], w[3]));
      _mm256_store_si256(reinterpret_cast<__m256i*>(bytes + 8 * i), _mm256_permutevar8x32_epi32(packed, order));
    }
    for (int y = 0; y < k; ++y) std::memcpy(at + static_cast<size_t>(y) * comp.stripWidth, bytes + k * y, k);
    return true;
  }

  // A block's AC terms passed over.
  bool SkipAC(const THuffman& ac, TBits& b) {
    for (int z = 1; z < 64;) {
      if (b.Count < 26) Source.Refill(b);
      uint32_t e = ac.lookup[b.Peek(kLook)];
      const uint32_t kind = e >> 8 & 0xFF;
      if (kind - 1u < 16u) {
        b.Take(e & 0xFF);
        z += kind;
        continue;
      }
      if (kind == kEOB) {
        b.Take(e & 0xFF);
        return true;
      }
      if ((e & 0xFF) == 0 && !LongCode(ac, b.Buf, e)) return false;
      const int rs = (e >> 16) & 0xFF, size = rs & 15;
      b.Take(e & 0xFF);
      if (size == 0 && rs != 0xF0) return true;
      if (size > 10) return false;
      if (b.Count < 16) Source.Refill(b);
      b.Take(size);
      z += (rs >> 4) + 1;
    }
    return true;
  }

  // A row of n chroma samples (and of one more when n is 1) at twice the
  // width, as the library widens it: by the triangle filter (3/4 of the
  // nearer sample, 1/4 of the further, its alternate rounding) or by
  // repeating each sample.
  const uint8_t* Widen(const uint8_t* in, int n, std::vector<uint8_t>& wide) const {
    uint8_t* out = wide.data();
    const int limit = static_cast<int>(wide.size()) / 2;
    if (!Fancy || n < 2) {
      for (int i = 0; i < std::min(n, limit); ++i) out[2 * i] = out[2 * i + 1] = in[i];
      if (Fancy && n == 1) out[1] = static_cast<uint8_t>((in[0] * 3 + in[1] + 2) >> 2);
      return out;
    }
    n = std::min(n, limit);
    out[0] = in[0];
    out[1] = static_cast<uint8_t>((in[0] * 3 + in[1] + 2) >> 2);
    for (int i = 1; i < n - 1; ++i) {
      const int v = in[i] * 3;
      out[2 * i] = static_cast<uint8_t>((v + in[i - 1] + 1) >> 2);
      out[2 * i + 1] = static_cast<uint8_t>((v + in[i + 1] + 2) >> 2);
    }
    out[2 * n - 2] = static_cast<uint8_t>((in[n - 1] * 3 + in[n - 2] + 1) >> 2);
    out[2 * n - 1] = in[n - 1];
    return out;
  }

  // The library's YCbCr to RGB conversion (16-bit fixed point), blue first:
  // eight pixels at a time, the rest one by one.
  __attribute__((target("avx2"))) static void ConvertYCbCr(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                                          uint8_t* out, int width) {
    constexpr int32_t kHalf = 1 << 15, kCrR = 91881, kCbB = 116130, kCbG = -22554, kCrG = -46802;
    const __m256i center = _mm256_set1_epi32(128), half = _mm256_set1_epi32(kHalf);
    // Blue, green and red bytes of eight pixels (each in its own eight bytes)
    // interleaved: 16 bytes and 8 more.
    const __m128i firstBG = _mm_setr_epi8(0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, -1, 8, 9, -1, 10);
    const __m128i firstR = _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
    const __m128i lastBG = _mm_setr_epi8(11, -1, 12, 13, -1, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i lastR = _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
      const __m256i l = Widen8(y + x), b = _mm256_sub_epi32(Widen8(cb + x), center),
                    r = _mm256_sub_epi32(Widen8(cr + x), center);
      const __m128i blue = Narrow8(AddShifted(l, _mm256_mullo_epi32(b, _mm256_set1_epi32(kCbB)), half));
      const __m128i green = Narrow8(AddShifted(l,
                                               _mm256_add_epi32(_mm256_mullo_epi32(b, _mm256_set1_epi32(kCbG)),
                                                                _mm256_mullo_epi32(r, _mm256_set1_epi32(kCrG))),
                                               half));
      const __m128i red = Narrow8(AddShifted(l, _mm256_mullo_epi32(r, _mm256_set1_epi32(kCrR)), half));
      const __m128i bg = _mm_unpacklo_epi8(blue, green);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x),
                       _mm_or_si128(_mm_shuffle_epi8(bg, firstBG), _mm_shuffle_epi8(red, firstR)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * x + 16),
                       _mm_or_si128(_mm_shuffle_epi8(bg, lastBG), _mm_shuffle_epi8(red, lastR)));
    }
    for (; x < width; ++x) {
      const int l = y[x], b = cb[x] - 128, r = cr[x] - 128;
      out[3 * x] = static_cast<uint8_t>(std::clamp(l + ((kCbB * b + kHalf) >> 16), 0, 255));
      out[3 * x + 1] = static_cast<uint8_t>(std::clamp(l + ((kCbG * b + kCrG * r + kHalf) >> 16), 0, 255));
      out[3 * x + 2] = static_cast<uint8_t>(std::clamp(l + ((kCrR * r + kHalf) >> 16), 0, 255));
    }
  }

  j_decompress_ptr Cinfo;
  TByteSource Source;
  TBits Bits;  // between MCU rows
  std::vector<std::unique_ptr<THuffman>> Tables;
  TComponent Comps[3];
  int Pred[3] = {};
  std::vector<uint8_t> Wide[2];  // chroma rows widened to the output's width
  bool Fancy = false;            // widened by the triangle filter
  int Interval = 0, ToRestart = 0, Restarts = 0;  // MCUs of a restart interval, left of this one, markers passed
  int NumComps = 0;
  bool Gray = false, YCbCr = false;
};

}  // namespace

bool JPEGReducedFits(j_decompress_ptr c) {
  static const bool vectors = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (!vectors) return false;
  if (c->progressive_mode || c->arith_code || c->data_precision != 8 || c->quantize_colors || c->raw_data_out)
    return false;
  if (c->Ss != 0 || c->Se != 63 || c->Ah != 0 || c->Al != 0) return false;
  const bool gray =
      c->num_components == 1 && c->jpeg_color_space == JCS_GRAYSCALE && c->out_color_space == JCS_GRAYSCALE;
  const bool colour = c->num_components == 3 && (c->jpeg_color_space == JCS_YCbCr || c->jpeg_color_space == JCS_RGB) &&
                      c->out_color_space == JCS_EXT_BGR;
  if ((!gray && !colour) || c->comps_in_scan != c->num_components) return false;
  const int min = c->min_DCT_scaled_size;
  if (min != 1 && min != 2 && min != 4) return false;
  for (int ci = 0; ci < c->num_components; ++ci) {
    const jpeg_component_info* info = c->cur_comp_info[ci];
    if (info != c->comp_info + ci) return false;  // the scan's order is the colour conversion's
    const int k = info->DCT_scaled_size;
    if (k != 1 && k != 2 && k != 4 && k != 8) return false;
    // Every component at the output's size, or colour at half its width
    // (4:2:2).
    const int across = k * info->h_samp_factor, full = c->max_h_samp_factor * min;
    if ((across != full && (ci == 0 || 2 * across != full)) || k * info->v_samp_factor != c->max_v_samp_factor * min)
      return false;
  }
  return c->output_width > 0 && c->output_height > 0;
}

TJPEGReducedResult JPEGDecodeReduced(j_decompress_ptr cinfo, TStream& stream,
                                     const std::function<uint8_t*(int y)>& rowAt,
                                     const std::function<bool(int y)>& rowDone) {
  auto decoder = std::make_unique<TDecoder>(cinfo, stream);
  return decoder->Run(rowAt, rowDone);
}
