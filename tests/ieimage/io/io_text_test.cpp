// The image as text, read back by Debian's base64 and xxd.
#include <gtest/gtest.h>

#include <filesystem>

#include "ieimage/io/ieimageio.h"
#include "readfile.h"
#include "tempdir.h"
#include "toolrun.h"

namespace io_text_test {

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // For "a\r\nb\r\n" start moves from 0 to 3 to 6, which is the text's size. Text after the last
  // CR LF would leave start short of it.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
  return lines;
}

// Each test starts with a new object holding the same picture, and Encoded keeps the PNG bytes of
// that picture. The exports are decoded and compared with these bytes, which needs the encoder to
// give the same bytes on every save.
class TextExport : public ::testing::Test {
protected:
  void SetUp() override {
    TIEBitmap& bitmap = *io.WorkingBitmap();
    bitmap.Allocate(23, 17, ie24RGB);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 23; ++x) bitmap.SetPixel_ie24RGB(x, y, TRGB{uint8_t(x * 11), uint8_t(y * 15), uint8_t(x ^ y)});
    TMemoryStream png;
    io.SaveToStream(png, 8);
    Encoded.assign(png.Bytes().begin(), png.Bytes().end());
    // Over 40 bytes guarantees at least three data lines at 18 or 15 bytes a line, so the checks
    // on full lines have something to look at.
    ASSERT_GT(Encoded.size(), 40u);
  }
  TempDir Dir;
  TIEImageIO io;
  std::string Encoded;
};

TEST_F(TextExport, PascalConstant) {
  // The identifier is the name as given with its first "." made "_".
  const std::string name = Dir.File("logo.png");
  std::string identifier = name;
  identifier[identifier.find('.')] = '_';
  // The second argument is the file type, 8 for PNG, and the third chooses the text format, here 0
  // for the Pascal constant.
  io.SaveToText(name, 8, 0);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params.FILENAME, name);
  const std::vector<std::string> lines = Lines(ReadWholeFile(name));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "const");
  EXPECT_EQ(lines[1], "  " + identifier + "_Size = " + std::to_string(Encoded.size()) + ";");
  EXPECT_EQ(lines[2], "  " + identifier + " : array [0.." + identifier + "_Size-1] of byte = (");
  std::string bytes;
  for (size_t i = 3; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    ASSERT_EQ(line.substr(0, 4), "    ");
    if (i + 1 < lines.size()) EXPECT_EQ(line.size(), 4 + 18 * 4u) << "18 bytes on every full line";
    else EXPECT_EQ(line.substr(line.size() - 2), ");");
    // Each byte takes four characters, "$", two digits and a comma. In "    $0A,$FF);" the bytes
    // start at 4 and 8; at 12 the condition fails, so the closing ");" is not taken for a byte.
    for (size_t p = 4; p + 2 < line.size(); p += 4) {
      EXPECT_EQ(line[p], '$');
      bytes.push_back(static_cast<char>(std::stoi(line.substr(p + 1, 2), nullptr, 16)));
    }
  }
  EXPECT_EQ(bytes, Encoded);
}

TEST_F(TextExport, HexListThroughXxd) {
  const std::string name = Dir.File("logo.txt");
  io.SaveToText(name, 8, 1);
  ASSERT_FALSE(io.Aborting);
  const std::vector<std::string> lines = Lines(ReadWholeFile(name));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "\\\\ Size=" + std::to_string(Encoded.size()));
  // An item such as "0x1F," has five characters. The last line is left out, as it may be shorter
  // and has no closing comma.
  for (size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 15 * 5u) << "15 bytes a line";
  EXPECT_NE(lines.back().back(), ',');
  if (!HaveTool("xxd")) GTEST_SKIP() << "xxd missing";
  // The size line is skipped, line ends, commas and "0x" are removed, and xxd turns the remaining
  // plain hex digits back into bytes.
  const std::string decoded = RunOutput("tail -n +2 " + name + " | tr -d '\\r\\n,' | sed 's/0x//g' | xxd -r -p");
  EXPECT_EQ(decoded, Encoded);
}

TEST_F(TextExport, Base64ThroughBase64) {
  const std::string name = Dir.File("logo.b64");
  io.SaveToText(name, 8, 2);
  ASSERT_FALSE(io.Aborting);
  const std::vector<std::string> lines = Lines(ReadWholeFile(name));
  // A full line of 76 characters stands for 57 bytes; only the last may be shorter.
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 76u);
  // The CRs are removed first because base64 accepts line feeds in its input but rejects other
  // foreign characters.
  EXPECT_EQ(RunOutput("tr -d '\\r' < " + name + " | base64 -d"), Encoded);
}

TEST_F(TextExport, AsciiArt) {
  TIEBitmap& bitmap = *io.WorkingBitmap();
  bitmap.Allocate(4, 2, ie24RGB);
  // The gray 227 comes out as a space just like pure white, so the lightest tones share one
  // character.
  const TRGB row0[] = {{255, 255, 255}, {0, 0, 0}, {128, 128, 128}, {227, 227, 227}};
  for (int x = 0; x < 4; ++x) bitmap.SetPixel_ie24RGB(x, 0, row0[x]), bitmap.SetPixel_ie24RGB(x, 1, TRGB{0, 0, 255});
  const std::string name = Dir.File("art.txt");
  io.SaveToText(name, 0, 3);
  ASSERT_FALSE(io.Aborting);
  // Red alone: gray 255 x 21 / 100 = 53, index 1.
  EXPECT_EQ(ReadWholeFile(name), " W+ \r\n@@@@\r\n");
  // Only 24-bit colour is drawn: an 8-bit gray image leaves the file empty.
  bitmap.Allocate(4, 2, ie8g);
  // The name is that of the drawing above, so an empty file also shows that the old text was cut
  // away.
  io.SaveToText(name, 0, 3);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(ReadWholeFile(name), "");
}

// An image that cannot be encoded in the type leaves no text file.
TEST_F(TextExport, FailedEncodingWritesNothing) {
  const std::string name = Dir.File("logo.txt");
  // Only the formats that encode the image first are tried; the drawing, format 3, does leave an
  // empty file when it fails.
  for (int format : {0, 1, 2}) {
    io.SaveToText(name, 7, format);  // no cursor writer
    EXPECT_TRUE(io.Aborting);
    EXPECT_FALSE(std::filesystem::exists(name));
  }
}

}  // namespace

}  // namespace io_text_test
