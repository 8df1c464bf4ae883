// An SVG drawing that names another file (a picture beside it, at an
// absolute path or an address, a part of another drawing, a style sheet, an
// included file, a filter picture, an outside document type or entity) is
// drawn without it: the command line converts it with status 0 and one line
// that names what was left out, the batch row and the main window say the
// same, in German and Russian too, and the rest of the drawing is there. An
// EMF whose text would close the converter's CDATA draws no element of it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/cmdline/commandline.h"
#include "app/common/messagestrings.h"
#include "app/mainwindow/imagedocument.h"
#include "app/mainwindow/reasons.h"
#include "batchrun_fixture.h"
#include "ieimage/core/ieencoders.h"
#include "metafilegen.h"
#include "readfile.h"

namespace svglinks_test {

namespace {

using namespace batchrun_fixture;

std::pair<int, std::string> Convert(const std::vector<std::string>& params) {
  std::ostringstream errors;
  const int status = RunCommandLine(params, errors);
  return {status, errors.str()};
}

// A 40 x 40 drawing on white: red over 0..20 x 0..20 (the rest of the
// drawing), and what names another file, which would draw green over the
// lower right quarter.
std::string Drawing(const std::string& prolog, const std::string& link) {
  return prolog +
         "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
         "xmlns:xi='http://www.w3.org/2001/XInclude' width='40' height='40'>"
         "<rect width='40' height='40' fill='white'/><rect width='20' height='20' fill='red'/>" +
         link + "</svg>";
}

std::string Base64(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    char group[4];
    IEBase64EncodeGroup(reinterpret_cast<const uint8_t*>(bytes.data() + i), int(std::min<size_t>(3, bytes.size() - i)),
                        group);
    text.append(group, 4);
  }
  return text;
}

bool Green(const TRGB& c) { return c.g > 150 && c.r < 100 && c.b < 100; }
bool Red(const TRGB& c) { return c.r > 200 && c.g < 60 && c.b < 60; }

}  // namespace

class SVGLinks : public BatchRunTest {};

TEST_F(SVGLinks, WhatNamesAnotherFileIsLeftOutAndSaidInEveryLanguage) {
  // The files the links name are there: a reader that followed one would
  // draw its green.
  fs::create_directories(Dir.File("in"));
  {
    TIEImageIO green;
    ASSERT_TRUE(green.WorkingBitmap()->Allocate(20, 20, ie24RGB));
    green.WorkingBitmap()->Fill(0x00FF00);
    green.SaveToFile(Dir.File("in/sib.png"));
  }
  const std::string sibling = Dir.File("in/sib.png");
  std::ofstream(Dir.File("in/other.svg")) << Drawing("", "<rect id='g' x='20' y='20' width='20' height='20' fill='lime'/>");
  std::ofstream(Dir.File("in/rules.css")) << "rect.q { fill: lime }";
  std::ofstream(Dir.File("in/local.dtd")) << "<!ENTITY q 'x'>";
  const std::string square = " x='20' y='20' width='20' height='20' ";
  const struct {
    const char* Name;
    std::string Prolog, Link;
    std::string Left, German, Russian;  // what was left out, as the note names it
  } cases[] = {
      {"sibling", "", "<image" + square + "xlink:href='sib.png'/>", "linked picture sib.png",
       "das verknüpfte Bild sib.png", "связанное изображение sib.png"},
      {"absolute", "", "<image" + square + "href='" + sibling + "'/>", "linked picture " + sibling,
       "das verknüpfte Bild " + sibling, "связанное изображение " + sibling},
      {"http", "", "<image" + square + "xlink:href='http://127.0.0.1:9/sib.png'></image>",
       "linked picture http://127.0.0.1:9/sib.png", "das verknüpfte Bild http://127.0.0.1:9/sib.png",
       "связанное изображение http://127.0.0.1:9/sib.png"},
      {"use", "", "<use xlink:href='other.svg#g'/>", "linked part other.svg#g", "der verknüpfte Teil other.svg#g",
       "связанная часть other.svg#g"},
      {"import", "", "<style>@import url(rules.css);</style><rect class='q'" + square + "fill='white'/>",
       "style sheet rules.css", "die Stilvorlage rules.css", "таблица стилей rules.css"},
      {"xinclude", "", "<xi:include href='other.svg' parse='xml'/>", "included file other.svg",
       "die eingebundene Datei other.svg", "включаемый файл other.svg"},
      {"feimage", "", "<filter id='f'><feImage xlink:href='sib.png'/></filter>", "filter picture sib.png",
       "das Filterbild sib.png", "изображение фильтра sib.png"},
      {"dtd", "<!DOCTYPE svg SYSTEM 'local.dtd'>", "", "document type definition local.dtd",
       "die Dokumenttypdefinition local.dtd", "определение типа документа local.dtd"},
      {"entity", "<!DOCTYPE svg [<!ENTITY e SYSTEM 'rules.css'>]>", "<desc>&e;</desc>", "outside entity rules.css",
       "die externe Entität rules.css", "внешняя сущность rules.css"},
  };
  std::vector<std::string> inputs, notes;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string input = Dir.File(std::string("in/") + c.Name + ".svg");
    std::ofstream(input) << Drawing(c.Prolog, c.Link);
    const std::string note = "the drawing's " + c.Left + " was left out: a picture file opens only itself";

    // The command line: status 0, the note, and the drawing without the link.
    const auto [status, errors] = Convert({input, "--output=" + Dir.File("cmd/*.png")});
    EXPECT_EQ(status, 0) << errors;
    EXPECT_EQ(errors, "mvn: " + input + ": " + note + "\n");
    const TLoaded out = Load(Dir.File(std::string("cmd/") + c.Name + ".png"));
    ASSERT_EQ(out.W, 40);
    ASSERT_EQ(out.H, 40);
    EXPECT_TRUE(Red(out.At(10, 10)));
    EXPECT_FALSE(Green(out.At(30, 30)));
    EXPECT_FALSE(Red(out.At(30, 30)));

    // The note in the interface's other languages.
    EXPECT_EQ(ReasonText(note, LangGerman),
              "In der Zeichnung wurde " + c.German + " weggelassen: eine Bilddatei öffnet nur sich selbst");
    EXPECT_EQ(ReasonText(note, LangRussian),
              "из рисунка убрано: " + c.Russian + "; файл изображения открывает только сам себя");

    // The main window's note.
    TImageDocument document;
    ASSERT_TRUE(document.OpenImageFile(input, TOpenOptions())) << document.LastError();
    EXPECT_EQ(document.LoadNote(), note);
    inputs.push_back(input);
    notes.push_back(note);
  }

  // The batch gives each row the same note, as its warning.
  Run(inputs);
  ASSERT_EQ(Runner->Rows().size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(Runner->Rows()[i].Status, TBatchRowStatus::Warning) << inputs[i];
    EXPECT_EQ(Runner->Rows()[i].Info, notes[i]) << inputs[i];
  }
}

// Several links at once: the first is named, the others counted; pictures
// given in the document and references within it stay and are drawn.
TEST_F(SVGLinks, SeveralLinksAreCountedAndDocumentPicturesStay) {
  {
    TIEImageIO blue;
    ASSERT_TRUE(blue.WorkingBitmap()->Allocate(20, 20, ie24RGB));
    blue.WorkingBitmap()->Fill(0xFF0000);
    blue.SaveToFile(Dir.File("blue.png"));
  }
  const std::string input = Dir.File("in/several.svg");
  fs::create_directories(Dir.File("in"));
  std::ofstream(input) << Drawing("",
                                  "<image x='0' y='20' width='20' height='20' xlink:href='data:image/png;base64," +
                                      Base64(ReadWholeFile(Dir.File("blue.png"))) +
                                      "'/><image x='20' y='20' width='20' height='20' xlink:href='a.png'/>"
                                      "<style>@import 'b.css';</style><use xlink:href='c.svg#x'/>");
  const std::string note =
      "the drawing's linked picture a.png and 2 more links to other files were left out: a picture file opens only itself";
  const auto [status, errors] = Convert({input, "--output=" + Dir.File("cmd/*.png")});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(errors, "mvn: " + input + ": " + note + "\n");
  const TLoaded out = Load(Dir.File("cmd/several.png"));
  ASSERT_EQ(out.W, 40);
  EXPECT_TRUE(Red(out.At(10, 10)));
  const TRGB blue = out.At(10, 30);
  EXPECT_TRUE(blue.b > 200 && blue.r < 60 && blue.g < 60);  // the picture the document holds
  EXPECT_EQ(ReasonText(note, LangGerman),
            "In der Zeichnung wurden das verknüpfte Bild a.png und 2 weitere Verweise auf andere Dateien weggelassen: "
            "eine Bilddatei öffnet nur sich selbst");
  EXPECT_EQ(ReasonText(note, LangRussian),
            "из рисунка убраны связанное изображение a.png и другие ссылки на другие файлы (ещё 2): файл изображения "
            "открывает только сам себя");
}

// The program as the user runs it, with the note on standard error.
TEST_F(SVGLinks, TheProgramConvertsASiblingLinkWithStatusZero) {
  fs::create_directories(Dir.File("in"));
  const std::string input = Dir.File("in/s.svg");
  std::ofstream(input) << Drawing("", "<image x='20' y='20' width='20' height='20' xlink:href='sib.png'/>");
  const std::string command = "'" + std::string(MORVANE_BIN_DIR) + "/mvn' '" + input + "' '--output=" +
                              Dir.File("out/*.png") + "' 2>'" + Dir.File("errors.txt") + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadWholeFile(Dir.File("errors.txt")),
            "mvn: " + input + ": the drawing's linked picture sib.png was left out: a picture file opens only itself\n");
  EXPECT_TRUE(Red(Load(Dir.File("out/s.png")).At(10, 10)));
}

// An EMF whose text closes the CDATA the converter writes it in (and whose
// font's name closes its attribute) would add a picture of its own to the
// drawing: what it draws is the red rectangle and the text, never the
// injected green picture over the whole frame.
TEST_F(SVGLinks, AnEnhancedMetafilesTextAddsNoElement) {
  {
    TIEImageIO green;
    ASSERT_TRUE(green.WorkingBitmap()->Allocate(4, 4, ie24RGB));
    green.WorkingBitmap()->Fill(0x00FF00);
    green.SaveToFile(Dir.File("green.png"));
  }
  const std::string picture = "data:image/png;base64," + Base64(ReadWholeFile(Dir.File("green.png")));
  const std::string injected =
      "]]></text><image width=\"100\" height=\"50\" x=\"0\" y=\"0\" preserveAspectRatio=\"none\" xlink:href=\"" + picture +
      "\"/><text><![CDATA[";
  auto utf16 = [](const std::string& s) {
    std::vector<uint8_t> u;
    for (char c : s) Put16(u, static_cast<unsigned char>(c));
    return u;
  };
  // EXTTEXTOUTW: bounds, graphics mode, scales; EMRTEXT: reference point,
  // count, string offset, options, rectangle, offset of the spacing; the
  // string; the spacing.
  auto textRecord = [&](const std::string& text) {
    const std::vector<uint8_t> string = utf16(text);
    std::vector<uint8_t> p = EmfValues({0, 0, 99, 49, 1, 0x3F800000, 0x3F800000, 5, 40});
    const int32_t offString = 76, offDx = offString + int32_t(string.size());
    const std::vector<uint8_t> rest = EmfValues({int32_t(text.size()), offString, 0, 0, 0, 99, 49, offDx});
    p.insert(p.end(), rest.begin(), rest.end());
    p.insert(p.end(), string.begin(), string.end());
    for (size_t i = 0; i < text.size(); ++i) Put32(p, 1);
    return TEmfRecord{84, p};
  };
  // EXTCREATEFONTINDIRECTW (handle, LOGFONTW, the rest of its ENUMLOGFONTEXDV)
  // of a font whose name closes its attribute and draws the text's outline
  // wide and green.
  std::vector<uint8_t> font = EmfValues({2, -20, 0, 0, 0, 400, 0, 0});
  const std::vector<uint8_t> face = utf16("\" stroke=\"lime\" stroke-width=\"9");
  font.insert(font.end(), face.begin(), face.end());
  font.resize(372, 0);
  const struct {
    const char* Name;
    std::vector<TEmfRecord> Text;
  } cases[] = {
      {"cdata", {textRecord(injected)}},
      {"fontname", {{82, font}, {37, EmfValues({2})}, textRecord("x")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TEmfRecord> records = {{39, EmfValues({1, 0, 0x000000FF, 0})},
                                       {37, EmfValues({1})},
                                       {37, EmfValues({int32_t(0x80000008)})},
                                       {43, EmfValues({25, 12, 75, 37})}};
    records.insert(records.end(), c.Text.begin(), c.Text.end());
    const std::vector<uint8_t> emf = MakeEMFOf(records, {0, 0, 2646, 1323});
    const std::string input = Dir.File(std::string("in/") + c.Name + ".emf");
    fs::create_directories(Dir.File("in"));
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(emf.data()), std::streamsize(emf.size()));
    const auto [status, errors] = Convert({input, "--output=" + Dir.File("cmd/*.png")});
    ASSERT_EQ(status, 0) << errors;
    const TLoaded out = Load(Dir.File(std::string("cmd/") + c.Name + ".png"));
    ASSERT_GT(out.W, 0);
    int red = 0, green = 0;
    for (int y = 0; y < out.H; ++y)
      for (int x = 0; x < out.W; ++x) {
        red += Red(out.At(x, y));
        green += Green(out.At(x, y));
      }
    EXPECT_GT(red, out.W * out.H / 8);  // the rectangle
    EXPECT_EQ(green, 0);                // and no injected picture
  }
}

}  // namespace svglinks_test
