// ASCII85, PackBits and Base64: pinned forms, round trips, and the same bytes
// through Python's base64 module and Ghostscript's RunLengthDecode filter.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>
#include <string>
#include <vector>

#include "ieimage/core/ieencoders.h"
#include "readfile.h"
#include "toolrun.h"

namespace core_utils_encoders_test {

namespace {

// The encoder moves src and dst along as it works, so the two checks hold that it used up all the
// input and that its result equals the number of bytes written. The count handed back through
// chars leaves out the closing ~> and its line end: four zero bytes give z~> and a count of 1.
std::string Ascii85(const std::vector<uint8_t>& in, int64_t* chars = nullptr) {
  std::vector<uint8_t> out(static_cast<size_t>(IEASCII85MaxSize(static_cast<int64_t>(in.size()))));
  const uint8_t* src = in.data();
  uint8_t* dst = out.data();
  int64_t count = 0;
  const int64_t n = IEASCII85Encode(src, static_cast<int64_t>(in.size()), dst, count);
  EXPECT_EQ(src, in.data() + in.size());
  EXPECT_EQ(dst, out.data() + n);
  if (chars) *chars = count;
  return std::string(out.begin(), out.begin() + n);
}

std::vector<uint8_t> PackBits(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out(static_cast<size_t>(IEPackBitsMaxSize(static_cast<int64_t>(in.size()))));
  // The buffer was sized for the worst case; this resize only shrinks it, so the packed bytes stay
  // where they were written.
  out.resize(static_cast<size_t>(IEPackBitsCompress(in.data(), static_cast<int64_t>(in.size()), out.data())));
  return out;
}

std::string Base64(const std::vector<uint8_t>& in, int lineLength = 76) {
  TMemoryStream source(in);
  TMemoryStream text;
  IEBase64EncodeStream(source, text, lineLength);
  return std::string(text.Bytes().begin(), text.Bytes().end());
}

// Strings together three kinds of piece: a run of 1 to 300 equal bytes, four zeros, or a single
// byte. Four zeros can fill an ASCII85 group and bring out its z form, and runs above 128 force
// PackBits to split. A small alphabet makes neighbouring pieces match more often.
std::vector<uint8_t> RandomBytes(std::mt19937& gen, size_t n, int alphabet) {
  std::uniform_int_distribution<int> byte(0, alphabet - 1), runLen(1, 300), kind(0, 2);
  std::vector<uint8_t> v;
  while (v.size() < n) {
    const auto b = static_cast<uint8_t>(byte(gen));
    const int k = kind(gen);
    v.insert(v.end(), k == 0 ? static_cast<size_t>(runLen(gen)) : k == 1 ? size_t{4} : size_t{1}, k == 1 ? 0 : b);
  }
  // The last piece may overshoot, so the tail is cut to give exactly n bytes.
  v.resize(n);
  return v;
}

// Runs a command, returning its standard output; nullopt-like flag when it fails.
bool RunCommand(const std::string& command, std::string& output) {
  // Only standard output arrives through the pipe; a caller that wants error text too has to add
  // 2>&1 to the command.
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return false;
  char buf[4096];
  size_t n;
  output.clear();
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  // The loop above has read to the end of the output, so the command cannot be stuck on a full
  // pipe while pclose waits for it. A nonzero exit status gives false, but output keeps what was
  // read.
  return ::pclose(p) == 0;
}

// The process id keeps test processes that run at the same time from sharing a file.
std::filesystem::path TempPath(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("morvane-enc-" + std::to_string(::getpid()) + "-" + name);
}

void WriteFile(const std::filesystem::path& p, const void* data, size_t n) {
  std::ofstream out(p, std::ios::binary);
  // The stream is closed, and so flushed, when the function returns; a command started afterwards
  // sees the whole file.
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
}

}  // namespace

TEST(CoreEncoders, Ascii85Pinned) {
  // Four bytes are taken as one big-endian number and written as five base-85 digits, each plus
  // 33: "Man " is 1298230816, with digits 24, 73, 80, 78, 61, hence 9jqo^. A shorter last group of
  // n bytes gives n + 1 characters, so a single zero byte is !! and not z.
  struct Case {
    std::vector<uint8_t> in;
    std::string out;
    int64_t chars;
  } cases[] = {
      {{0, 0, 0, 0}, "z~>\r\n", 1},
      {{0}, "!!~>\r\n", 2},
      {{}, "~>\r\n", 0},
      {{'M', 'a', 'n', ' '}, "9jqo^~>\r\n", 5},
      {{0, 0, 0, 0, 0}, "z!!~>\r\n", 3},
  };
  for (const auto& c : cases) {
    int64_t chars = 0;
    EXPECT_EQ(Ascii85(c.in, &chars), c.out);
    EXPECT_EQ(chars, c.chars);
  }
  // Lines end once they hold 75 or more characters: 15 groups of 5.
  const std::string long85 = Ascii85(std::vector<uint8_t>(64, 0xAB));
  // 64 bytes make 80 characters, which leaves one group for the second line.
  EXPECT_EQ(long85.find("\r\n"), 75u);
  EXPECT_EQ(long85.substr(long85.size() - 4), "~>\r\n");
}

TEST(CoreEncoders, Ascii85RoundTripAndDecoderRejects) {
  std::mt19937 gen(85);
  for (size_t n : {1, 2, 3, 4, 5, 7, 8, 100, 1001}) {
    const auto data = RandomBytes(gen, n, 256);
    std::vector<uint8_t> back;
    ASSERT_TRUE(IEASCII85Decode(Ascii85(data), back)) << n;
    EXPECT_EQ(back, data) << n;
  }
  // Each text breaks one rule of the format. The overflow case matters because 2^32 cut to 32 bits
  // is 0 and would pass for four zero bytes.
  const char* bad[] = {"abc",   // no end marker
                       "!~>",   // a lone last character
                       "s8W-\"~>",  // group above 2^32 - 1 ("s8W-\"" is 2^32)
                       "!!!!v~>",   // outside the alphabet
                       "!z!!!~>"};  // z inside a group
  for (const char* t : bad) {
    std::vector<uint8_t> out;
    EXPECT_FALSE(IEASCII85Decode(t, out)) << t;
  }
}

TEST(CoreEncoders, Ascii85MatchesPython) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 missing";
  std::mt19937 gen(11);
  const auto data = RandomBytes(gen, 3000, 256);
  const auto in = TempPath("a85.bin");
  WriteFile(in, data.data(), data.size());
  // Python's Adobe framing adds "<~" and wraps differently: compare the
  // characters without line ends and the decoded bytes of our text.
  std::string py;
  ASSERT_TRUE(RunCommand("python3 -c \"import base64,sys; d=open(sys.argv[1],'rb').read(); "
                  "sys.stdout.write(base64.a85encode(d, adobe=True).decode()[2:])\" " + in.string(), py));
  std::string ours = Ascii85(data);
  std::string flat;
  for (char c : ours)
    if (c != '\r' && c != '\n') flat += c;
  // Both sides still end in ~>: the slice in the Python command drops just the opening <~.
  EXPECT_EQ(flat, py);
  const auto text = TempPath("a85.txt");
  WriteFile(text, ours.data(), ours.size());
  std::string decoded;
  // In Adobe mode a85decode wants ~> as the last two bytes, so rstrip removes our closing line end
  // first; the line ends inside the text are skipped through ignorechars.
  ASSERT_TRUE(RunCommand("python3 -c \"import base64,sys; t=open(sys.argv[1],'rb').read().rstrip(); "
                  "sys.stdout.buffer.write(base64.a85decode(t, adobe=True, ignorechars=b'\\r\\n '))\" " + text.string(), decoded));
  EXPECT_EQ(std::vector<uint8_t>(decoded.begin(), decoded.end()), data);
  std::filesystem::remove(in);
  std::filesystem::remove(text);
}

TEST(CoreEncoders, PackBitsPinned) {
  // A count byte up to 127 is followed by count + 1 literal bytes, one above 128 repeats the next
  // byte 257 - count times, and 0x80 ends the data. So 0xFC (252) stands for 5 repeats. {1, 2, 2}
  // becomes a literal of two bytes, then a literal of one, and no run.
  struct Case {
    std::vector<uint8_t> in, out;
  } cases[] = {
      {{7, 7, 7, 7, 7}, {0xFC, 7, 0x80}},
      {{1, 2, 3}, {2, 1, 2, 3, 0x80}},
      {{}, {0x80}},
      {{9}, {0, 9, 0x80}},
      {{1, 2, 2}, {1, 1, 2, 0, 2, 0x80}},  // a literal stops before a repeated byte
  };
  for (const auto& c : cases) EXPECT_EQ(PackBits(c.in), c.out);
  // Runs longer than 128 split: 130 equal bytes = 128 + 2.
  EXPECT_EQ(PackBits(std::vector<uint8_t>(130, 5)), (std::vector<uint8_t>{0x81, 5, 0xFF, 5, 0x80}));
}

TEST(CoreEncoders, PackBitsRoundTripAndWorstCaseSize) {
  std::mt19937 gen(42);
  for (int alphabet : {2, 4, 256})
    for (size_t n : {1, 2, 3, 127, 128, 129, 257, 5000}) {
      // The lengths sit on both sides of the 128-byte limit for one piece, and the smaller
      // alphabets produce more repeats.
      const auto data = RandomBytes(gen, n, alphabet);
      const auto packed = PackBits(data);
      EXPECT_LE(static_cast<int64_t>(packed.size()), IEPackBitsMaxSize(static_cast<int64_t>(n)));
      std::vector<uint8_t> back;
      ASSERT_TRUE(IEPackBitsDecompress(packed.data(), static_cast<int64_t>(packed.size()), back, 1 << 20));
      EXPECT_EQ(back, data);
    }
  // The pattern that costs most: pairs after single bytes.
  std::vector<uint8_t> worst;
  for (int i = 0; i < 300; ++i) worst.insert(worst.end(), {1, 2, 2});
  EXPECT_LE(static_cast<int64_t>(PackBits(worst).size()), IEPackBitsMaxSize(static_cast<int64_t>(worst.size())));
  // Damaged input: a literal or a run past the end, or more than allowed.
  std::vector<uint8_t> out;
  // A count of 5 promises six literal bytes, but two follow. Below, 0xFE asks for three copies of
  // a byte that is not there, and 0x81 asks for 128 copies where 100 bytes are allowed.
  const uint8_t literal[] = {5, 1, 2};
  EXPECT_FALSE(IEPackBitsDecompress(literal, 3, out, 100));
  const uint8_t run[] = {0xFE};
  out.clear();
  EXPECT_FALSE(IEPackBitsDecompress(run, 1, out, 100));
  const uint8_t big[] = {0x81, 1};
  out.clear();
  EXPECT_FALSE(IEPackBitsDecompress(big, 2, out, 100));
}

TEST(CoreEncoders, PackBitsDecodesThroughGhostscript) {
  if (!HaveTool("gs")) GTEST_SKIP() << "ghostscript missing";
  std::mt19937 gen(7);
  std::vector<uint8_t> data;
  for (int row = 0; row < 40; ++row) {
    // Rows grow from 1 to 1444 bytes, 28900 in all, and every third one uses just three byte
    // values so that runs and literals both occur.
    const auto r = RandomBytes(gen, 1 + row * 37, row % 3 == 0 ? 3 : 256);
    data.insert(data.end(), r.begin(), r.end());
  }
  // One PackBits piece (its end-of-data code included), as the PostScript writer makes it.
  const auto packed = PackBits(data);
  const auto in = TempPath("rl.bin"), out = TempPath("rl.out");
  WriteFile(in, packed.data(), packed.size());
  // readstring leaves the bytes read and a flag that turns false at the end of the data. The bytes
  // are written before the flag is tested, so the short last piece is kept: 28900 bytes take seven
  // full reads of 4096 and one of 228. Closing the file flushes it for the comparison below.
  const std::string ps = "/in (" + in.string() + ") (r) file /RunLengthDecode filter def /out (" + out.string() +
                         ") (w) file def /buf 4096 string def { in buf readstring exch out exch writestring not "
                         "{ exit } if } loop out closefile";
  std::string ignored;
  // -dSAFER bars file access, so the temporary folder has to be permitted explicitly. Error text
  // is joined to the output to show up in the failure message.
  ASSERT_TRUE(RunCommand("gs -dSAFER -dBATCH -dNOPAUSE -dNODISPLAY -q --permit-file-all=" + std::filesystem::temp_directory_path().string() +
                      "/ -c '" + ps + "' 2>&1",
                  ignored))
      << ignored;
  EXPECT_EQ(ReadWholeFile<std::vector<uint8_t>>(out), data);
  std::filesystem::remove(in);
  std::filesystem::remove(out);
}

TEST(CoreEncoders, Base64Pinned) {
  EXPECT_EQ(Base64({'M', 'a', 'n'}), "TWFu\r\n");
  EXPECT_EQ(Base64({'M', 'a'}), "TWE=\r\n");
  EXPECT_EQ(Base64({'M'}), "TQ==\r\n");
  EXPECT_EQ(Base64({}), "");
  // 57 bytes fill one 76-character line exactly; one more starts a second.
  const std::string two = Base64(std::vector<uint8_t>(58, 0));
  EXPECT_EQ(two.find("\r\n"), 76u);
  // The 58th byte becomes four characters with its padding, and both lines carry a two-byte end:
  // 84 in all.
  EXPECT_EQ(two.size(), 76u + 2 + 4 + 2);
}

TEST(CoreEncoders, Base64MatchesPythonAndRoundTrips) {
  std::mt19937 gen(64);
  const auto data = RandomBytes(gen, 4000, 256);
  const std::string ours = Base64(data);
  std::vector<uint8_t> back;
  // The text has a line end after every 76 characters, so decoding must also pass over those.
  ASSERT_TRUE(IEBase64Decode(ours, back));
  EXPECT_EQ(back, data);
  // In order: a length that is no multiple of four, data after padding, a single character that
  // holds too few bits for a byte, a second group after the padded one, and a character outside
  // the alphabet.
  for (const char* bad : {"TWF", "TW=u", "T===", "TQ==TQ==", "TW!u"}) {
    std::vector<uint8_t> out;
    EXPECT_FALSE(IEBase64Decode(bad, out)) << bad;
  }
  // Skipping this late keeps the round trip and the rejections tested on machines without Python.
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 missing";
  const auto in = TempPath("b64.bin");
  WriteFile(in, data.data(), data.size());
  std::string py;
  ASSERT_TRUE(RunCommand("python3 -c \"import base64,sys; d=open(sys.argv[1],'rb').read(); e=base64.b64encode(d).decode(); "
                  "sys.stdout.write(''.join(e[i:i+76]+'\\r\\n' for i in range(0,len(e),76)))\" " + in.string(), py));
  EXPECT_EQ(ours, py);
  std::filesystem::remove(in);
}

}  // namespace core_utils_encoders_test
