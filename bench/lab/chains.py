"""The grammar of chains: a chain is a plain dict (saved with its seed), made
at random from one seed and rendered as the ffmpeg commands that make it."""
import math
import random

from oracles import (identity_matrix, mat_mul, perspective_matrix, rotate_matrix, scale_matrix,
                     shift_matrix)

CONTENTS = [
    "testsrc", "testsrc2", "smptebars", "smptehdbars", "rgbtestsrc", "yuvtestsrc", "pal75bars",
    "mandelbrot", "life", "cellauto", "gradients", "color", "still",
]
SIZES = [(176, 144), (320, 240), (352, 288), (640, 360), (720, 576), (720, 480), (1280, 720),
         (1920, 1080), (3840, 2160), (333, 251), (1000, 562), (498, 282)]
SIZE_WEIGHTS = [6, 5, 6, 4, 5, 3, 3, 2, 0.3, 2, 1, 2]
RATES = ["24000/1001", "24", "25", "30000/1001", "30", "50", "60000/1001", "60"]
SCALERS = ["bilinear", "bicubic", "neighbor", "area", "lanczos", "spline", "gauss", "sinc",
           "fast_bilinear", "bicublin", "experimental"]
FAMILIES = ["read", "compare", "audio", "timing", "live", "burn"]


def rate_value(rate):
    if "/" in rate:
        a, b = rate.split("/")
        return int(a) / int(b)
    return float(rate)


def even(v):
    return max(16, int(v) // 2 * 2)


def content_graph(name, w, h, rate, rnd):
    s = "size=%dx%d:rate=%s" % (w, h, rate)
    if name == "color":
        c = rnd.choice(["black", "white", "gray", "0x102030", "0xe0e0e0", "red", "0x404040"])
        return "color=c=%s:%s" % (c, s)
    if name == "still":
        # a photo-like still: a fractal, blurred and panned
        return ("mandelbrot=size=%dx%d:rate=%s,trim=end_frame=1,loop=loop=-1:size=1,"
                "gblur=sigma=2,zoompan=z='1.2':x='iw/2-(iw/zoom/2)+on*2':y='ih/2-(ih/zoom/2)':d=1:s=%dx%d:fps=%s"
                % (w, h, rate, w, h, rate))
    if name == "cellauto":
        return "cellauto=rule=%d:size=%dx%d:rate=%s" % (rnd.choice([18, 30, 110]), w, h, rate)
    if name == "life":
        return "life=size=%dx%d:rate=%s:mold=10:life_color=#00ff00:death_color=#aa0000" % (w, h, rate)
    if name == "gradients":
        return "gradients=%s:speed=0.02" % s
    return "%s=%s" % (name, s)


def pin_randomness(graph, seed):
    """Gives every random source and filter of a graph its seed, so that a
    chain makes the same pictures on every run."""
    out = []
    for f in graph.split(","):
        name = f.split("=", 1)[0]
        if name in ("life", "cellauto", "gradients", "anoisesrc") and "seed=" not in f:
            f += ":seed=%d" % (seed % 4294967295)
        elif name == "noise" and "all_seed=" not in f:
            f += ":all_seed=%d" % (seed % 2147483647)
        out.append(f)
    return ",".join(out)


def pinned(chain):
    """The chain with its randomness pinned (chains saved before it was)."""
    chain["content"]["graph"] = pin_randomness(chain["content"]["graph"], chain["seed"])
    return chain


def make_content(rnd, w, h, rate):
    name = rnd.choice(CONTENTS)
    graph = content_graph(name, w, h, rate, rnd)
    over = rnd.random()
    if over < 0.15:
        graph += ",noise=alls=%d:allf=t" % rnd.choice([8, 20, 40])
    elif over < 0.22:
        graph += ",eq=brightness=%.2f" % rnd.choice([-0.35, 0.35])  # near black or near white
    return {"name": name, "graph": graph}


def video_step(rnd, family, w, h):
    """One filter step and the picture size after it."""
    kinds = ["scale", "crop", "pad", "rotate", "perspective", "eq", "range", "colorspace", "fade",
             "blend", "box", "overlay", "caption", "denoise", "sharpen"]
    if family in ("timing", "read"):
        kinds += ["fps", "telecine", "setpts", "select", "freeze", "deinterlace", "xfade"]
    if family == "audio":
        kinds += ["fps", "fps", "select", "freeze"]
    k = rnd.choice(kinds)
    if k == "scale":
        f = rnd.choice([0.5, 0.6, 0.75, 0.9, 1.1, 1.25, 1.5, 2.0])
        w2, h2 = even(w * f), even(h * f * rnd.choice([1, 1, 0.95, 1.05]))
        return {"op": "scale", "w": w2, "h": h2, "flags": rnd.choice(SCALERS)}, w2, h2
    if k == "crop":
        l, r = even(w * rnd.uniform(0, 0.12)), even(w * rnd.uniform(0, 0.12))
        t, b = even(h * rnd.uniform(0, 0.12)), even(h * rnd.uniform(0, 0.12))
        return {"op": "crop", "x": l, "y": t, "w": w - l - r, "h": h - t - b}, w - l - r, h - t - b
    if k == "pad":
        l, t = even(w * rnd.uniform(0, 0.1)), even(h * rnd.uniform(0, 0.1))
        w2, h2 = w + l + even(w * rnd.uniform(0, 0.1)), h + t + even(h * rnd.uniform(0, 0.1))
        return {"op": "pad", "x": l, "y": t, "w": w2, "h": h2}, w2, h2
    if k == "rotate":
        return {"op": "rotate", "deg": round(rnd.choice([-1, 1]) * rnd.choice([0.3, 0.6, 0.7, 1.0, 1.5, 3.0]), 2)}, w, h
    if k == "perspective":
        d = lambda: round(rnd.uniform(-0.02, 0.02) * min(w, h), 1)
        corners = [[d(), d()], [w + d(), d()], [d(), h + d()], [w + d(), h + d()]]
        return {"op": "perspective", "corners": corners}, w, h
    if k == "eq":
        return {"op": "eq", "brightness": round(rnd.uniform(-0.15, 0.15), 2),
                "contrast": round(rnd.uniform(0.5, 1.4), 2), "gamma": round(rnd.uniform(0.7, 1.4), 2),
                "saturation": round(rnd.uniform(0, 2), 2)}, w, h
    if k == "range":
        return {"op": "range", "to": rnd.choice(["full", "limited"])}, w, h
    if k == "colorspace":
        return {"op": "colorspace", "pair": rnd.choice([["bt601-6-625", "bt709"], ["bt709", "bt601-6-625"],
                                                         ["bt709", "bt2020"]])}, w, h
    if k == "fade":
        return {"op": "fade", "type": rnd.choice(["in", "out"]), "frames": rnd.choice([3, 6, 10])}, w, h
    if k == "blend":
        return {"op": "blend", "mode": rnd.choice(["average", "lighten", "darken"])}, w, h
    if k == "box":
        bw, bh = even(w * rnd.uniform(0.1, 0.4)), even(h * rnd.uniform(0.05, 0.2))
        return {"op": "box", "x": even(rnd.uniform(0, w - bw)), "y": even(rnd.uniform(0, h - bh)),
                "w": bw, "h": bh, "color": rnd.choice(["white@0.5", "black", "red@0.3", "0x808080"])}, w, h
    if k == "overlay":
        ow, oh = even(w * 0.25), even(h * 0.25)
        return {"op": "overlay", "w": ow, "h": oh, "corner": rnd.choice(["tl", "tr", "bl", "br"])}, w, h
    if k == "caption":
        return {"op": "caption", "x": round(rnd.uniform(0, 0.7), 2), "y": round(rnd.uniform(0, 0.9), 2),
                "size": rnd.choice([12, 8, 5])}, w, h
    if k == "xfade":
        # Transitions that mix whole pictures: a wipe shows two pictures side
        # by side, which the oracle clip's patches cannot tell apart.
        return {"op": "xfade", "transition": rnd.choice(["fade", "dissolve"]),
                "skip": rnd.randrange(3, 9), "at": rnd.randrange(2, 6), "length": rnd.randrange(2, 6)}, w, h
    if k == "denoise":
        return {"op": "denoise", "how": rnd.choice(["hqdn3d", "hqdn3d=8:6:12:9", "gblur=sigma=0.8",
                                                    "avgblur=1", "smartblur=1.5"])}, w, h
    if k == "sharpen":
        return {"op": "sharpen", "how": rnd.choice(["unsharp", "unsharp=5:5:1.5", "cas=0.6"])}, w, h
    if k == "fps":
        return {"op": "fps", "rate": rnd.choice(RATES + ["15", "12.5"])}, w, h
    if k == "telecine":
        return {"op": "telecine"}, w, h
    if k == "setpts":
        return {"op": "setpts", "factor": rnd.choice([0.5, 0.8, 1.25, 2.0])}, w, h
    if k == "select":
        m = rnd.choice([3, 5, 7, 11])
        return {"op": "select", "mod": m, "rem": rnd.randrange(m)}, w, h
    if k == "freeze":
        return {"op": "freeze", "start": rnd.randrange(2, 10), "count": rnd.choice([2, 5, 12])}, w, h
    return {"op": "deinterlace", "how": rnd.choice(["yadif", "yadif=mode=1", "bwdif", "w3fdif"])}, w, h


def step_filter(step):
    op = step["op"]
    if op == "scale":
        return "scale=%d:%d:flags=%s" % (step["w"], step["h"], step["flags"])
    if op == "crop":
        return "crop=%d:%d:%d:%d" % (step["w"], step["h"], step["x"], step["y"])
    if op == "pad":
        return "pad=%d:%d:%d:%d:black" % (step["w"], step["h"], step["x"], step["y"])
    if op == "rotate":
        return "rotate=%s*PI/180:fillcolor=black" % step["deg"]
    if op == "perspective":
        c = step["corners"]
        return "perspective=%s:interpolation=linear" % ":".join("%g:%g" % tuple(p) for p in c)
    if op == "eq":
        return "eq=brightness=%s:contrast=%s:gamma=%s:saturation=%s" % (
            step["brightness"], step["contrast"], step["gamma"], step["saturation"])
    if op == "range":
        other = "limited" if step["to"] == "full" else "full"
        return "scale=in_range=%s:out_range=%s" % (other, step["to"])
    if op == "colorspace":
        a, b = step["pair"]
        return "colorspace=all=%s:iall=%s:fast=1" % (b, a)
    if op == "fade":
        if step["type"] == "in":
            return "fade=t=in:s=0:n=%d" % step["frames"]
        return "reverse,fade=t=in:s=0:n=%d,reverse" % step["frames"]
    if op == "blend":
        return "tblend=all_mode=%s" % step["mode"]
    if op == "box":
        return "drawbox=x=%d:y=%d:w=%d:h=%d:color=%s:t=fill" % (step["x"], step["y"], step["w"], step["h"], step["color"])
    if op == "caption":
        return ("drawtext=text='Take 3 %%{n}':x=w*%s:y=h*%s:fontsize=h/%d:fontcolor=white:box=1:boxcolor=black@0.5"
                % (step["x"], step["y"], step["size"]))
    if op == "denoise" or op == "sharpen":
        return step["how"]
    if op == "fps":
        return "fps=%s" % step["rate"]
    if op == "telecine":
        return "telecine=pattern=23"
    if op == "setpts":
        return "setpts=%s*PTS" % step["factor"]
    if op == "select":
        return "select='not(eq(mod(n\\,%d)\\,%d))',setpts=N/FRAME_RATE/TB" % (step["mod"], step["rem"])
    if op == "freeze":
        return "loop=loop=%d:size=1:start=%d,setpts=N/FRAME_RATE/TB" % (step["count"], step["start"])
    if op == "deinterlace":
        return step["how"]
    raise ValueError(op)


def filter_complex(chain):
    """The video graph from [0:v] to [v]; overlays take a source of their own."""
    parts, label, n = [], "0:v", 0
    if chain["interlaced"]:
        parts.append("[0:v]setfield=tff[s0]")
        label = "s0"
    for step in chain["steps"]:
        n += 1
        if step["op"] == "xfade":
            # The clip cross-faded into itself further on: numbers jump.
            r = rate_value(chain["rate"])
            parts.append("[%s]split[x%da][x%db];[x%db]trim=start_frame=%d,setpts=PTS-STARTPTS[x%dc];"
                         "[x%da][x%dc]xfade=transition=%s:duration=%.4f:offset=%.4f[s%d]"
                         % (label, n, n, n, step["skip"] + step["at"], n, n, n, step["transition"],
                            step["length"] / r, step["at"] / r, n))
        elif step["op"] == "overlay":
            x = "0" if step["corner"][1] == "l" else "W-w"
            y = "0" if step["corner"][0] == "t" else "H-h"
            parts.append("testsrc2=size=%dx%d:rate=%s[o%d];[%s][o%d]overlay=%s:%s:shortest=1[s%d]"
                         % (step["w"], step["h"], chain["rate"], n, label, n, x, y, n))
        else:
            parts.append("[%s]%s[s%d]" % (label, step_filter(step), n))
        label = "s%d" % n
    parts.append("[%s]format=%s[v]" % (label, chain["codec"]["pix_fmt"]))
    return ";".join(parts)


def audio_filter(chain):
    steps = [s for s in chain.get("audio_steps", [])]
    out = []
    for s in steps:
        if s["op"] == "delay":
            if s["ms"] >= 0:
                out.append("adelay=%d:all=1" % s["ms"])
            else:
                out.append("atrim=start=%g,asetpts=PTS-STARTPTS" % (-s["ms"] / 1000))
        elif s["op"] == "resample":
            out.append("aresample=%d" % s["rate"])
        elif s["op"] == "tempo":
            out.append("atempo=%s" % s["factor"])
        elif s["op"] == "gain":
            out.append("volume=%sdB" % s["db"])
        elif s["op"] == "noise":
            out.append("asplit[a1][a2];anoisesrc=a=0.01:c=pink:seed=1[n];[a1][n]amix=inputs=2:duration=first:weights='1 0.3'")
    return out


def geometry(chain):
    """Homography from the burned picture to the output, and the output size."""
    w, h = chain["width"], chain["height"]
    m = identity_matrix()
    for s in chain["steps"]:
        op = s["op"]
        if op == "scale":
            m = mat_mul(scale_matrix(w, h, s["w"], s["h"]), m)
            w, h = s["w"], s["h"]
        elif op == "crop":
            m = mat_mul(shift_matrix(-s["x"], -s["y"]), m)
            w, h = s["w"], s["h"]
        elif op == "pad":
            m = mat_mul(shift_matrix(s["x"], s["y"]), m)
            w, h = s["w"], s["h"]
        elif op == "rotate":
            m = mat_mul(rotate_matrix(w, h, w, h, math.radians(s["deg"])), m)
        elif op == "perspective":
            m = mat_mul(perspective_matrix(w, h, s["corners"]), m)
    return m, w, h


VIDEO_CODECS = {
    # name: (containers, make args from quality in 0..1)
    "libx264": (["mkv", "mp4", "ts", "mov", "avi"],
                lambda q, r: ["-c:v", "libx264", "-preset", r.choice(["ultrafast", "veryfast", "medium"]),
                              "-crf", str(int(16 + q * 30))]),
    "libx265": (["mkv", "mp4", "ts"],
                lambda q, r: ["-c:v", "libx265", "-preset", "ultrafast", "-crf", str(int(18 + q * 24)),
                              "-x265-params", "log-level=error"]),
    "libvpx-vp9": (["webm", "mkv"],
                   lambda q, r: ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8",
                                 "-crf", str(int(20 + q * 35)), "-b:v", "0"]),
    "libsvtav1": (["mkv", "mp4", "webm"],
                  lambda q, r: ["-c:v", "libsvtav1", "-preset", "12", "-crf", str(int(20 + q * 35))]),
    "mpeg2video": (["ts", "mkv", "mpg"], lambda q, r: ["-c:v", "mpeg2video", "-q:v", str(int(2 + q * 18))]),
    "mpeg4": (["avi", "mp4", "mkv"], lambda q, r: ["-c:v", "mpeg4", "-q:v", str(int(2 + q * 16))]),
    "prores_ks": (["mov"], lambda q, r: ["-c:v", "prores_ks", "-profile:v", str(r.randrange(4))]),
    "dnxhd": (["mov", "mxf"], lambda q, r: ["-c:v", "dnxhd", "-profile:v", r.choice(["dnxhr_lb", "dnxhr_sq", "dnxhr_hq"])]),
    "ffv1": (["mkv"], lambda q, r: ["-c:v", "ffv1"]),
}
PIX_FMT = {"prores_ks": "yuv422p10le", "dnxhd": "yuv422p"}
AUDIO_CODECS = {
    "mkv": ["aac", "libopus", "libmp3lame", "pcm_s16le", "flac", "ac3"],
    "mp4": ["aac", "libmp3lame", "ac3"], "mov": ["aac", "pcm_s16le"], "ts": ["aac", "libmp3lame", "ac3"],
    "avi": ["pcm_s16le", "libmp3lame", "ac3"], "webm": ["libopus"], "mpg": ["libmp3lame"], "mxf": ["pcm_s16le"],
}


def make_codec(rnd, family, interlaced):
    if family == "live":
        name = rnd.choice(["libx264", "libx264", "mpeg2video", "libx265"])
        container = "ts"
    else:
        name = rnd.choice(list(VIDEO_CODECS) + ["libx264", "libx264", "mpeg2video"])
        container = rnd.choice(VIDEO_CODECS[name][0])
    q = round(rnd.random(), 2)
    args = VIDEO_CODECS[name][1](q, rnd)
    if interlaced and name in ("libx264", "mpeg2video") and rnd.random() < 0.7:
        args += ["-flags", "+ildct+ilme"]
    # A live receiver joins at a key picture: one a second, as senders do.
    if family == "live" and name == "libx264":
        args += ["-tune", "zerolatency", "-g", "25"]
    elif family == "live" and name == "libx265":
        args += ["-g", "25"]
    return {"name": name, "args": args, "container": container, "quality": q,
            "pix_fmt": PIX_FMT.get(name, "yuv420p")}


def make_damage(rnd, container):
    kinds = ["flip", "zero", "drop", "cut", "setts"]
    if container == "ts":
        kinds += ["ts_loss", "ts_loss", "reorder", "splice"]
    if container in ("mp4", "mov"):
        kinds += ["editlist"]
    k = rnd.choice(kinds)
    if k == "flip":
        return {"op": "flip", "count": rnd.choice([1, 3, 10]), "seed": rnd.randrange(1 << 30)}
    if k == "zero":
        return {"op": "zero", "at": round(rnd.uniform(0.1, 0.95), 3), "length": rnd.choice([64, 500, 4000])}
    if k == "drop":
        return {"op": "drop", "picture": rnd.randrange(3, 20)}
    if k == "cut":
        return {"op": "cut", "at": round(rnd.uniform(0.3, 0.95), 3)}
    if k == "setts":
        return {"op": "setts"}
    if k == "reorder":
        return {"op": "reorder", "length": rnd.choice([7, 20, 60]), "seed": rnd.randrange(1 << 30)}
    if k == "splice":
        return {"op": "splice", "at": round(rnd.uniform(0.3, 0.8), 2)}
    if k == "editlist":
        return {"op": "editlist", "start": round(rnd.uniform(0.05, 0.3), 3)}
    return {"op": "ts_loss", "count": rnd.choice([1, 3, 8]), "seed": rnd.randrange(1 << 30)}


def generate(family, seed):
    rnd = random.Random("%s:%d" % (family, seed))
    w, h = rnd.choices(SIZES, SIZE_WEIGHTS)[0]
    if family in ("compare", "audio", "live") and w * h > 720 * 576:
        w, h = 720, 576
    rate = rnd.choice(RATES)
    interlaced = rate in ("25", "30000/1001") and rnd.random() < 0.25
    frames = rnd.randrange(12, 41) if w * h <= 1280 * 720 else rnd.randrange(6, 16)
    if family in ("audio", "live"):
        frames = int(rate_value(rate) * rnd.choice([3, 4, 5])) + 1
    chain = {"family": family, "seed": seed, "width": w, "height": h, "rate": rate, "interlaced": interlaced,
             "frames": frames, "content": make_content(rnd, w, h, rate)}
    pinned(chain)
    first = 1 if rnd.random() < 0.7 else rnd.randrange(1, frames // 2)
    last = frames if rnd.random() < 0.7 else rnd.randrange(max(first, frames // 2), frames + 1)
    position = rnd.choice([6, 50, 94, 94, rnd.randrange(6, 95)])
    burn = {"position": position, "first": first, "last": last, "audio_mark": family == "audio",
            "format": "avi", "pix_fmt": "yuv420p"}
    if family in ("read", "burn") and rnd.random() < 0.3:
        burn["format"] = rnd.choice(["y4m", "raw"])
        burn["pix_fmt"] = rnd.choice(["yuv420p", "yuv420p10le", "yuv422p", "yuv444p12le", "gray", "yuv420p16le"])
    chain["burn"] = burn
    if family == "audio":
        chain["audio"] = {"rate": rnd.choice([48000, 44100, 32000]), "channels": rnd.choice([1, 2]),
                          "codec": rnd.choice(["pcm_s16le", "pcm_s24le", "pcm_f32le"])}
    steps, sw, sh = [], w, h
    if family in ("compare", "audio"):
        nsteps = rnd.choice([0, 0, 1, 2])
    elif family == "live":
        nsteps = rnd.choice([0, 1])
    else:
        nsteps = rnd.choice([0, 1, 1, 2, 2, 3, 4, 6])
    for _ in range(nsteps):
        step, sw, sh = video_step(rnd, family, sw, sh)
        # Whole pictures for compare; strips the reader takes for the sound.
        if family in ("compare", "audio") and step["op"] in ("scale", "crop", "pad", "rotate", "perspective"):
            continue
        steps.append(step)
    if family == "timing" and not any(s["op"] in ("fps", "telecine", "setpts", "select", "freeze") for s in steps):
        step, sw, sh = video_step(rnd, family, sw, sh)
        while step["op"] not in ("fps", "telecine", "setpts", "select", "freeze"):
            step, _, _ = video_step(rnd, family, sw, sh)
        steps.append(step)
    chain["steps"] = steps
    if family == "audio":
        audio_steps = []
        if rnd.random() < 0.8:
            audio_steps.append({"op": "delay", "ms": rnd.choice([-1000, -333, -40, 0, 20, 120, 500, 1000, 2500])})
        if rnd.random() < 0.3:
            audio_steps.append({"op": "resample", "rate": rnd.choice([44100, 32000, 22050])})
        if rnd.random() < 0.3:
            audio_steps.append({"op": "gain", "db": rnd.choice([-6, -3, 3])})
        if rnd.random() < 0.1:
            audio_steps.append({"op": "tempo", "factor": rnd.choice([0.99, 1.01, 1.05])})
        if rnd.random() < 0.15:
            audio_steps.append({"op": "noise"})
        chain["audio_steps"] = audio_steps
    chain["codec"] = make_codec(rnd, family, interlaced)
    if family == "audio":
        chain["codec"]["audio"] = rnd.choice(AUDIO_CODECS[chain["codec"]["container"]])
    chain["damage"] = []
    if family == "read" and rnd.random() < 0.3:
        chain["damage"] = [make_damage(rnd, chain["codec"]["container"])]
    chain["delivery"] = "pipe" if family == "read" and rnd.random() < 0.15 else "file"
    if family == "live":
        chain["delivery"] = rnd.choice(["udp", "udp", "rtp"])
        chain["relay"] = {"delay_ms": rnd.choice([0, 20, 100]), "jitter_ms": rnd.choice([0, 0, 5, 30]),
                          "drop": rnd.choice([0, 0, 0, 0.002, 0.02]),
                          "stall": rnd.choice([None, None, [1.0, 0.5], [1.5, 2.5]]),
                          "stop_after": rnd.choice([None, None, None, 0.6])}
    if family == "burn":
        chain["burn"]["kind"] = rnd.choice(["inplace", "inplace", "lossless", "bad"])
        if chain["burn"]["kind"] == "lossless":
            chain["burn"]["source_codec"] = rnd.choice(["prores_ks", "ffv1", "libx264", "mjpeg"])
            chain["burn"]["out"] = rnd.choice(["mkv", "y4m", "avi"])
        if chain["burn"]["kind"] == "bad":
            chain["burn"]["bad"] = rnd.choice(["cut", "cut_lossless", "zero_lossless"])
            chain["burn"]["cut_at"] = round(rnd.uniform(0.2, 0.97), 3)
    return chain
