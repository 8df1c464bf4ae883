#pragma once
// Sets IECMYKThroughICC for a scope and puts it back. Tests that pin the plain
// CMYK formulas turn the press-profile path off with it.
#include "ieimage/bitmap/iecmyk.h"

class TCMYKThroughICC {
public:
  explicit TCMYKThroughICC(bool on) : FOld(IECMYKThroughICC) { IECMYKThroughICC = on; }
  ~TCMYKThroughICC() { IECMYKThroughICC = FOld; }
  TCMYKThroughICC(const TCMYKThroughICC&) = delete;
  TCMYKThroughICC& operator=(const TCMYKThroughICC&) = delete;

private:
  bool FOld;
};
