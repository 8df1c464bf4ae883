#pragma once
// What the command line, the batch and the main window tell of a picture
// that loaded although its data ended or broke off before its end: a JPEG
// cut short (found from the file's tail and the gray rows the decoder gives
// missing blocks), or what another reader noted (TIOParamsVals::LOAD_DAMAGE).
//
//   if (std::string note = LoadDamageNote(io, fileName, fileType); !note.empty())
//     Report(fileName, note);  // "damaged: the file ends before ...; rows 1 to 600 of 1000 were read, ..."
#include <cstdint>
#include <string>

class TIEImageIO;

// The note of the I/O object's last load of fileName (of detected type
// fileType), or "" when the picture is whole.
std::string LoadDamageNote(TIEImageIO& io, const std::string& fileName, int32_t fileType);
