# PNG files of every colour type, bit depth and transparency form, each with
# the RGBA it stands for, and a check of converted files against that RGBA
# through PIL (PCX and DCX through netpbm's pcxtoppm, PSD through psd-tools).
#   imageforms.py make FOLDER          writes NAME.png and NAME.rgba, prints the names
#   imageforms.py check FOLDER EXT MODE TOLERANCE NAME...
#       compares FOLDER/NAME.EXT with FOLDER/NAME.rgba; MODE: exact (alpha too),
#       binary (transparent and opaque pixels keep that), none (opaque pixels
#       only). Prints one line per file that differs.
import struct, sys, zlib

W, H = 16, 4

def chunk(kind, data):
    c = struct.pack('>I', len(data)) + kind + data
    return c + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

def png(path, ctype, depth, rows, plte=None, trns=None):
    raw = b''
    for row in rows:
        if depth < 8:
            out, acc, n = bytearray(), 0, 0
            for v in row:
                acc = (acc << depth) | v; n += depth
                if n == 8: out.append(acc); acc, n = 0, 0
            if n: out.append(acc << (8 - n))
            raw += b'\0' + bytes(out)
        elif depth == 8:
            raw += b'\0' + bytes(row)
        else:
            raw += b'\0' + b''.join(struct.pack('>H', v) for v in row)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, depth, ctype, 0, 0, 0))
    if plte: data += chunk(b'PLTE', b''.join(bytes(c) for c in plte))
    if trns is not None: data += chunk(b'tRNS', trns)
    data += chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
    open(path, 'wb').write(data)

def make(folder):
    forms = {}
    for depth in (1, 2, 4, 8, 16):
        top = (1 << depth) - 1
        for t in (False, True):
            rows, rgba = [], []
            key = 1 if depth > 1 else 0
            for y in range(H):
                row = []
                for x in range(W):
                    v = (x + W * y) % (top + 1) if depth < 8 else ((x * 17 + y * 61) % 256) * (256 if depth == 16 else 1) + (x * 3 if depth == 16 else 0)
                    row.append(v)
                    g = v * 255 // top if depth < 16 else v >> 8
                    rgba.append((g, g, g, 0 if t and v == key else 255))
                rows.append(row)
            name = 'gray%d%s' % (depth, 't' if t else '')
            png('%s/%s.png' % (folder, name), 0, depth, rows, trns=struct.pack('>H', key) if t else None)
            forms[name] = rgba
    colours = [((i * 53) % 256, (i * 97 + 30) % 256, (i * 29 + 200) % 256) for i in range(20)]
    for name, alphas in (('palbinary', [0 if i in (0, 3) else 255 for i in range(20)]),
                         ('palgraded', [min(255, i * 13) for i in range(20)]),
                         ('palette', None)):
        rows = [[(x + W * y) % 20 for x in range(W)] for y in range(H)]
        png('%s/%s.png' % (folder, name), 3, 8, rows, plte=colours, trns=bytes(alphas) if alphas else None)
        forms[name] = [colours[i] + ((alphas[i] if alphas else 255),) for row in rows for i in row]
    two = [(238, 255, 34), (34, 102, 255)]
    rows = [[(x // 3 + y) % 2 for x in range(W)] for y in range(H)]
    png('%s/twocolours.png' % folder, 3, 1, rows, plte=two)
    forms['twocolours'] = [two[i] + (255,) for row in rows for i in row]
    # One colour in a 1-bit palette: its only entry, or the second of two.
    for name, plte, index in (('onecolour', [(200, 16, 24)], 0), ('onecolourof2', two, 1)):
        png('%s/%s.png' % (folder, name), 3, 1, [[index] * W for y in range(H)], plte=plte)
        forms[name] = [plte[index] + (255,)] * (W * H)
    rows = [[v for x in range(W) for v in ((x * 16 + y) % 256, (x * 15 + y * 60) % 256)] for y in range(H)]
    png('%s/grayalpha.png' % folder, 4, 8, rows)
    forms['grayalpha'] = [(r[2 * x], r[2 * x], r[2 * x], r[2 * x + 1]) for r in rows for x in range(W)]
    rows = [[v for x in range(W) for v in ((x * 16) % 256, (y * 60) % 256, (x * y * 7) % 256, (x * 15 + y * 8) % 256)] for y in range(H)]
    png('%s/rgba.png' % folder, 6, 8, rows)
    forms['rgba'] = [tuple(r[4 * x:4 * x + 4]) for r in rows for x in range(W)]
    rows = [[v for x in range(W) for v in ((x * 4000 + y) % 65536, (y * 16000 + 7) % 65536, (x * y * 999) % 65536)] for y in range(H)]
    png('%s/rgb16.png' % folder, 2, 16, rows)
    forms['rgb16'] = [tuple(v >> 8 for v in r[3 * x:3 * x + 3]) + (255,) for r in rows for x in range(W)]
    for name, rgba in forms.items():
        open('%s/%s.rgba' % (folder, name), 'wb').write(bytes(v for p in rgba for v in p))
    print(' '.join(sorted(forms)))

def open_image(path):
    # PIL reads 1-bit PCX files black and white whatever their header
    # palette says: netpbm reads PCX (and the first page of a DCX file).
    from PIL import Image
    import io, subprocess
    ext = path.rsplit('.', 1)[-1].lower()
    if ext == 'psd':  # PIL reads bitmap documents inverted: psd-tools
        from psd_tools import PSDImage
        return PSDImage.open(path).topil()
    if ext not in ('pcx', 'dcx'):
        return Image.open(path)
    data = open(path, 'rb').read()
    if ext == 'dcx':
        start = struct.unpack('<I', data[4:8])[0]
        data = data[start:]
    ppm = subprocess.run(['pcxtoppm'], input=data, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
    return Image.open(io.BytesIO(ppm))

def differences(expected_path, out_path, alpha_mode, tolerance):
    from PIL import Image
    want = open(expected_path, 'rb').read()
    im = open_image(out_path)
    im.load()
    if im.size != (W, H):
        return 'size %s' % (im.size,)
    if im.mode in ('I;16', 'I;16B', 'I;16L', 'I'):
        high = Image.new('L', im.size)
        high.putdata([min(255, max(0, v >> 8)) for v in im.getdata()])  # the high byte
        im = high
    got = im.convert('RGBA').tobytes()
    bad, first = 0, ''
    for i in range(W * H):
        e, g = want[4 * i:4 * i + 4], got[4 * i:4 * i + 4]
        if alpha_mode == 'exact' and e[3] != g[3]:
            wrong = True
        elif alpha_mode == 'binary' and e[3] in (0, 255) and e[3] != g[3]:
            wrong = True
        elif e[3] == 0 or (alpha_mode != 'exact' and e[3] != 255):
            wrong = False
        else:
            wrong = any(abs(a - b) > tolerance for a, b in zip(e[:3], g[:3]))
        if wrong:
            bad += 1
            first = first or 'pixel %d wants %s, has %s' % (i, tuple(e), tuple(g))
    return '%d pixels differ, %s' % (bad, first) if bad else ''

if __name__ == '__main__':
    if sys.argv[1] == 'make':
        make(sys.argv[2])
    else:
        folder, ext, mode, tolerance = sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
        for name in sys.argv[6:]:
            try:
                problem = differences('%s/%s.rgba' % (folder, name), '%s/%s.%s' % (folder, name, ext), mode, tolerance)
            except Exception as e:
                problem = str(e)
            if problem:
                print('%s.%s: %s' % (name, ext, problem))
