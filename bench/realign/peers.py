#!/usr/bin/env python3
"""Realign beside Blender's pack_islands on the same islands: packing efficiency and time.

Every layout is an OBJ whose islands are its UV charts. Realign repacks them; Blender 3.4 runs
uv.pack_islands(rotate=True, margin=0.02) headless on the same file, with the margin given as a
fraction of the square (FRACTION, our spacing's meaning) and as its default (SCALED). Layouts of
more than 100 islands take a margin of 0.002 (0.0002 past 10,000), as 0.02 leaves them no room. Ours is the host's Realign run on the file's charts by bench_realign_file (equalize off,
so the islands keep their relative sizes as Blender's packer does, effort 0.5 as the plug-in asks).
Both results are read back by one OBJ reader here, and efficiency is the islands' UV area inside
the unit square over the square's area.

Layouts: generated ones of 1, 3, 10, 64, 1,000 and 100,000 islands (rectangles, L and C shapes,
discs), islands of plenvora's own primitives unwrapped along their seams, and real meshes from
Debian's assimp-testmodels (their own UV charts; FBX and glTF turned into OBJ by Blender first).

    python3 bench/realign/peers.py [--plenvora build/release/bin/plenvora] [--out /tmp/realign-peers]
                                   [--skip-large]

Installs what it needs with apt (blender, assimp-testmodels) when missing. Never part of make test.
"""

import argparse
import json
import math
import os
import random
import shutil
import subprocess
import sys
import time

MODELS = "/usr/share/assimp/models"
REAL_MESHES = [
    "OBJ/spider.obj",
    "OBJ/WusonOBJ.obj",
    "OBJ/regr01.obj",
    "FBX/spider.fbx",
    "FBX/huesitos.fbx",
    "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
    "glTF2/BoxTextured-glTF/BoxTextured.gltf",
    "glTF2/simple_skin/simple_skin.gltf",
]
PRIMITIVES = [("torus", []), ("cylinder", []), ("sphere", []), ("cube", ["--segments", "3"]),
              ("torus", ["--around", "48", "--tube-around", "24"])]
MARGIN = 0.02

BLENDER_SCRIPT = r'''
import bpy, json, sys, time
sys.path.append("/usr/lib/python3/dist-packages")  # numpy, which the glTF importer needs
args = json.loads(sys.argv[sys.argv.index("--") + 1])
results = {}
for job in args["jobs"]:
    bpy.ops.wm.read_factory_settings(use_empty=True)
    if job["mode"] == "convert":
        src = job["input"]
        try:
            if src.lower().endswith((".gltf", ".glb")):
                bpy.ops.import_scene.gltf(filepath=src)
            elif src.lower().endswith(".fbx"):
                bpy.ops.import_scene.fbx(filepath=src)
        except Exception as e:
            results[job["output"]] = {"error": str(e)}
            continue
        meshes = [o for o in bpy.context.scene.objects if o.type == "MESH" and o.data.uv_layers]
        if not meshes:
            results[job["output"]] = {"error": "no mesh with UVs"}
            continue
        bpy.ops.object.select_all(action="DESELECT")
        for o in meshes:
            o.select_set(True)
        bpy.context.view_layer.objects.active = meshes[0]
        if len(meshes) > 1:
            bpy.ops.object.join()
        bpy.ops.wm.obj_export(filepath=job["output"], export_selected_objects=True, export_uv=True,
                              export_normals=False, export_materials=False, export_triangulated_mesh=False)
        results[job["output"]] = {"ok": True}
        continue
    bpy.ops.wm.obj_import(filepath=job["input"])
    obj = [o for o in bpy.context.scene.objects if o.type == "MESH"][0]
    if not obj.data.uv_layers:
        results[job["output"]] = {"error": "no UVs"}
        continue
    bpy.context.view_layer.objects.active = obj
    obj.select_set(True)
    bpy.ops.object.mode_set(mode="EDIT")
    bpy.ops.mesh.select_all(action="SELECT")
    bpy.ops.uv.select_all(action="SELECT")
    start = time.perf_counter()
    bpy.ops.uv.pack_islands(rotate=True, margin=job["margin"], margin_method=job["method"])
    seconds = time.perf_counter() - start
    bpy.ops.object.mode_set(mode="OBJECT")
    bpy.ops.wm.obj_export(filepath=job["output"], export_selected_objects=True, export_uv=True,
                          export_normals=False, export_materials=False, export_triangulated_mesh=False)
    results[job["output"]] = {"seconds": seconds}
with open(args["results"], "w") as f:
    json.dump(results, f)
'''


def ensure_tools():
    missing = [p for p, probe in (("blender", shutil.which("blender")),
                                  ("assimp-testmodels", os.path.isdir(MODELS))) if not probe]
    if missing:
        subprocess.run(["apt-get", "install", "-y", "-q"] + missing, check=True)


def read_uv_polygons(path):
    """UV polygons of an OBJ's faces (faces without texture coordinates are skipped)."""
    vts = []
    polygons = []
    with open(path, errors="replace") as f:
        for line in f:
            if line.startswith("vt "):
                parts = line.split()
                vts.append((float(parts[1]), float(parts[2])))
            elif line.startswith("f "):
                corners = []
                for token in line.split()[1:]:
                    fields = token.split("/")
                    if len(fields) < 2 or not fields[1]:
                        corners = None
                        break
                    index = int(fields[1])
                    corners.append(vts[index - 1] if index > 0 else vts[index])
                if corners:
                    polygons.append(corners)
    return polygons


def efficiency(path):
    """UV area inside [0,1]^2 (polygons clipped to the square) over the square's area."""
    total = 0.0
    for poly in read_uv_polygons(path):
        total += abs(clipped_area(poly))
    return total


def clipped_area(poly):
    def clip(points, inside, cut):
        out = []
        for i, p in enumerate(points):
            q = points[(i + 1) % len(points)]
            if inside(p):
                out.append(p)
                if not inside(q):
                    out.append(cut(p, q))
            elif inside(q):
                out.append(cut(p, q))
        return out

    def along(axis, value):
        def cut(p, q):
            t = (value - p[axis]) / (q[axis] - p[axis])
            return (p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1]))
        return cut

    pts = list(poly)
    for axis in (0, 1):
        pts = clip(pts, lambda p, a=axis: p[a] >= 0.0, along(axis, 0.0)) if pts else pts
        pts = clip(pts, lambda p, a=axis: p[a] <= 1.0, along(axis, 1.0)) if pts else pts
    area = 0.0
    for i in range(len(pts)):
        x0, y0 = pts[i]
        x1, y1 = pts[(i + 1) % len(pts)]
        area += x0 * y1 - x1 * y0
    return 0.5 * area


def write_generated(path, count, seed):
    """count separate flat islands, 3D positions equal to their UVs: rectangles, L and C shapes, discs."""
    rnd = random.Random(seed)
    lines_v, lines_vt, lines_f = [], [], []
    nv = 0
    columns = max(1, int(math.sqrt(count)))
    small = count > 5000
    for i in range(count):
        ox, oy = 3.0 * (i % columns), 3.0 * (i // columns)
        kind = rnd.randrange(4)
        faces = []
        points = []
        if kind == 3 and not small:
            segments = 12
            r = rnd.uniform(0.2, 1.0)
            points.append((0.0, 0.0))
            for s in range(segments):
                a = 2 * math.pi * s / segments
                points.append((r * math.cos(a), r * math.sin(a)))
            faces = [(0, 1 + s, 1 + (s + 1) % segments) for s in range(segments)]
        else:
            nx = rnd.randint(1, 2 if small else 5)
            ny = rnd.randint(1, 2 if small else 4)
            w, h = rnd.uniform(0.2, 1.5), rnd.uniform(0.2, 1.5)
            index = {}
            for j in range(ny + 1):
                for k in range(nx + 1):
                    index[(k, j)] = len(points)
                    points.append((w * k / nx, h * j / ny))
            for j in range(ny):
                for k in range(nx):
                    if kind == 1 and nx > 1 and ny > 1 and k > 0 and j > 0:
                        continue  # L
                    if kind == 2 and nx > 1 and ny > 2 and k > 0 and 0 < j < ny - 1:
                        continue  # C
                    faces.append((index[(k, j)], index[(k + 1, j)], index[(k + 1, j + 1)], index[(k, j + 1)]))
        used = sorted({c for f in faces for c in f})
        remap = {c: n for n, c in enumerate(used)}
        for c in used:
            x, y = points[c]
            lines_v.append("v %.6f %.6f 0\n" % (x + ox, y + oy))
            lines_vt.append("vt %.6f %.6f\n" % (x + ox, y + oy))
        for f in faces:
            lines_f.append("f " + " ".join("%d/%d" % (nv + remap[c] + 1, nv + remap[c] + 1) for c in f) + "\n")
        nv += len(used)
    with open(path, "w") as out:
        out.writelines(lines_v)
        out.writelines(lines_vt)
        out.writelines(lines_f)


def chart_count(path):
    """UV charts of an OBJ: faces joined through shared texture coordinate indices."""
    parent = {}

    def root(i):
        while parent.setdefault(i, i) != i:
            parent[i] = parent[parent[i]]
            i = parent[i]
        return i

    with open(path, errors="replace") as f:
        for line in f:
            if line.startswith("f "):
                vts = [t.split("/")[1] for t in line.split()[1:] if t.count("/") >= 1 and t.split("/")[1]]
                for vt in vts[1:]:
                    parent[root(vt)] = root(vts[0])
    return len({root(i) for i in list(parent)})


def margin_for(charts):
    return MARGIN if charts <= 100 else (0.002 if charts <= 10000 else 0.0002)


def run_ours(tool, src, out, margin):
    result = subprocess.run([tool, src, out, str(margin), "0.5", "0"], check=True, capture_output=True, text=True)
    return json.loads(result.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plenvora", default="build/release/bin/plenvora")
    parser.add_argument("--realign", default="build/release/bench/realign/bench_realign_file")
    parser.add_argument("--out", default="/tmp/realign-peers")
    parser.add_argument("--skip-large", action="store_true", help="leave out the 100,000-island layout")
    args = parser.parse_args()
    ensure_tools()
    plenvora = os.path.abspath(args.plenvora)
    os.makedirs(args.out, exist_ok=True)

    layouts = []  # (name, obj path)
    for count in (1, 3, 10, 64, 1000, 100000):
        if count == 100000 and args.skip_large:
            continue
        path = os.path.join(args.out, "generated-%d.obj" % count)
        write_generated(path, count, seed=count)
        layouts.append(("generated %d" % count, path))
    for kind, options in PRIMITIVES:
        name = kind + ("-" + "-".join(o.strip("-") for o in options) if options else "")
        mesh = os.path.join(args.out, "prim-%s.obj" % name)
        seams = os.path.join(args.out, "prim-%s.seams" % name)
        unwrapped = os.path.join(args.out, "prim-%s-unwrapped.obj" % name)
        subprocess.run([plenvora, "primitive", kind, "-o", mesh, "--seams-out", seams] + options, check=True)
        subprocess.run([plenvora, "unwrap", mesh, "--seams", seams, "-o", unwrapped, "-q"], check=True)
        layouts.append(("primitive " + name, unwrapped))

    results_path = os.path.join(args.out, "blender.json")
    converts = []
    for rel in REAL_MESHES:
        src = os.path.join(MODELS, rel)
        if not os.path.exists(src):
            continue
        name = os.path.basename(rel)
        if rel.lower().endswith(".obj"):
            layouts.append(("mesh " + name, src))
        else:
            dst = os.path.join(args.out, "mesh-" + name + ".obj")
            converts.append({"mode": "convert", "input": src, "output": dst})
            layouts.append(("mesh " + name, dst))
    blender = ["blender", "-b", "--factory-startup", "--python-exit-code", "1", "--python"]
    script = os.path.join(args.out, "pack.py")
    with open(script, "w") as f:
        f.write(BLENDER_SCRIPT)
    if converts:
        subprocess.run(blender + [script, "--", json.dumps({"jobs": converts, "results": results_path})],
                       check=True, stdout=subprocess.DEVNULL)
        done = json.load(open(results_path))
        layouts = [(n, p) for n, p in layouts if os.path.exists(p) and "error" not in done.get(p, {})]

    margins = {path: margin_for(chart_count(path)) for _, path in layouts}
    jobs = []
    for name, path in layouts:
        for method in ("FRACTION", "SCALED"):
            jobs.append({"mode": "pack", "input": path, "margin": margins[path], "method": method,
                         "output": os.path.join(args.out, "blender-%s-%s.obj" % (method, os.path.basename(path)))})
    subprocess.run(blender + [script, "--", json.dumps({"jobs": jobs, "results": results_path})], check=True,
                   stdout=subprocess.DEVNULL)
    blender_times = json.load(open(results_path))

    rows = []
    for name, path in layouts:
        ours_obj = os.path.join(args.out, "ours-" + os.path.basename(path))
        ours = run_ours(os.path.abspath(args.realign), path, ours_obj, margins[path])
        row = {"layout": name, "islands": ours["charts"], "margin": margins[path], "ours": efficiency(ours_obj), "ours_s": ours["seconds"]}
        for method in ("FRACTION", "SCALED"):
            out = os.path.join(args.out, "blender-%s-%s.obj" % (method, os.path.basename(path)))
            if "seconds" not in blender_times.get(out, {}):
                row[method], row[method + "_s"] = float("nan"), float("nan")
                continue
            row[method] = efficiency(out)
            row[method + "_s"] = blender_times[out]["seconds"]
        rows.append(row)
        print("%-28s %7d islands m %.4f  ours %.3f (%.3f s)  blender fraction %.3f (%.3f s) ratio %.2f  scaled %.3f ratio %.2f"
              % (name, row["islands"], row["margin"], row["ours"], row["ours_s"], row["FRACTION"], row["FRACTION_s"],
                 row["ours"] / max(row["FRACTION"], 1e-9), row["SCALED"], row["ours"] / max(row["SCALED"], 1e-9)),
              flush=True)
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump(rows, f, indent=1)


if __name__ == "__main__":
    sys.exit(main())
