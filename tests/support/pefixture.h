#pragma once
// Windows modules built for tests with Debian's mingw-w64 binutils: pictures
// drawn by PIL, icons and cursors made by icoutils, compiled by
// windres and linked into resource-only DLLs, 32-bit (i686) and 64-bit
// (x86_64). python3-pefile reads them back as the oracle.
#include <fstream>
#include <string>

#include "tempdir.h"
#include "toolrun.h"

// The resources every fixture module holds, in this order of the script:
//   "PNG" LOGO (a 16 x 16 PNG), cursor group 7 (32 x 32, hot spot 3, 4),
//   bitmap 5 (8 x 8), icon group 1 (16, 32, 48 as bitmaps, 256 as PNG),
//   icon group APPICON (32), RCDATA 9 ("abc"), RCDATA 11 in German and
//   language-neutral ("de" and "neutral").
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
