#!/usr/bin/env python3
"""Unwraps every mesh of a corpus gathered by gather.py with each Relax method and prints one row
per mesh and method: islands, flipped triangles, islands repaired, cut open or left as projected,
angle and area distortion, and the unwrap stage's time.

  bench/corpus/run.py CORPUS [--plenvora build/release/bin/plenvora] [--methods 0,1,2] [--skip NAME,...]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("corpus")
    parser.add_argument("--plenvora", default="build/release/bin/plenvora")
    parser.add_argument("--methods", default="0,1,2")
    parser.add_argument("--skip", default="", help="mesh names to leave out, comma-separated")
    args = parser.parse_args()
    skip = set(filter(None, args.skip.split(",")))
    with open(os.path.join(args.corpus, "manifest.json")) as f:
        entries = json.load(f)
    print("%-14s %s %5s %6s %5s %4s %5s %9s %7s %7s %8s" % ("mesh", "m", "isl", "flip", "rep", "cut", "proj",
                                                          "angle", "p95", "area", "ms"))
    with tempfile.TemporaryDirectory() as tmp:
        for e in entries:
            if e["name"] in skip:
                continue
            seams = {"file": ["--seams", e.get("seamFile", "")], "uv": ["--seams-from-uv"], "none": []}[e["seams"]]
            for method in args.methods.split(","):
                report = os.path.join(tmp, "r.json")
                run = subprocess.run([args.plenvora, "unwrap", e["obj"], *seams, "--relax-method", method, "-o",
                                      os.path.join(tmp, "out.obj"), "--report", report, "-q"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                if run.returncode != 0:
                    print("%-14s %s failed: %s" % (e["name"], method, run.stderr.strip()[:200]))
                    continue
                with open(report) as f:
                    r = json.load(f)
                islands, q = r["islands"], r["quality"]
                print("%-14s %s %5d %6d %5d %4d %5d %9.3g %7.3g %7.3g %8.1f" % (
                    e["name"], method, len(islands), q["flippedTriangles"],
                    sum(1 for i in islands if i.get("repaired")), sum(1 for i in islands if i.get("cuts", 0) > 0),
                    sum(1 for i in islands if i.get("method") == "none"), q["angleDistortionMean"],
                    q["angleDistortionP95"], q["areaDistortionMean"], r["milliseconds"]["unwrap"]))
                sys.stdout.flush()


if __name__ == "__main__":
    main()
