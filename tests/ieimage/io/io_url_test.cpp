// Loading from http addresses over the loopback test server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ieimage/io/ieimageio.h"
#include "io_fakecodec.h"
#include "loopback_server.h"

namespace io_url_test {

namespace {

class LoadFromURL : public ::testing::Test {
protected:
  static void SetUpTestSuite() { server.Start(); }
  static void TearDownTestSuite() { server.Stop(); }
  void SetUp() override {
    ASSERT_NE(server.HttpPort, 0) << "no loopback server: " << server.Error;
    FillGradient(*Source.WorkingBitmap(), 40, 30);
    Source.SaveToFile(Dir.File("image.lyr"));
    ASSERT_FALSE(Source.Aborting);
  }

  std::string FileURL(const std::string& name) const { return server.Http("/file?path=" + Dir.File(name)); }

  static inline LoopbackServer server;
  TempDir Dir;
  TIEImageIO Source;
};

}  // namespace

TEST_F(LoadFromURL, ImageOverHttp) {
  TIEImageIO io;
  std::vector<int> percents;
  int finished = 0;
  io.OnProgress = [&](TObject*, int p) { percents.push_back(p); };
  io.OnFinishWork = [&](TObject*) { ++finished; };
  io.Aborting = true;  // left from an earlier operation: must not stop this one
  io.LoadFromFile(FileURL("image.lyr"));
  ASSERT_FALSE(io.Aborting);
  EXPECT_TRUE(SamePixels(*io.WorkingBitmap(), *Source.WorkingBitmap()));
  EXPECT_EQ(io.Params.FILETYPE, 26);
  EXPECT_EQ(finished, 1);
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
}

// A failed download ends like a failed load; an answer of no known format
// loads nothing (and, as any stream of unknown content, fires no event).
TEST_F(LoadFromURL, FailuresAreClean) {
  const std::pair<std::string, int> cases[] = {
      {FileURL("missing.lyr"), 1},                                 // 404
      {server.Http("/status?code=500"), 1},                        // an error page
      {"http://127.0.0.1:" + std::to_string(server.HttpPort), 1},  // no path
      {server.Http("/body/x?size=3000"), 0},                       // bytes of no known format
  };
  for (const auto& [url, finishes] : cases) {
    SCOPED_TRACE(url);
    TIEImageIO io;
    FillGradient(*io.WorkingBitmap(), 3, 3);
    int finished = 0;
    io.OnFinishWork = [&](TObject*) { ++finished; };
    io.LoadFromURL(url);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(finished, finishes);
    EXPECT_EQ(io.WorkingBitmap()->GetWidth(), 3);  // the previous image stays
  }
}

TEST_F(LoadFromURL, StoppedFromProgress) {
  TIEImageIO io;
  int finished = 0;
  io.OnProgress = [&](TObject*, int p) {
    if (p < 100) io.Aborting = true;
  };
  io.OnFinishWork = [&](TObject*) { ++finished; };
  io.LoadFromURL(server.Http("/body/x?size=2000000"));
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(finished, 1);
}

}  // namespace io_url_test
