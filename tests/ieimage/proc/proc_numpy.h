#pragma once
// Cross-checks against numpy, scipy and scikit-image: the test's bytes go to
// a script as `raw` (a flat uint8 array); the script leaves its answer in
// `res`, which comes back as doubles.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tempdir.h"
#include "toolrun.h"

// The system python3 when it has numpy, scipy and scikit-image, else empty.
inline const std::string& NumpyPython() {
  static const std::string python = [] {
    const std::string p = "/usr/bin/python3";
    return Succeeds(p + " -c 'import numpy, scipy.ndimage, skimage'") ? p : std::string();
  }();
  return python;
}

// False when the script fails; out receives res flattened.
inline bool RunNumpy(const std::string& code, const std::vector<uint8_t>& raw, std::vector<double>& out) {
  TempDir dir;
  const std::string in = dir.File("in.bin"), result = dir.File("out.bin"), script = dir.File("s.py");
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(raw.data()),
                                            static_cast<std::streamsize>(raw.size()));
  std::ofstream(script) << "import sys\nimport numpy as np\nimport scipy.ndimage as nd\n"
                        << "raw = np.fromfile(sys.argv[1], dtype=np.uint8)\n"
                        << code << "\nnp.asarray(res, dtype=np.float64).ravel().tofile(sys.argv[2])\n";
  if (!Succeeds(NumpyPython() + " " + script + " " + in + " " + result)) return false;
  std::ifstream f(result, std::ios::binary | std::ios::ate);
  const auto size = static_cast<size_t>(f.tellg());
  out.resize(size / sizeof(double));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(double)));
  return true;
}
