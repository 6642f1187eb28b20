#!/usr/bin/env python3
"""Unwraps every mesh of a corpus gathered by gather.py with each Relax method and prints one row
per mesh and method: islands, flipped triangles, islands repaired, cut open (and their automatic
cut edges) or left as projected,
self-overlap, angle and area distortion, and the unwrap stage's time.

  bench/corpus/run.py CORPUS [--plenvora build/release/bin/plenvora] [--methods 0,1,2] [--skip NAME,...]
                             [--baseline OTHER_PLENVORA] [--blender]

--baseline runs a second build side by side (rows "b0", "b1", ...), so times compare as ratios.
--blender adds Blender's own unwrap (conformal "bl-c" and angle based "bl-a", run headless by
peer_blender.py with the same seams), measured by the same quality code: its layout is read back
with relaxing off, which only packs the islands and keeps their shapes. Blender is a peer to
measure against, installed with apt when missing, never a dependency of the product.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("corpus")
    parser.add_argument("--plenvora", default="build/release/bin/plenvora")
    parser.add_argument("--methods", default="0,1,2")
    parser.add_argument("--skip", default="", help="mesh names to leave out, comma-separated")
    parser.add_argument("--baseline", default="")
    parser.add_argument("--blender", action="store_true")
    args = parser.parse_args()
    if args.blender and shutil.which("blender") is None:
        subprocess.run(["apt-get", "install", "-y", "-q", "blender"], check=True)
    peer = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peer_blender.py")
    skip = set(filter(None, args.skip.split(",")))
    with open(os.path.join(args.corpus, "manifest.json")) as f:
        entries = json.load(f)
    print("%-14s %-4s %5s %6s %5s %4s %6s %5s %7s %9s %7s %7s %8s" % ("mesh", "run", "isl", "flip", "rep", "cut", "edges",
                                                                     "proj", "selfov", "angle", "p95", "area", "ms"))
    with tempfile.TemporaryDirectory() as tmp:
        for e in entries:
            if e["name"] in skip:
                continue
            seams = {"file": ["--seams", e.get("seamFile", "")], "uv": ["--seams-from-uv"], "none": []}[e["seams"]]
            runs = [(m, args.plenvora, m) for m in args.methods.split(",")]
            if args.baseline:
                runs += [("b" + m, args.baseline, m) for m in args.methods.split(",")]
            for label, binary, method in runs:
                report = os.path.join(tmp, "r.json")
                run = subprocess.run([binary, "unwrap", e["obj"], *seams, "--relax-method", method, "-o",
                                      os.path.join(tmp, "out.obj"), "--report", report, "-q"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                row(e["name"], label, run, report, None)
            if args.blender:
                for label, method in (("bl-c", "CONFORMAL"), ("bl-a", "ANGLE_BASED")):
                    unwrapped = os.path.join(tmp, "peer.obj")
                    if os.path.exists(unwrapped):
                        os.remove(unwrapped)
                    peer_run = subprocess.run(["blender", "-b", "--factory-startup", "--python", peer, "--", e["obj"],
                                               e["seams"], e.get("seamFile", ""), method, unwrapped],
                                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                    ms = None
                    for line in peer_run.stdout.splitlines():
                        if line.startswith("peer-ms "):
                            ms = float(line.split()[1])
                    if not os.path.exists(unwrapped):
                        print("%-14s %s failed" % (e["name"], label))
                        continue
                    report = os.path.join(tmp, "r.json")
                    run = subprocess.run([args.plenvora, "unwrap", unwrapped, "--seams-from-uv", "--no-relax", "-o",
                                          os.path.join(tmp, "out.obj"), "--report", report, "-q"],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                    row(e["name"], label, run, report, ms)


def row(name, label, run, report, ms):
    if run.returncode not in (0, 3):
        print("%-14s %-4s failed: %s" % (name, label, run.stderr.strip()[:200]))
        return
    with open(report) as f:
        r = json.load(f)
    islands, q = r["islands"], r["quality"]
    print("%-14s %-4s %5d %6d %5d %4d %6d %5d %7.4f %9.3g %7.3g %7.3g %8.1f" % (
        name, label, len(islands), q["flippedTriangles"], sum(1 for i in islands if i.get("repaired")),
        sum(1 for i in islands if i.get("cuts", 0) > 0), sum(i.get("cuts", 0) for i in islands),
        sum(1 for i in islands if i.get("method") == "none"),
        q.get("selfOverlap", 0.0), q["angleDistortionMean"], q["angleDistortionP95"], q["areaDistortionMean"],
        ms if ms is not None else r["milliseconds"]["unwrap"]))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
