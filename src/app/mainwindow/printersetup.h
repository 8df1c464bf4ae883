#pragma once
// The printer set-up file "psetup.ini": the chosen printer's device, driver
// and port names and a block of its settings, remembered from one run to the
// next. Layout (integers little-endian): byte 0 the value 6, bytes 1-6
// "PRNCFG", three 33-byte zero-ended names at 7, 40 and 73, two unused bytes,
// at 108 the block's size (signed 32-bit), the block from 112 to the end. The
// block is the window's own serialisation of its printer settings.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/exception.h"

MORVANE_EXCEPTION(EPrinterSetup, Exception);
MORVANE_EXCEPTION(EFileNoExists, EPrinterSetup);
MORVANE_EXCEPTION(EInvalidFile, EPrinterSetup);

struct TPrinterSetup {
  std::string Device, Driver, Port;  // at most 32 bytes each
  std::vector<uint8_t> Block;        // 1 to 65536 bytes
};

inline constexpr int32_t PrinterSetupMaxBlock = 65536;

// Writes the file (through a temporary file). A name longer than 32 bytes or
// a block outside 1..65536 bytes raises EPrinterSetup and writes nothing.
void PrinterSetupSave(const std::string& fileName, const TPrinterSetup& setup);
// Reads the file: EFileNoExists "El archivo %s no existe" when it is
// missing, EInvalidFile "El archivo %s no es valido" for a wrong header or a
// block size that is not within 1..65536 and the bytes that follow.
TPrinterSetup PrinterSetupLoad(const std::string& fileName);
// Loads the file when it exists; a file that fails to load is deleted.
// False when there was no usable file.
bool PrinterSetupLoadOrDelete(const std::string& fileName, TPrinterSetup& setup);
