"""Minimal animated GIF89a writer with LZW compression."""

import struct


def _lzw(indices, min_code_size):
    clear = 1 << min_code_size
    eoi = clear + 1
    out = bytearray()
    bitbuf = 0
    bitcount = 0

    def emit(code, size):
        nonlocal bitbuf, bitcount
        bitbuf |= code << bitcount
        bitcount += size
        while bitcount >= 8:
            out.append(bitbuf & 255)
            bitbuf >>= 8
            bitcount -= 8

    size = min_code_size + 1
    table = {(i,): i for i in range(clear)}
    nxt = eoi + 1
    emit(clear, size)
    cur = ()
    for v in indices:
        cand = cur + (v,)
        if cand in table:
            cur = cand
            continue
        emit(table[cur], size)
        if nxt < 4096:
            table[cand] = nxt
            nxt += 1
            if nxt > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear, size)
            table = {(i,): i for i in range(clear)}
            nxt = eoi + 1
            size = min_code_size + 1
        cur = (v,)
    if cur:
        emit(table[cur], size)
    emit(eoi, size)
    if bitcount:
        out.append(bitbuf & 255)
    return bytes(out)


def write_animation(path, width, height, frames, palette, delay_cs=8, transparent=None):
    """frames: lists of palette indices (row major); palette: up to 256 (r, g, b)."""
    bits = 1
    while (1 << bits) < len(palette):
        bits += 1
    pal = list(palette) + [(0, 0, 0)] * ((1 << bits) - len(palette))
    data = bytearray(b'GIF89a')
    data += struct.pack('<HHBBB', width, height, 0x80 | ((bits - 1) << 4) | (bits - 1), 0, 0)
    for c in pal:
        data += bytes(c[:3])
    # loop for ever
    data += b'\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00'
    for frame in frames:
        flags = 0x08  # disposal 2: restore to background
        tidx = 0
        if transparent is not None:
            flags |= 1
            tidx = transparent
        data += b'\x21\xF9\x04' + struct.pack('<BHB', flags, delay_cs, tidx) + b'\x00'
        data += b'\x2C' + struct.pack('<HHHHB', 0, 0, width, height, 0)
        mcs = max(2, bits)
        data.append(mcs)
        comp = _lzw(frame, mcs)
        for i in range(0, len(comp), 255):
            block = comp[i:i + 255]
            data.append(len(block))
            data += block
        data.append(0)
    data.append(0x3B)
    with open(path, 'wb') as f:
        f.write(data)
