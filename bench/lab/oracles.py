"""Truths about a chain's output that never ask Vantrel's reader.

- Geometry: where a point of the burned picture lands after the chain's
  scales, crops, pads, rotations and perspectives (a 3x3 homography).
- Identity: an oracle clip whose picture i shows i in Gray code as black and
  white patches goes through the same steps; each output picture's patches,
  measured against the clip's own black and white, say which source pictures
  it shows (two when fields or a blend mix neighbours).
- Legibility: each cell of the strip measured where the burn put it, mapped
  through the geometry; legible when both copies of every bit agree with a
  clear margin against the start and stop patterns' own levels.
- Content: for damaged outputs, each picture matched against the undamaged
  output outside the strip's band, so concealment is seen for what it is.
- Sound: burst onsets found in ffmpeg's decode of the sound, on its clock.
"""
import math
import struct

# ---------------------------------------------------------------- geometry


def mat_mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def identity_matrix():
    return [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]


def apply(h, x, y):
    u = h[0][0] * x + h[0][1] * y + h[0][2]
    v = h[1][0] * x + h[1][1] * y + h[1][2]
    w = h[2][0] * x + h[2][1] * y + h[2][2]
    return u / w, v / w


def solve(a, b):
    """Gaussian elimination with partial pivoting; a is n x n."""
    n = len(b)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[p] = m[p], m[c]
        if abs(m[c][c]) < 1e-12:
            raise ValueError("singular")
        for r in range(n):
            if r != c:
                f = m[r][c] / m[c][c]
                for k in range(c, n + 1):
                    m[r][k] -= f * m[c][k]
    return [m[i][n] / m[i][i] for i in range(n)]


def homography(src, dst):
    """The homography taking the four points src to dst."""
    a, b = [], []
    for (x, y), (u, v) in zip(src, dst):
        a.append([x, y, 1, 0, 0, 0, -u * x, -u * y])
        b.append(u)
        a.append([0, 0, 0, x, y, 1, -v * x, -v * y])
        b.append(v)
    h = solve(a, b)
    return [[h[0], h[1], h[2]], [h[3], h[4], h[5]], [h[6], h[7], 1.0]]


# Continuous coordinates: pixel (i, j) covers [i, i + 1) x [j, j + 1).
def scale_matrix(w, h, w2, h2):
    return [[w2 / w, 0, 0], [0, h2 / h, 0], [0, 0, 1]]


def shift_matrix(dx, dy):
    return [[1, 0, dx], [0, 1, dy], [0, 0, 1]]


def rotate_matrix(w, h, w2, h2, radians):
    # ffmpeg's rotate turns clockwise on screen (y down) for a positive angle
    # about the centres of the input and the output.
    c, s = math.cos(radians), math.sin(radians)
    return mat_mul(shift_matrix(w2 / 2, h2 / 2), mat_mul([[c, -s, 0], [s, c, 0], [0, 0, 1]], shift_matrix(-w / 2, -h / 2)))


def perspective_matrix(w, h, corners):
    """ffmpeg's perspective (sense=source): corners are the source points that
    become the output's corners."""
    out = [(0, 0), (w, 0), (0, h), (w, h)]
    return homography(corners, out)


# ---------------------------------------------------------------- strip
CELLS = 41


def cell_size(width):
    return {720: 12, 1280: 20, 1920: 24}.get(width, max(4, 2 * (7 * width // 820)))


def strip_place(width, height, position):
    c = cell_size(width)
    return c, (width - CELLS * c) // 2, (height * position) // 100 - c // 2


def cell_on(k, number, last):
    v = (number - 1) & 0xFFFF
    if k < 4:
        return k % 2 == 0
    if k < 20:
        return bool((v >> (k - 4)) & 1)
    if k == 20:
        return last
    if k < 37:
        return bool((v >> (36 - k)) & 1)
    return k % 2 == 0


class Plane:
    """One 8-bit plane of a picture, read at continuous coordinates."""

    def __init__(self, data, width, height):
        self.data, self.w, self.h = data, width, height

    def mean_disc(self, x, y, r):
        """Mean of the pixels whose centres lie within r of (x, y); None when
        the disc leaves the picture."""
        r = max(r, 0.5)
        x0, x1 = int(math.floor(x - r)), int(math.ceil(x + r))
        y0, y1 = int(math.floor(y - r)), int(math.ceil(y + r))
        if x0 < 0 or y0 < 0 or x1 > self.w or y1 > self.h:
            return None
        total = count = 0
        rr = r * r
        for j in range(y0, y1):
            dy = j + 0.5 - y
            row = j * self.w
            for i in range(x0, x1):
                dx = i + 0.5 - x
                if dx * dx + dy * dy <= rr:
                    total += self.data[row + i]
                    count += 1
        return total / count if count else None


def measure_strip(plane, geometry, c, x0, y0):
    """The strip as it shows at the burned place: (legible, number, last,
    cells) where cells are the 41 levels from -1 (off) to +1 (on), or None
    when nothing can be measured. Legible means clear on both copies with a
    margin."""
    # The dot covers the cell but its outer pixel ring; sample its middle.
    sx = math.hypot(geometry[0][0], geometry[1][0])
    radius = 0.28 * c * sx
    if radius < 0.9:  # cells under about 3.5 pixels: nothing to measure
        return False, None, None, None
    levels = []
    for k in range(CELLS):
        u, v = apply(geometry, x0 + (k + 0.5) * c, y0 + 0.5 * c)
        m = plane.mean_disc(u, v, radius)
        if m is None:
            return False, None, None, None
        levels.append(m)
    on = [levels[k] for k in (0, 2, 38, 40)]
    off = [levels[k] for k in (1, 3, 37, 39)]
    lo_on, hi_off = min(on), max(off)
    contrast = sum(on) / 4 - sum(off) / 4
    if contrast < 20 or lo_on <= hi_off:
        return False, None, None, None
    mid, half = (sum(on) + sum(off)) / 8, contrast / 2
    cells = [(level - mid) / half for level in levels]

    def bit(level):
        x = (level - mid) / half
        return None if abs(x) < 0.5 else x > 0

    bits1 = [bit(levels[4 + b]) for b in range(16)]
    bits2 = [bit(levels[36 - b]) for b in range(16)]
    flag = bit(levels[20])
    if flag is None or any(b is None for b in bits1 + bits2) or bits1 != bits2:
        return False, None, None, cells
    number = sum(1 << b for b in range(16) if bits1[b]) + 1
    return True, number, flag, cells


def held_by_coder(cells, own, shown):
    """Whether the coded picture shows number shown where its own strip would
    differ: every such cell nearer shown's level than own's, by an eighth of
    the contrast (the coder kept or borrowed another picture's strip)."""
    if cells is None:
        return False
    differ = [k for k in range(CELLS) if k != 20 and cell_on(k, own, False) != cell_on(k, shown, False)]
    return bool(differ) and all((cells[k] >= 0.25) if cell_on(k, shown, False) else (cells[k] <= -0.25) for k in differ)


# ---------------------------------------------------------------- oracle clip
BITS = 10  # pictures 1..1024
# A 4 x 6 grid of patches over the middle of the picture: two copies of
# (black, white, ten bits), one in the upper three rows, one in the lower.
GRID_X, GRID_Y = 4, 6
REGION = (0.22, 0.14, 0.78, 0.86)  # left, top, right, bottom as shares


def gray(i):
    return i ^ (i >> 1)


def patch_centres(width, height):
    l, t, r, b = REGION
    pw, ph = (r - l) * width / GRID_X, (b - t) * height / GRID_Y
    out = []
    for gy in range(GRID_Y):
        for gx in range(GRID_X):
            out.append((l * width + (gx + 0.5) * pw, t * height + (gy + 0.5) * ph))
    return out, min(pw, ph)


def patch_levels(index):
    """Luma of the 24 patches of picture index (0-based)."""
    g = gray(index)
    copy = [16, 235] + [235 if (g >> b) & 1 else 16 for b in range(BITS)]
    return copy + copy


def oracle_picture(index, width, height):
    """One yuv420p picture of the oracle clip: mid grey around the patches."""
    centres, side = patch_centres(width, height)
    levels = patch_levels(index)
    y = bytearray([128]) * (width * height)
    half = side * 0.45
    for (cx, cy), level in zip(centres, levels):
        x0, x1 = max(0, int(cx - half)), min(width, int(cx + half))
        row = bytes([level]) * (x1 - x0)
        for j in range(max(0, int(cy - half)), min(height, int(cy + half))):
            y[j * width + x0:j * width + x1] = row
    cw, ch = (width + 1) // 2, (height + 1) // 2
    return bytes(y) + bytes([128]) * (2 * cw * ch)


def read_identity(plane, geometry, width, height):
    """The source pictures (0-based) an output picture of the oracle clip
    shows: a set of one or two indices, or None when it cannot be told."""
    centres, side = patch_centres(width, height)
    sx = math.hypot(geometry[0][0], geometry[1][0])
    radius = max(0.6, 0.2 * side * sx)
    copies = []
    for copy in range(2):
        levels = []
        for p in range(copy * 12, copy * 12 + 12):
            u, v = apply(geometry, *centres[p])
            levels.append(plane.mean_disc(u, v, radius))
        if any(m is None for m in levels):
            continue
        black, white = levels[0], levels[1]
        if white - black < 30:
            continue
        unsure, g = [], 0
        for b in range(BITS):
            x = (levels[2 + b] - black) / (white - black)
            if x > 0.7:
                g |= 1 << b
            elif x >= 0.3:
                unsure.append(b)
        if len(unsure) > 2:
            continue
        options = set()
        for mask in range(1 << len(unsure)):
            v = g
            for k, b in enumerate(unsure):
                if (mask >> k) & 1:
                    v |= 1 << b
            options.add(ungray(v))
        copies.append(options)
    if not copies:
        return None
    found = set.intersection(*copies)
    return found or None


def ungray(g):
    i = 0
    while g:
        i ^= g
        g >>= 1
    return i


# ---------------------------------------------------------------- content
def signature_distance(a, b, rows_kept):
    """Mean absolute difference of two small grey pictures over kept rows."""
    total = count = 0
    for start, end in rows_kept:
        for i in range(start, end):
            total += abs(a[i] - b[i])
        count += end - start
    return total / count if count else float("inf")


def match_content(damaged, clean, rows_kept, expect, window=12):
    """Indices into clean of the pictures damaged may show: the best match,
    when it is close, with every other picture nearly as close (a still, a
    repeat). None when nothing matches. expect: where to look (by time)."""
    lo, hi = max(0, expect - window), min(len(clean), expect + window + 1)
    scored = sorted((signature_distance(damaged, clean[k], rows_kept), k) for k in range(lo, hi))
    if not scored or scored[0][0] > 2.5:
        return None
    best = scored[0][0]
    return [k for d, k in scored if d < max(4 * best, best + 3.0)]


# ---------------------------------------------------------------- sound
def burst_onsets(samples, rate, min_gap=0.3):
    """Onsets (seconds from the first sample) of tone bursts in mono signed
    16-bit samples: where the power in blocks of 1 ms rises past a tenth of
    the loudest block's, refined to the first sample past 35 % of the
    burst's amplitude, less the 0.8 ms a 2 ms raised-cosine ramp takes to
    get there."""
    block = max(1, rate // 1000)
    powers = [sum(v * v for v in samples[i:i + block]) / block for i in range(0, len(samples) - block + 1, block)]
    if not powers or max(powers) < 1e4:
        return []
    peak = max(powers)
    on, amp = peak / 10, math.sqrt(2 * peak)
    onsets, last = [], -1e9
    for k in range(1, len(powers)):
        if powers[k] >= on > powers[k - 1] and (k * block / rate) - last >= min_gap:
            t = k * block / rate
            for j in range(max(0, (k - 2) * block), min(len(samples), (k + 2) * block)):
                if abs(samples[j]) > 0.35 * amp:
                    t = j / rate - 0.0008
                    break
            onsets.append(t)
            last = t
    return onsets


def unpack_s16(data):
    n = len(data) // 2
    return struct.unpack("<%dh" % n, data[:2 * n])
