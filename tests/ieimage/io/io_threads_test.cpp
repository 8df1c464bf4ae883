// Background work of the I/O object.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "ieimage/io/ieimageio.h"
#include "tempdir.h"

namespace io_threads_test {

namespace {

class Threads : public ::testing::Test {
protected:
  void SetUp() override {
    TIEImageIO writer;
    writer.WorkingBitmap()->Allocate(30, 20, ie24RGB);
    writer.WorkingBitmap()->Fill(0);
    writer.SaveToFile(Dir.File("a.png"));
    ASSERT_FALSE(writer.Aborting);
  }
  TempDir Dir;
};

// Off by default, and never for an object that owns its bitmap: the work is
// done on the caller's thread.
TEST_F(Threads, SynchronousUnlessSwitchedOnWithAnAttachedBitmap) {
  for (const bool attached : {false, true}) {
    SCOPED_TRACE(attached);
    TIEBitmap bitmap;
    TIEImageIO io;
    if (attached) io.SetAttachedBitmap(&bitmap);
    else io.WorkInThreads = true;
    std::thread::id where;
    io.OnFinishWork = [&](TObject*) { where = std::this_thread::get_id(); };
    io.LoadFromFile(Dir.File("a.png"));
    EXPECT_EQ(where, std::this_thread::get_id());
    EXPECT_EQ(io.WorkingBitmap()->GetWidth(), 30);
  }
}

TEST_F(Threads, LoadsAndSavesOnAWorker) {
  TIEBitmap bitmap;
  auto io = TIEImageIO::CreateForBitmap(&bitmap);
  io->WorkInThreads = true;
  std::atomic<bool> inside{false};
  std::thread::id where;
  io->OnFinishWork = [&](TObject*) {
    where = std::this_thread::get_id();
    inside = io->IsInsideWorkerThread();
  };
  io->LoadFromFile(Dir.File("a.png"));
  io->WaitThreads(false);
  EXPECT_NE(where, std::this_thread::get_id());
  EXPECT_TRUE(inside);
  EXPECT_FALSE(io->IsInsideWorkerThread());
  EXPECT_FALSE(io->Aborting);
  EXPECT_EQ(bitmap.GetWidth(), 30);

  io->OnFinishWork = nullptr;
  io->SaveToFile(Dir.File("b.bmp"));
  io->WaitThreads(false);
  EXPECT_FALSE(io->Aborting);
  EXPECT_TRUE(std::filesystem::exists(Dir.File("b.bmp")));
}

// A worker whose call raises leaves Aborting set and still leaves the list.
TEST_F(Threads, RaisingWorkerSetsAborting) {
  TIEBitmap bitmap;
  auto io = TIEImageIO::CreateForBitmap(&bitmap);
  io->WorkInThreads = true;
  io->Aborting = false;
  io->LoadFromFileFormat(Dir.File("missing.png"), 8);  // the open error
  io->WaitThreads(false);
  EXPECT_TRUE(io->Aborting);
  io->LoadFromFile(Dir.File("a.png"));
  io->WaitThreads(false);
  EXPECT_FALSE(io->Aborting);
}

// The destructor waits for the worker.
TEST_F(Threads, DestructionWaits) {
  TIEBitmap bitmap;
  std::atomic<int> finished{0};
  {
    auto io = TIEImageIO::CreateForBitmap(&bitmap);
    io->WorkInThreads = true;
    io->OnFinishWork = [&](TObject*) { ++finished; };
    io->LoadFromFileMetafile(Dir.File("a.png"), -1, -1, false);  // raises on the worker
  }
  EXPECT_EQ(finished, 1);
}

}  // namespace

}  // namespace io_threads_test
