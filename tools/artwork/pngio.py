"""Minimal PNG writer and reader (zlib + struct only)."""

import struct
import zlib

SIGNATURE = b'\x89PNG\r\n\x1a\n'


def _chunk(kind, data):
    return (struct.pack('>I', len(data)) + kind + data +
            struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF))


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _filter_rows(raw, stride, height, bpp):
    """Chooses per row the filter with the smallest sum of absolute values."""
    out = bytearray()
    prev = bytes(stride)
    for y in range(height):
        row = raw[y * stride:(y + 1) * stride]
        cands = []
        # 0 none
        cands.append((0, bytes(row)))
        # 1 sub
        f = bytearray(stride)
        for i in range(stride):
            left = row[i - bpp] if i >= bpp else 0
            f[i] = (row[i] - left) & 255
        cands.append((1, bytes(f)))
        # 2 up
        cands.append((2, bytes((row[i] - prev[i]) & 255 for i in range(stride))))
        # 4 paeth
        f = bytearray(stride)
        for i in range(stride):
            left = row[i - bpp] if i >= bpp else 0
            ul = prev[i - bpp] if i >= bpp else 0
            f[i] = (row[i] - _paeth(left, prev[i], ul)) & 255
        cands.append((4, bytes(f)))
        best = min(cands, key=lambda c: sum(v if v < 128 else 256 - v for v in c[1]))
        out.append(best[0])
        out += best[1]
        prev = row
    return bytes(out)


def write_rgba(path, width, height, rgba):
    """Writes 8-bit RGBA (non-interlaced) PNG."""
    ihdr = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    data = _filter_rows(rgba, width * 4, height, 4)
    with open(path, 'wb') as f:
        f.write(SIGNATURE + _chunk(b'IHDR', ihdr) +
                _chunk(b'IDAT', zlib.compress(data, 9)) + _chunk(b'IEND', b''))


def write_indexed(path, width, height, indices, palette, depth=4, alpha=None):
    """Writes a palette PNG: indices is a list of row lists, palette a list of (r, g, b)."""
    ihdr = struct.pack('>IIBBBBB', width, height, depth, 3, 0, 0, 0)
    per = 8 // depth
    raw = bytearray()
    for row in indices:
        raw.append(0)
        for x in range(0, width, per):
            byte = 0
            for k in range(per):
                v = row[x + k] if x + k < width else 0
                byte |= v << (8 - depth * (k + 1))
            raw.append(byte)
    plte = b''.join(bytes(c[:3]) for c in palette)
    chunks = _chunk(b'IHDR', ihdr) + _chunk(b'PLTE', plte)
    if alpha:
        chunks += _chunk(b'tRNS', bytes(alpha))
    with open(path, 'wb') as f:
        f.write(SIGNATURE + chunks + _chunk(b'IDAT', zlib.compress(bytes(raw), 9)) +
                _chunk(b'IEND', b''))


class PngError(Exception):
    pass


def read(path):
    """Decodes a PNG file to (width, height, rgba bytes). Supports the non-interlaced
    colour types 0, 2, 3, 4, 6 at 8 bits and palette/grey images at 1, 2, 4 bits."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != SIGNATURE:
        raise PngError('not a PNG signature')
    pos = 8
    idat = bytearray()
    palette, trns = None, None
    ihdr = None
    while pos < len(data):
        if pos + 8 > len(data):
            raise PngError('truncated chunk header')
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc = data[pos + 8 + length:pos + 12 + length]
        if len(body) != length or len(crc) != 4:
            raise PngError('truncated chunk')
        if struct.unpack('>I', crc)[0] != zlib.crc32(kind + body) & 0xFFFFFFFF:
            raise PngError('bad CRC in %r' % kind)
        pos += 12 + length
        if kind == b'IHDR':
            ihdr = struct.unpack('>IIBBBBB', body)
        elif kind == b'PLTE':
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b'tRNS':
            trns = body
        elif kind == b'IDAT':
            idat += body
        elif kind == b'IEND':
            break
    if ihdr is None:
        raise PngError('no IHDR')
    w, h, depth, ctype, comp, filt, inter = ihdr
    if inter != 0 or comp != 0 or filt != 0:
        raise PngError('unsupported interlace/compression/filter method')
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(ctype)
    if channels is None:
        raise PngError('bad colour type')
    if depth != 8 and not (ctype in (0, 3) and depth in (1, 2, 4)):
        raise PngError('unsupported bit depth %d' % depth)
    raw = zlib.decompress(bytes(idat))
    bits = channels * depth
    stride = (w * bits + 7) // 8
    bpp = max(1, bits // 8)
    if len(raw) != (stride + 1) * h:
        raise PngError('image data has %d bytes, expected %d' % (len(raw), (stride + 1) * h))
    out = bytearray(w * h * 4)
    prev = bytearray(stride)
    for y in range(h):
        ft = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if ft == 1:
                line[i] = (line[i] + a) & 255
            elif ft == 2:
                line[i] = (line[i] + b) & 255
            elif ft == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 255
            elif ft == 4:
                line[i] = (line[i] + _paeth(a, b, c)) & 255
            elif ft != 0:
                raise PngError('bad filter type %d' % ft)
        prev = line
        for x in range(w):
            o = (y * w + x) * 4
            if depth < 8:
                per = 8 // depth
                v = (line[x // per] >> (8 - depth * (x % per + 1))) & ((1 << depth) - 1)
            else:
                v = None
            if ctype == 3:
                idx = v if v is not None else line[x]
                if palette is None or idx >= len(palette):
                    raise PngError('palette index out of range')
                r, g, b = palette[idx]
                a = trns[idx] if trns and idx < len(trns) else 255
                out[o:o + 4] = bytes((r, g, b, a))
            elif ctype == 0:
                g = v * 255 // ((1 << depth) - 1) if v is not None else line[x]
                out[o:o + 4] = bytes((g, g, g, 255))
            elif ctype == 2:
                out[o:o + 3] = line[x * 3:x * 3 + 3]
                out[o + 3] = 255
            elif ctype == 4:
                g = line[x * 2]
                out[o:o + 4] = bytes((g, g, g, line[x * 2 + 1]))
            else:
                out[o:o + 4] = line[x * 4:x * 4 + 4]
    return w, h, bytes(out)
