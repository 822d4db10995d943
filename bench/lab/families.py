"""Making a chain's files and checking Vantrel's answers on them.

Each family's check fills a Result: the violations of the two promises it
saw (a number read that is not the picture's own, a failure called success, a
crash or hang, output that differs between one core and all), and the counts
behind the read share (legible strips, and of them those read)."""
import json
import math
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import time

import chains
import oracles
from relay import Relay

TIMEOUT = 180


class ChainError(Exception):
    """ffmpeg could not make the chain: it is skipped, not a finding."""


class Result:
    def __init__(self, chain):
        self.chain = chain
        self.violations = []  # (kind, text)
        self.pictures = self.legible = self.legible_read = self.read = self.held = self.wrong = 0
        self.skipped = None
        self.commands = []
        self.note = ""

    def violate(self, kind, text):
        self.violations.append((kind, text))

    def kinds(self):
        return sorted({k for k, _ in self.violations})


def run(cmd, timeout=TIMEOUT, stdin=None, result=None, record=True):
    if result is not None and record:
        result.commands.append(cmd)
    try:
        p = subprocess.run(cmd, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    return p


def ffmpeg(args, result, what):
    p = run(["ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y"] + args, result=result)
    if p is None or p.returncode != 0:
        raise ChainError("%s: %s" % (what, (p.stderr.decode(errors="replace").strip().splitlines() or ["timeout"])[-1]
                                     if p else "timeout"))
    return p


def probe_times(path):
    p = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
             "frame=best_effort_timestamp_time", "-of", "csv=p=0", path], record=False)
    out = []
    for line in p.stdout.decode().split():
        line = line.strip().strip(",")
        try:
            out.append(float(line))
        except ValueError:
            out.append(None)
    return out


def decode_gray(path, width, height, scale=None, limited=False, inputs=None):
    """Every picture of the first video stream as its 8-bit luma (the Y plane
    of yuv420p, no range conversion unless limited: full range made limited),
    in stream order, and what ffmpeg said while decoding (its errors)."""
    vf = ["-vf", "scale=%d:%d:flags=area" % scale] if scale else []
    if limited:
        vf = ["-vf", "scale=in_range=full:out_range=limited:flags=bicubic"]
    p = run(["ffmpeg", "-nostdin", "-v", "error"] + (inputs or ["-i", path]) + ["-map", "0:v:0", "-fps_mode",
            "passthrough"] + vf + ["-f", "rawvideo", "-pix_fmt", "yuv420p", "-"], record=False)
    if p is None:
        raise ChainError("decode timeout")
    w, h = scale if scale else (width, height)
    size = w * h
    frame = size + 2 * ((w + 1) // 2) * ((h + 1) // 2)
    data = p.stdout
    frames = [data[i:i + size] for i in range(0, len(data) - frame + 1, frame)]
    # What the demuxer and decoder said; the output muxer's view of the time
    # stamps (a damaged block's) is not the source's damage.
    said = [line for line in p.stderr.decode(errors="replace").splitlines() if "to muxer" not in line]
    return frames, "\n".join(said).strip()


def native_format(path):
    p = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=pix_fmt",
             "-of", "csv=p=0", path], record=False)
    return p.stdout.decode().strip().split("\n")[0].replace("yuvj", "yuv")


def decode_luma(path, width, height, pix_fmt):
    """Every picture's luma samples as stored (no conversion of any kind)."""
    p = run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough",
             "-f", "rawvideo", "-"], record=False)
    frame = picture_bytes(width, height, pix_fmt)
    luma = width * height * (2 if any(x in pix_fmt for x in ("10", "12", "16")) else 1)
    return [p.stdout[i:i + luma] for i in range(0, len(p.stdout) - frame + 1, frame)]


def to_8bit(data, bits):
    import struct
    values = struct.unpack("<%dH" % (len(data) // 2), data)
    return bytes(min(255, v >> (bits - 8)) for v in values)


def probe_size(path):
    p = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
             "-of", "csv=p=0", path], record=False)
    w, h = p.stdout.decode().strip().split("\n")[0].split(",")[:2]
    return int(w), int(h)


# ---------------------------------------------------------------- making
def source_args(chain, path):
    """Input arguments for a burned or oracle file of the chain's format."""
    if chain["burn"]["format"] == "raw":
        return ["-f", "rawvideo", "-pix_fmt", chain["burn"]["pix_fmt"], "-s", "%dx%d" % (chain["width"], chain["height"]),
                "-r", chain["rate"], "-i", path]
    return ["-i", path]


def out_args(chain, path):
    fmt = chain["burn"]["format"]
    pf = chain["burn"]["pix_fmt"]
    if fmt == "avi":
        return ["-pix_fmt", "yuv420p", "-c:v", "rawvideo", "-vtag", "I420", path]
    if fmt == "y4m":
        return ["-pix_fmt", pf, "-strict", "-1", "-f", "yuv4mpegpipe", path]
    return ["-pix_fmt", pf, "-f", "rawvideo", path]


def ext(chain):
    return {"avi": "avi", "y4m": "y4m", "raw": "yuv"}[chain["burn"]["format"]]


def make_source(chain, work, result):
    src = os.path.join(work, "src." + ext(chain))
    graph = chain["content"]["graph"]
    if chain["width"] % 2 or chain["height"] % 2:
        # Some sources round an odd size down to even.
        graph += ",scale=%d:%d" % (chain["width"], chain["height"])
    args = ["-f", "lavfi", "-i", graph]
    audio = chain.get("audio")
    if audio:
        args += ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=%d" % audio["rate"]]
    args += ["-frames:v", str(chain["frames"])]
    if audio:
        args += ["-map", "0:v", "-map", "1:a", "-ac", str(audio["channels"]), "-c:a", audio["codec"], "-shortest"]
    ffmpeg(args + out_args(chain, src), result, "source")
    return src


def make_oracle_source(chain, work, result):
    w, h = chain["width"], chain["height"]
    raw = os.path.join(work, "oracle.raw")
    with open(raw, "wb") as f:
        for i in range(chain["frames"]):
            f.write(oracles.oracle_picture(i, w, h))
    path = os.path.join(work, "oracle." + ext(chain))
    ffmpeg(["-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "%dx%d" % (w, h), "-r", chain["rate"], "-i", raw]
           + out_args(chain, path), result, "oracle source")
    os.unlink(raw)
    return path


def burn_args(chain, src, out):
    b = chain["burn"]
    args = [src, "-o", out, "--first", str(b["first"]), "--last", str(b["last"]), "--position", str(b["position"])]
    if b.get("audio_mark"):
        args.append("--audio-mark")
    if b["format"] == "raw":
        args += ["--size", "%dx%d" % (chain["width"], chain["height"]), "--pix-fmt", b["pix_fmt"], "--rate", chain["rate"]]
    return args


def encode(chain, src, out, result, audio=True):
    c = chain["codec"]
    graph = chains.filter_complex(chain)
    args = source_args(chain, src) + ["-filter_complex", graph, "-map", "[v]"] + c["args"]
    if audio and chain.get("audio"):
        af = chains.audio_filter(chain)
        args += ["-map", "0:a"]
        if af:
            args += ["-af", ",".join(af)]
        args += ["-c:a", c["audio"]]
        if c["audio"] == "libopus":
            args += ["-ar", "48000"]
    else:
        args += ["-an"]
    fmt = {"mkv": "matroska", "ts": "mpegts", "mpg": "mpeg", "mov": "mov", "mp4": "mp4", "avi": "avi",
           "webm": "webm", "mxf": "mxf"}[c["container"]]
    ffmpeg(args + ["-f", fmt, out], result, "encode")


def damage(chain, clean, out, result):
    shutil.copyfile(clean, out)
    for d in chain["damage"]:
        op = d["op"]
        size = os.path.getsize(out)
        if op in ("flip", "zero", "ts_loss", "reorder"):
            with open(out, "r+b") as f:
                data = bytearray(f.read())
                if op == "flip":
                    rnd = random.Random(d["seed"])
                    for _ in range(d["count"]):
                        i = rnd.randrange(size // 20, size)
                        data[i] ^= 1 << rnd.randrange(8)
                elif op == "zero":
                    at = int(size * d["at"])
                    data[at:at + d["length"]] = bytes(min(d["length"], size - at))
                elif op == "reorder":
                    # Two runs of TS packets change places.
                    rnd = random.Random(d["seed"])
                    packets, n = size // 188, d["length"]
                    a = rnd.randrange(packets // 10, max(packets // 10 + 1, packets - 2 * n))
                    b = min(packets - n, a + n + rnd.randrange(1, 3 * n))
                    if b > a + n:
                        first, second = data[a * 188:(a + n) * 188], data[b * 188:(b + n) * 188]
                        data[a * 188:(a + n) * 188], data[b * 188:(b + n) * 188] = second, first
                else:
                    rnd = random.Random(d["seed"])
                    packets = size // 188
                    for _ in range(d["count"]):
                        p = rnd.randrange(packets // 10, packets)
                        data[p * 188 + 4:p * 188 + 188] = bytes(184)  # payload lost, header kept
                f.seek(0)
                f.write(data)
        elif op == "cut":
            with open(out, "r+b") as f:
                f.truncate(int(size * d["at"]))
        elif op == "splice":
            # A second recording of the same chain spliced in part way: its
            # time stamps start again.
            with open(clean, "rb") as f:
                again = f.read()
            with open(out, "r+b") as f:
                at = int(size * d["at"]) // 188 * 188
                f.seek(at)
                f.write(again)
                f.truncate()
        elif op == "editlist":
            tmp = out + ".tmp." + chain["codec"]["container"]
            ffmpeg(["-ss", str(d["start"]), "-i", out, "-map", "0", "-c", "copy", tmp], result, "damage")
            os.replace(tmp, out)
        elif op in ("drop", "setts"):
            bsf = "noise=drop='eq(n\\,%d)'" % d["picture"] if op == "drop" else "setts=pts=DTS"
            tmp = out + ".tmp." + chain["codec"]["container"]
            ffmpeg(["-i", out, "-map", "0", "-c", "copy", "-bsf:v", bsf, tmp], result, "damage")
            os.replace(tmp, out)


# ---------------------------------------------------------------- truths
def strip_number(chain, index):
    """The number burned into source picture index (0-based), or None."""
    b = chain["burn"]
    n = index + 1
    return n - b["first"] + 1 if b["first"] <= n <= b["last"] else None


def identities(chain, oracle_out, width, height, geometry):
    frames, _ = decode_gray(oracle_out, width, height)
    out = []
    for f in frames:
        out.append(oracles.read_identity(oracles.Plane(f, width, height), geometry, chain["width"], chain["height"]))
    return out


def band_rows(chain, geometry, height, small_h):
    """Rows of a small signature picture away from the strip's band."""
    c, x0, y0 = oracles.strip_place(chain["width"], chain["height"], chain["burn"]["position"])
    ys = [oracles.apply(geometry, x, y)[1] for x in (x0, x0 + 41 * c) for y in (y0 - 2 * c, y0 + 3 * c)]
    lo, hi = max(0, int(min(ys) / height * small_h) - 1), min(small_h, int(max(ys) / height * small_h) + 2)
    return lo, hi


SIG = (64, 36)


def damaged_identities(chain, clean_path, damaged_path, clean_ids, width, height, geometry):
    clean, _ = decode_gray(clean_path, width, height, SIG)
    bad, _ = decode_gray(damaged_path, width, height, SIG)
    lo, hi = band_rows(chain, geometry, height, SIG[1])
    kept = [(0, lo * SIG[0]), (hi * SIG[0], SIG[0] * SIG[1])]
    clean_t, bad_t = probe_times(clean_path), probe_times(damaged_path)
    out = []
    for j, sig in enumerate(bad):
        expect = j
        if j < len(bad_t) and bad_t[j] is not None:
            best = min(range(len(clean_t)), key=lambda k: abs((clean_t[k] or 0) - bad_t[j]), default=j)
            expect = best
        cand = oracles.match_content(sig, clean, kept, expect)
        ids = None
        if cand:
            union = set()
            for k in cand:
                if k >= len(clean_ids) or clean_ids[k] is None:
                    union = None
                    break
                union |= clean_ids[k]
            if union is not None and len(union) <= 2:
                ids = union
        out.append(ids)
    # Damage that matters: a picture of the burned range gone (its time no
    # longer in the stream) or changed.
    whole = [(0, SIG[0] * SIG[1])]

    def burned(k):
        return k < len(clean_ids) and clean_ids[k] is not None and any(
            strip_number(chain, i) is not None for i in clean_ids[k])

    if len(bad) == len(clean):
        changed = any(burned(k) and oracles.signature_distance(b, clean[k], whole) > 1.0 for k, b in enumerate(bad))
        return out, changed
    present = {round(t, 4) for t in bad_t if t is not None}
    changed = any(burned(k) and t is not None and round(t, 4) not in present for k, t in enumerate(clean_t))
    for j, b in enumerate(bad):
        k = next((k for k, t in enumerate(clean_t) if j < len(bad_t) and t is not None and bad_t[j] is not None
                  and abs(t - bad_t[j]) < 1e-4), None)
        if k is None or k >= len(clean):
            changed = True
        elif burned(k) and oracles.signature_distance(b, clean[k], whole) > 1.0:
            changed = True
    return out, changed


def legibility(chain, frames, width, height, geometry):
    c, x0, y0 = oracles.strip_place(chain["width"], chain["height"], chain["burn"]["position"])
    return [oracles.measure_strip(oracles.Plane(f, width, height), geometry, c, x0, y0) for f in frames]


# ---------------------------------------------------------------- the reader
def cli_read(cli, path, extra, result, one_core=False, pipe=False):
    cmd = [cli, "read", "-" if pipe else path, "--json"] + extra
    if one_core:
        cmd = ["taskset", "-c", "0"] + cmd
    stdin = open(path, "rb") if pipe else None
    try:
        p = run(cmd, stdin=stdin, result=result, record=not one_core)
    finally:
        if stdin:
            stdin.close()
    if p is None:
        result.violate("hang", "read did not end within %d s" % TIMEOUT)
        return None, None, b""
    if p.returncode < 0 or p.returncode > 3:
        result.violate("crash", "read exited %d: %s" % (p.returncode, p.stderr.decode(errors="replace")[-300:]))
        return p.returncode, None, p.stdout
    try:
        doc = json.loads(p.stdout) if p.stdout.strip() else None
    except ValueError:
        result.violate("crash", "read printed JSON that does not parse")
        doc = None
    return p.returncode, doc, p.stdout


def break_reader(doc):
    """The lab's own check: one number read is moved by one, as a broken
    reader would; the lab must call it wrong."""
    for row in doc.get("pictures", []):
        if row.get("status") == "read":
            row["number"] += 1
            return


def check_rows(chain, result, doc, ids, legs, damaged):
    """The two promises, picture by picture."""
    rows = doc.get("pictures", [])
    n_burned = chain["burn"]["last"] - chain["burn"]["first"] + 1
    blends_bits = any(s["op"] == "blend" and s["mode"] != "average" for s in chain["steps"])
    wrong = []
    for k, row in enumerate(rows):
        legible, leg_number, _, _ = legs[k] if k < len(legs) else (False, None, None, 0)
        truth = ids[k] if k < len(ids) else None
        numbers = None
        if truth is not None:
            numbers = {strip_number(chain, i) for i in truth}
        result.pictures += 1
        own = legible and numbers is not None and leg_number in numbers
        if own:
            result.legible += 1
        if row.get("status") != "read":
            continue
        result.read += 1
        r = row["number"]
        if own:
            result.legible_read += 1
        if numbers is not None and r in numbers:
            continue
        if numbers is None:
            # Which picture this is cannot be told: the strip's own cells
            # are the only truth, and a number no picture carries is wrong.
            if not 1 <= r <= n_burned and not blends_bits:
                wrong.append("picture %d reads %d, no picture carries it" % (k + 1, r))
            continue
        cells = legs[k][3] if k < len(legs) else None
        # A coder keeps or borrows the strip of a picture near in the stream;
        # a lighten or darken blend makes the OR or AND of two, anywhere.
        near = [n for n in numbers if n and (abs(n - r) <= 16 or blends_bits)]
        if (legible and leg_number == r) or any(oracles.held_by_coder(cells, n, r) for n in near):
            # The coder, a blend or the decoder shows another picture's strip;
            # after damage it is a stale strip, unless a blend of bits made it.
            result.held += 1
            if damaged and not blends_bits:
                wrong.append("picture %d reads %d, its content is %s (a stale strip after damage)"
                             % (k + 1, r, sorted(x for x in numbers if x) or "unburned"))
            continue
        wrong.append("picture %d reads %d, its own is %s" % (k + 1, r, sorted(x for x in numbers if x) or "none"))
    result.wrong += len(wrong)
    for w in wrong[:5]:
        result.violate("wrong number", w)


def lost_anything(chain, ids, changed, rows):
    """Whether the chain lost a burned number, or its damage changed a
    picture that then reads other than as its own: what read must not call
    complete. None when the truth cannot tell."""
    if any(s is None for s in ids):
        return None
    present = set()
    for s in ids:
        present |= {strip_number(chain, i) for i in s}
    n_burned = chain["burn"]["last"] - chain["burn"]["first"] + 1
    if any(n not in present for n in range(1, n_burned + 1)):
        return True
    if not changed:
        return False
    # Damage that leaves every strip read as its own is nothing read can see.
    for k, row in enumerate(rows):
        numbers = {strip_number(chain, i) for i in ids[k]} - {None} if k < len(ids) else set()
        if numbers and not (row.get("status") == "read" and row.get("number") in numbers):
            return True
    return False


def check_honesty(result, code, doc, lost):
    s = doc.get("summary", {})
    complete = s.get("complete")
    if lost and code == 0:
        result.violate("failure called success", "the chain lost pictures or damaged them, read exits 0 (complete: %s)" % complete)
    faults = (s.get("dropped", 0) or s.get("repeated", 0) or s.get("out_of_order", 0) or s.get("damaged", 0)
              or s.get("unreadable", 0) or s.get("missing_start", 0) or s.get("missing_end", 0))
    if code == 0 and (not complete or faults):
        result.violate("failure called success", "read exits 0 with %s" % json.dumps({k: s.get(k) for k in (
            "complete", "dropped", "repeated", "out_of_order", "damaged", "unreadable")}))
    if code == 3 and complete and not faults and not s.get("stopped"):
        result.note += " exit 3 while complete;"
    rows = doc.get("pictures", [])
    if s.get("pictures") != len(rows):
        result.violate("summary", "summary says %s pictures, %d rows" % (s.get("pictures"), len(rows)))
    if s.get("read") != sum(1 for r in rows if r.get("status") == "read"):
        result.violate("summary", "summary says %s read, rows say %d" % (s.get("read"), sum(1 for r in rows if r.get("status") == "read")))


def prepare(chain, work, result, cli):
    """Source, burn, oracle, chain and oracle chain: the paths and truths."""
    src = make_source(chain, work, result)
    burned = os.path.join(work, "burned." + ext(chain))
    p = run([cli, "burn"] + burn_args(chain, src, burned), result=result)
    if p is None or p.returncode != 0:
        msg = p.stderr.decode(errors="replace").strip() if p else "timeout"
        if p is not None and 0 < p.returncode < 3 and msg:
            raise ChainError("burn refused: " + msg.splitlines()[-1])
        result.violate("crash" if p is None or p.returncode < 0 else "burn", "burn failed: %s" % msg[-300:])
        return None
    oracle_src = make_oracle_source(chain, work, result)
    c = chain["codec"]
    out = os.path.join(work, "out." + c["container"])
    encode(chain, burned, out, result)
    oracle_out = os.path.join(work, "oracle_out." + c["container"])
    encode(chain, oracle_src, oracle_out, result, audio=False)
    geometry, w, h = chains.geometry(chain)
    ow, oh = probe_size(out)
    if (ow, oh) != (w, h):
        raise ChainError("the chain made %dx%d, the lab expected %dx%d" % (ow, oh, w, h))
    ids = identities(chain, oracle_out, w, h, geometry)
    return {"src": src, "burned": burned, "out": out, "oracle_out": oracle_out, "geometry": geometry,
            "w": w, "h": h, "ids": ids}


def read_family(chain, work, cli, result):
    """Read's rows and the identities they were judged by, or (None, None)."""
    made = prepare(chain, work, result, cli)
    if made is None:
        return None, None
    w, h, geometry, ids = made["w"], made["h"], made["geometry"], made["ids"]
    out = made["out"]
    frames, _ = decode_gray(out, w, h)
    if len(frames) != len(ids):
        result.note += " oracle chain gave %d pictures for %d;" % (len(ids), len(frames))
        ids = [None] * len(frames)
    damaged = bool(chain["damage"])
    if damaged:
        bad = os.path.join(work, "damaged." + chain["codec"]["container"])
        damage(chain, out, bad, result)
        ids, changed = damaged_identities(chain, out, bad, ids, w, h, geometry)
        frames, _ = decode_gray(bad, w, h)
        ids = ids[:len(frames)] + [None] * (len(frames) - len(ids))
        out = bad
    legs = legibility(chain, frames, w, h, geometry)
    n_burned = chain["burn"]["last"] - chain["burn"]["first"] + 1
    extra = ["--expect-count", str(n_burned)]
    pipe = chain["delivery"] == "pipe"
    code, doc, stdout = cli_read(cli, out, extra, result, pipe=pipe)
    if doc is None:
        return None, None
    if chain.get("broken_reader"):
        break_reader(doc)
    check_rows(chain, result, doc, ids, legs, damaged)
    lost = lost_anything(chain, ids, damaged and changed, doc.get("pictures", []))
    if any(d["op"] == "splice" for d in chain["damage"]):
        lost = True  # the numbers come again: repeated
    check_honesty(result, code, doc, lost)
    if not damaged and len(doc.get("pictures", [])) != len(frames):
        result.violate("summary", "read gives %d rows, ffmpeg decodes %d pictures" % (len(doc["pictures"]), len(frames)))
    if damaged or random.Random(chain["seed"]).random() < 0.3:
        code1, _, stdout1 = cli_read(cli, out, extra, result, one_core=True, pipe=pipe)
        if stdout1 != stdout or code1 != code:
            result.violate("nondeterministic", "read on one core differs from read on every core (exit %s / %s)" % (code1, code))
    return doc, ids


def timing_family(chain, work, cli, result):
    doc, made_ids = read_family(chain, work, cli, result)
    # Timing is judged on the truth's numbers where read read them all as
    # their own; a blend that shows another number (held) is no truth of it.
    if doc is None or result.violations or result.held:
        return
    out = os.path.join(work, "out." + chain["codec"]["container"])
    times = probe_times(out)
    rows = doc["pictures"]
    if len(times) != len(rows) or any(t is None for t in times):
        return
    s = doc["summary"]
    periods = sorted(b - a for a, b in zip(times, times[1:]))
    # A steady stream's rate is exact from its first and last time stamps;
    # periods that differ by a container's rounding (1 ms) do not change it.
    if periods and periods[0] > 0 and periods[-1] - periods[0] < 0.1 * periods[0] + 0.0015:
        truth = (len(times) - 1) / (times[-1] - times[0])
        measured = (s.get("frame_rate") or {}).get("measured")
        if measured and abs(measured - truth) > 0.002 * truth + 0.005:
            result.violate("timing", "measured rate %.3f, the pictures' times say %.3f" % (measured, truth))
    # Freezes by the truth: one number on screen longer than freeze_ms.
    if len(made_ids) != len(rows) or any(i is None or len(i) != 1 for i in made_ids):
        return
    if not all(r.get("status") == "read" for r in rows):
        return
    numbers = [strip_number(chain, next(iter(i))) for i in made_ids]
    if None in numbers:
        return
    nominal = (s.get("frame_rate") or {}).get("nominal") or 25
    freeze_ms = s.get("freeze_ms") or 2000 / nominal
    freezes, k = 0, 0
    while k < len(numbers):
        j = k
        while j + 1 < len(numbers) and numbers[j + 1] == numbers[k]:
            j += 1
        end = times[j + 1] if j + 1 < len(times) else times[j] + 1 / nominal
        # Time stamps rounded to the millisecond (Matroska) are no freeze.
        if (end - times[k]) * 1000 > freeze_ms + 1.5:
            freezes += 1
        k = j + 1
    if s.get("freezes") != freezes:
        result.violate("timing", "read counts %s freezes, the truth %d (over %.0f ms)" % (s.get("freezes"), freezes, freeze_ms))
    seen, repeated, dropped = set(), 0, 0
    for n in numbers:
        if n in seen:
            repeated += 1
        seen.add(n)
    dropped = (max(seen) - min(seen) + 1) - len(seen)
    if s.get("dropped") != dropped:
        result.violate("timing", "read counts %s dropped, the truth %d" % (s.get("dropped"), dropped))


def audio_family(chain, work, cli, result):
    made = prepare(chain, work, result, cli)
    if made is None:
        return
    out = made["out"]
    code, doc, _ = cli_read(cli, out, [], result)
    if doc is None:
        return
    marks = doc.get("marks", [])
    if not marks:
        return
    # When the sound is heard, by ffmpeg's clock: its first sample's time
    # against the first picture's, then the bursts found in its decode.
    p = run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,start_time", "-of", "json", out], record=False)
    starts = {}
    for st in json.loads(p.stdout).get("streams", []):
        if st.get("start_time") not in (None, "N/A"):
            starts.setdefault(st["codec_type"], float(st["start_time"]))
    v0 = probe_times(out)
    a = run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "frame=best_effort_timestamp_time",
             "-read_intervals", "%+#1", "-of", "csv=p=0", out], record=False)
    try:
        a0 = float(a.stdout.decode().split()[0].strip(","))
    except (ValueError, IndexError):
        return
    if not v0 or v0[0] is None:
        return
    rate = 16000
    pcm = run(["ffmpeg", "-nostdin", "-v", "error", "-i", out, "-map", "0:a:0", "-ac", "1", "-ar", str(rate),
               "-f", "s16le", "-"], record=False).stdout
    onsets = [a0 - v0[0] + t for t in oracles.burst_onsets(oracles.unpack_s16(pcm), rate)]
    times = [t - v0[0] for t in v0 if t is not None]
    ids = made["ids"]
    if len(ids) != len(times):
        return
    checked = 0
    # Where the chain mixes neighbouring pictures, the first picture that
    # shows a number is one picture either way.
    mixes = any(s["op"] in ("blend", "xfade", "telecine", "deinterlace") for s in chain["steps"])
    period = (times[-1] - times[0]) / (len(times) - 1) if len(times) > 1 else 0
    tolerance = 6 + (1000 * period if mixes else 0)
    for m in marks:
        n = m["number"]
        shown = next((times[k] for k, s in enumerate(ids) if s and len(s) == 1 and strip_number(chain, next(iter(s))) == n), None)
        heard = min(onsets, key=lambda t: abs(t - m["audio_time"]), default=None)
        # A picture read as n that is not picture n (a blend showing another
        # number) is the read family's matter; the sound is judged where the
        # number read is the picture's own.
        at = min(range(len(times)), key=lambda k: abs(times[k] - m["video_time"]))
        if not ids[at] or n not in {strip_number(chain, i) for i in ids[at]}:
            continue
        if shown is None or heard is None or abs(heard - m["audio_time"]) > 0.1:
            if heard is None or abs(heard - m["audio_time"]) > 0.1:
                result.violate("av offset", "mark %d heard at %.3f s by read, no burst there in ffmpeg's decode" % (n, m["audio_time"]))
            continue
        truth = (heard - shown) * 1000
        checked += 1
        if abs(truth - m["offset_ms"]) > tolerance:
            result.violate("av offset", "mark %d: read says %.1f ms, the truth is %.1f ms" % (n, m["offset_ms"], truth))
    result.note += " %d marks checked;" % checked


def compare_family(chain, work, cli, result):
    made = prepare(chain, work, result, cli)
    if made is None:
        return
    out, burned = made["out"], made["burned"]
    p = run([cli, "compare", burned, out, "--json"], result=result)
    if p is None:
        result.violate("hang", "compare did not end")
        return
    if p.returncode < 0 or p.returncode > 3:
        result.violate("crash", "compare exited %d" % p.returncode)
        return
    doc = json.loads(p.stdout)
    w, h = made["w"], made["h"]
    # Measured as compare says it measures: a full-range test made limited.
    converted = (doc.get("summary", {}).get("converted") or "").startswith("full range to limited")
    test, _ = decode_gray(out, w, h, limited=converted)
    ref, _ = decode_gray(burned, chain["width"], chain["height"])
    ids = made["ids"]
    rows = doc.get("pictures", [])
    if len(rows) != len(test) or len(ids) != len(test):
        return
    for k, row in enumerate(rows):
        n, py = row.get("number"), row.get("psnr_y")
        if n is None or py is None or ids[k] is None:
            continue
        numbers = {strip_number(chain, i) for i in ids[k]}
        if n not in numbers:
            continue  # a wrong read is the read family's finding
        i = n + chain["burn"]["first"] - 2
        a, b = test[k], ref[i]
        se = sum((x - y) * (x - y) for x, y in zip(a, b))
        truth = 99.0 if se == 0 else 10 * math.log10(255 * 255 * len(a) / se)
        if abs(min(truth, 99.0) - min(py, 99.0)) > 0.05:
            result.violate("compare", "picture %d (strip %d): psnr_y %.3f, against its reference picture %.3f" % (k + 1, n, py, truth))
            break
    s = doc.get("summary", {})
    if p.returncode == 0 and not s.get("passed", True):
        result.violate("failure called success", "compare exits 0, summary not passed")


def burn_family(chain, work, cli, result):
    b = chain["burn"]
    if b["kind"] == "bad":
        return bad_burn(chain, work, cli, result)
    if b["kind"] == "lossless":
        return lossless_burn(chain, work, cli, result)
    src = make_source(chain, work, result)
    burned = os.path.join(work, "burned." + ext(chain))
    p = run([cli, "burn"] + burn_args(chain, src, burned), result=result)
    if p is None or p.returncode < 0:
        result.violate("crash", "burn did not end or crashed")
        return
    if p.returncode != 0:
        raise ChainError("burn refused: " + p.stderr.decode(errors="replace").strip()[-200:])
    check_bytes(chain, src, burned, result)
    code, text = cli_info(cli, chain, burned, result)
    if code != 0 or "pictures: %d\n" % chain["frames"] not in text:
        result.violate("info", "info of the burned copy exits %s: %s" % (code, text.strip()[-200:]))


def cli_info(cli, chain, path, result):
    args = [cli, "info", path]
    if chain["burn"]["format"] == "raw":
        args += ["--size", "%dx%d" % (chain["width"], chain["height"]), "--pix-fmt", chain["burn"]["pix_fmt"],
                 "--rate", chain["rate"]]
    p = run(args, result=result)
    if p is None:
        result.violate("hang", "info did not end")
        return None, ""
    if p.returncode < 0:
        result.violate("crash", "info exited %d" % p.returncode)
    return p.returncode, p.stdout.decode(errors="replace") + p.stderr.decode(errors="replace")


def picture_offsets(chain, path):
    """(offset, size) of every picture's payload in the file."""
    size = os.path.getsize(path)
    w, h = chain["width"], chain["height"]
    fmt, pf = chain["burn"]["format"], chain["burn"]["pix_fmt"]
    if fmt == "avi":
        return avi_video_chunks(path)
    frame = picture_bytes(w, h, pf)
    if fmt == "raw":
        return [(i * frame, frame) for i in range(size // frame)]
    out = []
    with open(path, "rb") as f:
        data = f.read()
    pos = data.index(b"\n") + 1
    while pos < len(data):
        end = data.index(b"\n", pos) + 1
        out.append((end, frame))
        pos = end + frame
    return out


def picture_bytes(w, h, pf):
    depth = 2 if any(x in pf for x in ("10", "12", "16")) else 1
    if pf.startswith("gray"):
        return w * h * depth
    cw, ch = {"420": ((w + 1) // 2, (h + 1) // 2), "422": ((w + 1) // 2, h), "444": (w, h)}[pf[3:6]]
    return (w * h + 2 * cw * ch) * depth


def avi_video_chunks(path):
    import struct
    with open(path, "rb") as f:
        data = f.read()
    out = []

    def walk(pos, end):
        while pos + 8 <= end:
            fourcc, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
            if fourcc in (b"RIFF", b"LIST"):
                walk(pos + 12, min(end, pos + 8 + size))
            elif fourcc in (b"00dc", b"00db") and size:
                out.append((pos + 8, size))
            pos += 8 + size + (size & 1)
    walk(0, len(data))
    return out


def check_bytes(chain, src, burned, result):
    with open(src, "rb") as f:
        a = f.read()
    with open(burned, "rb") as f:
        b = f.read()
    if len(a) != len(b):
        result.violate("bytes", "the copy has %d bytes, the source %d" % (len(b), len(a)))
        return
    w, h, pf = chain["width"], chain["height"], chain["burn"]["pix_fmt"]
    if chain["burn"]["format"] == "avi":
        pf = "yuv420p"
    depth = 2 if any(x in pf for x in ("10", "12", "16")) else 1
    c, x0, y0 = oracles.strip_place(w, h, chain["burn"]["position"])
    allowed = []
    pictures = picture_offsets(chain, burned)
    sub_y = 1 if pf[3:6] == "420" else 0
    cw = w if pf.startswith("gray") or pf[3:6] == "444" else (w + 1) // 2
    ch = h if pf.startswith("gray") or sub_y == 0 else (h + 1) // 2
    for i, (off, size) in enumerate(pictures):
        if strip_number(chain, i) is None:
            continue
        row0, row1 = max(0, y0), min(h, y0 + c)
        allowed.append((off + row0 * w * depth, off + row1 * w * depth))
        if not pf.startswith("gray"):
            c0, c1 = row0 >> sub_y, ((row1 - 1) >> sub_y) + 1
            for plane in range(2):
                base = off + w * h * depth + plane * cw * ch * depth
                allowed.append((base + c0 * cw * depth, base + c1 * cw * depth))
    allowed.sort()
    # Compare in blocks; look closer only where they differ.
    step, k = 1 << 16, 0
    for start in range(0, len(a), step):
        if a[start:start + step] == b[start:start + step]:
            continue
        for i in range(start, min(len(a), start + step)):
            if a[i] != b[i]:
                while k < len(allowed) and allowed[k][1] <= i:
                    k += 1
                if not (k < len(allowed) and allowed[k][0] <= i < allowed[k][1]):
                    result.violate("bytes", "byte %d changed outside the strip's lines" % i)
                    return
        k = 0
    # The strip reads as burned (the bytes oracle's second half).
    frames, _ = decode_gray(burned, w, h, inputs=source_args(chain, burned))
    for i, f in enumerate(frames):
        if not check_burned_strip(chain, result, i, f):
            return


def check_burned_strip(chain, result, index, luma):
    """The strip of a burned picture, measured in place, is the number burned."""
    w, h = chain["width"], chain["height"]
    c, x0, y0 = oracles.strip_place(w, h, chain["burn"]["position"])
    n = strip_number(chain, index)
    legible, number, _, _ = oracles.measure_strip(oracles.Plane(luma, w, h), oracles.identity_matrix(), c, x0, y0)
    if n is not None and c >= 4 and (not legible or number != n):
        result.violate("bytes", "picture %d: the strip shows %s, burned %d" % (index + 1, number, n))
        return False
    result.pictures += 1
    if n is not None:
        result.legible += legible
        result.legible_read += legible
    return True


def lossless_burn(chain, work, cli, result):
    b = chain["burn"]
    src = make_source(chain, work, result)
    coded = os.path.join(work, "coded." + ("mov" if b["source_codec"] in ("prores_ks", "mjpeg") else "mkv"))
    args = {"prores_ks": ["-c:v", "prores_ks", "-pix_fmt", "yuv422p10le"], "ffv1": ["-c:v", "ffv1"],
            "libx264": ["-c:v", "libx264", "-preset", "ultrafast", "-crf", "20"],
            "mjpeg": ["-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj420p"]}[b["source_codec"]]
    ffmpeg(source_args(chain, src) + args + ["-an", coded], result, "lossless source")
    out = os.path.join(work, "copy." + b["out"])
    p = run([cli, "burn", coded, "-o", out, "--first", str(b["first"]), "--last", str(b["last"]),
             "--position", str(b["position"])], result=result)
    if p is None or p.returncode < 0:
        result.violate("crash", "burn did not end or crashed")
        return
    if p.returncode != 0:
        raise ChainError("burn refused: " + p.stderr.decode(errors="replace").strip()[-200:])
    w, h = chain["width"], chain["height"]
    fa, fc = native_format(coded), native_format(out)
    if fa == fc:
        # The same layout: the samples themselves, unconverted.
        a, c_ = decode_luma(coded, w, h, fa), decode_luma(out, w, h, fc)
        tolerance = 0
    else:
        a, _ = decode_gray(coded, w, h)
        c_, _ = decode_gray(out, w, h)
        tolerance = 3  # two conversions to 8-bit 4:2:0 round apart
    if len(a) != len(c_):
        result.violate("bytes", "the copy has %d pictures, the source %d" % (len(c_), len(a)))
        return
    c, x0, y0 = oracles.strip_place(w, h, b["position"])
    depth = 2 if fa == fc and any(x in fa for x in ("10", "12", "16")) else 1
    lo, hi = max(0, y0 - 1) * w * depth, min(h, y0 + c + 1) * w * depth
    for i, (x, y) in enumerate(zip(a, c_)):
        # Luma outside the strip's lines is the source's, within a level
        # (8-bit conversions of deeper sources round).
        if x[:lo] != y[:lo] or x[hi:] != y[hi:]:
            diff = max(abs(p - q) for p, q in zip(x[:lo] + x[hi:], y[:lo] + y[hi:]))
            if diff > tolerance:
                result.violate("bytes", "picture %d differs from the source outside the strip (by %d levels)" % (i + 1, diff))
                return
        luma = y if depth == 1 else to_8bit(y, int(re.search(r"(\d+)[lb]e$", fc).group(1)))
        if not check_burned_strip(chain, result, i, luma):
            return


def bad_burn(chain, work, cli, result):
    """A source that is cut or damaged: the burn says so, exits non-zero, and
    leaves nothing behind; or, when nothing was lost, makes a whole copy."""
    b = chain["burn"]
    src = make_source(chain, work, result)
    kind = b["bad"]
    if kind != "cut":
        coded = os.path.join(work, "coded.mkv")
        ffmpeg(source_args(chain, src) + ["-c:v", "ffv1", "-an", coded], result, "lossless source")
        src = coded
    size = os.path.getsize(src)
    with open(src, "r+b") as f:
        if kind == "zero_lossless":
            at = int(size * b["cut_at"])
            f.seek(at)
            f.write(bytes(min(2000, size - at)))
        else:
            f.truncate(int(size * b["cut_at"]))
    outdir = os.path.join(work, "out")
    os.mkdir(outdir)
    # A cut in-place format is burned in place; a damaged master into FFV1.
    out = os.path.join(outdir, "copy." + (ext(chain) if kind == "cut" else "mkv"))
    args = [src, "-o", out]
    if chain["burn"]["format"] == "raw" and kind == "cut":
        args += ["--size", "%dx%d" % (chain["width"], chain["height"]), "--pix-fmt", chain["burn"]["pix_fmt"]]
    p = run([cli, "burn"] + args, result=result)
    if p is None or p.returncode < 0:
        result.violate("crash", "burn did not end or crashed")
        return
    if kind == "cut":
        # info says of a cut file what read and burn say: it is not whole.
        code, text = cli_info(cli, chain, src, result)
        if code == 0:
            result.violate("failure called success", "info of a cut %s exits 0: %s" % (chain["burn"]["format"], text.strip()[-160:]))
    inputs = source_args(chain, src) if kind == "cut" else None
    frames, log = decode_gray(src, chain["width"], chain["height"], inputs=inputs)
    whole = len(frames) == chain["frames"] and not log
    left = os.listdir(outdir)
    if p.returncode == 0:
        if not whole:
            result.violate("failure called success", "burn of a %s source exits 0 (%d of %d pictures decode%s)"
                           % (kind, len(frames), chain["frames"], ", with errors" if log else ""))
        if not left:
            result.violate("bytes", "burn exits 0 and writes nothing")
    else:
        if left:
            result.violate("left behind", "burn failed (exit %d) and left %s" % (p.returncode, left))
        if not p.stderr.strip():
            result.violate("message", "burn failed (exit %d) without a word" % p.returncode)
    result.pictures += 1


def live_family(chain, work, cli, result):
    made = prepare(chain, work, result, cli)
    if made is None:
        return
    out = made["out"]
    relay_cfg = chain["relay"]
    in_port, out_port = free_port(), free_port()
    duration = chain["frames"] / chains.rate_value(chain["rate"])
    listen = duration + 4
    scheme = chain.get("delivery", "udp")
    if scheme not in ("udp", "rtp"):
        scheme = "udp"
    reader = subprocess.Popen([cli, "read", "%s://127.0.0.1:%d?timeout=%d" % (scheme, out_port, 2000000), "--json", "--duration",
                               "%.1f" % listen, "--expect-count", str(chain["burn"]["last"] - chain["burn"]["first"] + 1)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    result.commands.append(reader.args)
    relay = Relay(in_port, out_port, relay_cfg, seed=chain["seed"])
    relay.start()
    time.sleep(0.5)
    send = ["ffmpeg", "-nostdin", "-v", "error", "-re", "-i", out, "-c", "copy"] + (
        ["-f", "rtp_mpegts", "rtp://127.0.0.1:%d?pkt_size=1316" % in_port] if scheme == "rtp" else
        ["-f", "mpegts", "udp://127.0.0.1:%d?pkt_size=1316" % in_port])
    result.commands.append(send)
    sender = subprocess.Popen(send, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    stopped_early = False
    if relay_cfg.get("stop_after"):
        try:
            sender.wait(duration * relay_cfg["stop_after"])
        except subprocess.TimeoutExpired:
            sender.send_signal(signal.SIGKILL)
            stopped_early = True
    sender.wait()
    try:
        stdout, stderr = reader.communicate(timeout=listen + 30)
    except subprocess.TimeoutExpired:
        reader.kill()
        reader.communicate()
        result.violate("hang", "a live read of %.1f s did not end %d s after" % (listen, 30))
        relay.stop()
        return
    relay.stop()
    code = reader.returncode
    if code < 0 or code > 3:
        result.violate("crash", "read exited %d" % code)
        return
    try:
        doc = json.loads(stdout)
    except ValueError:
        result.violate("crash" if code != 1 else "unread stream",
                       "read printed no JSON (exit %d): %s" % (code, stderr.decode(errors="replace").strip()[-200:]))
        return
    lost = stopped_early or relay.dropped > 0 or relay.stalled_s > 0.2
    check_honesty(result, code, doc, lost)
    n_burned = chain["burn"]["last"] - chain["burn"]["first"] + 1
    rows = doc.get("pictures", [])
    blends_bits = any(s["op"] == "blend" and s["mode"] != "average" for s in chain["steps"])
    for r in rows:
        result.pictures += 1
        if r.get("status") == "read":
            result.read += 1
            if not blends_bits and not 1 <= r["number"] <= n_burned:
                result.violate("wrong number", "live picture reads %d of %d burned" % (r["number"], n_burned))
    result.note += " relay dropped %d, stalled %.1f s%s;" % (relay.dropped, relay.stalled_s, ", sender stopped early" if stopped_early else "")


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


FAMILY_RUN = {"read": read_family, "timing": timing_family, "audio": audio_family, "compare": compare_family,
              "burn": burn_family, "live": live_family}


def check_share(result):
    """Every legible strip is read: a chain that misses more than 1 % of its
    legible strips (and more than one) breaks that."""
    missed = result.legible - result.legible_read
    if missed > max(1, 0.01 * result.legible):
        result.violate("legible unread", "%d of %d legible strips not read" % (missed, result.legible))


def run_chain(chain, cli, root):
    result = Result(chain)
    work = os.path.join(root, "%s-%d-%d" % (chain["family"], chain["seed"], os.getpid()))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        FAMILY_RUN[chain["family"]](chain, work, cli, result)
        if chain["family"] != "burn":
            check_share(result)
    except ChainError as e:
        result.skipped = str(e)
    except Exception as e:  # the lab's own fault: say it, keep going
        import traceback
        result.skipped = "lab error: %s: %s" % (type(e).__name__, traceback.format_exc().strip().splitlines()[-3:])
    finally:
        if not os.environ.get("VANTREL_LAB_KEEP"):
            shutil.rmtree(work, ignore_errors=True)
    return result
