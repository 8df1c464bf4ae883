#pragma once
// Process-wide settings of the imaging library and its set-up and teardown.
//
// The settings hold their set-up values from program start, so the library
// works before IEInitialize; IEInitialize (re)establishes them and runs the
// start-up steps of the library's modules. The settings are written only at
// set-up (under the lock) and read without locking afterwards.
#include <cstdint>
#include <string>

// Weights in hundredths of red, green and blue for colour to gray (sum 100).
extern int IEGrayWeightRed, IEGrayWeightGreen, IEGrayWeightBlue;
// Memory threshold of new pixel containers; -1: computed per container.
extern int64_t IEDefMinFileSize;
// Memory a decoder may hold beside the pixels it fills (the coefficients of
// a progressive JPEG); -1: the memory available when it starts.
extern int64_t IEMaxDecoderMemory;
// Memory storage may fall back to row segments, then to the temporary file.
extern bool IEAllowSegments;
extern bool IEAllowFileFallback;
// Folder for temporary files; empty: the system's (IEGetTempFolder).
extern std::string IETempFolder;
// Resolution that readers take when a file gives none.
extern int IEDefaultDPIX, IEDefaultDPIY;
// Round(64 - 64 cos(i pi / 255)): a smooth 0..128 ramp.
extern int IECosineTable[256];
// The processor offers MMX (nothing here depends on it: the compiler chooses
// the vector instructions).
extern bool IEHasMMX;

// The folder temporary files go to.
std::string IEGetTempFolder();

// Reference-counted: only the first IEInitialize and the last IEFinalize work.
void IEInitialize();
void IEFinalize();
int IEInitializeCount();
// The library sets itself up on first need: the I/O object's constructor and
// the registry's lookups call this, which runs IEInitialize once while the
// library is not set up. That reference is never given back, so the library
// stays set up until the program ends.
void IEEnsureInitialized();
