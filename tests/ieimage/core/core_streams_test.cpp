/*
 * Exercises the stream wrappers and helpers that the library's readers and writers go through. The
 * two buffered streams are driven by random operations beside a plain in-memory model, and bytes,
 * positions and end or failure states must agree with it. Further tests cover sources that claim
 * too much, files that hit a size limit, read-only and counting streams, and copying between
 * streams. The random data comes from fixed seeds, so a failing run can be repeated. Buffered
 * streams share the position of the stream they wrap, so the order of positioning, wrapping and
 * reading matters throughout.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <random>

#include "ieimage/core/iestreams.h"
#include "platform/zstream.h"

namespace core_streams_test {

namespace fs = std::filesystem;

// Each byte is the low eight bits of one generator draw, so the same seed and length give the same
// data.
static std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// ---- buffered read stream

// Drives a buffered read stream and a plain model through the same random
// reads and seeks; the buffered stream must deliver exactly the model's bytes.
TEST(BufferedReadStream, MatchesAModelAcrossBufferBoundaries) {
  const auto data = RandomBytes(5000, 1);
  // Sizes 1, 2 and 7 make most reads cross a refill, while 8192 holds all 5,000 bytes at once.
  for (int32_t bufferSize : {1, 2, 7, 1024, 8192}) {
    for (int64_t start : {int64_t(0), int64_t(100)}) {
      for (bool relative : {false, true}) {
        SCOPED_TRACE(testing::Message() << "buffer " << bufferSize << " start " << start << " relative " << relative);
        TMemoryStream source(data);
        source.Position(start);
        TIEBufferedReadStream s(source, relative, bufferSize);
        // The model works in absolute positions and subtracts base to get what the stream reports.
        // With start 100 and relative true, absolute 150 is reported as 50 and the size as 4,900.
        const int64_t base = relative ? start : 0, size = static_cast<int64_t>(data.size());
        int64_t pos = start;  // model: absolute position
        std::mt19937 rng(static_cast<uint32_t>(bufferSize * 31 + start + relative));
        std::vector<uint8_t> got;
        for (int step = 0; step < 400; ++step) {
          switch (rng() % 4) {
            case 0:
            case 1: {
              // Lengths run from 0 to 3 * bufferSize + 2, so a read may need nothing, part of a
              // buffer or several refills.
              const int64_t n = rng() % (3 * bufferSize + 3);
              got.assign(static_cast<size_t>(n), 0xEE);
              const int64_t expect = std::clamp<int64_t>(size - pos, 0, n);
              ASSERT_EQ(s.Read(got.data(), n), expect);
              ASSERT_TRUE(std::equal(got.begin(), got.begin() + expect, data.begin() + pos));
              // A read marks the end only when it got less than it asked for. Taking exactly the
              // last byte leaves the mark off.
              ASSERT_EQ(s.EndReached(), size - pos < n);
              pos += expect;
              break;
            }
            case 2: {
              const int origin = static_cast<int>(rng() % 3);
              const int64_t offset = static_cast<int64_t>(rng() % 6000) - 3000;
              int64_t target = origin == soBeginning ? base + offset : origin == soCurrent ? pos + offset : size + offset;
              // Clamping is against the whole source, not the starting point. A relative stream
              // that began at 100 can therefore go back to absolute 0 and report position -100.
              pos = std::clamp<int64_t>(target, 0, size);
              ASSERT_EQ(s.Seek(offset, origin), pos - base);
              // Unlike a read, a seek that lands exactly on the end already sets the mark. The
              // test uses the target before clamping.
              ASSERT_EQ(s.EndReached(), target >= size);
              break;
            }
            default: {
              // Small hops around the current position stay inside the buffer.
              const int64_t hop = static_cast<int64_t>(rng() % 5) - 2;
              pos = std::clamp<int64_t>(pos + hop, 0, size);
              ASSERT_EQ(s.Seek(hop, soCurrent), pos - base);
            }
          }
          ASSERT_EQ(s.Position(), pos - base);
          ASSERT_EQ(s.Size(), size - base);
        }
      }
    }
  }
}

TEST(BufferedReadStream, RelativeAndAbsolutePositions) {
  const auto data = RandomBytes(300, 2);
  TMemoryStream source(data);
  // The wrapper takes its starting point from the source when it is constructed, so the source
  // must be positioned first.
  source.Position(100);
  TIEBufferedReadStream rel(source, true, 16);
  EXPECT_EQ(rel.Position(), 0);
  EXPECT_EQ(rel.Size(), 200);
  EXPECT_EQ(rel.Seek(0, soBeginning), 0);
  uint8_t b = 0;
  ASSERT_EQ(rel.Read(&b, 1), 1);
  EXPECT_EQ(b, data[100]);

  // The first wrapper has moved the shared source, so it is placed at 100 again before the second
  // one is built.
  source.Position(100);
  TIEBufferedReadStream abs(source, false, 16);
  EXPECT_EQ(abs.Position(), 100);
  EXPECT_EQ(abs.Seek(0, soBeginning), 0);
  ASSERT_EQ(abs.Read(&b, 1), 1);
  EXPECT_EQ(b, data[0]);

  // Reading 10 when 4 remain gives 4 and marks the end; then nothing comes.
  uint8_t buf[10];
  abs.Seek(-4, soEnd);
  EXPECT_EQ(abs.Read(buf, 10), 4);
  EXPECT_TRUE(abs.EndReached());
  EXPECT_EQ(abs.Read(buf, 1), 0);
  EXPECT_THROW(abs.Write(buf, 1), EWriteError);
}

// A source that claims more bytes than it has: only real bytes may come out.
class ShortSource : public TMemoryStream {
public:
  using TMemoryStream::TMemoryStream;
  // With 3,000 real bytes the reported size is 3,100.
  int64_t GetSize() override { return TMemoryStream::GetSize() + 100; }
};

TEST(BufferedReadStream, DeliversOnlyBytesTheSourceReallyGave) {
  const auto data = RandomBytes(3000, 3);
  // With 1,024-byte blocks the last fill brings only 952 bytes (3,000 - 2,048), and the rest of
  // the buffer still holds older data.
  for (int32_t bufferSize : {1, 1024}) {
    ShortSource source(data);
    TIEBufferedReadStream s(source, false, bufferSize);
    std::vector<uint8_t> got(3100, 0xEE);
    EXPECT_EQ(s.Read(got.data(), 3100), 3000);
    EXPECT_TRUE(s.EndReached());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
    // Ten real bytes are left from 2,990, so a demand for 20 must throw.
    s.Seek(2990, soBeginning);
    EXPECT_THROW(s.ReadBuffer(got.data(), 20), EReadError);  // the stale tail is not data
    // 3,050 lies inside the claimed size but past the real data, so the seek may succeed while the
    // read delivers nothing.
    s.Seek(3050, soBeginning);
    uint8_t b;
    EXPECT_EQ(s.Read(&b, 1), 0);
  }
}

// ---- buffered write stream

TEST(BufferedWriteStream, MatchesAModelAcrossBufferBoundaries) {
  std::mt19937 rng(4);
  for (int32_t bufferSize : {1, 3, 8192}) {
    SCOPED_TRACE(bufferSize);
    TMemoryStream target;
    std::vector<uint8_t> model;
    int64_t pos = 0;
    {
      TIEBufferedWriteStream s(target, bufferSize);
      for (int step = 0; step < 300; ++step) {
        // About one step in five seeks, and the target is always inside the data already written,
        // so no gap can arise. The first steps must write, since the remainder by an empty model's
        // size would divide by zero.
        if (rng() % 5 == 0 && !model.empty()) {
          pos = rng() % model.size();
          ASSERT_EQ(s.Seek(pos, soBeginning), pos);
          ASSERT_EQ(target.Bytes(), model);  // a seek flushes first
        } else {
          // Lengths run from 0 to 2 * bufferSize + 19, so blocks both smaller and larger than the
          // buffer occur.
          const auto block = RandomBytes(rng() % (2 * bufferSize + 20), static_cast<uint32_t>(step));
          ASSERT_EQ(s.Write(block.data(), static_cast<int64_t>(block.size())), static_cast<int64_t>(block.size()));
          // After a seek back, a write replaces existing bytes and lengthens the model only by
          // what passes its old end.
          if (pos + block.size() > model.size()) model.resize(pos + block.size());
          std::copy(block.begin(), block.end(), model.begin() + pos);
          pos += static_cast<int64_t>(block.size());
        }
      }
    }  // destruction flushes the rest
    EXPECT_EQ(target.Bytes(), model);
  }
}

TEST(BufferedWriteStream, PassesWholeBlocksAndKeepsTheRest) {
  TMemoryStream target;
  TIEBufferedWriteStream s(target, 8192);
  const auto data = RandomBytes(20000, 5);
  EXPECT_EQ(s.Write(data.data(), 20000), 20000);
  EXPECT_EQ(target.Size(), 16384);  // two full blocks; 3,616 bytes wait
  EXPECT_EQ(s.Position(), 20000);   // Position seeks, which flushes
  EXPECT_EQ(target.Bytes(), data);
  uint8_t b;
  EXPECT_THROW(s.Read(&b, 1), EReadError);
}

// Restores the file size limit and SIGXFSZ after a test that lowers them.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process. Ignored, it lets the write over the limit come back as
    // an ordinary error the streams can report.
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &FOld);
    rlimit lim = FOld;
    // Only the soft limit is lowered; the hard one stays, so the destructor may raise the soft
    // limit again without privileges.
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    // The limit goes back before the handler, so the default signal action is never active under
    // the low limit.
    setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FOldHandler);
  }

private:
  rlimit FOld{};
  void (*FOldHandler)(int);
};

// A full disk must stop a writer through IEStreamWriteChecked, also when the
// writer goes through a buffered stream.
TEST(BufferedWriteStream, AShortWriteToAFullFileIsAFailure) {
  // mkdtemp replaces the X's in place, so the template must be a writable array and not a string
  // literal.
  char tmpl[] = "/tmp/mvn_fsize_XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const auto block = RandomBytes(1000, 6);
  for (bool buffered : {false, true}) {
    SCOPED_TRACE(buffered);
    const std::string file = (dir / "out.bin").string();
    bool abort = false;
    int writesBeforeAbort = 0;
    {
      // Declared first and so destroyed last: the buffered stream and the file both close while
      // the limit still holds. The limit applies to the whole process and ends with this block.
      FileSizeLimit limit(10000);
      TIEWideFileStream f(file, fmCreate);
      TIEBufferedWriteStream b(f, 4096);
      TStream& out = buffered ? static_cast<TStream&>(b) : f;
      // Thirty writes would make 30,000 bytes, well over the limit, so the loop must end through
      // abort.
      for (int i = 0; i < 30 && !abort; ++i) {
        IEStreamWriteChecked(out, abort, block.data(), 1000);
        // Unbuffered, ten writes fill exactly 10,000 bytes and the eleventh fails. Buffered, two
        // blocks (8,192 bytes) fit, and the third is complete only when the thirteenth write
        // brings the total to 13,000.
        if (!abort) ++writesBeforeAbort;
      }
      if (buffered) {
        // Once a block could not be written, each further operation reports it: Flush by its
        // result, Seek by throwing and Write by taking nothing.
        EXPECT_FALSE(b.Flush());
        EXPECT_TRUE(b.Failed());
        EXPECT_THROW(b.Seek(0, soBeginning), EWriteError);
        uint8_t x = 0;
        EXPECT_EQ(b.Write(&x, 1), 0);  // failure is for good
      }
    }
    EXPECT_TRUE(abort);
    // The unbuffered file fails at the write that crosses the limit; the
    // buffered one at the write whose 4,096-byte block crosses it (12,288).
    EXPECT_EQ(writesBeforeAbort, buffered ? 12 : 10);
    EXPECT_LE(fs::file_size(file), 10000u);
  }
  fs::remove_all(dir);
}

// ---- other streams

TEST(WideFileStream, ErrorsNameTheExpandedFile) {
  char tmpl[] = "/tmp/mvn_wfs_XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const std::string file = (dir / "a.bin").string();
  { TIEWideFileStream f(file, fmCreate); f.WriteValue<uint32_t>(7); }
  try {
    // 3 is not a valid open mode, and the folder "sub" does not exist. The message must still show
    // the path with "sub/.." folded away.
    TIEWideFileStream f((dir / "sub" / ".." / "a.bin").string(), 3);
    FAIL() << "mode 3 opened";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + file + "\". Invalid argument");
  }
  // The refused open left the file alone: it still holds the four bytes of the value 7.
  EXPECT_EQ(fs::file_size(file), 4u);
  EXPECT_THROW(TIEWideFileStream((dir / "no" / "x").string(), fmCreate), EFCreateError);
  TIEWideFileStream r(file, fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(r.ReadValue<uint32_t>(), 7u);
  fs::remove_all(dir);
}

TEST(MemStream, ReadsTheCallersBlockAndNeverWrites) {
  uint8_t block[4] = {1, 2, 3, 4};
  TIEMemStream s(block, 4);
  EXPECT_EQ(s.Size(), 4);
  s.Position(2);
  EXPECT_EQ(s.ReadValue<uint8_t>(), 3);
  s.Position(0);
  const uint8_t other[2] = {9, 9};
  // Writing is refused by a count of 0, not by an exception, so callers must look at the result.
  // SetSize is ignored in the same quiet way.
  EXPECT_EQ(s.Write(other, 2), 0);
  s.SetSize(100);
  EXPECT_EQ(s.Size(), 4);
  EXPECT_EQ(block[0], 1);
}

TEST(NulStream, CountsWhatARealStreamWouldReceive) {
  TNulStream s;
  uint8_t buf[10] = {};
  EXPECT_EQ(s.Write(buf, 10), 10);
  EXPECT_EQ(s.Seek(0, soBeginning), 0);
  // These four bytes fall inside the ten already counted, so the size stays 10.
  EXPECT_EQ(s.Write(buf, 4), 4);
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(s.Seek(-3, soEnd), 7);
  // From 7 a hop of 8 reaches 15. Moving past the end enlarges the size even though nothing was
  // written.
  EXPECT_EQ(s.Seek(8, soCurrent), 15);
  EXPECT_EQ(s.Size(), 15);
  // A read reports full success and moves on like a write, which takes position and size from 15
  // to 20.
  EXPECT_EQ(s.Read(buf, 5), 5);
  EXPECT_EQ(s.Size(), 20);
}

TEST(CopyStream, CopiesCountsBoundedByTheSource) {
  // 0x70001 is 458,753 bytes: two full chunks of 196,607 and a last one of 65,539, so the loop's
  // short final step is covered too.
  const auto data = RandomBytes(0x70001, 7);  // several 0x2FFFF chunks
  TMemoryStream source(data);
  source.Position(1000);
  TMemoryStream all;
  EXPECT_EQ(IECopyStream(all, source, 0), static_cast<int64_t>(data.size()));  // 0: whole source from its start
  EXPECT_EQ(all.Bytes(), data);

  source.Position(data.size() - 10);
  TMemoryStream tail;
  EXPECT_EQ(IECopyStream(tail, source, 1000), 10);  // bounded by what is left
  EXPECT_TRUE(std::equal(tail.Bytes().begin(), tail.Bytes().end(), data.end() - 10));
  // A negative count copies nothing and raises no error.
  EXPECT_EQ(IECopyStream(tail, source, -5), 0);

  // A zlib source has no size: the count is taken as given.
  TMemoryStream packed;
  { TZCompressionStream z(packed); z.WriteBuffer(data.data(), 5000); }
  // The compressor's block has ended by now, so packed is complete before it is rewound and read.
  packed.Position(0);
  TZDecompressionStream unz(packed);
  TMemoryStream out;
  EXPECT_EQ(IECopyStream(out, unz, 5000), 5000);
  EXPECT_TRUE(std::equal(out.Bytes().begin(), out.Bytes().end(), data.begin()));

  // This target accepts no bytes, and the copy must throw instead of returning a count that is too
  // small.
  uint8_t block[4];
  TIEMemStream readOnly(block, 4);
  source.Position(0);
  EXPECT_THROW(IECopyStream(readOnly, source, 4), EWriteError);
}

TEST(StreamHelpers, TextLinesAndCheckedReads) {
  // The three writers share one signature, so one table can drive them all. Each row gives the
  // text and the exact bytes expected, line ending included.
  struct Case { void (*write)(TStream&, const std::string&); std::string text, bytes; };
  const Case cases[] = {
      {IEWriteStr, "", ""}, {IEWriteStr, "ab", "ab"},
      {IEWriteLine, "", "\r\n"}, {IEWriteLine, "%PDF", "%PDF\r\n"},
      {IEWriteLineLF, "", "\n"}, {IEWriteLineLF, "0 0 m", "0 0 m\n"},
  };
  for (const auto& c : cases) {
    TMemoryStream s;
    c.write(s, c.text);
    EXPECT_EQ(std::string(s.Bytes().begin(), s.Bytes().end()), c.bytes);
  }

  TMemoryStream s(RandomBytes(10, 8));
  EXPECT_THROW(IEReadBytesChecked(s, int64_t(1) << 40), EReadError);  // no huge allocation
  s.Position(0);
  EXPECT_THROW(IEReadCharsChecked(s, -1), EReadError);
  // All ten bytes are still there, so refusing -1 did not move the stream. A request for exactly
  // what is left is accepted, and so is one for zero bytes at the end.
  EXPECT_EQ(IEReadBytesChecked(s, 10).size(), 10u);
  EXPECT_TRUE(IEReadBytesChecked(s, 0).empty());
}

}  // namespace core_streams_test
