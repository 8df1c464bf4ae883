// Whole batches run from stored settings over generated folders: the three
// page modes, overwrite rules, renaming, folders, dates, deletion, the log
// and the totals; outputs checked with our reader and with ImageMagick.
#include "app/batch/batchrun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "app/batch/batchsaver.h"
#include "app/batch/batchsettings.h"
#include "app/common/formatoptions.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/bitmap/iesizeguard.h"
#include "ieimage/codecs/gif/gif.h"
#include "ieimage/codecs/tiff/tiff.h"
#include "ieimage/core/iesetup.h"
#include "ieimage/io/iecolorrow.h"
#include "ieimage/io/ieimageio.h"
#include "ieimage/io/ieplugins.h"
#include "platform/childdecoder.h"
#include "platform/inifile.h"
#include "platform/settings.h"
#include "batchrun_fixture.h"
#include "fullfolder.h"
#include "readfile.h"
#include "tempdir.h"
#include "toolrun.h"
#include "widegamut.h"

namespace batchrun_test {

using namespace batchrun_fixture;

TEST_F(BatchRunTest, SingleImagesWithLogTotalsAndOverwriteRules) {
  WriteImage(Dir.File("in/a.bmp"), 20, 10);
  WriteImage(Dir.File("in/b.bmp"), 20, 10);
  WriteImage(Dir.File("out/b.png"), 5, 5);
  TBatchRun& run = Run({Dir.File("in/a.bmp"), Dir.File("in/b.bmp"), Dir.File("in/missing.bmp")});
  EXPECT_EQ(Infos(), (std::vector<std::string>{"Done.", "Warning: Destination file already exists. Skip.",
                                               "Error: can not find input file"}));
  EXPECT_EQ(run.TotalsText(), "  Errors: 1, Warnings: 1, Done: 1");
  EXPECT_EQ(run.GaugeCaption(), " 100 %");
  EXPECT_EQ(Load(Dir.File("out/b.png")).W, 5);  // skipped: left as it was
  const TLoaded a = Load(Dir.File("out/a.png"));
  ASSERT_EQ(a.W, 20);
  EXPECT_EQ(a.At(7, 3), (TRGB{100, 3, 7}));
  EXPECT_EQ(run.LogText(), "Morvane - Log File\r\n\r\n"
                           "1 - " + Dir.File("in/a.bmp") + " - " + Dir.File("out/a.png") + " - Done.\r\n"
                           "2 - " + Dir.File("in/b.bmp") + " - " + Dir.File("out/b.png") +
                           " - Warning: Destination file already exists. Skip.\r\n"
                           "3 - " + Dir.File("in/missing.bmp") + " - " + Dir.File("out/missing.png") +
                           " - Error: can not find input file\r\n");
  EXPECT_EQ(run.SaveLog(Dir.File("log")), Dir.File("log.txt"));
  EXPECT_EQ(run.SaveLog(Dir.File("log.lst")), Dir.File("log.lst"));
  if (HaveTool("identify")) { EXPECT_EQ(RunOutput("identify -format '%w %h' " + Dir.File("out/a.png")), "20 10"); }

  // Overwrite: the warning, then a failed save makes the row one error only.
  Settings.Panel.SetBool("overwrite_Checked", true);
  Run({Dir.File("in/b.bmp")});
  EXPECT_EQ(Infos(), (std::vector<std::string>{"Warning: Destination file already exists. Overwrite."}));
  EXPECT_EQ(Load(Dir.File("out/b.png")).W, 20);
  std::ofstream(Dir.File("in/broken.bmp")) << "BM not really";
  WriteImage(Dir.File("out/broken.png"), 5, 5);
  Run({Dir.File("in/broken.bmp"), Dir.File("in/a.bmp")});
  EXPECT_EQ(Runner->Rows()[0].Status, TBatchRowStatus::Error);
  EXPECT_EQ(Runner->Rows()[0].Info.rfind("Error: ", 0), 0u);
  EXPECT_EQ(Runner->TotalsText(), "  Errors: 1, Warnings: 1, Done: 0");
  EXPECT_EQ(Load(Dir.File("out/broken.png")).W, 5);  // a failed load writes nothing
}

TEST_F(BatchRunTest, RenameCaseFoldersAndDates) {
  WriteImage(Dir.File("in/x/y/Photo.bmp"), 8, 8);
  WriteImage(Dir.File("in/x/q.bmp"), 8, 8);
  const fs::file_time_type old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(Dir.File("in/x/q.bmp"), old);
  Settings.Panel.SetBool("Rename_Checked", true);
  Settings.Panel.SetText("newname_Text", "$_#");
  Settings.Rename.SetText("Edit1_Text", "5");
  Settings.Rename.SetText("Edit2_Text", "2");
  Settings.Panel.SetBool("ChangeCase_Checked", true);
  Settings.Panel.SetBool("case1_Checked", false);
  Settings.Panel.SetBool("case2_Checked", true);
  Settings.Panel.SetBool("fstructure_Checked", true);
  Settings.Panel.SetText("DirectoryEdit2_Text", Dir.File("in"));
  Run({Dir.File("in/x/y/Photo.bmp"), Dir.File("in/missing.bmp"), Dir.File("in/x/q.bmp")});
  EXPECT_EQ(Runner->Rows()[0].Output, Dir.File("out/x/y/photo_5.png"));
  EXPECT_EQ(Runner->Rows()[1].Output, Dir.File("out/missing_7.png"));  // a failed row uses its number
  EXPECT_EQ(Runner->Rows()[2].Output, Dir.File("out/x/q_9.png"));
  EXPECT_TRUE(fs::exists(Dir.File("out/x/y/photo_5.png")));
  // "Keep date && time" is on by default: the output has the input's date.
  EXPECT_EQ(fs::last_write_time(Dir.File("out/x/q_9.png")), old);
  // "The same as input folder" wins over the chosen folder.
  Settings.Panel.SetBool("Rename_Checked", false);
  Settings.Panel.SetBool("ChangeCase_Checked", false);
  Settings.Panel.SetBool("CheckBox3_Checked", true);
  Run({Dir.File("in/x/q.bmp")});
  EXPECT_EQ(Runner->Rows()[0].Output, Dir.File("in/x/q.png"));
  EXPECT_TRUE(fs::exists(Dir.File("in/x/q.png")));
}

TEST_F(BatchRunTest, PagesToFilesAndMultiPageOutputs) {
  WriteTIFFPages(Dir.File("in/scan.tif"), 3);
  Advanced();
  Settings.Advanced.SetBool("mult3_Checked", false);
  Settings.Advanced.SetBool("mult2_Checked", true);
  WriteImage(Dir.File("out/scan_page_2.png"), 4, 4);
  Run({Dir.File("in/scan.tif")});
  EXPECT_EQ(Infos(), (std::vector<std::string>{"Warning: Destination file already exists. Skip."}));
  EXPECT_EQ(Runner->TotalsText(), "  Errors: 0, Warnings: 1, Done: 0");
  EXPECT_EQ(Load(Dir.File("out/scan_page_1.png")).W, 31);
  EXPECT_EQ(Load(Dir.File("out/scan_page_2.png")).W, 4);
  EXPECT_EQ(Load(Dir.File("out/scan_page_3.png")).At(0, 0), (TRGB{120, 0, 0}));

  // Into one multi-page file: GIF frames and TIFF pages.
  Settings.Advanced.SetBool("mult2_Checked", false);
  Settings.Advanced.SetBool("mult3_Checked", true);
  for (const int type : {3, 6}) {
    Settings.Panel.SetInt("combobox2_ItemIndex", type);
    Run({Dir.File("in/scan.tif")});
    EXPECT_EQ(Infos(), (std::vector<std::string>{"Done."})) << type;
    const std::string out = Runner->Rows()[0].Output;
    EXPECT_EQ(type == 3 ? IEGetGIFImageCount(out) : IEGetTIFFImageCount(out), 3) << out;
    if (HaveTool("identify")) { EXPECT_EQ(RunOutput("identify -format '%w,' " + out), "31,32,33,") << out; }
  }
  // DCX pages and a PDF document, page by page.
  for (const int type : {11, 22}) {
    Settings.Panel.SetInt("combobox2_ItemIndex", type);
    Run({Dir.File("in/scan.tif")});
    EXPECT_EQ(Infos(), (std::vector<std::string>{"Done."})) << type;
    const std::string out = Runner->Rows()[0].Output;
    if (type == 11) EXPECT_EQ(IEGetDCXImageCount(out), 3) << out;
    else if (HaveTool("pdfinfo")) { EXPECT_NE(RunOutput("pdfinfo " + out).find("Pages:           3"), std::string::npos); }
  }
  // Without advanced options the first page alone is converted.
  Settings.Panel.SetBool("CheckBox1_Checked", false);
  Settings.Panel.SetBool("overwrite_Checked", true);
  Settings.Panel.SetInt("combobox2_ItemIndex", 6);
  Run({Dir.File("in/scan.tif")});
  EXPECT_EQ(IEGetTIFFImageCount(Dir.File("out/scan.tif")), 1);
}

// An output that is its own input: every page is read before the file is
// replaced, and the input is never deleted as an original.
TEST_F(BatchRunTest, OutputOntoItsInputKeepsEveryPage) {
  WriteTIFFPages(Dir.File("in/doc.tif"), 3);
  WriteImage(Dir.File("in/one.png"), 9, 9);
  Advanced();
  Settings.Panel.SetInt("combobox2_ItemIndex", 6);
  Settings.Panel.SetBool("CheckBox3_Checked", true);
  Settings.Panel.SetBool("overwrite_Checked", true);
  Settings.Advanced.SetBool("ElGroupBox16_Checked", true);  // delete originals: all files
  Settings.Advanced.SetBool("CheckBox3_Checked", true);     // flip each page
  Run({Dir.File("in/doc.tif")});
  EXPECT_EQ(Runner->Rows()[0].Status, TBatchRowStatus::Warning) << Runner->Rows()[0].Info;
  ASSERT_EQ(IEGetTIFFImageCount(Dir.File("in/doc.tif")), 3);
  EXPECT_EQ(Load(Dir.File("in/doc.tif"), 2).W, 33);
  EXPECT_EQ(Dir.Entries().size(), 2u);  // no temporary file left ("in" and "home")

  Settings.Panel.SetInt("combobox2_ItemIndex", 8);
  Run({Dir.File("in/one.png")});
  EXPECT_TRUE(fs::exists(Dir.File("in/one.png")));
  EXPECT_EQ(Load(Dir.File("in/one.png")).W, 9);
}

// No output folder chosen: the row is refused; nothing goes to the root
// folder, with or without "Preserve folder structure".
// The image plug-ins are registered only for a run with a file they may
// serve: PNG and JPEG to JPEG leaves the ImageMagick library unloaded (and
// the decoder host, which describes it, unstarted); an input whose extension
// no built-in type has registers them, and so does a watermark picture of
// such a kind. They stay registered for the process: each run goes in a
// fresh process of this program, whatever tests ran here before.
TEST_F(BatchRunTest, ImagePluginsOnlyForARunThatMayNeedThem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const bool present = fs::exists(std::string(MORVANE_BIN_DIR) + "/imagemagick.so");
  WriteImage(Dir.File("in/a.png"), 8, 6);
  WriteImage(Dir.File("in/b.jpg"), 8, 6);
  fs::copy_file(Dir.File("in/a.png"), Dir.File("in/c.unknownext"));
  Settings.Panel.SetInt("combobox2_ItemIndex", 4);  // ".jpg"
  const std::vector<std::string> builtIn = {Dir.File("in/a.png"), Dir.File("in/b.jpg")};
  const auto runAlone = [&](const std::vector<std::string>& inputs, bool registered) {
    EXPECT_EXIT(
        {
          Run(inputs);
          const int status = IEIsExtIOPluginLoaded("imagemagick.so") == registered && Runner->DoneCount() > 0 ? 0 : 1;
          // The exit skips the fixture's end: this process's own folder goes here.
          std::error_code ec;
          fs::remove_all(Dir.File(""), ec);
          std::exit(status);
        },
        ::testing::ExitedWithCode(0), "");
  };
  runAlone(builtIn, false);
  runAlone({Dir.File("in/a.png"), Dir.File("in/c.unknownext")}, present);
  Advanced();
  Settings.Advanced.SetBool("ElGroupBox17_Checked", true);
  Settings.Advanced.SetText("Edit49_Text", Dir.File("in/c.unknownext"));
  runAlone(builtIn, present);
}

TEST_F(BatchRunTest, AnEmptyOutputFolderIsRefused) {
  const std::string name = "morvane-empty-output-folder-" + std::to_string(::getpid());
  WriteImage(Dir.File("in/" + name + ".bmp"), 4, 4);
  Settings.Panel.SetText("DirectoryEdit1_Text", "");
  for (const bool structure : {false, true}) {
    Settings.Panel.SetBool("fstructure_Checked", structure);
    Settings.Panel.SetText("DirectoryEdit2_Text", Dir.File(""));
    Run({Dir.File("in/" + name + ".bmp")});
    EXPECT_EQ(Infos(), (std::vector<std::string>{"Error: can not create output folder"})) << structure;
    EXPECT_FALSE(fs::exists("/" + name + ".png"));
    EXPECT_FALSE(fs::exists("/in/" + name + ".png"));
  }
}

// An output never replaces the input of a later row before that row read it,
// and a one-page output never replaces its own multi-page input: a DCX and a
// three-page TIFF of one name, converted to TIFF in their own folder, leave
// the TIFF's three pages.
TEST_F(BatchRunTest, AnOutputNeverReplacesAnUnreadInputOrItsPages) {
  WriteImage(Dir.File("in/pages.dcx"), 5, 5);
  WriteTIFFPages(Dir.File("in/pages.tif"), 3);
  Settings.Panel.SetInt("combobox2_ItemIndex", 6);  // ".tif"
  Settings.Panel.SetBool("CheckBox3_Checked", true);
  Settings.Panel.SetBool("overwrite_Checked", true);
  Run({Dir.File("in/pages.dcx"), Dir.File("in/pages.tif")});
  ASSERT_EQ(Runner->Rows().size(), 2u);
  EXPECT_EQ(Runner->Rows()[0].Info,
            "Error: the output is the input " + Dir.File("in/pages.tif") + " of a later row, not yet converted");
  EXPECT_EQ(Runner->Rows()[1].Info, "Error: the output is the input itself, and its 3 pages would be replaced by one");
  EXPECT_EQ(IEGetTIFFImageCount(Dir.File("in/pages.tif")), 3);
  EXPECT_EQ(Load(Dir.File("in/pages.tif"), 2).W, 33);

  // Pages to files, one of which would be a later row's input: refused too.
  WriteTIFFPages(Dir.File("in/pages_page_2.tif"), 2);
  Advanced();
  Settings.Advanced.SetBool("mult3_Checked", false);
  Settings.Advanced.SetBool("mult2_Checked", true);
  Run({Dir.File("in/pages.tif"), Dir.File("in/pages_page_2.tif")});
  EXPECT_EQ(Runner->Rows()[0].Info, "Error: the output is the input " + Dir.File("in/pages_page_2.tif") +
                                        " of a later row, not yet converted");
  EXPECT_EQ(IEGetTIFFImageCount(Dir.File("in/pages_page_2.tif")), 2);
}

TEST_F(BatchRunTest, DeletesOriginalsByTheirRule) {
  WriteImage(Dir.File("in/a.bmp"), 4, 4);
  WriteImage(Dir.File("in/b.bmp"), 4, 4);
  WriteImage(Dir.File("out/b.png"), 4, 4);
  Advanced();
  Settings.Panel.SetBool("overwrite_Checked", true);
  Settings.Advanced.SetBool("ElGroupBox16_Checked", true);
  Settings.Advanced.SetBool("RadioButton1_Checked", false);
  Settings.Advanced.SetBool("RadioButton2_Checked", true);  // done files only
  TBatchRun& run = Run({Dir.File("in/a.bmp"), Dir.File("in/b.bmp")});
  EXPECT_FALSE(fs::exists(Dir.File("in/a.bmp")));
  EXPECT_TRUE(fs::exists(Dir.File("in/b.bmp")));  // its row carries a warning
  EXPECT_EQ(run.RemainingInputs(), (std::vector<std::string>{Dir.File("in/b.bmp")}));
}

// A file cut short converts as far as it reads, and its row says what was
// lost as the command line does: a warning (beside an overwritten output's),
// so the "done files only" rule keeps the damaged original.
TEST_F(BatchRunTest, ACutFileConvertsWithItsDamageAsTheRowsWarning) {
  WriteImage(Dir.File("whole.bmp"), 300, 200);
  const std::string bytes = ReadWholeFile(Dir.File("whole.bmp"));
  fs::create_directories(Dir.File("in"));
  std::ofstream(Dir.File("in/cut.bmp"), std::ios::binary) << bytes.substr(0, bytes.size() * 6 / 10);
  WriteImage(Dir.File("in/whole.bmp"), 30, 20);
  Advanced();
  Settings.Advanced.SetBool("ElGroupBox16_Checked", true);
  Settings.Advanced.SetBool("RadioButton1_Checked", false);
  Settings.Advanced.SetBool("RadioButton2_Checked", true);  // delete done files only
  const std::string damage = "damaged: the file ends before its picture does; rows ";
  TBatchRun& run = Run({Dir.File("in/cut.bmp"), Dir.File("in/whole.bmp")});
  ASSERT_EQ(run.Rows().size(), 2u);
  EXPECT_EQ(run.Rows()[0].Status, TBatchRowStatus::Warning);
  EXPECT_EQ(run.Rows()[0].Info.rfind(damage, 0), 0u) << run.Rows()[0].Info;
  EXPECT_EQ(run.Rows()[1].Info, "Done.");
  EXPECT_EQ(Load(Dir.File("out/cut.png")).W, 300);
  EXPECT_TRUE(fs::exists(Dir.File("in/cut.bmp")));
  EXPECT_FALSE(fs::exists(Dir.File("in/whole.bmp")));

  Settings.Panel.SetBool("overwrite_Checked", true);
  Run({Dir.File("in/cut.bmp")});
  const std::string info = Runner->Rows()[0].Info;
  EXPECT_EQ(info.rfind(damage, 0), 0u) << info;
  EXPECT_NE(info.find("; Warning: Destination file already exists. Overwrite."), std::string::npos) << info;
  EXPECT_TRUE(fs::exists(Dir.File("in/cut.bmp")));
}

TEST_F(BatchRunTest, StopEndsBeforeTheNextRow) {
  for (const char* f : {"in/a.bmp", "in/b.bmp", "in/c.bmp"}) WriteImage(Dir.File(f), 4, 4);
  Settings.StoreToSettings();
  TBatchSettings stored;
  stored.RestoreFromSettings();
  TBatchRun run(stored, {Dir.File("in/a.bmp"), Dir.File("in/b.bmp"), Dir.File("in/c.bmp")});
  run.Workers = 1;  // one row at a time (several: see BatchRunOrder)
  std::vector<std::string> status;
  run.OnStatus = [&](const std::string& s) { status.push_back(s); };
  run.OnRowDone = [&](size_t) { run.Stop(); };
  run.Run();
  EXPECT_EQ(run.Rows().size(), 1u);
  EXPECT_EQ(run.TotalsText(), "  Errors: 0, Warnings: 0, Done: 1");
  EXPECT_EQ(run.GaugeCaption(), " 100 %");
  EXPECT_EQ(status, (std::vector<std::string>{"Loading: " + Dir.File("in/a.bmp"), "Saving: " + Dir.File("out/a.png")}));
}

// The chain from a settings file: resize, watermark, frame.
TEST_F(BatchRunTest, ChainFromAnMvnFile) {
  WriteImage(Dir.File("in/big.bmp"), 160, 120);
  TFormValues advanced = AdvancedOptionsSettings();
  advanced.SetBool("ElGroupBox1_Checked", true);
  advanced.SetText("Edit1_Text", "80");
  advanced.SetBool("ElGroupBox15_Checked", true);
  advanced.SetLines("Memo1_Lines", {"%f %w x %h"});
  advanced.SetInt("Panel2_Color", 0x0000FF);  // a red box
  advanced.SetBool("QAddMask_Checked", true);
  ASSERT_FALSE(SaveAdvancedOptionsFile(advanced, Dir.File("night")).empty());
  Advanced();
  ASSERT_TRUE(LoadAdvancedOptionsFile(Settings.Advanced, Dir.File("night.mvn")));
  Run({Dir.File("in/big.bmp")});
  ASSERT_EQ(Infos(), (std::vector<std::string>{"Done."}));
  const TLoaded out = Load(Dir.File("out/big.png"));
  ASSERT_EQ(out.W, 80);
  EXPECT_EQ(out.H, 60);
  // The frame covers the corners in white; the box is red under it at the top.
  EXPECT_EQ(out.At(0, out.H - 1), (TRGB{255, 255, 255}));
  const TRGB centre = out.At(40, 30);
  EXPECT_LT(centre.r, 250);

  // A missing frame file changes nothing and the row succeeds.
  Runner.reset();
  MaskFolder = Dir.File("nomasks/");
  Settings.Panel.SetBool("overwrite_Checked", true);
  Run({Dir.File("in/big.bmp")});
  EXPECT_EQ(Runner->Rows()[0].Status, TBatchRowStatus::Warning);
  const TLoaded plain = Load(Dir.File("out/big.png"));
  EXPECT_EQ(plain.At(0, 59).b, 100);  // the image's own blue, no white frame
  EXPECT_LT(plain.At(0, 59).g, 255);
}

// Every output type: written and readable by ImageMagick with the same size,
// or refused with an error row naming what is missing.
TEST_F(BatchRunTest, EveryOutputType) {
  WriteImage(Dir.File("in/t.bmp"), 24, 16);
  std::string report;
  for (int type = 0; type < BatchOutputTypeCount; ++type) {
    Settings.Panel.SetInt("combobox2_ItemIndex", type);
    Run({Dir.File("in/t.bmp")});
    const TBatchRow& row = Runner->Rows()[0];
    const std::string ext = BatchOutputTypes[type].Extension;
    if (row.Status == TBatchRowStatus::Done) {
      ASSERT_TRUE(fs::exists(row.Output)) << ext;
      report += ext + " ";
      // PostScript and PDF hold a page of paper (and ImageMagick's policy refuses
      // them); icons hold the chosen icon sizes; a Photo CD holds its own
      // sizes; HD Photo, FlashPIX and HDF (no coder of ImageMagick's) are
      // checked with jxrlib's tools, PIL and hdf4-tools elsewhere; ImageMagick
      // draws metafiles at 72 dpi.
      const bool document = ext == ".ps" || ext == ".eps" || ext == ".pdf" || ext == ".ico" || ext == ".pcd" ||
                            ext == ".hdp" || ext == ".wdp" || ext == ".wmf" || ext == ".emf" || ext == ".fpx" ||
                            ext == ".hdf";
      if (HaveTool("identify") && ext != ".raw" && ext != ".wbmp" && ext != ".wap" && !document) {
        EXPECT_EQ(RunOutput("identify -format '%w %h' " + row.Output + "[0] 2>/dev/null"), "24 16") << ext;
      }
    } else {
      EXPECT_EQ(row.Info.rfind("Error: ", 0), 0u) << ext << ": " << row.Info;
      EXPECT_FALSE(fs::exists(row.Output)) << ext;
    }
  }
  // Every type but the one README names as not written (the image plug-ins
  // beside the test program write theirs).
  for (const char* e : {".bmp ", ".dib ", ".gif ", ".jpg ", ".jpeg ", ".tif ", ".tiff ", ".png ", ".pbm ", ".jp2 ",
                        ".j2k ", ".wbmp ", ".wap ", ".psd ", ".ps ", ".eps ", ".pdf ", ".pcx ", ".pcc ",
                        ".dcx ", ".tga ", ".ico ", ".raw ", ".pcd ", ".cin ", ".dpx ", ".fits ", ".miff ", ".pict ",
                        ".sgi ", ".sun ", ".vicar ", ".viff ", ".xbm ", ".xpm ", ".hdp ", ".wdp ", ".wmf ", ".emf ",
                        ".fpx ", ".hdf "})
    EXPECT_NE(report.find(e), std::string::npos) << e << " in " << report;
  for (const char* e : {".dot "})
    EXPECT_EQ(report.find(e), std::string::npos) << e << " in " << report;
  std::cout << "written: " << report << "\n";
}

// The format options reach the writers: checked in the files with Debian's tools.
TEST_F(BatchRunTest, FormatOptionsReachTheFiles) {
  if (!HaveTool("identify") || !HaveTool("tiffinfo")) GTEST_SKIP() << "imagemagick or libtiff-tools missing";
  WriteImage(Dir.File("in/p.bmp"), 40, 30);
  struct Case {
    int Type;
    std::function<void(TFormValues&)> Set;
    std::string Command;  // {} is the output file
    std::string Expected;
  } cases[] = {
      {4, [](TFormValues& f) { f.SetText("Edit4_Text", "40"); }, "identify -format '%Q' {}", "40"},
      {4, [](TFormValues& f) { f.SetBool("CheckBox10_Checked", true); }, "identify -format '%[colorspace]' {}", "Gray"},
      {8, [](TFormValues& f) { f.SetInt("RadioGroup12_ItemIndex", 0); }, "identify -format '%[type]' {}", "Bilevel"},
      {6, [](TFormValues& f) { f.SetInt("TIFFCom_ItemIndex", 5); }, "tiffinfo {} | grep -c 'Compression Scheme: LZW'", "1\n"},
      {6, [](TFormValues& f) { f.SetInt("TIFFCom_ItemIndex", 7); }, "tiffinfo {} | grep -c 'PackBits'", "1\n"},
      {3, [](TFormValues& f) { f.SetInt("RadioGroup7_ItemIndex", 0); }, "head -c 6 {}", "GIF87a"},
      {3, [](TFormValues& f) { f.SetInt("RadioGroup6_ItemIndex", 0); }, "identify -format '%k' {}", "2"},
      {0, [](TFormValues& f) { f.SetInt("RadioGroup4_ItemIndex", 2); }, "identify -format '%[type]' {}", "Palette"},
  };
  Settings.Panel.SetBool("overwrite_Checked", true);
  for (Case& c : cases) {
    Settings.Format = FormatOptionsSettings();
    c.Set(Settings.Format);
    Settings.Panel.SetInt("combobox2_ItemIndex", c.Type);
    Run({Dir.File("in/p.bmp")});
    ASSERT_NE(Runner->Rows()[0].Status, TBatchRowStatus::Error) << Runner->Rows()[0].Info;
    std::string command = c.Command;
    command.replace(command.find("{}"), 2, Runner->Rows()[0].Output);
    EXPECT_EQ(RunOutput(command + " 2>/dev/null"), c.Expected) << command;
  }
  // A JPEG 2000 rate that is no number fails the row.
  Settings.Format = FormatOptionsSettings();
  Settings.Format.SetText("jp2rate_Text", "fast");
  Settings.Panel.SetInt("combobox2_ItemIndex", 18);
  Run({Dir.File("in/p.bmp")});
  EXPECT_EQ(Runner->Rows()[0].Status, TBatchRowStatus::Error);
}

// The batch runs in the main window's process and converts as its "Enable
// CMS" says: through the embedded profiles (as ImageMagick converts to sRGB)
// when on, with the files' numbers when off.
TEST_F(BatchRunTest, EmbeddedProfilesFollowTheColourManagementSwitch) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  fs::create_directories(Dir.File("in"));
  TWideGamut wide(Dir.File("in/"));
  ASSERT_TRUE(wide.Tag("source.ppm", "photo.jpg"));
  ASSERT_TRUE(wide.Tag("source.ppm", "document.psd"));
  Settings.Panel.SetBool("overwrite_Checked", true);
  IEEnsureInitialized();  // its set-up clears the switch
  const bool before = IEColorManagementOn;
  for (const bool on : {true, false}) {
    IEColorManagementOn = on;
    Run({wide.File("photo.jpg"), wide.File("document.psd")});
    IEColorManagementOn = before;
    for (const char* name : {"photo.jpg", "document.psd"}) {
      SCOPED_TRACE(std::string(name) + (on ? " managed" : " plain"));
      const std::string output = Dir.File(std::string("out/") + fs::path(name).stem().string() + ".png");
      TLoaded written = Load(output);
      ASSERT_EQ(written.W, TWideGamut::kWidth);
      const TPnm expected = on ? wide.ToSRGB(name) : wide.Plain(name);
      EXPECT_LE(TWideGamut::MaxDifference(*written.IO->WorkingBitmap(), expected), 2);
    }
  }
}

TEST(BatchSaverTest, CompressionLabelsGiveTheirOwnCodings) {
  // "RLE", "G3FAX", "G4FAX", "JPEG": PostScript 0, 2 (G3 2-D), 1 (G4), 3; PDF one more.
  EXPECT_EQ(PSCompressionCode(0), 0);
  EXPECT_EQ(PSCompressionCode(1), 2);
  EXPECT_EQ(PSCompressionCode(2), 1);
  EXPECT_EQ(PSCompressionCode(3), 3);
  EXPECT_EQ(PDFCompressionCode(1), 3);
  EXPECT_EQ(PDFCompressionCode(2), 2);
  TFormValues f = FormatOptionsSettings();
  int32_t w = 0, h = 0;
  f.SetInt("pdf_papersize_ItemIndex", 0);
  PDFPaperSize(f, 640, 480, w, h);
  EXPECT_EQ(w, 2380);
  EXPECT_EQ(h, 3368);
  f.SetInt("pdf_papersize_ItemIndex", 10);
  PDFPaperSize(f, 640, 480, w, h);
  EXPECT_EQ(w, 1224);
  EXPECT_EQ(h, 792);
  f.SetBool("pdf_customsize_Checked", true);
  f.SetBool("pdf_actsize_Checked", true);
  PDFPaperSize(f, 640, 480, w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
}

TEST_F(BatchRunTest, TransparentGIFsTakeTheChosenBackground) {
  {
    TIEImageIO io;
    TIEBitmap& b = *io.WorkingBitmap();
    b.Allocate(4, 4, ie24RGB);
    b.Fill(0x00FF00);
    b.GetAlphaChannel()->Fill(0);
    io.Params.GIF_TRANSPARENT = true;
    fs::create_directories(Dir.File("in"));
    io.SaveToFile(Dir.File("in/t.gif"));
  }
  Settings.Options.SetBool("ElCheckBox1_Checked", true);
  Settings.Options.SetInt("ElColorCombo4_SelectedColor", 0x0000FF);  // red
  Run({Dir.File("in/t.gif")});
  ASSERT_EQ(Infos(), (std::vector<std::string>{"Done."}));
  EXPECT_EQ(Load(Dir.File("out/t.png")).At(1, 1), (TRGB{0, 0, 255}));
}

// The status of each step names what it works on: in the pages-to-files
// mode the effects step names the page's file.
TEST_F(BatchRunTest, StatusTextsOfThePagesToFilesMode) {
  WriteTIFFPages(Dir.File("in/scan.tif"), 2);
  PagesToFiles();
  Run({Dir.File("in/scan.tif")});
  const std::string in = Dir.File("in/scan.tif");
  EXPECT_EQ(Statuses, (std::vector<std::string>{
                          "Loading: " + in + " [Frame: 1]", "Adding effects: " + Dir.File("out/scan_page_1.png"),
                          "Saving: " + Dir.File("out/scan_page_1.png"), "Loading: " + in + " [Frame: 2]",
                          "Adding effects: " + Dir.File("out/scan_page_2.png"), "Saving: " + Dir.File("out/scan_page_2.png")}));
}

// An input whose pages cannot be counted (a video file that is none) ends
// its row as an error, not as a silent success.
TEST_F(BatchRunTest, UncountablePagesEndTheRowAsAnError) {
  fs::create_directories(Dir.File("in"));
  std::ofstream(Dir.File("in/clip.mp4")) << "not a video at all";
  PagesToFiles();
  Run({Dir.File("in/clip.mp4")});
  EXPECT_EQ(Runner->Rows()[0].Status, TBatchRowStatus::Error);
  EXPECT_EQ(Runner->TotalsText(), "  Errors: 1, Warnings: 0, Done: 0");
}

// The rows, the steps and the totals speak the interface language.
TEST_F(BatchRunTest, TextsInTheInterfaceLanguage) {
  WriteImage(Dir.File("in/a.bmp"), 6, 4);
  WriteImage(Dir.File("out/b.png"), 6, 4);
  WriteImage(Dir.File("in/b.bmp"), 6, 4);
  const struct {
    const char* Language;
    std::vector<std::string> Infos;
    const char* Totals;
    const char* Loading;
  } cases[] = {
      {"Russian",
       {"Успешно сохранен", "Замечание: Исходящий файл существует. Пропускаем.", "Ошибка: can not find input file"},
       "  Ошибок: 1, Замечаний: 1, Успешно сохранено: 1", "Загружаем: "},
      {"Deutsch",
       {"Fertig.", "Warnung: Die Zieldatei existiert bereits. Übersprungen.", "Fehler: can not find input file"},
       "  Fehler: 1, Warnungen: 1, Fertig: 1", "Wird geladen: "},
      {"English",
       {"Done.", "Warning: Destination file already exists. Skip.", "Error: can not find input file"},
       "  Errors: 1, Warnings: 1, Done: 1", "Loading: "},
  };
  const auto language = [](const char* name) {
    return UpdateSettings([&](TIniFile& stored) { stored.WriteString("main_window", "AppLang_Caption", name); });
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    fs::remove(Dir.File("out/a.png"));
    ASSERT_TRUE(language(c.Language));
    Run({Dir.File("in/a.bmp"), Dir.File("in/b.bmp"), Dir.File("in/missing.bmp")});
    EXPECT_EQ(Infos(), c.Infos);
    EXPECT_EQ(Runner->TotalsText(), c.Totals);
    ASSERT_FALSE(Statuses.empty());
    EXPECT_EQ(Statuses[0], c.Loading + Dir.File("in/a.bmp"));
  }
  // The page bracket of the Russian interface.
  ASSERT_TRUE(language("Russian"));
  PagesToFiles();
  WriteTIFFPages(Dir.File("in/two.tif"), 2);
  Run({Dir.File("in/two.tif")});
  ASSERT_FALSE(Statuses.empty());
  EXPECT_EQ(Statuses[0], "Загружаем: " + Dir.File("in/two.tif") + " [Фрейм: 1]");
}

// "Keep EXIF/IPTC data" off: the batch's JPEG holds no metadata of its input.
TEST_F(BatchRunTest, KeepExifOffDropsTheMetadata) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
  WriteImage(Dir.File("in/t.jpg"), 8, 8);
  ASSERT_TRUE(Succeeds("exiftool -q -overwrite_original -ImageDescription=described -IPTC:Keywords=word " +
                       Dir.File("in/t.jpg")));
  Settings.Panel.SetInt("combobox2_ItemIndex", 4);  // ".jpg"
  const auto tags = [&] { return RunOutput("exiftool -s -s -s -EXIF:ImageDescription -IPTC:Keywords " + Dir.File("out/t.jpg")); };
  Run({Dir.File("in/t.jpg")});
  EXPECT_EQ(tags(), "described\nword\n");
  Settings.Panel.SetBool("overwrite_Checked", true);
  Settings.Format.SetBool("exif_Checked", false);
  Run({Dir.File("in/t.jpg")});
  EXPECT_EQ(tags(), "");
}
// A step that asks for a picture larger than the process can hold fails its
// row with the size in the message, before anything is allocated or
// written; the next row, whose picture fits, is converted.
TEST_F(BatchRunTest, ARefusedSizeIsTheRowsErrorAndTheRunGoesOn) {
  WriteImage(Dir.File("in/big.bmp"), 400, 300);
  WriteImage(Dir.File("in/small.bmp"), 80, 60);
  Advanced();
  Settings.Advanced.SetBool("ElGroupBox1_Checked", true);
  Settings.Advanced.SetInt("Logic_ItemIndex", 1);  // percent
  Settings.Advanced.SetText("Edit1_Text", "400");
  Settings.Advanced.SetText("Edit2_Text", "400");
  IESetImageMemoryLimit(2 << 20);  // 1600 x 1200 needs 5.5 MB, 320 x 240 fits
  Run({Dir.File("in/big.bmp"), Dir.File("in/small.bmp")});
  IESetImageMemoryLimit(0);
  ASSERT_EQ(Runner->Rows().size(), 2u);
  EXPECT_EQ(Runner->Rows()[0].Status, TBatchRowStatus::Error);
  EXPECT_EQ(Runner->Rows()[0].Info.rfind("Error: a picture of 1600 x 1200 pixels needs 6 MB, more than the 2 MB", 0), 0u)
      << Runner->Rows()[0].Info;
  EXPECT_FALSE(fs::exists(Dir.File("out/big.png")));
  EXPECT_EQ(Runner->Rows()[1].Info, "Done.");
  EXPECT_EQ(Load(Dir.File("out/small.png")).W, 320);
}


// Files that crash an outside decoder (jxrlib, MagickCore's SVG parser on
// 1000 nested groups, LibRaw on a damaged DNG and on a long Hasselblad model
// name) are their rows' errors; the batch goes on.
TEST_F(BatchRunTest, AFileThatCrashesItsDecoderIsItsRowsError) {
  WriteImage(Dir.File("in/a.bmp"), 8, 8);
  fs::copy_file(std::string(MORVANE_TEST_DATA) + "/hdphoto/abort_in_jxrlib.jxr", Dir.File("in/b.wdp"));
  std::string nested;
  for (int i = 0; i < 1000; ++i) nested += "<g>";
  for (int i = 0; i < 1000; ++i) nested += "</g>";
  std::ofstream(Dir.File("in/c.svg")) << "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>" << nested
                                      << "</svg>";
  fs::copy_file(std::string(MORVANE_TEST_DATA) + "/cameraraw/segv_in_libraw.dng", Dir.File("in/e.dng"));
  fs::copy_file(std::string(MORVANE_TEST_DATA) + "/cameraraw/abort_in_libraw.3fr", Dir.File("in/f.3fr"));
  WriteImage(Dir.File("in/d.bmp"), 8, 8);
  Run({Dir.File("in/a.bmp"), Dir.File("in/b.wdp"), Dir.File("in/c.svg"), Dir.File("in/e.dng"), Dir.File("in/f.3fr"),
       Dir.File("in/d.bmp")});
  const std::vector<std::string> infos = Infos();
  ASSERT_EQ(infos.size(), 6u);
  EXPECT_EQ(infos[0], "Done.");
  for (size_t row = 1; row <= 4; ++row) EXPECT_EQ(infos[row].rfind("Error: ", 0), 0u) << row << ": " << infos[row];
  // The row names its file and the true reason.
  EXPECT_EQ(infos[1], "Error: " + Dir.File("in/b.wdp") + ": the decoder crashed or was killed at a limit");
  EXPECT_EQ(infos[2], "Error: " + Dir.File("in/c.svg") + ": the decoder crashed or was killed at a limit");
  EXPECT_EQ(infos[5], "Done.");
  EXPECT_TRUE(fs::exists(Dir.File("out/d.png")));
  for (const char* failed : {"out/b.png", "out/e.png", "out/f.png"}) EXPECT_FALSE(fs::exists(Dir.File(failed))) << failed;
}

// A temporary folder with no room left for the decoder's files is the
// reason of the row whose file needed them.
TEST_F(BatchRunTest, ARowNamesAFullTemporaryFolder) {
  TFullFolder full;
  if (!full.Mounted()) return;  // run in a namespace of its own, or skipped
  WriteImage(Dir.File("in/a.bmp"), 8, 8);
  std::ofstream(Dir.File("in/s.svg")) << "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>";
  const char* previous = std::getenv("TMPDIR");
  const std::string restore = previous ? previous : "";
  ::setenv("TMPDIR", full.Path().c_str(), 1);
  StopChildHost();
  Run({Dir.File("in/s.svg"), Dir.File("in/a.bmp")});
  StopChildHost();
  if (restore.empty()) ::unsetenv("TMPDIR");
  else ::setenv("TMPDIR", restore.c_str(), 1);
  EXPECT_EQ(Infos(), (std::vector<std::string>{
                         "Error: " + Dir.File("in/s.svg") + ": no space for the decoder's temporary files in TMPDIR",
                         "Done."}));
}

// When the decoder host cannot have its private temporary folder (a
// temporary folder no one may make folders in), a file that needs it is its
// row's error with that reason, named; the others convert.
TEST_F(BatchRunTest, ARowTellsWhyTheDecoderHostCannotRead) {
  WriteImage(Dir.File("in/a.bmp"), 8, 8);
  std::ofstream(Dir.File("in/s.svg")) << "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>";
  const char* previous = std::getenv("TMPDIR");
  const std::string restore = previous ? previous : "";
  ::setenv("TMPDIR", "/proc", 1);
  StopChildHost();
  Run({Dir.File("in/s.svg"), Dir.File("in/a.bmp")});
  StopChildHost();
  if (restore.empty()) ::unsetenv("TMPDIR");
  else ::setenv("TMPDIR", restore.c_str(), 1);
  const std::vector<std::string> infos = Infos();
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0].rfind("Error: " + Dir.File("in/s.svg") + ": no private temporary folder for the decoder host (", 0),
            0u)
      << infos[0];
  EXPECT_EQ(infos[1], "Done.");
}
}  // namespace batchrun_test
