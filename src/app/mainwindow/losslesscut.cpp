/*
 * Checks both paths, then leaves the cut to the JPEG transform and turns its answer into a result.
 */
#include "app/mainwindow/losslesscut.h"

#include <filesystem>

#include "ieimage/codecs/jpeg/jpegtransform.h"

namespace fs = std::filesystem;

TCutResult LosslessCut(const std::string& source, const std::string& target, int left, int top, int right,
                       int bottom) {
  std::error_code ec;
  if (source.empty() || !fs::is_regular_file(source, ec)) return TCutResult::NoSource;
  if (target.empty()) return TCutResult::Failed;
  // Compares the files themselves, so a hard link or another spelling of the source path is also
  // refused.
  if (fs::exists(target, ec) && fs::equivalent(source, target, ec)) return TCutResult::SameFile;
  return IEJpegLosslessTransformFile(source, target, jtCut, false, jcCopyAll, left, top, right, bottom, false)
             ? TCutResult::Written
             : TCutResult::Failed;
}
