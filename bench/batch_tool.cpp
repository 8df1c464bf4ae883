// The batch job of bench/compare.sh on Morvane's side: converts the JPEG files of
// a folder with the batch settings stored in a settings folder, as the batch
// window's "Convert" does, and prints the totals.
//   batch_tool SETTINGS_FOLDER INPUT_FOLDER
// SETTINGS_FOLDER holds settings.ini (see platform/settings.h).
#include <cstdio>
#include <cstdlib>

#include "app/batch/batchinput.h"
#include "app/batch/batchrun.h"
#include "app/batch/recursedir.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: batch_tool SETTINGS_FOLDER INPUT_FOLDER\n");
    return 2;
  }
  ::setenv("MORVANE_HOME", argv[1], 1);
  TBatchSettings settings;
  settings.RestoreFromSettings();
  TBatchInputList list;
  TRecurseDir scanner;
  list.AddAll(argv[2], 4, false, scanner);  // the JPEG files
  TBatchRun run(std::move(settings), list.PathList);
  run.Run();
  std::printf("%s\n", run.TotalsText().c_str());
  return run.ErrorCount() == 0 ? 0 : 1;
}
