#pragma once
// What the command line, the batch and the main window tell of a load: why
// a file cannot be opened at all, what a load that gave a picture could not
// read of it (a file cut short), and what a failure that raised says. The
// three give the same texts.
//
//   std::string error = InputOpenFailure(name);  // "Permission denied"
//   if (error.empty() && load(...)) note = InputDamageNote(io, name, type);
#include <cstdint>
#include <exception>
#include <string>

class TIEImageIO;

// The system's reason when the file cannot even be opened for reading
// (permission denied, no such file), "not a regular file" for a named pipe,
// a device or a folder (never opened), else empty: no content test need run.
std::string InputOpenFailure(const std::string& fileName);

// What a picture of fileType (the detected type) that io loaded lost, "" when
// it is whole: for a JPEG file cut short (found from the file's tail and the
// gray rows the decoder gives missing blocks), "damaged: the file ends before
// its picture does; " and which rows were read; for the other readers, what
// they noted (TIOParamsVals::LOAD_DAMAGE), else what the picture left out on
// purpose (TIOParamsVals::LOAD_NOTE: "the drawing's linked picture sib.png
// was left out: a picture file opens only itself").
std::string InputDamageNote(TIEImageIO& io, const std::string& fileName, int32_t fileType);

// The reason an exception gives the user: "not enough memory" for a failed
// allocation, else its message.
std::string ExceptionReason(const std::exception& e);
