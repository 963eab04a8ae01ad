#!/usr/bin/env python3
"""Compares two binary PPM pictures (P6, 8 bits) of the same size pixel by
pixel: prints how many pixels differ at all, how many differ by more than
the tolerance in any channel, and the largest channel difference.  Exits 1
when any pixel differs by more than the tolerance (default 0), 2 when the
pictures cannot be compared.

   compare_ppm.py before.ppm after.ppm [tolerance] [diff.ppm]

The optional fourth argument receives a picture of the differences: white
where a pixel differs by more than the tolerance, grey where it differs
within it, black elsewhere.
"""
import sys


def read_ppm(path):
    with open(path, 'rb') as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b'#':
            pos = data.index(b'\n', pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b'P6' or fields[3] != b'255':
        raise ValueError('%s: not an 8-bit binary PPM' % path)
    w, h = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + w * h * 3]
    if len(pixels) != w * h * 3:
        raise ValueError('%s: truncated' % path)
    return w, h, pixels


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip())
        return 2
    tol = int(argv[3]) if len(argv) > 3 else 0
    try:
        wa, ha, a = read_ppm(argv[1])
        wb, hb, b = read_ppm(argv[2])
    except (OSError, ValueError) as e:
        print(e)
        return 2
    if (wa, ha) != (wb, hb):
        print('sizes differ: %dx%d and %dx%d' % (wa, ha, wb, hb))
        return 2
    differ = over = worst = 0
    diff = bytearray(len(a)) if len(argv) > 4 else None
    for i in range(0, len(a), 3):
        d = max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2]))
        if d == 0:
            continue
        differ += 1
        worst = max(worst, d)
        if d > tol:
            over += 1
        if diff is not None:
            diff[i:i + 3] = b'\xff\xff\xff' if d > tol else b'\x80\x80\x80'
    if diff is not None:
        with open(argv[4], 'wb') as f:
            f.write(b'P6\n%d %d\n255\n' % (wa, ha))
            f.write(bytes(diff))
    print('%d of %d pixels differ, %d by more than %d; largest difference %d'
          % (differ, wa * ha, over, tol, worst))
    return 1 if over else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
