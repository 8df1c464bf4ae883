// What the ImageMagick plug-in decides without MagickCore: the signature of
// each format it reads (files written by ImageMagick itself answer their own
// format and no other; text answers none), and the weighing of SVG
// documents before MagickCore parses them.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "plugins/imagemagick/magickformats.h"
#include "plugins/imagemagick/svgweight.h"
#include "readfile.h"
#include "tempdir.h"
#include "toolrun.h"

namespace magickcontent_test {

namespace {

namespace fs = std::filesystem;

// Cuts a file down to the leading bytes a signature check is given. The minimum matters for short
// files: resize alone would pad them with zero bytes up to kMagickSignatureBytes, and the checks
// would then see content the file does not have.
std::string ReadHead(const std::string& name) {
  std::string bytes = ReadWholeFile(name);
  bytes.resize(std::min(bytes.size(), kMagickSignatureBytes));
  return bytes;
}

// The formats whose signature the bytes are, by their first name.
std::set<std::string> Claiming(const std::string& bytes) {
  std::set<std::string> names;
  const auto* head = reinterpret_cast<const uint8_t*>(bytes.data());
  for (const TMagickFormat& f : MagickFormats())
    if (f.Read && f.Signature && f.Signature(head, bytes.size())) {
      // Names is a comma-separated list. Without a comma, find returns npos and substr keeps the
      // whole string, so a format with a single name works too.
      const std::string all = f.Names;
      names.insert(all.substr(0, all.find(',')));
    }
  // Each call also checks the combined test against the format-by-format loop, on the same bytes,
  // so the two cannot drift apart. This covers the inputs that must answer nothing as well.
  EXPECT_EQ(AnyMagickSignature(head, bytes.size()), !names.empty());
  return names;
}

// Every format ImageMagick writes here that the plug-in reads by content.
TEST(MagickSignatures, EachFileAnswersItsOwnFormatOnly) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  // Each pair holds the coder prefix, which is also the file extension, and the first name the
  // format has in the plug-in's table. The second must match that first name exactly, since
  // Claiming reports no other.
  const std::pair<const char*, const char*> written[] = {
      {"avif", "AVIF"}, {"cals", "CALS"}, {"cin", "CIN"},   {"dds", "DDS"},     {"dpx", "DPX"},   {"exr", "EXR"},
      {"fits", "FITS"}, {"hdr", "HDR"},   {"heic", "HEIC"}, {"miff", "MIFF"},   {"pam", "PAM"},   {"pdb", "PDB"},
      {"pfm", "PFM"},   {"pgx", "PGX"},   {"pict", "PICT"}, {"psb", "PSB"},     {"sixel", "SIXEL"}, {"sun", "SUN"},
      {"vicar", "VICAR"}, {"viff", "VIFF"}, {"vips", "VIPS"}, {"webp", "WEBP"},  {"xbm", "XBM"},   {"xpm", "XPM"},
      {"xwd", "XWD"}};
  std::string command = "cd '" + dir.File("") + "' && convert -size 6x4 xc:'rgb(200,30,40)' src.png";
  // The "extension:" prefix makes convert pick the coder by name. The "|| true" inside the braces
  // keeps one missing coder from ending the && chain, so the later formats are still written; only
  // a failing cd or src.png fails the whole command.
  for (const auto& [extension, name] : written)
    command += std::string(" && { convert src.png ") + extension + ":x." + extension + " 2>/dev/null || true; }";
  ASSERT_TRUE(Succeeds(command));
  int checked = 0;
  for (const auto& [extension, name] : written) {
    SCOPED_TRACE(extension);
    const std::string file = dir.File(std::string("x.") + extension);
    if (!fs::exists(file)) continue;  // ImageMagick built without that coder
    // Comparing whole sets catches both errors: a format that misses its own file, and a second
    // format that claims it as well.
    EXPECT_EQ(Claiming(ReadHead(file)), std::set<std::string>{name});
    ++checked;
  }
  // Skipped formats pass silently, so this floor keeps the test from passing with hardly anything
  // checked. Of the 25 formats listed, at most five may be missing.
  EXPECT_GE(checked, 20);
  // What no format of the plug-in may claim: text, a PNG, XML that is not SVG.
  for (const std::string& other :
       {std::string("hello\n"), ReadHead(dir.File("src.png")), std::string("<?xml version='1.0'?><config/>")}) {
    EXPECT_TRUE(Claiming(other).empty()) << other.substr(0, 16);
  }
  // The root element comes after a byte order mark, an XML declaration and a document type, so the
  // signature has to look past all three to find it.
  const std::string svg = "\xEF\xBB\xBF<?xml version='1.0'?>\n<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' "
                          "'http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd'>\n<svg width='4' height='4'/>";
  EXPECT_EQ(Claiming(svg), std::set<std::string>{"MSVG"});
}

std::string Svg(const std::string& body, const std::string& doctype = {}) {
  return doctype + "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'>" + body + "</svg>";
}

std::string Repeat(const std::string& text, size_t count) {
  std::string all;
  for (size_t i = 0; i < count; ++i) all += text;
  return all;
}

// A document whose entities expand level by level, ten times each.
std::string EntityDoctype(int levels) {
  // e0 is ten characters and each level refers ten times to the one below, so level n expands to
  // 10^(n+1) characters: e3 gives 10,000, while e6 gives 10,000,000 from a document of well under
  // a kilobyte.
  std::string d = "<!DOCTYPE svg [<!ENTITY e0 'xxxxxxxxxx'>";
  for (int i = 1; i <= levels; ++i)
    d += "<!ENTITY e" + std::to_string(i) + " '" + Repeat("&e" + std::to_string(i - 1) + ";", 10) + "'>";
  return d + "]>";
}

TEST(SVGWeight, RefusesWhatCostsFarMoreThanItsPicture) {
  struct TCase {
    const char* What;
    std::string Document;
    bool Taken;
    uint64_t TextElements;
  };
  // Each repeat holds two numbers and ends in a space, so a "3" appended in the cases below stands
  // as number 100,001 instead of lengthening the last one.
  const std::string numbers = Repeat("1,2 ", 50000);  // 100,000 numbers
  // Several rows come in pairs on either side of a limit, so changing a limit means changing both.
  // The two gradients hold 512 stops together and still pass, as stops are limited per gradient.
  // The empty text element in the second row is not counted, hence 2 and not 3.
  const TCase cases[] = {
      {"shapes", Svg("<rect width='10' height='10'/><circle r='4'/>"), true, 0},
      {"text elements, counted", Svg("<text>a</text><text x='1'>b<tspan>c</tspan></text><text/>"), true, 2},
      {"an entity of a name space, used thrice",
       Svg("<g xmlns:x='&ns;' xmlns:y='&ns;' xmlns:z='&ns;'/>",
           "<!DOCTYPE svg [<!ENTITY ns 'http://ns.adobe.com/Extensibility/1.0/'>]>"),
       true, 0},
      {"entities three levels deep", Svg("<text>&e3;</text>", EntityDoctype(3)), true, 1},
      {"entities that expand into megabytes", Svg("<text>&e6;</text>", EntityDoctype(6)), false, 0},
      {"an entity within itself", Svg("<text>&a;</text>", "<!DOCTYPE svg [<!ENTITY a 'x&a;'>]>"), false, 0},
      {"a parameter entity", Svg("", "<!DOCTYPE svg [<!ENTITY % p 'x'>]>"), false, 0},
      {"an outside entity", Svg("<text>&f;</text>", "<!DOCTYPE svg [<!ENTITY f SYSTEM 'file:///etc/passwd'>]>"), false, 0},
      {"a document type of its own name",
       Svg("", "<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' 'http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd'>"),
       true, 0},
      {"256 stops", Svg("<linearGradient>" + Repeat("<stop offset='0'/>", 256) + "</linearGradient>"), true, 0},
      {"257 stops", Svg("<linearGradient>" + Repeat("<stop offset='0'/>", 257) + "</linearGradient>"), false, 0},
      {"256 stops in each of two gradients",
       Svg(Repeat("<radialGradient>" + Repeat("<stop/>", 256) + "</radialGradient>", 2)), true, 0},
      {"64 KB of text", Svg("<text>" + std::string(65536, 'a') + "</text>"), true, 1},
      {"a byte of text more", Svg("<text>" + std::string(65537, 'a') + "</text>"), false, 1},
      {"as much outside text", Svg("<desc>" + std::string(200000, 'a') + "</desc>"), true, 0},
      {"100,000 numbers of points", Svg("<polygon points='" + numbers + "'/>"), true, 0},
      {"one more", Svg("<polygon points='" + numbers + "3'/>"), false, 0},
      {"as many in path data", Svg("<path d='M" + numbers + "3'/>"), false, 0},
      {"a stroke 100,000 wide", Svg("<path d='M0 0L9 9' stroke-width='1e5'/>"), true, 0},
      {"a stroke of 1e7", Svg("<path d='M0 0L9 9' stroke-width=\"1e7\"/>"), false, 0},
      {"the same in a style", Svg("<path d='M0 0L9 9' style='stroke:red;stroke-width: 10000000'/>"), false, 0},
      {"the same in a style sheet", Svg("<style>path { stroke-width:1e7 }</style>"), false, 0},
  };
  for (const TCase& c : cases) {
    // A fresh weight for each case keeps the counts and the refusal of one document out of the
    // next.
    TSVGWeight weight;
    EXPECT_EQ(WeighSVG(reinterpret_cast<const uint8_t*>(c.Document.data()), c.Document.size(), weight), c.Taken)
        << c.What;
    // The count is compared for accepted documents only; in refused rows the last column has no
    // effect, as with the 0 given for the e6 document, which does hold a text element.
    if (c.Taken) { EXPECT_EQ(weight.TextElements, c.TextElements) << c.What; }
    EXPECT_EQ(weight.Refusal == nullptr, c.Taken) << c.What;  // a refusal names its limit
  }
  // What the text costs beyond the canvas, for the processor budget: the first
  // texts each, no more after them.
  TSVGWeight weight;
  // Three texts must lie within kSVGMostPaidTexts for the plain product to hold, while the 100,000
  // below must lie beyond it, where the work stays at the cap.
  weight.TextElements = 3;
  EXPECT_EQ(weight.WorkPixels(), 3 * kSVGTextWorkPixels);
  weight.TextElements = 100000;
  EXPECT_EQ(weight.WorkPixels(), kSVGMostPaidTexts * kSVGTextWorkPixels);
}

}  // namespace

}  // namespace magickcontent_test
