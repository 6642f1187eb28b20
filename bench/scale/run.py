#!/usr/bin/python3
"""Whole-run time and peak memory of `plenvora unwrap` at scale, side by side with Blender's
headless unwrap + pack of the same seams (a peer for comparison only, never a dependency).

  bench/scale/run.py [--plenvora build/release/bin/plenvora] [--work DIR] [--runs 3]
                     [--cores 0,1] [--quick] [--no-peer] [--before OTHER_PLENVORA]
                     [--sizes AROUNDxTUBE,...] [--series-only]

Cases: a 204,800-quad torus in 3 islands and a 16,384-quad displaced grid in one island against
Blender (conformal for method 0, angle based for method 1), with the angle distortion of both
results; tori of 51,200, 204,800, 819,200 and 3,276,800 quads in 3 islands; a 99,856-quad grid in
1k, 25k and 100k islands. Every figure is the median of --runs runs; ratios come from runs made
one after the other on the same machine. --cores runs everything under taskset (a smaller
machine). --before times another build of plenvora on every case right after this one (before and
after a change, as ratios of time and peak memory). --sizes replaces the tori of the size series
(2M quads: 3200x625, 5M: 5000x1000); --series-only leaves out the peer cases. Installs blender with
apt when it is missing.
"""
import argparse
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def ensure_blender():
    if shutil.which("blender"):
        return True
    subprocess.run(["flock", "/work/apt.lock", "apt-get", "install", "-y", "-q", "blender"], check=False)
    return shutil.which("blender") is not None


def torus(plenvora, folder, around, tube, islands=3):
    name = os.path.join(folder, "torus-%dx%d" % (around, tube))
    if not os.path.exists(name + ".obj"):
        subprocess.run([plenvora, "primitive", "torus", "--around", str(around), "--tube-around", str(tube),
                        "-o", name + ".obj", "--seams-out", name + ".seams"], check=True)
        # The primitive cuts one ring around the tube and one around the hole; more rings part it.
        with open(name + ".seams", "a") as f:
            for k in range(1, islands):
                i = k * around // islands
                for t in range(tube):
                    f.write("%d %d\n" % (i * tube + t + 1, i * tube + (t + 1) % tube + 1))
    return name


def grid(folder, n, cell, displaced=False):
    """n x n quads; seams along every cell-th row and column (cell 0: the border only)."""
    name = os.path.join(folder, "grid-%d-%d%s" % (n, cell, "-bumpy" if displaced else ""))
    if os.path.exists(name + ".obj"):
        return name
    with open(name + ".obj", "w") as f:
        for j in range(n + 1):
            for i in range(n + 1):
                x, y = i / n, j / n
                z = 0.15 * math.sin(6.0 * x) * math.cos(5.0 * y) + 0.05 * math.sin(23.0 * x * y) if displaced else 0.0
                f.write("v %.9g %.9g %.9g\n" % (x, y, z))
        for j in range(n):
            for i in range(n):
                a = j * (n + 1) + i + 1
                f.write("f %d %d %d %d\n" % (a, a + 1, a + n + 2, a + n + 1))
    with open(name + ".seams", "w") as f:
        f.write("# seams\n")
        if cell > 0:
            for j in range(0, n + 1, cell):
                for i in range(n):
                    a = j * (n + 1) + i + 1
                    f.write("%d %d\n" % (a, a + 1))
            for j in range(n):
                for i in range(0, n + 1, cell):
                    a = j * (n + 1) + i + 1
                    f.write("%d %d\n" % (a, a + n + 1))
    return name


def timed(command, cores):
    """Wall seconds and peak resident kilobytes of one run."""
    if cores:
        command = ["taskset", "-c", cores] + command
    command = ["/usr/bin/time", "-f", "PEAK %M"] + command
    start = time.perf_counter()
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    if run.returncode != 0:
        raise RuntimeError("failed: %s\n%s" % (" ".join(command), run.stderr[-2000:]))
    peak = [int(line.split()[1]) for line in run.stderr.splitlines() if line.startswith("PEAK ")]
    return seconds, peak[-1] if peak else 0, run.stdout


def read_obj_uvs(path):
    points, uvs, triangles = [], [], []
    with open(path) as f:
        for line in f:
            if line.startswith("v "):
                points.append(tuple(float(x) for x in line.split()[1:4]))
            elif line.startswith("vt "):
                uvs.append(tuple(float(x) for x in line.split()[1:3]))
            elif line.startswith("f "):
                corners = [c.split("/") for c in line.split()[1:]]
                for k in range(1, len(corners) - 1):
                    tri = [corners[0], corners[k], corners[k + 1]]
                    if all(len(c) > 1 and c[1] for c in tri):
                        triangles.append(tuple((int(c[0]) - 1, int(c[1]) - 1) for c in tri))
    return points, uvs, triangles


def angle_distortion(path):
    """Area-weighted mean of sigma_max / sigma_min over the triangles, and the flipped share."""
    import numpy as np
    points, uvs, triangles = read_obj_uvs(path)
    if not triangles:
        return float("nan"), float("nan")
    P = np.array(points)
    U = np.array(uvs)
    T = np.array(triangles)
    p0, p1, p2 = P[T[:, 0, 0]], P[T[:, 1, 0]], P[T[:, 2, 0]]
    u0, u1, u2 = U[T[:, 0, 1]], U[T[:, 1, 1]], U[T[:, 2, 1]]
    e1, e2 = p1 - p0, p2 - p0
    l1 = np.linalg.norm(e1, axis=1)
    x = e1 / np.maximum(l1, 1e-300)[:, None]
    n = np.cross(e1, e2)
    area = 0.5 * np.linalg.norm(n, axis=1)
    y = np.cross(n / np.maximum(2 * area, 1e-300)[:, None], x)
    # The triangle in its own plane: (0,0), (l1,0), (q2x,q2y).
    q2x, q2y = np.sum(e2 * x, axis=1), np.sum(e2 * y, axis=1)
    d1, d2 = u1 - u0, u2 - u0
    # Jacobian J with J (l1,0) = d1 and J (q2x,q2y) = d2.
    ok = (l1 > 0) & (np.abs(q2y) > 0)
    a = d1[:, 0] / np.where(ok, l1, 1)
    c = d1[:, 1] / np.where(ok, l1, 1)
    b = (d2[:, 0] - a * q2x) / np.where(ok, q2y, 1)
    d = (d2[:, 1] - c * q2x) / np.where(ok, q2y, 1)
    det = a * d - b * c
    fro = a * a + b * b + c * c + d * d
    root = np.sqrt(np.maximum(fro * fro - 4 * det * det, 0))
    smax = np.sqrt((fro + root) / 2)
    smin = np.sqrt(np.maximum((fro - root) / 2, 0))
    ratio = np.where(ok & (smin > 0), smax / np.maximum(smin, 1e-300), np.nan)
    w = np.where(np.isfinite(ratio), area, 0)
    mean = float(np.sum(np.nan_to_num(ratio) * w) / max(np.sum(w), 1e-300))
    majority = 1 if np.sum(det > 0) >= np.sum(det < 0) else -1
    flipped = float(np.mean(majority * det < 0))
    return mean, flipped


def median_run(command, runs, cores):
    results = [timed(command, cores) for _ in range(runs)]
    seconds = statistics.median(r[0] for r in results)
    peak = max(r[1] for r in results)
    return seconds, peak, results[-1][2]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--plenvora", default="build/release/bin/plenvora")
    parser.add_argument("--work", default="/tmp/plenvora-scale")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cores", default="", help="taskset core list, e.g. 0,1")
    parser.add_argument("--quick", action="store_true", help="peer cases and the smaller sizes only")
    parser.add_argument("--no-peer", action="store_true")
    parser.add_argument("--before", default="", help="another plenvora build timed on every case too")
    parser.add_argument("--sizes", default="", help="tori of the size series as AROUNDxTUBE,... (e.g. 1024x200,3200x625)")
    parser.add_argument("--series-only", action="store_true", help="the size and island series only")
    args = parser.parse_args()
    plenvora = os.path.abspath(args.plenvora)
    os.makedirs(args.work, exist_ok=True)
    out = os.path.join(args.work, "out.obj")
    rows = []

    def ours(name, method, extra=(), program=None):
        seconds, peak, _ = median_run([program or plenvora, "unwrap", name + ".obj", "--seams", name + ".seams", "-o", out,
                                       "--relax-method", str(method), "-q", "--report", out + ".json"] + list(extra),
                                      args.runs, args.cores)
        with open(out + ".json") as f:
            report = json.load(f)
        return seconds, peak, report

    def before(row, name, method, seconds, peak):
        # The other build right after this one, on the same case.
        if not args.before:
            return
        bseconds, bpeak, _ = ours(name, method, program=os.path.abspath(args.before))
        row.update({"before_s": round(bseconds, 3), "before_MB": bpeak // 1024,
                    "before_over_after_s": round(bseconds / seconds, 2),
                    "before_over_after_MB": round(bpeak / max(peak, 1), 2)})

    peer = not args.no_peer and not args.series_only and ensure_blender()
    peerCases = () if args.series_only else (("torus 204,800 quads, 3 islands", torus(plenvora, args.work, 1024, 200)),
                                             ("displaced grid 16,384 quads, 1 island", grid(args.work, 128, 0, displaced=True)))
    print("peers side by side (medians of %d%s)" % (args.runs, ", taskset -c " + args.cores if args.cores else ""))
    for label, name in peerCases:
        for method, blender_method in ((0, "CONFORMAL"), (1, "ANGLE_BASED")):
            seconds, peak, report = ours(name, method)
            ours_distortion = angle_distortion(out)
            row = {"case": label, "method": method, "plenvora_s": round(seconds, 3), "plenvora_MB": peak // 1024,
                   "threads": report.get("threads"), "plenvora_angle": round(ours_distortion[0], 4),
                   "plenvora_flipped": ours_distortion[1]}
            before(row, name, method, seconds, peak)
            if peer:
                bout = os.path.join(args.work, "blender.obj")
                bseconds, bpeak, _ = median_run(["blender", "-b", "--factory-startup", "--python",
                                                 os.path.join(HERE, "blender_unwrap.py"), "--", name + ".obj",
                                                 name + ".seams", blender_method, bout], args.runs, args.cores)
                theirs = angle_distortion(bout)
                row.update({"blender_s": round(bseconds, 3), "blender_MB": bpeak // 1024,
                            "blender_angle": round(theirs[0], 4), "blender_flipped": theirs[1],
                            "ratio": round(bseconds / seconds, 2)})
            print(json.dumps(row), flush=True)
            rows.append(row)

    print("size series, method 0 (tori in 3 islands)")
    sizes = [(512, 100), (1024, 200), (2048, 400)] + ([] if args.quick else [(4096, 800)])
    if args.sizes:
        sizes = [tuple(int(n) for n in size.split("x")) for size in args.sizes.split(",")]
    previous = None
    for around, tube in sizes:
        name = torus(plenvora, args.work, around, tube)
        seconds, peak, report = ours(name, 0)
        quads = around * tube
        row = {"case": "torus", "quads": quads, "seconds": round(seconds, 3), "peak_MB": peak // 1024,
               "bytes_per_quad": round(peak * 1024 / quads), "stages_ms": report["milliseconds"],
               "x_time_of_previous": round(seconds / previous, 2) if previous else None}
        previous = seconds
        before(row, name, 0, seconds, peak)
        print(json.dumps(row), flush=True)
        rows.append(row)

    print("island series, method 0 (a 316 x 316 grid)")
    previous = None
    for cell in (10, 2, 1):
        name = grid(args.work, 316, cell)
        seconds, peak, report = ours(name, 0)
        row = {"case": "grid islands", "islands": len(report["islands"]), "seconds": round(seconds, 3),
               "peak_MB": peak // 1024, "stages_ms": report["milliseconds"],
               "x_time_of_previous": round(seconds / previous, 2) if previous else None}
        previous = seconds
        before(row, name, 0, seconds, peak)
        print(json.dumps(row), flush=True)
        rows.append(row)
    with open(os.path.join(args.work, "results.json"), "w") as f:
        json.dump(rows, f, indent=1)


if __name__ == "__main__":
    main()
