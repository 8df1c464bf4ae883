#pragma once
// Windows modules built for tests with Debian's mingw-w64 binutils: pictures
// drawn by PIL, icons and cursors made by icoutils, compiled by
// windres and linked into resource-only DLLs, 32-bit (i686) and 64-bit
// (x86_64). python3-pefile reads them back as the oracle.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tempdir.h"
#include "toolrun.h"

// The resources every fixture module holds, in this order of the script:
//   "PNG" LOGO (a 16 x 16 PNG), cursor group 7 (32 x 32, hot spot 3, 4),
//   bitmap 5 (8 x 8), icon group 1 (16, 32, 48 as bitmaps, 256 as PNG),
//   icon group APPICON (32), RCDATA 9 ("abc"), RCDATA 11 in German and
//   language-neutral ("de" and "neutral"), RCDATA 12 (the bitmap file
//   q24.bmp, 24 x 24, with its file header).
inline const char* PEFixtureScript() {
  return R"(set -e
/usr/bin/python3 - <<'PY'
from PIL import Image, ImageDraw
for s in (16, 32, 48, 256):
    im = Image.new('RGBA', (s, s))
    im.putdata([(255 - 255 * y // (s - 1), 0, 255 * y // (s - 1), 255 if x < s // 2 else 128)
                for y in range(s) for x in range(s)])
    im.save('p%d.png' % s)
q = Image.new('RGB', (24, 24), (32, 128, 64))
ImageDraw.Draw(q).rectangle([4, 4, 12, 12], fill=(255, 255, 255))
q.save('q24.bmp')
Image.new('RGB', (8, 8), (255, 255, 0)).save('bm.bmp')
PY
icotool -c -o a.ico p16.png p32.png p48.png -r p256.png
icotool -c -o b.ico p32.png
icotool -c --cursor --hotspot-x=3 --hotspot-y=4 -o c.cur p32.png
printf abc > blob.bin; printf de > de.bin; printf neutral > neutral.bin
cat > r.rc <<'RC'
LOGO PNG "p16.png"
1 ICON "a.ico"
APPICON ICON "b.ico"
7 CURSOR "c.cur"
5 BITMAP "bm.bmp"
9 RCDATA "blob.bin"
12 RCDATA "q24.bmp"
LANGUAGE 7, 1
11 RCDATA "de.bin"
LANGUAGE 0, 0
11 RCDATA "neutral.bin"
RC
for arch in i686 x86_64; do
  $arch-w64-mingw32-windres --preprocessor=cpp -i r.rc -o r-$arch.o
  $arch-w64-mingw32-ld --dll -e 0 -o $arch.dll r-$arch.o
done
)";
}

inline bool HavePEFixtureTools() {
  return HaveTool("x86_64-w64-mingw32-windres") && HaveTool("i686-w64-mingw32-ld") && HaveTool("icotool") &&
         !PythonWithPIL().empty() && HaveTool("cpp");
}

// Builds i686.dll and x86_64.dll (and the icon files a.ico, b.ico) in dir;
// false when a tool failed.
inline bool BuildPEFixtures(const TempDir& dir) {
  std::ofstream(dir.File("make.sh")) << PEFixtureScript();
  return Succeeds("cd '" + dir.File("") + "' && sh make.sh");
}

// A small 16-bit NE module: one icon group holding one 16 x 16 icon of 16
// colours (palette entry i red i x 16; every row 5, 10, 5, 10 ...; mask
// clear), and a type named "MINE" holding "X".
inline std::vector<uint8_t> MakeNEIconLibrary() {
  std::vector<uint8_t> b(0x200, 0);
  b[0] = 'M', b[1] = 'Z';
  b[0x3C] = 0x40;
  b[0x40] = 'N', b[0x41] = 'E';
  const int table = 0x80;                  // resource table at NE + 0x40
  b[0x40 + 0x24] = table - 0x40;
  b[0x40 + 0x26] = 0xF0 - 0x40;            // resident names after it
  auto put16 = [&](int at, int v) { b[at] = v & 0xFF, b[at + 1] = v >> 8 & 0xFF; };
  put16(table, 4);                         // alignment shift: 16-byte units
  int at = table + 2;
  const int group = 0x100, icon = 0x120, custom = 0x300;
  // type 14 (group icon), one resource, id 1
  put16(at, 0x800E), put16(at + 2, 1), at += 8;
  put16(at, group >> 4), put16(at + 2, 2), put16(at + 6, 0x8001), at += 12;
  // type 3 (icon), one resource, id 1
  put16(at, 0x8003), put16(at + 2, 1), at += 8;
  put16(at, icon >> 4), put16(at + 2, 19), put16(at + 6, 0x8001), at += 12;  // 304 bytes
  // a type named "MINE" with one resource named "X"
  const int names = 0xE0;
  put16(at, names - table), put16(at + 2, 1), at += 8;
  put16(at, custom >> 4), put16(at + 2, 1), put16(at + 6, names + 5 - table), at += 12;
  put16(at, 0);
  b[names] = 4, std::memcpy(&b[names + 1], "MINE", 4);
  b[names + 5] = 1, b[names + 6] = 'X';
  // group directory: 1 entry, 16 x 16, 4 bits, id 1
  put16(group + 2, 1), put16(group + 4, 1);
  b[group + 6] = 16, b[group + 7] = 16, b[group + 8] = 16;
  put16(group + 10, 1), put16(group + 12, 4);
  b[group + 14] = 0x28, b[group + 15] = 0x01;  // size 40 + 64 + 128 + 64 = 296
  put16(group + 18, 1);
  // icon: 40-byte header, 16 colours, 16 rows of 8 bytes, 16 mask rows of 4
  b.resize(0x400, 0);
  b[icon] = 40, b[icon + 4] = 16, b[icon + 8] = 32, b[icon + 12] = 1, b[icon + 14] = 4;
  for (int i = 0; i < 16; ++i) b[icon + 40 + 4 * i + 2] = static_cast<uint8_t>(i * 16);  // red ramp
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) b[icon + 104 + 8 * y + x] = 0x5A;
  std::memcpy(&b[custom], "data", 4);
  return b;
}
