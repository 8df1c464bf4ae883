#pragma once
// What the batch run's tests share: small pictures written by the library, a
// loader of outputs, and a fixture that runs a batch from stored settings in
// a settings folder of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/batch/batchrun.h"
#include "app/batch/batchsettings.h"
#include "ieimage/bitmap/iebitmap.h"
#include "ieimage/io/ieimageio.h"
#include "tempdir.h"

namespace batchrun_fixture {

namespace fs = std::filesystem;

// A 24-bit image whose pixel (x, y) is red x, green y, blue seed.
inline void WriteImage(const std::string& path, int w, int h, int seed = 100) {
  fs::create_directories(fs::path(path).parent_path());
  TIEImageIO io;
  TIEBitmap& b = *io.WorkingBitmap();
  ASSERT_TRUE(b.Allocate(w, h, ie24RGB));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) *b.GetPixelAddr_ie24RGB(x, y) = TRGB{uint8_t(seed), uint8_t(y % 256), uint8_t(x % 256)};
  io.SaveToFile(path);
  ASSERT_FALSE(io.Aborting) << path;
}

// A TIFF of n pages, page p (1-based) 30 + p wide, filled with blue 40 p and
// the given red.
inline void WriteTIFFPages(const std::string& path, int n, int red = 0) {
  fs::create_directories(fs::path(path).parent_path());
  for (int p = 1; p <= n; ++p) {
    TIEImageIO io;
    TIEBitmap& b = *io.WorkingBitmap();
    ASSERT_TRUE(b.Allocate(30 + p, 20, ie24RGB));
    b.Fill(static_cast<double>(uint32_t(40 * p) << 16 | uint32_t(red)));
    if (p == 1) {
      io.SaveToFile(path);
    } else {
      io.Params.SetImageIndex(p - 1);
      io.InsertIntoFileTIFF(path);
    }
    ASSERT_FALSE(io.Aborting);
  }
}

struct TLoaded {
  int W = 0, H = 0;
  std::unique_ptr<TIEImageIO> IO;
  TRGB At(int x, int y) const { return IO->WorkingBitmap()->GetPixelAsRGB(x, y); }
};

inline TLoaded Load(const std::string& path, int page = 0) {
  TLoaded l;
  l.IO = std::make_unique<TIEImageIO>();
  l.IO->Params.SetImageIndex(page);
  l.IO->LoadFromFile(path);
  if (l.IO->Aborting) return l;
  l.W = l.IO->WorkingBitmap()->GetWidth();
  l.H = l.IO->WorkingBitmap()->GetHeight();
  return l;
}

class BatchRunTest : public ::testing::Test {
protected:
  void SetUp() override {
    ::setenv("MORVANE_HOME", Dir.File("home").c_str(), 1);
    Settings.Panel.SetText("DirectoryEdit1_Text", Dir.File("out"));
    Settings.Panel.SetInt("combobox2_ItemIndex", 8);  // ".png"
    Settings.Panel.SetBool("CheckBox1_Checked", false);
  }
  void TearDown() override { ::unsetenv("MORVANE_HOME"); }

  // Stores the settings, then runs with what a fresh run restores from the
  // store; prepare sets the run's workers and listeners before it starts.
  TBatchRun& Run(const std::vector<std::string>& inputs, const std::function<void(TBatchRun&)>& prepare = {}) {
    EXPECT_TRUE(Settings.StoreToSettings());
    TBatchSettings stored;
    stored.RestoreFromSettings();
    Runner = std::make_unique<TBatchRun>(std::move(stored), inputs);
    Runner->MaskFolder = MaskFolder;
    Statuses.clear();
    Runner->OnStatus = [this](const std::string& s) { Statuses.push_back(s); };
    if (prepare) prepare(*Runner);
    Runner->Run();
    return *Runner;
  }

  std::vector<std::string> Infos() const {
    std::vector<std::string> infos;
    for (const TBatchRow& r : Runner->Rows()) infos.push_back(r.Info);
    return infos;
  }

  void Advanced() { Settings.Panel.SetBool("CheckBox1_Checked", true); }
  // Advanced options on, every page of an input to a file of its own.
  void PagesToFiles() {
    Advanced();
    Settings.Advanced.SetBool("mult3_Checked", false);
    Settings.Advanced.SetBool("mult2_Checked", true);
  }

  TempDir Dir;
  TBatchSettings Settings;
  std::string MaskFolder = std::string(MORVANE_BIN_DIR) + "/data/mask/";
  std::unique_ptr<TBatchRun> Runner;
  std::vector<std::string> Statuses;  // of the last run
};

}  // namespace batchrun_fixture
