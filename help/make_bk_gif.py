#!/usr/bin/env python3
"""Writes the wait animation bk.kki: an animated GIF of a ring of dots that
runs round, for the wait form of the evaluation program.

    python3 make_bk_gif.py bk.kki
"""
import math
import struct
import sys

SIZE = 48
FRAMES = 12
DOTS = 12
DELAY_CS = 8  # hundredths of a second per frame

# Index 0 is the (transparent) background, 1..7 run from light to dark blue.
PALETTE = [(255, 255, 255)] + [
    (int(230 - i * 30), int(236 - i * 26), int(245 - i * 14)) for i in range(7)
]


def lzw(indices, min_code_size):
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bitbuf = 0
    bitcount = 0

    def emit(code, size):
        nonlocal bitbuf, bitcount
        bitbuf |= code << bitcount
        bitcount += size
        while bitcount >= 8:
            out.append(bitbuf & 0xFF)
            bitbuf >>= 8
            bitcount -= 8

    table = {(i,): i for i in range(clear)}
    next_code = end + 1
    size = min_code_size + 1
    emit(clear, size)
    w = ()
    for k in indices:
        wk = w + (k,)
        if wk in table:
            w = wk
            continue
        emit(table[w], size)
        if next_code < 4096:
            table[wk] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear, size)
            table = {(i,): i for i in range(clear)}
            next_code = end + 1
            size = min_code_size + 1
        w = (k,)
    if w:
        emit(table[w], size)
    emit(end, size)
    if bitcount:
        out.append(bitbuf & 0xFF)
    return bytes(out)


def frame(step):
    pixels = [0] * (SIZE * SIZE)
    centre = (SIZE - 1) / 2
    ring = SIZE * 0.36
    radius = SIZE * 0.075
    for d in range(DOTS):
        # The head dot is darkest, the ones behind it fade out.
        age = (step - d) % DOTS
        shade = max(1, 7 - age) if age < 7 else 1
        angle = 2 * math.pi * d / DOTS - math.pi / 2
        cx = centre + ring * math.cos(angle)
        cy = centre + ring * math.sin(angle)
        for y in range(int(cy - radius - 1), int(cy + radius + 2)):
            for x in range(int(cx - radius - 1), int(cx + radius + 2)):
                if 0 <= x < SIZE and 0 <= y < SIZE and (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2:
                    pixels[y * SIZE + x] = shade
    return pixels


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def main(path):
    gif = bytearray(b"GIF89a")
    gif += struct.pack("<HHBBB", SIZE, SIZE, 0xF2, 0, 0)  # global table of 8 colours
    for r, g, b in PALETTE:
        gif += bytes((r, g, b))
    # Loop for ever.
    gif += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for step in range(FRAMES):
        gif += b"\x21\xF9\x04" + struct.pack("<BHBB", 0x09, DELAY_CS, 0, 0)  # restore to background, transparent 0
        gif += b"\x2C" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
        gif += b"\x03" + sub_blocks(lzw(frame(step), 3))
    gif += b"\x3B"
    with open(path, "wb") as f:
        f.write(gif)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "bk.kki")
