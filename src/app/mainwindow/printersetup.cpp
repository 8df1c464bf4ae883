/*
 * Stores a printer choice as a 112-byte record followed by a settings block, and reads it back.
 * Saving checks the names and the block before it builds any bytes; loading checks the file's
 * length, its header and the stored block size before it copies a field, so the caller gets a
 * complete set-up or an exception. PrinterSetupLoadOrDelete turns that exception into false and
 * removes the file.
 */
#include "app/mainwindow/printersetup.h"

#include <cstring>
#include <filesystem>

#include "platform/stream.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kSetupRecord = 112;
constexpr size_t kSetupName = 33;
constexpr size_t kSetupNameAt[] = {7, 40, 73};

std::string SetupName(const std::vector<uint8_t>& bytes, size_t at) {
  const char* start = reinterpret_cast<const char*>(bytes.data() + at);
  // strnlen stops after the field's 33 bytes, so a name without its zero cannot run on into the
  // next field.
  return std::string(start, strnlen(start, kSetupName));
}

}  // namespace

void PrinterSetupSave(const std::string& fileName, const TPrinterSetup& setup) {
  const std::string* names[] = {&setup.Device, &setup.Driver, &setup.Port};
  // The 33rd byte is kept for the closing zero; a zero inside a name is refused too, because
  // loading would cut the name there.
  for (const std::string* name : names)
    if (name->size() >= kSetupName || name->find('\0') != std::string::npos)
      throw EPrinterSetup("The printer name is too long: " + *name);
  if (setup.Block.empty() || setup.Block.size() > static_cast<size_t>(PrinterSetupMaxBlock))
    throw EPrinterSetup("The printer settings do not fit the set-up file");
  // The zero fill supplies the names' closing zeros and the unused bytes 106 and 107.
  std::vector<uint8_t> bytes(kSetupRecord, 0);
  bytes[0] = 6;
  std::memcpy(bytes.data() + 1, "PRNCFG", 6);
  for (int i = 0; i < 3; ++i) std::memcpy(bytes.data() + kSetupNameAt[i], names[i]->data(), names[i]->size());
  const uint32_t size = static_cast<uint32_t>(setup.Block.size());
  // Low byte first on any machine: a size of 300 is stored as 44, 1, 0, 0.
  for (int i = 0; i < 4; ++i) bytes[108 + i] = static_cast<uint8_t>(size >> (8 * i));
  bytes.insert(bytes.end(), setup.Block.begin(), setup.Block.end());
  WriteFileBytesAtomic(fileName, bytes.data(), bytes.size());
}

TPrinterSetup PrinterSetupLoad(const std::string& fileName) {
  std::error_code ec;
  if (!fs::is_regular_file(fileName, ec)) throw EFileNoExists("El archivo " + fileName + " no existe");
  // Never more than the record and the largest block.
  if (fs::file_size(fileName, ec) > kSetupRecord + PrinterSetupMaxBlock || ec)
    throw EInvalidFile("El archivo " + fileName + " no es valido");
  const std::vector<uint8_t> bytes = ReadFileBytes(fileName);
  const auto invalid = [&] { return EInvalidFile("El archivo " + fileName + " no es valido"); };
  if (bytes.size() < kSetupRecord || bytes[0] != 6 || std::memcmp(bytes.data() + 1, "PRNCFG", 6) != 0) throw invalid();
  const int32_t size = static_cast<int32_t>(static_cast<uint32_t>(bytes[108]) | static_cast<uint32_t>(bytes[109]) << 8 |
                                            static_cast<uint32_t>(bytes[110]) << 16 |
                                            static_cast<uint32_t>(bytes[111]) << 24);
  // The sign is tested before the cast, which would turn a negative size into a huge one; bytes
  // after the block are ignored.
  if (size <= 0 || size > PrinterSetupMaxBlock || static_cast<size_t>(size) > bytes.size() - kSetupRecord)
    throw invalid();
  TPrinterSetup setup;
  setup.Device = SetupName(bytes, kSetupNameAt[0]);
  setup.Driver = SetupName(bytes, kSetupNameAt[1]);
  setup.Port = SetupName(bytes, kSetupNameAt[2]);
  setup.Block.assign(bytes.begin() + kSetupRecord, bytes.begin() + kSetupRecord + size);
  return setup;
}

bool PrinterSetupLoadOrDelete(const std::string& fileName, TPrinterSetup& setup) {
  std::error_code ec;
  if (!fs::exists(fileName, ec)) return false;
  try {
    setup = PrinterSetupLoad(fileName);
    return true;
  } catch (const std::exception&) {
    // With the file gone, the next call returns false at the exists test. setup keeps its old
    // value, since it is assigned only after a complete load.
    fs::remove(fileName, ec);
    return false;
  }
}
