#pragma once
// libpng's write records for a test that writes PNG files of its own forms:
// made with the error handler that jumps back to the writer's setjmp, freed
// with their owner.
//
//   libpngwrite::TWriteRecords r;
//   if (setjmp(png_jmpbuf(r.Png)) == 0) { png_init_io(r.Png, file); ... png_write_end(r.Png, r.Info); }
#include <png.h>

#include "libpngread.h"

namespace libpngwrite {

struct TWriteRecords {
  png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, libpngread::Jump, nullptr);
  png_infop Info = png_create_info_struct(Png);
  ~TWriteRecords() { png_destroy_write_struct(&Png, &Info); }
};

}  // namespace libpngwrite
