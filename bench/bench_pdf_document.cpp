// Peak memory of a PDF document written page by page through the I/O object
// (CreatePDFFile, SaveToPDF, ClosePDFFile), beside a one-page document:
//   bench_pdf_document [PAGES...]   (default: 10 100)
// Each run is a child process, so each peak resident size is its own. Pages
// are 1600 x 1200 colour pictures coded as JPEG.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ieimage/io/ieimageio.h"

namespace {

constexpr int kWidth = 1600, kHeight = 1200;

void Picture(TIEBitmap& b, int page) {
  b.Allocate(kWidth, kHeight, ie24RGB);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < kWidth; ++x) {
      row[x * 3] = static_cast<uint8_t>(x + page);
      row[x * 3 + 1] = static_cast<uint8_t>(y * 3 + x / 7);
      row[x * 3 + 2] = static_cast<uint8_t>((x * y) >> 6);
    }
  }
}

void WriteDocument(const std::string& path, int pages) {
  TIEImageIO io;
  io.Params.PDF_COMPRESSION = 4;
  io.CreatePDFFile(path);
  for (int p = 0; p < pages; ++p) {
    Picture(*io.WorkingBitmap(), p);
    io.SaveToPDF();
  }
  io.ClosePDFFile();
  if (io.Aborting) std::exit(2);
}

// Peak resident size in MB of a child that runs job.
template <class Job> double ChildPeakMB(Job job) {
  const pid_t pid = fork();
  if (pid == 0) {
    job();
    std::_Exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {10, 100};
  const std::string folder = std::filesystem::temp_directory_path() / ("bench-pdf-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/doc.pdf";
  std::printf("one page: %.1f MB peak (pixels of a page %.1f MB)\n",
              ChildPeakMB([&] { WriteDocument(path, 1); }), kWidth * kHeight * 3 / 1048576.0);
  for (const int pages : counts) {
    const double ours = ChildPeakMB([&] { WriteDocument(path, pages); });
    std::printf("%d pages: mvn %.1f MB peak, file %.1f MB\n", pages, ours,
                std::filesystem::file_size(path) / 1048576.0);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
