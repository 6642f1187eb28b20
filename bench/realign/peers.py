#!/usr/bin/env python3
"""Realign beside Blender's pack_islands and xatlas's packer on the same islands: packing efficiency and time.

Every layout is an OBJ whose islands are its UV charts. Realign repacks them; Blender 3.4 runs
uv.pack_islands(rotate=True) headless on the same file three ways: HALF, its margin as a fraction of
the square at half our spacing, which keeps islands exactly our spacing apart and half of it from the
border (Blender pads every island by its margin, so a fraction margin of 0.02 leaves 0.04 between
islands); FRACTION, the margin as given (twice our gaps); SCALED, its default (margins scaled with the
islands). Layouts of more than 100 islands take a spacing of 0.002 (0.0002 past 10,000), as 0.02
leaves them no room. Ours is the library's Pack (Realign's packer) on the file's charts, by bench_realign_file
(equalize off, so the islands keep their relative sizes as the peers' packers do, effort 0.5 as the
plug-in asks). With --xatlas, xatlas's packer (the npm build `xatlasjs`, installed into OUT; charts
from the input UVs) packs the same charts with its default search and with brute force, at a
1024-pixel atlas (4096 past 100 islands) with the padding that keeps its islands at least our
spacing apart (measured on layouts of up to 100 islands; xatlas keeps no border margin); its
non-square atlas is measured inside the square of its larger side. All results are read back by one
OBJ reader here, and efficiency is the islands' UV area inside the unit square over the square's area.

Layouts: generated ones of 1, 3, 10, 64, 1,000 and 100,000 islands (rectangles, L and C shapes,
discs), islands of plenvora's own primitives unwrapped along their seams, and real meshes from
Debian's assimp-testmodels (their own UV charts; FBX and glTF turned into OBJ by Blender first).

    python3 bench/realign/peers.py [--plenvora build/release/bin/plenvora] [--out /tmp/realign-peers]
                                   [--skip-large] [--xatlas]

Installs what it needs with apt (blender, assimp-testmodels) and npm (xatlasjs) when missing. Never
part of make test.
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
BLENDER_WAYS = (("HALF", "FRACTION", 0.5), ("FRACTION", "FRACTION", 1.0), ("SCALED", "SCALED", 1.0))

XATLAS_JS = r'''
// xatlas's packer on an OBJ's own UV charts: node xatlas_pack.js IN.obj OUT.obj RESOLUTION PADDING BRUTE
const fs = require('fs');
const path = require('path');
const [input, output, res, pad, brute] = process.argv.slice(2);
const lib = path.join(process.env.XATLAS_DIR, 'node_modules', 'xatlasjs', 'dist', 'node');
(async () => {
  const {Api} = await import(path.join(lib, 'api.mjs'));
  const create = require(path.join(lib, 'xatlas.js'));
  const Xatlas = Api(create.default || create);
  const api = await new Promise(resolve => { const a = new Xatlas(() => resolve(a), (p, d) => p === 'xatlas.wasm' ? path.join(lib, 'xatlas.wasm') : d + p, null); });
  const v = [], vt = [], keys = new Map(), verts = [], uvs = [], tris = [];
  for (const line of fs.readFileSync(input, 'utf8').split('\n')) {
    const t = line.trim().split(/\s+/);
    if (t[0] === 'v') v.push([+t[1], +t[2], +t[3]]);
    else if (t[0] === 'vt') vt.push([+t[1], +t[2]]);
    else if (t[0] === 'f') {
      const ids = t.slice(1).map(s => {
        const [a, b] = s.split('/');
        const key = a + '/' + b;
        if (!keys.has(key)) {
          keys.set(key, verts.length);
          const p = v[parseInt(a) - 1], q = vt[parseInt(b) - 1];
          verts.push(p); uvs.push(q);
        }
        return keys.get(key);
      });
      for (let k = 1; k + 1 < ids.length; ++k) tris.push(ids[0], ids[k], ids[k + 1]);
    }
  }
  // Pieces of at most 65,000 vertices (16-bit indices).
  const pieces = [];
  let map = new Map(), pv = [], pu = [], idx = [];
  const flush = () => { if (idx.length) pieces.push({pv, pu, idx}); map = new Map(); pv = []; pu = []; idx = []; };
  for (let t = 0; t < tris.length; t += 3) {
    if (pv.length / 3 + 3 > 65000) flush();
    for (let k = 0; k < 3; ++k) {
      const g = tris[t + k];
      if (!map.has(g)) { map.set(g, pv.length / 3); pv.push(...verts[g]); pu.push(...uvs[g]); }
      idx.push(map.get(g));
    }
  }
  flush();
  api.createAtlas();
  for (const p of pieces) api.addMesh(new Uint16Array(p.idx), new Float32Array(p.pv), null, new Float32Array(p.pu), undefined, false, true);
  const start = process.hrtime.bigint();
  const atlas = api.generateAtlas({useInputMeshUvs: true}, {padding: +pad, resolution: +res, bruteForce: brute === '1'}, true);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  // Texture coordinates in pixels of the atlas, or already in 0..1.
  let top = 0;
  for (const m of atlas.meshes) for (const c of m.vertex.coords1) top = Math.max(top, c);
  // Written in a square of the atlas's larger side, as a square texture would hold them.
  const side = Math.max(atlas.width, atlas.height);
  const su = top > 1.0001 ? side : side / atlas.width, sv = top > 1.0001 ? side : side / atlas.height;
  const lines = [];
  let base = 0;
  atlas.meshes.forEach(m => {
    for (let i = 0; i < m.vertexCount; ++i) {
      lines.push(`v ${m.vertex.vertices[3 * i]} ${m.vertex.vertices[3 * i + 1]} ${m.vertex.vertices[3 * i + 2]}`);
      lines.push(`vt ${m.vertex.coords1[2 * i] / su} ${1 - m.vertex.coords1[2 * i + 1] / sv}`);
    }
    for (let t = 0; t < m.index.length; t += 3) lines.push('f ' + [0, 1, 2].map(k => `${base + m.index[t + k] + 1}/${base + m.index[t + k] + 1}`).join(' '));
    base += m.vertexCount;
  });
  fs.writeFileSync(output, lines.join('\n') + '\n');
  console.log(JSON.stringify({seconds, atlases: atlas.atlasCount, width: atlas.width, height: atlas.height, normalised: su === 1}));
  process.exit(0);
})();
'''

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


def least_gap(path):
    """Least distance between two UV charts' outlines of an OBJ (faces joined by shared texture
    coordinates; charts whose boxes lie apart by more than 0.1 are not compared)."""
    vts, faces = [], []
    with open(path, errors="replace") as f:
        for line in f:
            if line.startswith("vt "):
                parts = line.split()
                vts.append((float(parts[1]), float(parts[2])))
            elif line.startswith("f "):
                faces.append([int(t.split("/")[1]) - 1 for t in line.split()[1:]])
    parent = list(range(len(vts)))

    def root(i):
        while parent[i] != i:
            parent[i] = parent[parent[i]]
            i = parent[i]
        return i

    for face in faces:
        for c in face[1:]:
            parent[root(c)] = root(face[0])
    uses = {}
    for face in faces:
        for k in range(len(face)):
            e = tuple(sorted((face[k], face[(k + 1) % len(face)])))
            uses[e] = uses.get(e, 0) + 1
    outlines = {}
    for (a, b), n in uses.items():
        if n == 1:
            outlines.setdefault(root(a), []).append((vts[a], vts[b]))
    charts = list(outlines.values())
    boxes = [(min(min(a[0], b[0]) for a, b in c), min(min(a[1], b[1]) for a, b in c),
              max(max(a[0], b[0]) for a, b in c), max(max(a[1], b[1]) for a, b in c)) for c in charts]

    def point_segment(p, a, b):
        dx, dy = b[0] - a[0], b[1] - a[1]
        d2 = dx * dx + dy * dy
        t = 0.0 if d2 <= 0.0 else max(0.0, min(1.0, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / d2))
        return math.hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy)

    gap = float("inf")
    for i in range(len(charts)):
        for j in range(i + 1, len(charts)):
            bi, bj = boxes[i], boxes[j]
            if bi[0] > bj[2] + 0.1 or bj[0] > bi[2] + 0.1 or bi[1] > bj[3] + 0.1 or bj[1] > bi[3] + 0.1:
                continue
            for p, q in ((charts[i], charts[j]), (charts[j], charts[i])):
                for a, _ in p:
                    for s0, s1 in q:
                        gap = min(gap, point_segment(a, s0, s1))
    return gap


def run_xatlas(out, src, dst, margin, charts, brute):
    """xatlas's packer with the least padding (pixels) that keeps its charts `margin` apart."""
    resolution = 1024 if charts <= 100 else 4096
    padding = max(1, int(math.ceil(margin * resolution / 1.9)))
    for attempt in range(8):
        r = subprocess.run(["node", os.path.join(out, "xatlas_pack.js"), src, dst, str(resolution), str(padding),
                            "1" if brute else "0"], capture_output=True, text=True,
                           env={**os.environ, "XATLAS_DIR": out})
        if r.returncode != 0:
            return {"error": (r.stderr or r.stdout).strip()[-200:]}
        result = json.loads(r.stdout.strip().splitlines()[-1])
        result["padding"] = padding
        if charts > 100:
            return result
        result["gap"] = least_gap(dst)
        if result["gap"] >= margin * 0.999:
            return result
        padding += 1
    return result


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
    parser.add_argument("--xatlas", action="store_true", help="also xatlas's packer (npm xatlasjs)")
    args = parser.parse_args()
    ensure_tools()
    if args.xatlas:
        if not os.path.isdir(os.path.join(args.out, "node_modules", "xatlasjs")):
            os.makedirs(args.out, exist_ok=True)
            subprocess.run(["npm", "install", "--prefix", args.out, "xatlasjs"], check=True, capture_output=True)
        with open(os.path.join(args.out, "xatlas_pack.js"), "w") as f:
            f.write(XATLAS_JS)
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
        for way, method, share in BLENDER_WAYS:
            jobs.append({"mode": "pack", "input": path, "margin": share * margins[path], "method": method,
                         "output": os.path.join(args.out, "blender-%s-%s.obj" % (way, os.path.basename(path)))})
    subprocess.run(blender + [script, "--", json.dumps({"jobs": jobs, "results": results_path})], check=True,
                   stdout=subprocess.DEVNULL)
    blender_times = json.load(open(results_path))

    rows = []
    for name, path in layouts:
        ours_obj = os.path.join(args.out, "ours-" + os.path.basename(path))
        ours = run_ours(os.path.abspath(args.realign), path, ours_obj, margins[path])
        row = {"layout": name, "islands": ours["charts"], "margin": margins[path], "ours": efficiency(ours_obj), "ours_s": ours["seconds"]}
        for way, _, _ in BLENDER_WAYS:
            out = os.path.join(args.out, "blender-%s-%s.obj" % (way, os.path.basename(path)))
            if "seconds" not in blender_times.get(out, {}):
                row[way], row[way + "_s"] = float("nan"), float("nan")
                continue
            row[way] = efficiency(out)
            row[way + "_s"] = blender_times[out]["seconds"]
        # The gaps kept, where there are few enough islands to measure them.
        if row["islands"] <= 100:
            row["ours_gap"] = least_gap(ours_obj)
            half = os.path.join(args.out, "blender-HALF-%s.obj" % os.path.basename(path))
            row["HALF_gap"] = least_gap(half) if os.path.exists(half) else float("nan")
        line = ("%-24s %6d islands m %.4f  ours %.3f (%.3f s)" % (name, row["islands"], row["margin"], row["ours"],
                                                                 row["ours_s"]))
        for way, _, _ in BLENDER_WAYS:
            line += "  blender %s %.3f (%.3f s) x%.2f" % (way.lower(), row[way], row[way + "_s"],
                                                        row["ours"] / max(row[way], 1e-9))
        if args.xatlas:
            for brute in (False, True):
                key = "xatlas_brute" if brute else "xatlas"
                out = os.path.join(args.out, "%s-%s" % (key, os.path.basename(path)))
                result = run_xatlas(args.out, path, out, margins[path], row["islands"], brute)
                if "error" in result:
                    row[key], row[key + "_s"] = float("nan"), float("nan")
                    continue
                row[key], row[key + "_s"] = efficiency(out), result["seconds"]
                row[key + "_padding"], row[key + "_gap"] = result["padding"], result.get("gap", float("nan"))
                line += "  %s %.3f (%.3f s, pad %d) x%.2f" % (key.replace("_", " "), row[key], row[key + "_s"],
                                                             result["padding"], row["ours"] / max(row[key], 1e-9))
        rows.append(row)
        print(line, flush=True)
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump(rows, f, indent=1)


if __name__ == "__main__":
    sys.exit(main())
