#pragma once
// The library's trace log: one line per call, appended to IELogFileName.
// Nothing sets the file name by default, so by default nothing is written.
#include <string>

extern std::string IELogFileName;

// Appends "date time : message" and flushes; nothing when IELogFileName is empty.
void IELogWrite(const std::string& message);
