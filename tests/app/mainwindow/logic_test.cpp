// The main window's rules without a window: status texts, names, recent
// lists, command states, command table and language tables.
#include <gtest/gtest.h>

#include <map>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/mainwindow/commandstates.h"
#include "app/mainwindow/commandtable.h"
#include "app/mainwindow/conversion.h"
#include "app/mainwindow/filetables.h"
#include "app/mainwindow/imagedocument.h"
#include "app/mainwindow/languages.h"
#include "app/mainwindow/mrulists.h"
#include "app/mainwindow/preview.h"
#include "platform/inifile.h"
#include "tempdir.h"
#include "toolrun.h"

namespace logic_test {

namespace {

TEST(MainWindowTexts, FileSizePanes) {
  // The status bar keeps one decimal and the preview panel whole kilobytes: 1536 / 1024 is 1.5,
  // shown as "1.5 Kb" and "1 Kb". 1075 / 1024 is about 1.05 and still reads "1 Kb", while 1126 /
  // 1024, about 1.1, is the first case to show a decimal. Below 1024 both give plain bytes.
  const struct {
    int64_t Size;
    const char* Pane;     // status bar
    const char* Preview;  // open dialog panel
  } cases[] = {
      {0, "0 bytes", "0 bytes"},         {1023, "1023 bytes", "1023 bytes"},
      {1024, "1 Kb", "1 Kb"},            {1536, "1.5 Kb", "1 Kb"},
      {1075, "1 Kb", "1 Kb"},            {1126, "1.1 Kb", "1 Kb"},
      {int64_t{3} << 31, "6291456 Kb", "6291456 Kb"},  // 6 GiB: sizes are 64-bit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileSizeText(c.Size, " bytes"), c.Pane) << c.Size;
    EXPECT_EQ(PreviewSizeText(c.Size), c.Preview) << c.Size;
  }
  // No padding zeros and no bare decimal point: 2 must not come out as "2.000" or "2.".
  EXPECT_EQ(FloatText(0.125), "0.125");
  EXPECT_EQ(FloatText(2), "2");
}

TEST(MainWindowTexts, ConvertTargetNames) {
  // Position is the number of the chosen save type, counted from 1. It alone picks the written
  // extension: 9 turns photo.jpg into photo.png, and 8 keeps scan.tiff because .tiff is already
  // the extension of that type.
  const struct {
    const char* Chosen;
    int Position;
    const char* Written;
  } cases[] = {
      {"/t/photo.jpg", 9, "/t/photo.png"},        // a typed extension never decides the type
      {"/t/photo", 4, "/t/photo.gif"},            // no extension: the filter's
      {"/t/a.b.c.tif", 5, "/t/a.b.c.jpg"},          // only the part after the last dot
      {"/t/scan.tiff", 8, "/t/scan.tiff"},
      {"/t/x.y/name", 16, "/t/x.y/name.ico"},     // a dot in the folder is no extension
      {"/t/page", 23, "/t/page.pdf"},
      {"/t/w", 44, "/t/w.wdp"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertTargetName(c.Chosen, c.Position), c.Written) << c.Chosen;
}

TEST(MainWindowTables, SaveTypesOptionsAndMultiPage) {
  // The two sets overlap but are independent: type 12 holds several pages yet has no options,
  // while 4, 7, 8 and 23 have both. From position 24 on no type has options.
  const std::set<int> withoutOptions = {12, 14, 15, 17, 18};
  const std::set<int> multi = {4, 7, 8, 12, 23};
  // Save types are numbered from 1 to SaveTypeCount inclusive, unlike OpenFilters below, which is
  // a plain array indexed from 0. Inserting a type shifts the positions in both sets and the fixed
  // lookups below.
  for (int position = 1; position <= SaveTypeCount; ++position) {
    const TSaveType& type = SaveTypeAt(position);
    EXPECT_EQ(type.HasOptions, position < 24 && !withoutOptions.count(position)) << position;
    EXPECT_EQ(type.MultiPage, multi.count(position) != 0) << position;
  }
  EXPECT_STREQ(SaveTypeAt(25).Extension, ".psd");
  EXPECT_EQ(SaveTypeAt(25).Label, "(*.psd) Adobe PhotoShop Format");
  EXPECT_EQ(SaveTypeAt(44).Label, "(*.wdp) Microsoft HD Photo");
  EXPECT_STREQ(OpenFilters[7].Label, "Adobe Photoshop (*.psd,*.pdd) ");
  EXPECT_STREQ(OpenFilters[54].Masks, "*.*");
  EXPECT_TRUE(IsBrowsingExtension(".jpg"));
  EXPECT_TRUE(IsBrowsingExtension(".ai"));
  EXPECT_FALSE(IsBrowsingExtension(".JPG"));  // callers lower-case it
  EXPECT_FALSE(IsBrowsingExtension(".txt"));
}

// The Open dialog's first filter shows the files of the formats that have
// filters of their own, as their filters do: HDF and FlashPIX too.
TEST(MainWindowTables, TheCommonFilterShowsHDFAndFlashPIX) {
  // Splits a list such as "*.a;*.b" at the semicolons into a set, so the order of masks within a
  // filter does not matter to the comparison.
  const auto masks = [](const TOpenFilter& filter) {
    std::set<std::string> all;
    std::stringstream list(filter.Masks);
    for (std::string mask; std::getline(list, mask, ';');) all.insert(mask);
    return all;
  };
  const std::set<std::string> common = masks(OpenFilters[0]);
  // The filters are found by their exact label. Counting the matches keeps the test from passing
  // without a single check when a label is reworded.
  int found = 0;
  for (const TOpenFilter& filter : OpenFilters)
    if (std::string(filter.Label) == "FlashPIX (*.fpx)" || std::string(filter.Label) == "HDF (*.hdf)") {
      ++found;
      for (const std::string& mask : masks(filter)) EXPECT_TRUE(common.count(mask)) << filter.Label;
    }
  EXPECT_EQ(found, 2);
}

TEST(MainWindowFolder, ListsBrowsingExtensionsSortedWithoutCase) {
  TempDir dir;
  // The content is one letter, no picture, so a file can be listed only by its name. b.PNG also
  // shows that the listing handles capitals itself, since IsBrowsingExtension accepts lower case
  // only.
  for (const char* name : {"b.PNG", "a.jpg", "C.tif", "notes.txt", ".hidden.gif"}) std::ofstream(dir.File(name)) << "x";
  std::filesystem::create_directory(dir.File("folder.jpg"));
  const std::vector<std::string> images = ListFolderImages(dir.File(""));
  // Only the file names are compared, because the full paths contain the temporary folder.
  std::vector<std::string> names;
  for (const std::string& path : images) names.push_back(std::filesystem::path(path).filename().string());
  // A byte-wise sort would put "C.tif" before "a.jpg". Hidden files are listed, and so is the
  // directory folder.jpg, as its name has a browsing extension; callers must not assume that each
  // entry is a regular file.
  EXPECT_EQ(names, (std::vector<std::string>{".hidden.gif", "a.jpg", "b.PNG", "C.tif", "folder.jpg"}));
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(ListFolderImages(dir.File("missing")).empty());
}

TEST(MainWindowRecent, AddMovesAndCuts) {
  // The second argument is the capacity. New entries go to the front, so the list reads from
  // newest to oldest.
  TMruList open("Open", 5);
  for (const char* name : {"/a", "/b", "/c", "/d", "/e"}) open.Add(name);
  open.Add("/f");  // a sixth drops the oldest
  EXPECT_EQ(open.Items(), (std::vector<std::string>{"/f", "/e", "/d", "/c", "/b"}));
  open.Add("/D");  // differs in case: the entry moves up and keeps its text
  EXPECT_EQ(open.Items(), (std::vector<std::string>{"/d", "/f", "/e", "/c", "/b"}));
  // The index counts from 0 but the caption from 1; the ampersand makes the digit the menu item's
  // shortcut key.
  EXPECT_EQ(open.Caption(0), "&1 /d");
}

TEST(MainWindowRecent, FileRoundTripWithAnotherReader) {
  TempDir dir;
  const std::string path = dir.File("MVN_mru.ini");
  {
    // Nine old favourites go into the file first, so that saving a shorter list over it shows
    // whether keys 2 to 9 are left behind.
    TIniFile ini;
    for (int k = 1; k <= 9; ++k) ini.WriteString("Favorites", std::to_string(k), "/old" + std::to_string(k));
    ini.SaveToFile(path);
  }
  TMruLists lists;
  lists.Load(path);
  EXPECT_EQ(lists.Favorites.Items().size(), 9u);
  EXPECT_EQ(lists.Favorites.Items()[0], "/old1");
  lists.Favorites.Clear();
  // The path holds the characters an INI reader could trip over: the key separator "=", the
  // comment sign ";" and letters outside ASCII.
  lists.Favorites.Add("/фото/b=c;d.jpg");
  lists.Open.Add("/x.png");
  ASSERT_TRUE(lists.Save(path));
  TMruLists again;
  again.Load(path);
  EXPECT_EQ(again.Favorites.Items(), (std::vector<std::string>{"/фото/b=c;d.jpg"}));
  EXPECT_EQ(again.Open.Items(), (std::vector<std::string>{"/x.png"}));
  // GTEST_SKIP leaves the test at once, so the checks that need no Python stand before it.
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 missing";
  // The parser is set to take the file literally: only "=" separates key and value, "%" is not
  // expanded and keys keep their case.
  const std::string script =
      "import configparser,sys\n"
      "c=configparser.ConfigParser(delimiters=('=',),interpolation=None,strict=False)\n"
      "c.optionxform=str\n"
      "c.read(sys.argv[1],encoding='utf-8')\n"
      "print(sorted(c['Favorites'].keys()), c['Favorites']['1'], c['Open']['1'])\n";
  std::ofstream(dir.File("read.py")) << script;
  // The key list must be just '1': any old favourite surviving in the file would show up here.
  EXPECT_EQ(RunOutput("python3 " + dir.File("read.py") + " " + path), "['1'] /фото/b=c;d.jpg /x.png\n");
}

TEST(MainWindowStates, ImageSetAndSlideshow) {
  EXPECT_EQ(ImageCommandSet().size(), 150u);
  EXPECT_EQ(SlideshowAdditions().size(), 21u);
  TCommandStates states;
  EnableImageCommands(states);
  for (const char* name : {"TBXItem9", "Convert", "Zoomin1", "TBXItem10", "mask8", "TBXItem96"}) EXPECT_TRUE(states[name]) << name;
  // Looked up with count, because operator[] would insert the missing name as false and hide that
  // enabling the image commands leaves these five alone.
  for (const char* name : {"Next1", "Previous1", "First1", "Last1", "Undo1"}) EXPECT_EQ(states.count(name), 0u) << name;
  DisableCommandsForSlideshow(states);
  EXPECT_FALSE(states["TBXItem9"]);
  EXPECT_FALSE(states["TBXItem13"]);
  // The presence check has to come before the operator[] below, which would create the entry
  // itself.
  EXPECT_EQ(states.count("Resolution"), 1u);
  EXPECT_TRUE(states["Resolution"]);  // kept as it was
  EnableCommandsAfterSlideshow(states);
  EXPECT_TRUE(states["TBXItem9"]);
  EXPECT_TRUE(states["TBXItem13"]);
  DisableImageCommands(states);
  for (const std::string& name : ImageCommandSet()) EXPECT_FALSE(states[name]) << name;
}

TEST(MainWindowStates, PeriodicRules) {
  // Inputs not named in a case keep their defaults. A slideshow needs a file name and more than
  // one image: one image or a missing name gives false, two images with a name give true.
  const struct {
    TStateInputs In;
    std::map<std::string, bool> Expected;
  } cases[] = {
      {{.FileExists = true, .HasFileName = true, .FolderImageCount = 1, .HasCurrentImagePath = true},
       {{"o1", true}, {"Slideshow", false}, {"reload2", true}, {"Addtofavorites1", true}, {"Crop1", false}}},
      {{.HasFileName = true, .FolderImageCount = 2}, {{"o1", false}, {"Slideshow", true}, {"Rename2", true}}},
      {{.HasFileName = false, .FolderImageCount = 5}, {{"Slideshow", false}, {"slideshow2", false}, {"reload", false}}},
      {{.HasSelection = true, .ClipboardHasImage = true}, {{"Crop1", true}, {"TBXItem20", true}, {"Paste1", true}}},
      {{.HasEXIF = true, .HasStoredWallpaper = true}, {{"exifdata1", true}, {"wr", true}, {"Restore", true}}},
      {{.SlideshowActive = true, .FileExists = true, .HasFileName = false}, {{"o2", true}}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Each case starts from the same three states. Undo2 must then follow Undo1, and NextPage must
    // follow pNext. A name the update never sets reads as false, so only an expected true proves
    // that it was set.
    TCommandStates states{{"reload2", true}, {"Undo1", true}, {"pNext", true}};
    UpdateCommandStates(cases[i].In, states);
    for (const auto& [name, expected] : cases[i].Expected) EXPECT_EQ(states[name], expected) << i << " " << name;
    // In the slideshow case o2 is not among the starting states, so its true comes from the
    // update, which still handles it; reload2 merely keeps its starting value although there is no
    // file name.
    if (!cases[i].In.SlideshowActive) {
      EXPECT_TRUE(states["Undo2"]) << i;
      EXPECT_TRUE(states["NextPage"]) << i;
    } else {
      EXPECT_TRUE(states["reload2"]) << "a slideshow freezes the states";
    }
  }
  // The popup items copy their main counterparts: Next1 goes to Nextimage1 and Next, Previous1 to
  // Previousimage1 and Prev, Zoomin1 to Zoomin2.
  TCommandStates popup{{"Next1", true}, {"Previous1", false}, {"Zoomin1", true}};
  UpdatePopupStates(popup);
  EXPECT_TRUE(popup["Nextimage1"] && popup["Next"] && popup["Zoomin2"]);
  EXPECT_FALSE(popup["Previousimage1"] || popup["Prev"]);
}

TEST(MainWindowCommands, TableHoldsEveryTextedComponent) {
  std::set<std::string> names;
  for (const TCommand& c : MainCommands()) {
    EXPECT_TRUE(names.insert(c.Name).second) << "twice: " << c.Name;
    // These are the top-level parents, which have no row of their own. Any other parent must
    // already be in names, so the table can be built in one pass from top to bottom.
    const std::set<std::string> places = {"mmenu", "mtoolbar", "btoolbar", "PopupMenu2", "RzStatusBar1"};
    if (!places.count(c.Parent)) {
      EXPECT_TRUE(names.count(c.Parent)) << c.Name << " comes before its menu " << c.Parent;
    }
    // Runs names the command that a row carries out, and it has to resolve to a row of the table.
    EXPECT_NE(FindCommand(c.Runs), nullptr) << c.Name;
  }
  // Owners of texts that are not commands: toolbars, dialogs, form fields and messages. A new text
  // row needs its component either in the command table or here.
  const std::set<std::string> others = {"btoolbar", "mtoolbar", "ApOpenDialog1", "ApSaveDialog1", "TForm1.FFrameText",
                                        "TForm1.FLoadedInText", "TForm1.FSecondsText", "MsgUniqueColors", "MsgBatchMode"};
  // The 273 of the design, the page number edit's caption and 18 texts of components the design leaves untexted
  // (the status bar's two picture buttons among them).
  EXPECT_EQ(MainWindowTexts().size(), 292u);
  for (const TTextRow& row : MainWindowTexts()) {
    EXPECT_TRUE(names.count(row.Component) || others.count(row.Component)) << row.Component;
    EXPECT_FALSE(row.English.empty()) << row.Component;
    EXPECT_FALSE(row.German.empty()) << row.Component;
    if (row.Component != "Batch" || row.Property != TTextProperty::Caption) {  // Batch shows only its picture
      EXPECT_FALSE(row.Russian.empty()) << row.Component;
    }
  }
}

TEST(MainWindowLanguages, RowsAndRules) {
  // Returns a reference into the table, so MainWindowTexts() must hand out a lasting container. A
  // missing row throws, which fails the test with the component's name.
  const auto row = [](const std::string& component, TTextProperty property) -> const TTextRow& {
    for (const TTextRow& r : MainWindowTexts())
      if (r.Component == component && r.Property == property) return r;
    throw std::runtime_error("no row " + component);
  };
  // The English row and the design's own text are separate sources and may differ, as "Open" and
  // "Open..." do here.
  EXPECT_EQ(row("TBXItem8", TTextProperty::Caption).English, "Open");
  EXPECT_EQ(DesignText("TBXItem8", TTextProperty::Caption), "Open...");
  EXPECT_EQ(row("Batch", TTextProperty::Caption).Russian, "");
  EXPECT_EQ(row("Crop1", TTextProperty::Caption).German, row("Cut1", TTextProperty::Caption).German);
  EXPECT_EQ(row("btoolbar", TTextProperty::ChevronHint).German, "Weitere Schaltflächen|");
  EXPECT_EQ(row("TForm1.FSecondsText", TTextProperty::Text).Russian, "сек");
  EXPECT_EQ(row("NextPage", TTextProperty::Hint).English, "Next Page");
  EXPECT_EQ(*row("fit1", TTextProperty::Caption).In(LangRussian), "Большие изображения по размеру окна");
  EXPECT_EQ(row("fit1", TTextProperty::Caption).In("German"), nullptr);  // the menu caption is no language value
  // The installer's word is translated into the program's own language value: "German" becomes
  // "Deutsch", "Russian" stays, and an empty one falls back to English.
  EXPECT_EQ(FirstRunLanguage("German"), "Deutsch");
  EXPECT_EQ(FirstRunLanguage("Russian"), "Russian");
  EXPECT_EQ(FirstRunLanguage(""), "English");
  TMessageStrings messages;
  // The defaults come first; each ApplyMainWindowMessages call then replaces texts in the same
  // object, so the order of the calls below matters.
  messages.SetDefaults();
  EXPECT_EQ(messages.Get("MsgErrors"), "  Errors: ");
  ApplyMainWindowMessages(messages, LangGerman);
  EXPECT_EQ(messages.Get("MsgBatchMode"), "Batch-Modus");
  EXPECT_EQ(messages.Get("MsgReplaceFile"), "Datei ersetzen: ");
  EXPECT_EQ(messages.Get("MsgConvertingImage"), "Bild wird konvertiert: ");
  ApplyMainWindowMessages(messages, LangRussian);
  EXPECT_EQ(messages.Get("MsgDoneDot"), "Успешно сохранен");  // no full stop
  EXPECT_EQ(messages.Get("MsgUniqueColors"), "Количество уникальных цветов в этом изображении: ");
  messages.SetLanguage("Klingon");  // no language: kept
  EXPECT_EQ(messages.Get("MsgError"), "Ошибка: ");
  // Going back to English must also restore the texts that the German and Russian calls replaced.
  ApplyMainWindowMessages(messages, LangEnglish);
  EXPECT_EQ(messages.Get("MsgBatchMode"), "Batch Mode");
  EXPECT_EQ(messages.Get("MsgDoneDot"), "Done.");
}

// With no stored language the first start takes the installer's, else the
// locale's: German or Russian ones start in that language, others in English.
TEST(MainWindowLanguages, FirstStartFollowsTheLocale) {
  // LC_ALL outranks LC_MESSAGES, which outranks LANG. LANGUAGE is tried entry by entry: in "fr:de"
  // French is not offered, so German is taken.
  const struct {
    std::map<std::string, std::string> env;
    std::string language;
  } cases[] = {
      {{}, "English"},
      {{{"LANG", "de_DE.UTF-8"}}, "Deutsch"},
      {{{"LANG", "de_AT"}}, "Deutsch"},
      {{{"LANG", "ru_RU.UTF-8"}}, "Russian"},
      {{{"LANG", "fr_FR.UTF-8"}}, "English"},
      {{{"LANG", "C.UTF-8"}}, "English"},
      {{{"LANG", "POSIX"}}, "English"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "ru_RU.UTF-8"}}, "Russian"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "ru_RU.UTF-8"}, {"LC_ALL", "en_GB.UTF-8"}}, "English"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "C"}}, "English"},
      // LANGUAGE lists preferences before the locale; under "C" it counts not.
      {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "ru:en"}}, "Russian"},
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fr:de"}}, "Deutsch"},
      {{{"LANG", "C"}, {"LANGUAGE", "de"}}, "English"},
      {{{"LANG", "de_DE@euro"}}, "Deutsch"},
  };
  for (const auto& c : cases) {
    // Stands in for getenv, returning null for an unset variable, so the cases neither depend on
    // the real environment nor change it.
    const auto env = [&c](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    std::string label;
    for (const auto& [name, value] : c.env) label += name + "=" + value + " ";
    EXPECT_EQ(LocaleLanguage(env), c.language) << label;
    EXPECT_EQ(FirstRunLanguage("", LocaleLanguage(env)), c.language) << label;
    EXPECT_EQ(FirstRunLanguage("German", LocaleLanguage(env)), "Deutsch") << label;  // the installer's wins
  }
}

TEST(MainWindowLanguages, InstallLanguageFromSystemThenUser) {
  TempDir dir;
  // Sends the user's settings.ini to the temporary folder; it must be set before the first read
  // below.
  setenv("MORVANE_HOME", dir.File("").c_str(), 1);
  // The unnamed stream closes at the end of the statement, so the text is on disk before the next
  // line reads it.
  std::ofstream(dir.File("system.ini")) << "[Install]\nInstLang=German\n";
  EXPECT_EQ(ReadInstallLanguage(dir.File("system.ini")), "German");
  std::ofstream(dir.File("settings.ini")) << "[Install]\nInstLang=Russian\n";
  // The given system file does not exist, so the value comes from the user's settings.ini.
  EXPECT_EQ(ReadInstallLanguage(dir.File("none.ini")), "Russian");
  // InstLang=Russian is in the file at this point, yet the result is English: ReadUiLanguage does
  // not fall back to the installer's language.
  EXPECT_EQ(ReadUiLanguage(), "English");  // no main_window section
  // Opening the stream truncates the file, so the Install section is gone and only the stored
  // caption remains.
  std::ofstream(dir.File("settings.ini")) << "[main_window]\nAppLang_Caption=Deutsch\n";
  EXPECT_EQ(ReadUiLanguage(), "Deutsch");
  // The variable belongs to the whole process; left set, it would point later tests at this test's
  // folder.
  unsetenv("MORVANE_HOME");
}

}  // namespace

}  // namespace logic_test
