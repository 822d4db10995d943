"""The chain lab: random chains, truths that never ask Vantrel's reader, and
the two promises checked on every chain. See run.sh for the options."""
import argparse
import concurrent.futures
import copy
import glob
import json
import os
import random
import shlex
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import chains  # noqa: E402
import families  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(HERE, "seeds")
# Chains a minute takes differ by family; the read family is the widest.
WEIGHTS = {"read": 5, "compare": 1, "audio": 1, "timing": 2, "live": 1, "burn": 2}


def describe(chain):
    c = chain
    steps = ",".join(s["op"] for s in c["steps"]) or "-"
    dmg = ",".join(d["op"] for d in c["damage"]) or "-"
    return "%s %dx%d@%s %d pics pos %d %s | %s | %s %s q%.2f | damage %s" % (
        c["content"]["name"], c["width"], c["height"], c["rate"], c["frames"], c["burn"]["position"],
        c["burn"]["format"], steps, c["codec"]["name"], c["codec"]["container"], c["codec"]["quality"], dmg)


def shrink(chain, cli, root, kinds):
    """The fewest steps and damages that still fail the same way."""
    best = chain
    changed = True
    while changed:
        changed = False
        for key in ("steps", "damage", "audio_steps"):
            for i in range(len(best.get(key, []))):
                trial = copy.deepcopy(best)
                del trial[key][i]
                r = families.run_chain(trial, cli, root)
                if not r.skipped and set(kinds) & set(r.kinds()):
                    best, changed = trial, True
                    break
            if changed:
                break
    return best


def commands_of(chain, cli, root):
    r = families.run_chain(chain, cli, root)
    return r, [" ".join(shlex.quote(str(a)) for a in cmd) for cmd in r.commands]


def save_seeds(found):
    """Adds the failing chains to seeds/FAMILY.jsonl (one chain a line, with
    what it broke), so that they run first from now on."""
    os.makedirs(SEEDS, exist_ok=True)
    by_family = {}
    for chain, violations in found:
        by_family.setdefault(chain["family"], []).append((chain, violations))
    for family, items in by_family.items():
        path = os.path.join(SEEDS, family + ".jsonl")
        known = set()
        if os.path.exists(path):
            with open(path) as f:
                known = {json.loads(line)["chain"]["seed"] for line in f if line.strip()}
        with open(path, "a") as f:
            for chain, violations in items:
                if chain["seed"] not in known:
                    known.add(chain["seed"])
                    f.write(json.dumps({"violations": violations[:3], "chain": chain}) + "\n")


def load_seeds(fams):
    """The saved chains of the families, one of each kind of failure in
    turn, so that a short run meets every kind first."""
    classes = {}
    for path in sorted(glob.glob(os.path.join(SEEDS, "*.jsonl"))):
        with open(path) as f:
            for line in f:
                if line.strip():
                    saved = json.loads(line)
                    chain = chains.pinned(saved["chain"])
                    if chain["family"] in fams:
                        kinds = tuple(sorted({v[0] for v in saved["violations"]}))
                        classes.setdefault((chain["family"], kinds), []).append((chain, True))
    out, queues = [], list(classes.values())
    while queues:
        out += [q.pop(0) for q in queues]
        queues = [q for q in queues if q]
    return out


def smoke_chains():
    """A few plain chains of every family that hold, and the lab's own check:
    the same read chain with one number moved, which must be called wrong."""
    base = {"content": {"name": "testsrc2", "graph": "testsrc2=size=720x576:rate=25"}, "width": 720,
            "height": 576, "rate": "25", "interlaced": False, "steps": [], "damage": [], "delivery": "file"}
    x264 = {"name": "libx264", "args": ["-c:v", "libx264", "-preset", "veryfast", "-crf", "18"],
            "container": "mkv", "quality": 0.0, "pix_fmt": "yuv420p"}
    out = []
    for family, extra in (
            ("read", {"frames": 20}),
            ("read", {"frames": 20, "steps": [{"op": "scale", "w": 1080, "h": 864, "flags": "bicubic"}]}),
            ("timing", {"frames": 25, "steps": [{"op": "fps", "rate": "30"}]}),
            ("compare", {"frames": 15}),
            ("audio", {"frames": 76, "audio": {"rate": 48000, "channels": 2, "codec": "pcm_s16le"},
                       "audio_steps": [{"op": "delay", "ms": 120}]}),
            ("burn", {"frames": 10}),
            ("live", {"frames": 50, "relay": {"delay_ms": 20, "jitter_ms": 0, "drop": 0, "stall": None,
                                              "stop_after": None}})):
        chain = chains.generate(family, 1)
        chain.update(copy.deepcopy(base))
        chain.update(extra)
        chain["codec"] = dict(x264)
        if family == "audio":
            chain["codec"]["audio"] = "aac"
        if family == "timing":
            # Matroska's millisecond time stamps move read's measured rate
            # (a known fault of its own); MP4 keeps them exact.
            chain["codec"]["container"] = "mp4"
        if family == "live":
            chain["codec"]["container"] = "ts"
            chain["codec"]["args"] = chain["codec"]["args"] + ["-tune", "zerolatency", "-g", "25"]
        chain["burn"].update({"position": 94, "first": 1, "last": chain["frames"], "format": "avi",
                              "pix_fmt": "yuv420p", "kind": "inplace"})
        out.append(chain)
    broken = copy.deepcopy(out[0])
    broken["broken_reader"] = True
    return out, broken


def run_smoke(cli, root):
    """Exit 1 unless every plain chain holds and the broken reader is caught."""
    plain, broken = smoke_chains()
    ok = True
    with concurrent.futures.ProcessPoolExecutor(4) as pool:
        results = list(pool.map(families.run_chain, plain + [broken], [cli] * 8, [root] * 8))
    for chain, r in zip(plain + [broken], results):
        caught = "wrong number" in r.kinds()
        good = (caught and not r.skipped) if chain.get("broken_reader") else (not r.kinds() and not r.skipped)
        ok &= good
        print("%s %s%s: %s | legible %d/%d read %d/%d%s%s" % (
            "ok  " if good else "FAIL", chain["family"], " (broken reader)" if chain.get("broken_reader") else "",
            describe(chain), r.legible_read, r.legible, r.read, r.pictures,
            " | skipped: " + r.skipped if r.skipped else "",
            " | " + "; ".join("%s: %s" % v for v in r.violations[:2]) if r.violations else ""), flush=True)
    print("smoke: %s" % ("passed" if ok else "failed"))
    return 0 if ok else 1


def main():
    ap = argparse.ArgumentParser(description="random chains checked against independent truths")
    ap.add_argument("--minutes", type=float, default=5)
    ap.add_argument("--family", action="append", choices=chains.FAMILIES)
    ap.add_argument("--seed", type=int, help="run this one seed (with --family, else every family)")
    ap.add_argument("--cli", required=True)
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    ap.add_argument("--no-seeds", action="store_true", help="do not run the saved seeds first")
    ap.add_argument("--no-shrink", action="store_true")
    ap.add_argument("--shrink-minutes", type=float, default=5, help="time for shrinking, after the chains")
    ap.add_argument("--save", action="store_true", help="save new failing chains under seeds/")
    ap.add_argument("--max-chains", type=int, default=0)
    ap.add_argument("--smoke", action="store_true", help="a few plain chains and the lab's own check")
    args = ap.parse_args()
    root = "/dev/shm/vantrel-lab" if os.path.isdir("/dev/shm") else "/tmp/vantrel-lab"
    os.makedirs(root, exist_ok=True)
    if args.smoke:
        sys.exit(run_smoke(args.cli, root))
    fams = args.family or chains.FAMILIES

    queue = []
    if not args.no_seeds and args.seed is None:
        queue += load_seeds(fams)
    if args.seed is not None:
        queue += [(chains.generate(f, args.seed), False) for f in fams]
    base = int(time.time() * 1000) % 1000000007 if args.seed is None else None
    counter = [0]

    def next_chain():
        if queue:
            return queue.pop(0)
        if base is None:
            return None
        counter[0] += 1
        rnd = random.Random(base + counter[0])
        fam = rnd.choices(fams, [WEIGHTS[f] for f in fams])[0]
        return chains.generate(fam, base * 1000 + counter[0]), False

    deadline = time.time() + args.minutes * 60
    stats = {f: {"chains": 0, "skipped": 0, "wrong": 0, "called_success": 0, "nondeterministic": 0, "other": 0,
                 "pictures": 0, "legible": 0, "legible_read": 0, "held": 0, "violating": 0} for f in fams}
    failing = []
    started = 0
    with concurrent.futures.ProcessPoolExecutor(args.jobs) as pool:
        running = {}

        def submit():
            nonlocal started
            if time.time() >= deadline or (args.max_chains and started >= args.max_chains):
                return False
            item = next_chain()
            if item is None:
                return False
            chain, saved = item
            running[pool.submit(families.run_chain, chain, args.cli, root)] = (chain, saved)
            started += 1
            return True

        for _ in range(args.jobs * 2):
            if not submit():
                break
        while running:
            done, _ = concurrent.futures.wait(running, return_when=concurrent.futures.FIRST_COMPLETED)
            for fut in done:
                chain, saved = running.pop(fut)
                r = fut.result()
                s = stats[chain["family"]]
                s["chains"] += 1
                tag = "seed " if saved else ""
                if r.skipped:
                    s["skipped"] += 1
                    print("skip %s%s %d: %s | %s" % (tag, chain["family"], chain["seed"], describe(chain), r.skipped), flush=True)
                else:
                    for k in ("pictures", "legible", "legible_read", "held"):
                        s[k] += getattr(r, k)
                    kinds = r.kinds()
                    s["wrong"] += r.wrong
                    s["called_success"] += sum(1 for k, _ in r.violations if k == "failure called success")
                    s["nondeterministic"] += "nondeterministic" in kinds
                    s["other"] += sum(1 for k, _ in r.violations if k not in ("wrong number", "failure called success", "nondeterministic"))
                    s["violating"] += bool(kinds)
                    mark = "FAIL" if kinds else "ok  "
                    print("%s %s%s %d: %s | legible %d/%d read %d/%d%s%s" % (
                        mark, tag, chain["family"], chain["seed"], describe(chain), r.legible_read, r.legible,
                        r.read, r.pictures, (" | " + "; ".join("%s: %s" % v for v in r.violations[:3])) if kinds else "",
                        (" |" + r.note) if r.note else ""), flush=True)
                    if kinds:
                        failing.append((chain, r, saved))
                submit()
    failed = bool(failing)
    # One chain of each kind of failure is shrunk and shown as its commands.
    shown = set()
    shrink_until = time.time() + args.shrink_minutes * 60
    for chain, r, saved in failing:
        key = (chain["family"], tuple(r.kinds()))
        if saved or args.no_shrink or key in shown or time.time() > shrink_until:
            continue
        shown.add(key)
        small = shrink(chain, args.cli, root, r.kinds())
        r2, cmds = commands_of(small, args.cli, root)
        print("\nshrunk %s %d to %d steps, %d damages: %s" % (chain["family"], chain["seed"], len(small["steps"]),
                                                          len(small["damage"]), "; ".join("%s: %s" % v for v in (r2.violations or r.violations)[:3])))
        for c in cmds:
            print("  " + c)
    if args.save:
        save_seeds([(c, r.violations) for c, r, saved in failing if not saved])
    print("\nfamily   chains skipped  wrong  called-success  nondet  other  violating  read/legible  share  legible-share  held")
    violated = failed
    for f in fams:
        s = stats[f]
        share = s["legible_read"] / s["legible"] if s["legible"] else 1.0
        lshare = s["legible"] / s["pictures"] if s["pictures"] else 0.0
        short = share < 0.99 and s["legible"] > 0
        violated |= short
        print("%-8s %6d %7d %6d %15d %7d %6d %10d  %6d/%-6d %5.1f%% %9.1f%%  %6d%s" % (
            f, s["chains"], s["skipped"], s["wrong"], s["called_success"], s["nondeterministic"], s["other"],
            s["violating"], s["legible_read"], s["legible"], 100 * share, 100 * lshare, s["held"],
            "  read share under legible share" if short else ""))
    sys.exit(1 if violated else 0)


if __name__ == "__main__":
    main()
