#pragma once
// Conversion of colour rows between the layouts of files and of the pixel
// container (the pixel codes 0-8 of ieicc.h). The codecs reach it through the
// process-wide hook.
#include <atomic>
#include <cstdint>

class TIOParamsVals;

using TIEConvertColorRowHook = void (*)(const void* source, int32_t sourceCode, void* destination,
                                        int32_t destinationCode, int64_t count, TIOParamsVals* params);

// The hook the readers and writers call; IEConvertColorRow from start-up.
extern TIEConvertColorRowHook IEConvertColorRowHook;
// Convert through ICC profiles; off from start-up. The main window sets it
// from its Options while its workers (prefetch, batch) read it.
extern std::atomic<bool> IEColorManagementOn;

// Converts count pixels. With colour management on and a profile to apply
// (the record's ICC_INPUT when it is valid or there is no ICC_DEFAULT, else
// ICC_DEFAULT; valid and not yet applied) the row goes through it into the
// record's output profile. Otherwise the fixed formulas, for these pairs:
// 0->1, 1->1, 1->2, 1->4, 1->5, 2->1, 3->1, 4->1, 5->1, 6->1, 7->1, 8->1; any
// other pair gives a zero destination row. The source row is never changed.
void IEConvertColorRow(const void* source, int32_t sourceCode, void* destination, int32_t destinationCode,
                       int64_t count, TIOParamsVals* params);
