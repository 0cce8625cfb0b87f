#!/usr/bin/env python3
"""Pixel checks of screenshots for the end-to-end scripts.

  pixels.py bitmap SHOT.png BITMAP.bmp X Y [WIDTH] [KEY]
      prints how many pixels of the 16-bit (565) bitmap, its key colour (RRGGBB hex, default
      ff00ff) left out, differ from the screenshot at X, Y; WIDTH takes only the bitmap's left part.
  pixels.py colour SHOT.png X0 Y0 X1 Y1 RRGGBB
      prints how many pixels of the rectangle (right and bottom excluded) have that colour.
  pixels.py upgrade FRAMES_DIR BITMAPS_DIR
      over the upgrader's screenshots: prints four 0/1 flags, whether a frame shows the upgrading
      popup, one of those the first 64 pixels of progress fill, a frame the completed popup, and
      a frame red text over the popup area.
"""
import glob
import os
import struct
import sys
import zlib


def read_png(path):
    data = open(path, 'rb').read()
    pos, idat, width, height, channels = 8, b'', 0, 0, 3
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour = struct.unpack('>IIBB', body[:10])
            assert depth == 8 and colour in (2, 6), 'RGB or RGBA, 8 bits'
            channels = 3 if colour == 2 else 4
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([(line[x * channels] << 16) | (line[x * channels + 1] << 8) | line[x * channels + 2]
                     for x in range(width)])
        previous = line
    return rows


def read_bmp565(path):
    data = open(path, 'rb').read()
    offset = struct.unpack('<I', data[10:14])[0]
    width, height = struct.unpack('<ii', data[18:26])
    stride = (width * 2 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        line = offset + (abs(height) - 1 - y if height > 0 else y) * stride
        row = []
        for x in range(width):
            p = struct.unpack('<H', data[line + 2 * x:line + 2 * x + 2])[0]
            r, g, b = (p >> 11) & 31, (p >> 5) & 63, p & 31
            row.append((((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2)))
        rows.append(row)
    return rows


def mismatches(shot, bitmap, x0, y0, width=None, key=0xFF00FF):
    return sum(1 for y, row in enumerate(bitmap) for x, p in enumerate(row[:width])
               if p != key and shot[y0 + y][x0 + x] != p)


def upgrade_frames(frames, bitmaps):
    def picture(id):
        return read_bmp565(glob.glob(os.path.join(bitmaps, '%d_*.bmp' % id))[0])
    upgrading, fill, completed = picture(1003), picture(1005), picture(1004)
    flags = [0, 0, 0, 0]
    for frame in sorted(glob.glob(os.path.join(frames, '*.png'))):
        shot = read_png(frame)
        if mismatches(shot, upgrading, 200, 175, 38) == 0:
            flags[0] = 1
            if mismatches(shot, fill, 238, 268, 64, 0x00FF00) == 0:
                flags[1] = 1
        if mismatches(shot, completed, 200, 175) == 0:
            flags[2] = 1
        if sum(1 for y in range(175, 305) for x in range(200, 600) if shot[y][x] == 0xFF0000) > 20:
            flags[3] = 1
    print(*flags)


def main(argv):
    if argv[1] == 'bitmap':
        shot, bitmap = read_png(argv[2]), read_bmp565(argv[3])
        x0, y0 = int(argv[4]), int(argv[5])
        width = int(argv[6]) if len(argv) > 6 else len(bitmap[0])
        key = int(argv[7], 16) if len(argv) > 7 else 0xFF00FF
        print(mismatches(shot, bitmap, x0, y0, width, key))
    elif argv[1] == 'colour':
        shot = read_png(argv[2])
        x0, y0, x1, y1, colour = int(argv[3]), int(argv[4]), int(argv[5]), int(argv[6]), int(argv[7], 16)
        print(sum(1 for y in range(y0, y1) for x in range(x0, x1) if shot[y][x] == colour))
    elif argv[1] == 'upgrade':
        upgrade_frames(argv[2], argv[3])
    else:
        sys.exit(__doc__)


main(sys.argv)
