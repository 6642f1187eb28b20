#!/usr/bin/env python3
"""Suggested seams beside xatlas's whole pipeline and Blender's Smart UV Project, on meshes without seams.

Every mesh goes in without texture coordinates. Ours: `plenvora unwrap MESH --seams auto` (the
plug-in suggests the seams, the seam tag unwraps and packs). xatlas: the npm build `xatlasjs`
run under node, ComputeCharts + ParameterizeCharts + PackCharts with its default options but for
the padding: it pads each chart, so two paddings lie between charts, and the padding is in pixels
of an atlas whose size it chooses; a first run at its default padding tells the size, the timed
second run pads by half the spacing in those pixels (its indices in and out are 16-bit,
so a mesh of more than 30,000 points goes in as several meshes of one atlas). Blender 3.4: uv.smart_project
with its defaults (angle limit 66 degrees) and an island margin equal to our spacing (--spacing,
default 0.02), headless. About the same gap between islands for all three (xatlas's row gives its
own, 2 x padding / atlas side); only ours also keeps half of it to the square's border. All three outputs are measured by one tool,
bench_uv_layout, so islands, seam length, flips, overlap, distortion and packing mean the same for
each. Time is each tool's own unwrap time (ours: the suggestion and the unwrap stages of the
report; xatlas: generate; Blender: the operator), wall clock, one run each.

    python3 bench/autoseams/peers.py [--build build/release] [--out /tmp/autoseams-peers] [--skip-large]

Installs what it needs (blender and assimp-testmodels with apt, xatlasjs with npm into OUT)
when missing. Never part of make test.
"""

import argparse
import json
import math
import os
import shutil
import subprocess
import sys
import time

MODELS = "/usr/share/assimp/models"
REAL = ["OBJ/spider.obj", "OBJ/WusonOBJ.obj", "OBJ/box.obj", "OBJ/regr01.obj", "OBJ/concave_polygon.obj"]
PRIMITIVES = [("cube", ["--segments", "4"]), ("sphere", ["--around", "32", "--rings", "16"]),
              ("cylinder", ["--around", "32", "--rings", "8"]), ("torus", ["--around", "48", "--tube-around", "24"])]
LARGE_TORUS = ("torus", ["--around", "640", "--tube-around", "320"])  # 204,800 quads

XATLAS_JS = r'''
const fs = require('fs');
const path = require('path');
const [input, output, padding] = process.argv.slice(2);
const lib = path.join(process.env.XATLAS_DIR, 'node_modules', 'xatlasjs', 'dist', 'node');
(async () => {
  const {Api} = await import(path.join(lib, 'api.mjs'));
  const create = require(path.join(lib, 'xatlas.js'));
  const Xatlas = Api(create.default || create);
  const api = await new Promise(resolve => { const a = new Xatlas(() => resolve(a), (p, d) => p === 'xatlas.wasm' ? path.join(lib, 'xatlas.wasm') : d + p, null); });
  // OBJ: v and f only; polygons as triangle fans.
  const v = [], tris = [];
  for (const line of fs.readFileSync(input, 'utf8').split('\n')) {
    const t = line.trim().split(/\s+/);
    if (t[0] === 'v') v.push(+t[1], +t[2], +t[3]);
    else if (t[0] === 'f') {
      const ids = t.slice(1).map(s => { const i = parseInt(s.split('/')[0]); return i < 0 ? v.length / 3 + i : i - 1; });
      for (let k = 1; k + 1 < ids.length; ++k) tris.push(ids[0], ids[k], ids[k + 1]);
    }
  }
  // Pieces of at most 30,000 points, by triangle order: indices in and out are 16-bit, and the
  // output has more vertices than the input (they split along its seams). Each piece keeps its
  // points' indices in the whole mesh, so the output has the input's points and edges.
  const pieces = [];
  let map = new Map(), verts = [], idx = [], global = [];
  const flush = () => { if (idx.length) pieces.push({verts, idx, global}); map = new Map(); verts = []; idx = []; global = []; };
  for (let t = 0; t < tris.length; t += 3) {
    if (verts.length / 3 + 3 > 30000) flush();
    for (let k = 0; k < 3; ++k) {
      const g = tris[t + k];
      if (!map.has(g)) { map.set(g, verts.length / 3); verts.push(v[3 * g], v[3 * g + 1], v[3 * g + 2]); global.push(g); }
      idx.push(map.get(g));
    }
  }
  flush();
  api.createAtlas();
  for (const p of pieces) api.addMesh(new Uint16Array(p.idx), new Float32Array(p.verts));
  const start = process.hrtime.bigint();
  const atlas = api.generateAtlas({}, {padding: +padding}, true);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  for (const m of atlas.meshes) {
    if (m.vertexCount > 65535) { console.error('an output mesh has more than 65,535 vertices'); process.exit(1); }
  }
  // Texture coordinates in pixels of the atlas, or already in 0..1.
  let top = 0;
  for (const m of atlas.meshes) for (const c of m.vertex.coords1) top = Math.max(top, c);
  // The atlas may be wider than tall: both axes in units of its longer side, so that no island is
  // stretched (coordinates already in 0..1 are shares of the atlas's own width and height).
  const side = Math.max(atlas.width, atlas.height);
  const su = top > 1.0001 ? side : side / atlas.width, sv = top > 1.0001 ? side : side / atlas.height;
  const lines = [];
  for (let i = 0; i < v.length; i += 3) lines.push(`v ${v[i]} ${v[i + 1]} ${v[i + 2]}`);
  let base = 0;
  atlas.meshes.forEach((m, piece) => {
    const global = pieces[piece].global;
    for (let i = 0; i < m.vertexCount; ++i) lines.push(`vt ${m.vertex.coords1[2 * i] / su} ${1 - m.vertex.coords1[2 * i + 1] / sv}`);
    for (let t = 0; t < m.index.length; t += 3) {
      const c = [0, 1, 2].map(k => m.index[t + k]);
      lines.push('f ' + c.map(i => `${global[m.oldIndexes[i]] + 1}/${base + i + 1}`).join(' '));
    }
    base += m.vertexCount;
  });
  const out = lines.join('\n') + '\n';
  fs.writeFileSync(output, out);
  console.log(JSON.stringify({seconds, atlases: atlas.atlasCount, width: atlas.width, height: atlas.height}));
  process.exit(0);
})();
'''

BLENDER_SCRIPT = r'''
import bpy, json, sys, time, math
args = json.loads(sys.argv[sys.argv.index("--") + 1])
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.wm.obj_import(filepath=args["input"])
obj = bpy.context.selected_objects[0]
bpy.context.view_layer.objects.active = obj
bpy.ops.object.mode_set(mode="EDIT")
bpy.ops.mesh.select_all(action="SELECT")
start = time.perf_counter()
bpy.ops.uv.smart_project(angle_limit=math.radians(66.0), island_margin=args["margin"])
seconds = time.perf_counter() - start
bpy.ops.object.mode_set(mode="OBJECT")
bpy.ops.wm.obj_export(filepath=args["output"], export_selected_objects=True, export_uv=True, export_normals=False,
                      export_materials=False, apply_modifiers=False)
print("RESULT " + json.dumps({"seconds": seconds}))
'''


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def ensure_tools(out):
    if shutil.which("blender") is None:
        subprocess.run(["flock", "/work/apt.lock", "apt-get", "install", "-y", "-q", "blender"], check=False)
    if not os.path.isdir(MODELS):
        subprocess.run(["flock", "/work/apt.lock", "apt-get", "install", "-y", "-q", "assimp-testmodels"], check=False)
    if not os.path.isdir(os.path.join(out, "node_modules", "xatlasjs")):
        subprocess.run(["npm", "install", "--prefix", out, "xatlasjs"], check=False, capture_output=True)


def strip_obj(src, dst):
    """v and f lines only (no texture coordinates, normals or groups); faces by position index."""
    with open(src, encoding="utf-8", errors="replace") as f, open(dst, "w") as g:
        for line in f:
            t = line.split()
            if not t:
                continue
            if t[0] == "v":
                g.write("v %s %s %s\n" % tuple(t[1:4]))
            elif t[0] == "f":
                g.write("f " + " ".join(s.split("/")[0] for s in t[1:]) + "\n")


def cad_part(dst):
    """An L-shaped bracket with a slot, triangulated as CAD exports are: flat faces meeting at
    sharp edges, long thin triangles."""
    # Profile in x-z, extruded along y.
    profile = [(0, 0), (4, 0), (4, 0.6), (0.6, 0.6), (0.6, 3), (0, 3)]
    depth, steps = 2.0, 8
    pts, faces = [], []
    n = len(profile)
    for j in range(steps + 1):
        y = depth * j / steps
        for (x, z) in profile:
            pts.append((x, y, z))
    for j in range(steps):
        for i in range(n):
            a, b = j * n + i, j * n + (i + 1) % n
            c, d = b + n, a + n
            faces.append((a, b, c))
            faces.append((a, c, d))
    # Caps as fans from the profile's reflex corner (index 3), which sees every other corner.
    for j, flip in ((0, True), (steps, False)):
        for i in range(4, n + 2):
            a, b = j * n + (i % n), j * n + ((i + 1) % n)
            if a == j * n + 3 or b == j * n + 3:
                continue
            c = j * n + 3
            faces.append((c, b, a) if flip else (c, a, b))
    with open(dst, "w") as f:
        for p in pts:
            f.write("v %g %g %g\n" % p)
        for t in faces:
            f.write("f %d %d %d\n" % tuple(i + 1 for i in t))


def measure(tool, path):
    r = run([tool, path])
    return json.loads(r.stdout) if r.returncode == 0 else {"error": r.stderr.strip()[:200]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build/release")
    ap.add_argument("--out", default="/tmp/autoseams-peers")
    ap.add_argument("--skip-large", action="store_true")
    ap.add_argument("--spacing", type=float, default=0.02,
                    help="the gap between islands for all three tools: our spacing, Blender's island margin, "
                         "xatlas's padding of half of it on a 1024-pixel atlas")
    args = ap.parse_args()
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    ensure_tools(out)
    plenvora = os.path.abspath(os.path.join(args.build, "bin", "plenvora"))
    measurer = os.path.abspath(os.path.join(args.build, "bench", "autoseams", "bench_uv_layout"))
    with open(os.path.join(out, "xatlas_run.js"), "w") as f:
        f.write(XATLAS_JS)
    with open(os.path.join(out, "blender_run.py"), "w") as f:
        f.write(BLENDER_SCRIPT)

    meshes = []
    for rel in REAL:
        src = os.path.join(MODELS, rel)
        if os.path.exists(src):
            dst = os.path.join(out, os.path.basename(rel))
            strip_obj(src, dst)
            meshes.append(dst)
    prims = PRIMITIVES + ([] if args.skip_large else [LARGE_TORUS])
    for kind, opts in prims:
        name = kind + ("-" + "-".join(o for o in opts if not o.startswith("--")) if opts else "")
        dst = os.path.join(out, name + ".obj")
        run([plenvora, "primitive", kind, "-o", dst] + opts)
        meshes.append(dst)
    cad = os.path.join(out, "cad-bracket.obj")
    cad_part(cad)
    meshes.append(cad)

    rows = []
    for mesh in meshes:
        stem = os.path.splitext(os.path.basename(mesh))[0]
        row = {"mesh": stem}
        # Ours.
        res = os.path.join(out, stem + ".ours.obj")
        rep = os.path.join(out, stem + ".ours.json")
        t0 = time.perf_counter()
        r = run([plenvora, "unwrap", mesh, "--seams", "auto", "-o", res, "--report", rep, "-q",
                 "--spacing", str(args.spacing),
                 "--uv-image", os.path.join(out, stem + ".ours.png")])
        wall = time.perf_counter() - t0
        if r.returncode in (0, 3):
            ms = json.load(open(rep))["milliseconds"]
            row["ours"] = measure(measurer, res)
            row["ours"]["seconds"] = (ms.get("suggest", 0) + ms.get("unwrap", 0)) / 1000.0
            row["ours"]["suggestSeconds"] = ms.get("suggest", 0) / 1000.0
            row["ours"]["wall"] = wall
        else:
            row["ours"] = {"error": r.stderr.strip()[:200]}
        # xatlas.
        res = os.path.join(out, stem + ".xatlas.obj")
        env = {**os.environ, "XATLAS_DIR": out}
        xatlas_js = os.path.join(out, "xatlas_run.js")
        r = run(["node", xatlas_js, mesh, res, "2"], env=env, timeout=3600)
        padding = 2
        if r.returncode == 0:
            first = json.loads(r.stdout.strip().splitlines()[-1])
            padding = max(1, round(args.spacing * max(first["width"], first["height"]) / 2))
            r = run(["node", xatlas_js, mesh, res, str(padding)], env=env, timeout=3600)
        if r.returncode == 0 and os.path.exists(res):
            info = json.loads(r.stdout.strip().splitlines()[-1])
            row["xatlas"] = measure(measurer, res)
            row["xatlas"]["seconds"] = info["seconds"]
            row["xatlas"]["gap"] = 2 * padding / max(info["width"], info["height"], 1)
        else:
            row["xatlas"] = {"error": (r.stderr or r.stdout).strip()[-200:]}
        # Blender.
        res = os.path.join(out, stem + ".blender.obj")
        r = run(["blender", "-b", "--factory-startup", "--python", os.path.join(out, "blender_run.py"), "--",
                 json.dumps({"input": mesh, "output": res, "margin": args.spacing})], timeout=3600)
        line = [l for l in r.stdout.splitlines() if l.startswith("RESULT ")]
        if line and os.path.exists(res):
            row["blender"] = measure(measurer, res)
            row["blender"]["seconds"] = json.loads(line[-1][7:])["seconds"]
        else:
            row["blender"] = {"error": (r.stderr or r.stdout).strip()[-200:]}
        rows.append(row)
        print(json.dumps(row), flush=True)

    with open(os.path.join(out, "results.json"), "w") as f:
        json.dump(rows, f, indent=1)
    keys = ["islands", "seamLength", "flipped", "overlap", "selfOverlap", "angleP95", "areaMean", "packing", "seconds"]
    print("\n%-22s %-8s " % ("mesh", "tool") + " ".join("%10s" % k[:10] for k in keys))
    for row in rows:
        for tool in ("ours", "xatlas", "blender"):
            m = row[tool]
            if "error" in m:
                print("%-22s %-8s error: %s" % (row["mesh"], tool, m["error"][:80]))
                continue
            print("%-22s %-8s " % (row["mesh"], tool) +
                  " ".join("%10.4g" % m[k] for k in keys))


if __name__ == "__main__":
    main()
