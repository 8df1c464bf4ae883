// The stored batch settings, output names and folders, the folder scan and
// the input list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/batch/batchinput.h"
#include "app/batch/batchnames.h"
#include "app/batch/batchsettings.h"
#include "app/batch/recursedir.h"
#include "platform/inifile.h"
#include "tempdir.h"

namespace batchsettings_test {

namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, because an ofstream does not make them and would fail without
// a word, leaving the test with no file to find.
void Touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "x";
}

}  // namespace

TEST(BatchSettingsTest, TablesHaveTheStoredKeysAndDefaults) {
  const TFormValues advanced = AdvancedOptionsSettings();
  ASSERT_EQ(advanced.Properties().size(), 222u);
  EXPECT_STREQ(advanced.Properties().front().Key, "ColorDialog1_CustomColors");
  // The checks by position pin the order of the table as well as its keys, so inserting or moving
  // a property breaks them even when each key still exists.
  EXPECT_STREQ(advanced.Properties()[12].Key, "acolor_Color");
  EXPECT_STREQ(advanced.Properties().back().Key, "QRotateMask_Checked");
  EXPECT_EQ(advanced.Text("Edit9_Text"), "_page_");
  EXPECT_EQ(advanced.Int("RadioGroup1_ItemIndex"), 11);
  EXPECT_TRUE(advanced.Bool("mult3_Checked"));
  EXPECT_TRUE(advanced.Bool("Q1_Checked"));
  EXPECT_EQ(advanced.Int("UpDown45_Position"), 255);
  EXPECT_EQ(OutputPanelSettings().Properties().size(), 30u);
  EXPECT_EQ(RenameSettings().Properties().size(), 12u);
  EXPECT_EQ(FormatOptionsSettings().Properties().size(), 53u);  // with the TGA compression
  EXPECT_EQ(FormatOptionsSettings().Int("pdf_compression_ItemIndex"), 3);
  EXPECT_EQ(std::string(BatchOutputTypes[BatchOutputPDF].Extension), ".pdf");
  EXPECT_EQ(std::string(BatchOutputTypes[43].Extension), ".wdp");
}

TEST(BatchSettingsTest, DefaultAndResetAll) {
  TFormValues format = FormatOptionsSettings();
  format.SetBool("pdf_actsize_Checked", true);
  format.SetInt("RadioGroup16_ItemIndex", 1);
  // Both values were moved off their defaults beforehand, which shows what the call resets and
  // what it leaves alone.
  FormatOptionsDefault(format);
  EXPECT_EQ(format.Int("pdf_compression_ItemIndex"), 0);  // "RLE", unlike the design default
  EXPECT_TRUE(format.Bool("pdf_actsize_Checked"));        // left as it was
  EXPECT_EQ(format.Int("RadioGroup16_ItemIndex"), 0);

  TFormValues advanced = AdvancedOptionsSettings();
  advanced.SetBool("ElGroupBox1_Checked", true);
  advanced.SetText("Edit1_Text", "800");
  // The tab index is changed to show that the reset passes over it. Q1 is on by default, so
  // resetting must switch it back on, not simply clear each check box.
  advanced.SetInt("RzPageControl1_TabIndex", 4);
  advanced.SetBool("Q1_Checked", false);
  advanced.SetBool("Q5_Checked", true);
  AdvancedOptionsResetAll(advanced);
  EXPECT_FALSE(advanced.Bool("ElGroupBox1_Checked"));
  EXPECT_EQ(advanced.Text("Edit1_Text"), "0");
  EXPECT_EQ(advanced.Int("RzPageControl1_TabIndex"), 4);
  EXPECT_TRUE(advanced.Bool("Q1_Checked"));
  EXPECT_FALSE(advanced.Bool("Q5_Checked"));

  TFormValues options = InputOptionsSettings();
  InputOptionsDefault(options);
  EXPECT_EQ(options.Int("PCDGroup_ItemIndex"), 3);
}

TEST(BatchSettingsTest, MvnFilesSaveAndLoad) {
  TempDir dir;
  TFormValues advanced = AdvancedOptionsSettings();
  advanced.SetBool("ElGroupBox15_Checked", true);
  advanced.SetLines("Memo1_Lines", {"%f", "%c 2026"});
  advanced.SetText("Edit42_Text", "300");  // beyond the old -180..180 of the crop's X
  advanced.SetText("Edit50_Text", "150");  // the tolerance is at most 100
  // A name without an extension gets ".mvn", while "night.txt" keeps its own. The return value is
  // the path with that extension, and the reads below rely on it.
  EXPECT_EQ(SaveAdvancedOptionsFile(advanced, dir.File("night")), dir.File("night.mvn"));
  EXPECT_EQ(SaveAdvancedOptionsFile(advanced, dir.File("night.txt")), dir.File("night.txt"));
  const TIniFile ini(dir.File("night.mvn"));
  EXPECT_EQ(ini.ReadSection("advanced_options").size(), 221u);  // FormVersion and 220 values
  EXPECT_EQ(ini.ReadString("advanced_options", "FormVersion", ""), "0");
  // A list of lines goes into a section of its own, named after the main section and the key, with
  // its length under Count. The custom colours, which this test never sets, have no such section.
  EXPECT_EQ(ini.ReadString("advanced_options.Memo1_Lines", "Count", ""), "2");
  EXPECT_FALSE(ini.SectionExists("advanced_options.ColorDialog1_CustomColors"));

  TFormValues loaded = AdvancedOptionsSettings();
  // The line "kept" must be gone after loading, which proves that stored lines replace the old
  // ones and are not appended to them.
  loaded.SetLines("Memo1_Lines", {"kept"});
  ASSERT_TRUE(LoadAdvancedOptionsFile(loaded, dir.File("night.mvn")));
  EXPECT_TRUE(loaded.Bool("ElGroupBox15_Checked"));
  EXPECT_EQ(loaded.Lines("Memo1_Lines"), (std::vector<std::string>{"%f", "%c 2026"}));
  EXPECT_EQ(loaded.Text("Edit42_Text"), "300");
  // 150 was set and 100 comes back. Only the value after the round trip is checked, so the limit
  // may be applied when setting, saving or loading.
  EXPECT_EQ(loaded.Text("Edit50_Text"), "100");
  EXPECT_FALSE(LoadAdvancedOptionsFile(loaded, dir.File("missing.mvn")));

  // A file of any content loads: unknown keys are ignored, missing ones change nothing.
  std::ofstream(dir.File("odd.mvn")) << "[advanced_options]\nnonsense=1\nElGroupBox1_Checked=yes\nEdit1_Text=12\n";
  ASSERT_TRUE(LoadAdvancedOptionsFile(loaded, dir.File("odd.mvn")));
  // The same object is loaded a second time, so this value still comes from night.mvn: odd.mvn has
  // no such key and must not reset it to the default.
  EXPECT_TRUE(loaded.Bool("ElGroupBox15_Checked"));
  EXPECT_EQ(loaded.Text("Edit1_Text"), "12");  // and its up-down follows
  EXPECT_EQ(loaded.Int("UpDown1_Position"), 12);
}

TEST(BatchNamesTest, FoldersByTheirRules) {
  TFormValues panel = OutputPanelSettings();
  panel.SetText("DirectoryEdit1_Text", "/out");
  EXPECT_EQ(MakeOutputFolder(panel, "/photos/2012/june/a.jpg"), "/out/");
  panel.SetBool("fstructure_Checked", true);
  // The second folder is the base that is taken off the input path: "/photos/2012/june/" without
  // "/photos" leaves "2012/june/", which is put after "/out/". An input outside the base falls
  // back to the plain output folder.
  panel.SetText("DirectoryEdit2_Text", "/photos");
  EXPECT_EQ(MakeOutputFolder(panel, "/photos/2012/june/a.jpg"), "/out/2012/june/");
  EXPECT_EQ(MakeOutputFolder(panel, "/elsewhere/a.jpg"), "/out/");
  panel.SetText("DirectoryEdit2_Text", "/Photos");  // letter case counts
  EXPECT_EQ(MakeOutputFolder(panel, "/photos/2012/a.jpg"), "/out/");
  // The structure option is still on from above, so this checks which of the two wins when both
  // are set.
  panel.SetBool("CheckBox3_Checked", true);  // the same folder wins over the structure
  EXPECT_EQ(MakeOutputFolder(panel, "/photos/2012/a.jpg"), "/photos/2012/");
}

TEST(BatchNamesTest, NamesByPatternAndCase) {
  TFormValues panel = OutputPanelSettings();
  TFormValues rename = RenameSettings();
  // This is the least number of digits for "#": 7 becomes "007", while 12345 is longer and is
  // written whole.
  rename.SetInt("UpDown3_Position", 3);
  struct Case {
    const char* Pattern;
    bool RemoveFirst;
    int First;
    const char* Path;
    int64_t Number;
    const char* Expected;
  } cases[] = {
      {"image#", false, 1, "/in/a.png", 7, "image007.png"},
      {"image#", false, 1, "/in/a.png", 12345, "image12345.png"},
      {"$_#", false, 1, "/in/holiday.png", 7, "holiday_007.png"},
      {"$_#", true, 3, "/in/holiday.png", 7, "iday_007.png"},
      {"$-$", true, 2, "/in/abcdef.png", 7, "cdef-ef.png"},
      {"$", true, 7, "/in/holiday.png", 7, "holiday.png"},  // a cut as long as the name cuts nothing
      {"../$", false, 1, "/in/a.png", 1, ".._a.png"},       // a name stays in its folder
  };
  panel.SetBool("Rename_Checked", true);
  // Both forms are shared by the cases, so each pass sets every value that varies. With "$-$" and
  // a cut of 2, the cut carries on from the shortened name: "abcdef" gives "cdef" at the first "$"
  // and "ef" at the second.
  for (const Case& c : cases) {
    panel.SetText("newname_Text", c.Pattern);
    rename.SetBool("removefirst_Checked", c.RemoveFirst);
    rename.SetInt("UpDown4_Position", c.First);
    EXPECT_EQ(MakeOutputName(panel, rename, c.Path, c.Number), c.Expected) << c.Pattern;
  }
  panel.SetBool("Rename_Checked", false);
  panel.SetBool("ChangeCase_Checked", true);
  // With this on, only the extension changes case; with it off, the name and the extension both
  // do. Upper case is the default here, and the last check switches to lower case by setting both
  // case boxes.
  panel.SetBool("caseext_Checked", true);
  EXPECT_EQ(MakeOutputName(panel, rename, "/in/photo.png", 1), "photo.PNG");
  panel.SetBool("caseext_Checked", false);
  EXPECT_EQ(MakeOutputName(panel, rename, "/in/photo.png", 1), "PHOTO.PNG");
  panel.SetBool("case1_Checked", false);
  panel.SetBool("case2_Checked", true);
  EXPECT_EQ(MakeOutputName(panel, rename, "/in/IMG_01.png", 1), "img_01.png");
}

// "Remove last" cuts N characters from the end of the old name at each "$",
// after "Remove first" has cut its own; a count as long as the name or
// longer cuts nothing.
TEST(BatchNamesTest, RemoveLastCharacters) {
  TFormValues panel = OutputPanelSettings();
  TFormValues rename = RenameSettings();
  panel.SetBool("Rename_Checked", true);
  struct Case {
    const char* Pattern;
    int First;  // 0: "Remove first" off
    int Last;   // -1: "Remove last" off
    const char* Path;
    const char* Expected;
  } cases[] = {
      {"$", 0, -1, "/in/holiday.png", "holiday.png"},
      {"$", 0, 0, "/in/holiday.png", "holiday.png"},
      {"$", 0, 1, "/in/holiday.png", "holida.png"},
      {"$", 0, 3, "/in/holiday.png", "holi.png"},
      {"$", 0, 6, "/in/holiday.png", "h.png"},
      {"$", 0, 7, "/in/holiday.png", "holiday.png"},   // as long as the name: nothing cut
      {"$", 0, 20, "/in/holiday.png", "holiday.png"},
      {"$", 2, 3, "/in/holiday.png", "li.png"},         // first cut first: "liday", then "li"
      {"$", 4, 3, "/in/holiday.png", "day.png"},        // "day" left: a cut of 3 is no longer shorter
      {"$-$", 0, 2, "/in/abcdef.png", "abcd-ab.png"},   // each "$" cuts again
      {"x$#", 0, 1, "/in/a.b.png", "xa.1.png"},         // the extension is not part of the name
  };
  // In "x$#" the old name is "a.b", since only the last dot starts the extension. Cutting one
  // character leaves "a.", and the number 1 follows without padding, giving "xa.1".
  for (const Case& c : cases) {
    panel.SetText("newname_Text", c.Pattern);
    rename.SetBool("removefirst_Checked", c.First > 0);
    rename.SetInt("UpDown4_Position", c.First);
    rename.SetBool("removelast_Checked", c.Last >= 0);
    // With "Remove last" off the count is still set to 1, so the first case would give
    // "holida.png" if the check box were ignored.
    rename.SetInt("UpDown5_Position", c.Last < 0 ? 1 : c.Last);
    EXPECT_EQ(MakeOutputName(panel, rename, c.Path, 1), c.Expected)
        << c.Pattern << " first " << c.First << " last " << c.Last << " " << c.Path;
  }
}

TEST(RecurseDirTest, ScansDepthFirstWithMasksDepthAndStatus) {
  TempDir dir;
  for (const char* f : {"a.jpg", "b.JPG", "c.png", ".hidden.jpg", "sub/d.jpg", "sub/deeper/e.jpg", "z.jpg"})
    Touch(dir.File(f));
  TRecurseDir scan;
  scan.StartDir = dir.File("");
  // Both masks match each of the five visible JPEG files, and a file is reported once per matching
  // mask, so ten results are expected. "b.JPG" is among them because masks ignore letter case.
  scan.FileMasks = {"*.jpg", "*.j*"};
  scan.AttrExclude = atrHidden | atrSysFile;
  std::vector<std::string> found;
  int dirs = 0, ready = 0;
  scan.OnGotFile = [&](const TSearchRec& e, const std::string& path) { found.push_back(path + e.Name); };
  scan.OnGotDir = [&](const TSearchRec&, const std::string&) { ++dirs; };
  scan.OnReady = [&] { ++ready; };
  scan.Execute();
  // The folder path ends with a separator, as it does in the callback, so joining it directly with
  // a name gives the full path. The expected order is by name, with "sub" entered at its place
  // before "z.jpg".
  const std::string root = dir.File("");
  EXPECT_EQ(found, (std::vector<std::string>{root + "a.jpg", root + "a.jpg", root + "b.JPG", root + "b.JPG",
                                             root + "sub/d.jpg", root + "sub/d.jpg", root + "sub/deeper/e.jpg",
                                             root + "sub/deeper/e.jpg", root + "z.jpg", root + "z.jpg"}));
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(dirs, 2 + 1 + 2 + 1 + 2);  // ". .." and sub at the top, ". .." and deeper, ". .." in deeper

  found.clear();
  // The same object is run again with its other settings kept, so the hidden file stays excluded.
  // The single mask now reports each file once.
  scan.MaxDepth = 0;
  scan.FileMasks = {"*.*"};
  scan.Execute();
  EXPECT_EQ(found.size(), 4u);  // a, b, c, z: sub-folders are not entered

  uint32_t reports = 0;
  // An interval of 0 is raised to 1.
  scan.SetStatusEvery(0);
  EXPECT_EQ(scan.GetStatusEvery(), 1u);
  scan.SetStatusEvery(3);
  scan.OnStatus = [&](uint32_t processed, uint32_t, const TSearchRec&, const std::string&) {
    EXPECT_EQ(processed % 3, 0u);
    ++reports;
  };
  scan.Execute();
  // Whole division is meant: with 8 entries processed there would be two reports, at 3 and 6, and
  // none for the remainder.
  EXPECT_EQ(reports, scan.Processed() / 3);
}

TEST(RecurseDirTest, SymbolicLinkCyclesAndStop) {
  TempDir dir;
  Touch(dir.File("a/x.jpg"));
  // Both links lead back to a folder that is already being scanned. Following them would count
  // x.jpg again or never end.
  fs::create_directory_symlink(dir.File("a"), dir.File("a/loop"));
  fs::create_directory_symlink(dir.File(""), dir.File("a/up"));
  TRecurseDir scan;
  scan.StartDir = dir.File("");
  int files = 0;
  scan.OnGotFile = [&](const TSearchRec&, const std::string&) { ++files; };
  scan.Execute();
  EXPECT_EQ(files, 1);

  // A deep tree: no recursion on the call stack, and a stop ends it.
  std::string deep = dir.File("deep");
  for (int i = 0; i < 300; ++i) deep += "/d";
  Touch(deep + "/f.jpg");
  scan.StartDir = dir.File("deep");
  scan.Execute();
  // The counter is not reset between scans: one file from the first and one from the deep tree.
  // The default depth limit must therefore allow 300 levels.
  EXPECT_EQ(files, 2);
  // The stop comes from inside a callback, at the first folder reported, long before the only file
  // at the bottom is reached, so the count stays at 2.
  scan.OnGotDir = [&](const TSearchRec&, const std::string&) { scan.Stop(); };
  scan.Execute();
  EXPECT_EQ(files, 2);
  EXPECT_FALSE(scan.Running());
}

TEST(BatchInputListTest, AddAllListFilesAndRemove) {
  TempDir dir;
  for (const char* f : {"b.jpg", "a.jpg", "c.txt", ".h.jpg", "s/d.jpg", "s/e.xif"}) Touch(dir.File(f));
  TBatchInputList list;
  TRecurseDir scan;
  list.AddAll(dir.File(""), 4, false, scan);  // JPEG, flat: sorted, hidden left out
  EXPECT_EQ(list.PathList, (std::vector<std::string>{dir.File("a.jpg"), dir.File("b.jpg")}));
  list.AddAll(dir.File(""), 55, false, scan);  // all files
  // Adding appends without looking for duplicates: the two JPEG files from before plus a.jpg,
  // b.jpg and c.txt make five.
  EXPECT_EQ(list.PathList.size(), 5u);
  EXPECT_EQ(list.Caption(), "Files: 5");
  list.Clear();
  list.AddAll(dir.File(""), 6, true, scan);  // TIFF with sub-folders knows ".xif"
  EXPECT_EQ(list.PathList, (std::vector<std::string>{dir.File("s/e.xif")}));
  list.AddAll(dir.File(""), 6, false, scan);
  // Nothing at the top level matches, so the list keeps the one entry it had; a scan without
  // results does not clear it.
  EXPECT_EQ(list.PathList.size(), 1u);
  EXPECT_TRUE(AddAllMasks(56, false).empty());
  EXPECT_EQ(AddAllMasks(1, false)[19], "*j2k");

  list.Clear();
  list.Add(dir.File(""), {dir.File("a.jpg")});
  list.Add(dir.File(""), {dir.File("missing.jpg")});
  list.Add(dir.File(""), {"x.jpg", "y.jpg"});  // several names are taken unchecked
  list.AddDropped({dir.File("b.jpg"), dir.File("s"), dir.File("none")});
  // One from a.jpg, none from the missing file, two unchecked names and one from the drop, where
  // the folder and the missing path add nothing.
  EXPECT_EQ(list.PathList.size(), 4u);
  const std::string saved = list.SaveToFile(dir.File("batch"));
  EXPECT_EQ(saved, dir.File("batch.txt"));
  // Unlike the settings file, a list gets ".txt" even when the name already has another extension.
  EXPECT_EQ(list.SaveToFile(dir.File("list.lst")), dir.File("list.lst.txt"));
  TBatchInputList back;
  ASSERT_TRUE(back.LoadFromFile(saved));
  // Names that lead to no file, here x.jpg and y.jpg, are gone after the round trip, so a list can
  // come back shorter than it was.
  EXPECT_EQ(back.PathList, (std::vector<std::string>{dir.File("a.jpg"), dir.File("b.jpg")}));
  // Entries are removed by index, counted from 0.
  back.Remove({0});
  EXPECT_EQ(back.PathList, (std::vector<std::string>{dir.File("b.jpg")}));
}

}  // namespace batchsettings_test
