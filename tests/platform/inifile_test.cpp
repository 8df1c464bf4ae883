/*
 * Checks the INI reader and writer, the settings file kept in that format and the form values
 * stored through it. Text goes in by LoadFromText or by writing keys, and comes out by the Read
 * methods or as ToText, which is compared whole, so order, spelling and blank lines count. Form
 * values take the round trip from Store through a TIniFile to Restore in a second TFormValues. The
 * settings case depends on the order of its steps, as it sets and clears environment variables
 * shared by the whole process.
 */
#include "platform/inifile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "platform/formstorage.h"
#include "platform/settings.h"
#include "tempdir.h"
#include "toolrun.h"

namespace inifile_test {

namespace {

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

TEST(IniFileTest, ReadsWithWindowsRules) {
  TIniFile ini;
  // Line ends of three kinds are mixed: \r\n, \n and a lone \r. The last header lacks its closing
  // bracket, so it opens no section, and lost=1 must not fall into the section before it either.
  ini.LoadFromText(
      "\xEF\xBB\xBFstray=before any section\r\n"
      "[Main_Window]\r\n"
      "  AppLang_Caption =  Deutsch  \r\n"
      "Path=a=b;c\n"
      "; a comment=1\n"
      "no equals sign\n"
      "appLang_caption=second is ignored\n"
      "[other]\rkey=x\r"
      "[MAIN_WINDOW]\nlater=1\n"
      "[broken\nlost=1\n");
  // Blanks around key and value are dropped, and of two keys that differ only in case the first
  // one counts, so the later line does not replace Deutsch.
  EXPECT_EQ(ini.ReadString("main_window", "applang_caption", "?"), "Deutsch");
  EXPECT_EQ(ini.ReadString("main_window", "path", "?"), "a=b;c");  // the first "=" splits
  EXPECT_EQ(ini.ReadString("main_window", "later", "?"), "1");     // one section
  EXPECT_EQ(ini.ReadString("OTHER", "KEY", "?"), "x");
  EXPECT_EQ(ini.ReadString("main_window", "stray", "?"), "?");
  EXPECT_EQ(ini.ReadString("main_window", "; a comment", "?"), "?");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Main_Window", "other"}));
  EXPECT_EQ(ini.ReadSection("main_window"), (std::vector<std::string>{"AppLang_Caption", "Path", "later"}));
}

TEST(IniFileTest, IntegersAndBooleans) {
  TIniFile ini;
  // Decimal, $ and 0x forms are read: $FF gives 255 and 0x10 gives 16. A trailing letter, a number
  // past 32 bits, an empty value and a missing key fall back to the default of 7, which equals
  // none of the stored numbers.
  ini.LoadFromText("[s]\na=-12\nb=$FF\nc=0x10\nd=12x\ne=99999999999\nf=\ng=16777215\n");
  const struct {
    const char* Key;
    int32_t Expected;
  } cases[] = {{"a", -12}, {"b", 255}, {"c", 16}, {"d", 7}, {"e", 7}, {"f", 7}, {"g", 16777215}, {"none", 7}};
  for (const auto& c : cases) EXPECT_EQ(ini.ReadInteger("s", c.Key, 7), c.Expected) << c.Key;
  EXPECT_TRUE(ini.ReadBool("s", "a", false));
  EXPECT_FALSE(ini.ReadBool("s", "d", false));
  ini.WriteBool("s", "on", true);
  EXPECT_EQ(ini.ReadString("s", "on", ""), "1");
}

TEST(IniFileTest, WritesKeepOrderAndCannotBreakLines) {
  TIniFile ini;
  ini.WriteString("batch_bottom", "newname_Text", "image#");
  ini.WriteString("Batch_Bottom", "NEWNAME_TEXT", "photo#");  // replaces, keeps the first spelling
  // The \r and the two \n become one blank each, so the text after x stays part of the value;
  // written raw, it would open a section of its own on the next load.
  ini.WriteString("batch_bottom", "evil", "x\r\n[injected]\nkey=1");
  // A ] would end the header early and an = would split the key too soon, so both are written as
  // _, and the section is found under a_b from then on.
  ini.WriteString("a]b", "k=v", "1");
  EXPECT_EQ(ini.ToText(), "[batch_bottom]\nnewname_Text=photo#\nevil=x  [injected] key=1\n\n[a_b]\nk_v=1\n");
  TIniFile back;
  back.LoadFromText(ini.ToText());
  EXPECT_FALSE(back.SectionExists("injected"));
  ini.DeleteKey("batch_bottom", "EVIL");
  EXPECT_FALSE(ini.ValueExists("batch_bottom", "evil"));
  ini.EraseSection("A_B");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"batch_bottom"}));
}

TEST(IniFileTest, HostileFilesReadAsSomeValuesOrNone) {
  TempDir dir;
  // The fixed seed gives the same 50 files on each run. Nothing is expected of their values; a
  // round passes if loading, listing and restoring return.
  std::mt19937 rng(5);
  for (int round = 0; round < 50; ++round) {
    std::string bytes(static_cast<size_t>(rng() % 4000), '\0');
    // The literal holds 12 characters, a NUL and 0xFF among them, so rng() % 12 never picks its
    // terminating zero.
    for (char& c : bytes) c = "[]=\r\n;#ab \0\xff"[rng() % 12];
    WriteAll(dir.File("x.ini"), bytes);
    TIniFile ini(dir.File("x.ini"));
    for (const std::string& s : ini.ReadSections()) ini.ReadSectionValues(s);
    TFormValues values("a", {{"b_Checked", TFormPropertyKind::Bool, "True"},
                             {"c_Lines", TFormPropertyKind::Lines, ""}});
    values.Restore(ini);
  }
  // Too large, a folder, missing: empty.
  const std::string big = dir.File("big.ini");
  { std::ofstream(big, std::ios::binary).seekp(TIniFile::MaxFileSize + 10) << 'x'; }
  TIniFile ini;
  // Seeking ten bytes past the limit and writing one gives a file of MaxFileSize + 11 bytes
  // without writing the rest.
  EXPECT_FALSE(ini.LoadFromFile(big));
  EXPECT_FALSE(ini.LoadFromFile(dir.File("")));
  EXPECT_FALSE(ini.LoadFromFile(dir.File("missing.ini")));
  EXPECT_TRUE(ini.ReadSections().empty());
  // A list section that claims more lines than it has.
  ini.LoadFromText("[a]\nFormVersion=0\n[a.c_Lines]\nCount=2000000000\nItem0=one\n");
  TFormValues values("a", {{"c_Lines", TFormPropertyKind::Lines, ""}});
  // Count cannot be taken at its word: two billion lines would exhaust memory, so the restored
  // list stays within 100000 lines while Item0 is still read.
  values.Restore(ini);
  EXPECT_EQ(values.Lines("c_Lines").front(), "one");
  EXPECT_LE(values.Lines("c_Lines").size(), 100000u);
}

// Many sections are found by name, a repeated section adds to the first,
// and sections erased and added again keep their order. That they load in
// time proportional to their number is measured in bench/bench_inifile.cpp.
TEST(IniFileTest, ManySectionsKeepTheirOrder) {
  constexpr int kSections = 200000;
  std::string text;
  for (int i = 0; i < kSections; ++i) text += "[s" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
  // The repeat of s17 in capitals brings one new key; its k loses to the 17 already there, and the
  // number of sections stays 200000.
  text += "[S17]\nk=ignored\nother=1\n";
  TIniFile ini;
  ini.LoadFromText(text);
  for (int i = 0; i < kSections; i += 7) ASSERT_EQ(ini.ReadInteger("S" + std::to_string(i), "K", -1), i);
  EXPECT_EQ(ini.ReadSections().size(), size_t(kSections));
  EXPECT_EQ(ini.ReadString("s17", "other", "?"), "1");

  // Removing an early section must not mislead the lookup by name: s2 right after it and s199999
  // at the far end still have to give their own values.
  ini.EraseSection("S1");
  ini.DeleteKey("s3", "K");
  EXPECT_FALSE(ini.SectionExists("s1"));
  EXPECT_FALSE(ini.ValueExists("s3", "k"));
  EXPECT_EQ(ini.ReadInteger("s2", "k", -1), 2);
  EXPECT_EQ(ini.ReadInteger("s199999", "k", -1), 199999);
  // s1 is now a new section and goes to the end, so index 1 holds s2 instead of the old place
  // being filled again.
  ini.WriteInteger("s1", "k", 5);
  EXPECT_EQ(ini.ReadSections()[1], "s2");
  EXPECT_EQ(ini.ReadSections().back(), "s1");
  EXPECT_EQ(ini.ReadInteger("S1", "k", -1), 5);
  ini.Clear();
  EXPECT_FALSE(ini.SectionExists("s2"));
}

// What we write parses with Python's configparser (no interpolation, not
// strict, case kept) to the same values, and what it writes reads here.
TEST(IniFileTest, AgreesWithConfigparser) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 missing";
  TempDir dir;
  TIniFile ini;
  ini.WriteString("advanced_options", "FormVersion", "0");
  ini.WriteString("advanced_options", "Edit9_Text", "_page_ 100% $x");
  ini.WriteString("advanced_options", "Edit49_Text", "/home/a b/wm.png");
  ini.WriteString("advanced_options.Memo1_Lines", "Item0", "%w x %h = size; not a comment");
  ini.WriteString("Software\\Morvane\\InstLang", "InstLang", "Русский");
  ASSERT_TRUE(ini.SaveToFile(dir.File("ours.ini")));
  const std::string script =
      "import configparser,sys\n"
      "c=configparser.ConfigParser(interpolation=None,strict=False)\n"
      "c.optionxform=str\n"
      "c.read(sys.argv[1],encoding='utf-8')\n"
      "for s in c.sections():\n"
      "  for k,v in c[s].items(): print(s+'|'+k+'|'+v)\n"
      "o=configparser.ConfigParser(interpolation=None)\n"
      "o.optionxform=str\n"
      "o['theirs']={'Key_One':'a = b','Spaced':'  x y  ','Empty':''}\n"
      "o.write(open(sys.argv[2],'w'))\n";
  WriteAll(dir.File("check.py"), script);
  const std::string out =
      RunOutput("python3 " + dir.File("check.py") + " " + dir.File("ours.ini") + " " + dir.File("theirs.ini"));
  EXPECT_EQ(out,
            "advanced_options|FormVersion|0\n"
            "advanced_options|Edit9_Text|_page_ 100% $x\n"
            "advanced_options|Edit49_Text|/home/a b/wm.png\n"
            "advanced_options.Memo1_Lines|Item0|%w x %h = size; not a comment\n"
            "Software\\Morvane\\InstLang|InstLang|Русский\n");
  TIniFile theirs(dir.File("theirs.ini"));
  EXPECT_EQ(theirs.ReadString("theirs", "key_one", "?"), "a = b");
  EXPECT_EQ(theirs.ReadString("theirs", "Spaced", "?"), "x y");
  EXPECT_EQ(theirs.ReadString("theirs", "Empty", "?"), "");
}

TEST(SettingsTest, FileAndSections) {
  TempDir dir;
  ::setenv("MORVANE_HOME", dir.File("home").c_str(), 1);
  EXPECT_EQ(SettingsFilePath(), dir.File("home") + "/settings.ini");
  // A registry-like path with a version in it shrinks to its last part, without the closing
  // backslash; a path of another shape stays whole and serves as the section name.
  EXPECT_EQ(SettingsSectionOfKey("Software\\Kestrin\\Morvane\\7.0\\main_window\\"), "main_window");
  EXPECT_EQ(SettingsSectionOfKey("SOFTWARE\\Morvane\\InstLang"), "SOFTWARE\\Morvane\\InstLang");
  EXPECT_TRUE(UpdateSettings([](TIniFile& ini) { ini.WriteString("main_window", "AppLang_Caption", "Russian"); }));
  EXPECT_TRUE(UpdateSettings([](TIniFile& ini) { ini.WriteString("rename", "Edit1_Text", "5"); }));
  const TIniFile ini = ReadSettings();
  EXPECT_EQ(ini.ReadString("main_window", "AppLang_Caption", ""), "Russian");
  EXPECT_EQ(ini.ReadString("rename", "Edit1_Text", ""), "5");
  ::unsetenv("MORVANE_HOME");
  ::setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
  EXPECT_EQ(SettingsFolder(), "/x/cfg/morvane/");
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST(FormValuesTest, StoresAndRestoresByTheFormStorageRules) {
  const std::vector<TFormProperty> props = {
      {"CheckBox1_Checked", TFormPropertyKind::Bool, "True"}, {"Edit1_Text", TFormPropertyKind::Text, "0"},
      {"UpDown1_Position", TFormPropertyKind::Int, "0"},      {"Panel2_Color", TFormPropertyKind::Int, "16777215"},
      {"Memo1_Lines", TFormPropertyKind::Lines, ""},
  };
  TFormValues v("advanced_options", props, {{"Edit1_Text", "UpDown1_Position", 0, 100}});
  v.SetText("Edit1_Text", "250");  // the up-down keeps it within its range
  v.SetLines("Memo1_Lines", {"first %w", "", "third"});
  v.SetInt("Panel2_Color", -1);
  TIniFile ini;
  v.Store(ini);
  EXPECT_EQ(ini.ToText(),
            "[advanced_options]\nFormVersion=0\nCheckBox1_Checked=True\nEdit1_Text=250\nUpDown1_Position=100\n"
            "Panel2_Color=-1\n\n[advanced_options.Memo1_Lines]\nCount=3\nItem0=first %w\nItem1=\nItem2=third\n");
  TFormValues back("advanced_options", props, {{"Edit1_Text", "UpDown1_Position", 0, 100}});
  back.SetLines("Memo1_Lines", {"kept?"});
  back.Restore(ini);
  // The file holds 250 for the edit but 100 for its up-down, and after restoring, the position
  // decides the text.
  EXPECT_EQ(back.Text("Edit1_Text"), "100");
  EXPECT_EQ(back.Lines("Memo1_Lines"), (std::vector<std::string>{"first %w", "", "third"}));
  EXPECT_EQ(back.Int("Panel2_Color"), -1);

  // An empty list removes its section; restoring it leaves the lines.
  v.SetLines("Memo1_Lines", {});
  v.Store(ini);
  EXPECT_FALSE(ini.SectionExists("advanced_options.Memo1_Lines"));
  back.Restore(ini);
  EXPECT_EQ(back.Lines("Memo1_Lines").size(), 3u);

  // Unknown words and non-integers; a newer version is not restored.
  TIniFile odd;
  odd.LoadFromText("[advanced_options]\nCheckBox1_Checked=maybe\nPanel2_Color=red\nEdit1_Text=  7  \n");
  back.SetBool("CheckBox1_Checked", false);
  back.Restore(odd);
  EXPECT_FALSE(back.Bool("CheckBox1_Checked"));
  // A word that is no integer gives 0, neither the -1 held before nor the declared default,
  // whereas an unknown boolean word leaves the value alone.
  EXPECT_EQ(back.Int("Panel2_Color"), 0);
  EXPECT_EQ(back.Text("Edit1_Text"), "7");  // trimmed, and its up-down follows
  EXPECT_EQ(back.Int("UpDown1_Position"), 7);
  // Loading replaces the earlier text; if it added to it, maybe would stay the first value of the
  // key and TRUE would be ignored.
  odd.LoadFromText("[advanced_options]\nFormVersion=0\nCheckBox1_Checked=TRUE\n");
  back.Restore(odd);
  EXPECT_TRUE(back.Bool("CheckBox1_Checked"));
  TFormValues newer("advanced_options", props, {}, 1);
  // Version 1 does not match the stored FormVersion=0, so the false set here has to survive the
  // TRUE in the file.
  newer.SetBool("CheckBox1_Checked", false);
  newer.Restore(odd);
  EXPECT_FALSE(newer.Bool("CheckBox1_Checked"));
  EXPECT_THROW(v.Bool("Edit1_Text"), std::logic_error);
}

}  // namespace inifile_test
