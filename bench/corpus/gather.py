#!/usr/bin/env python3
"""Gathers the unwrap benchmark corpus into one folder: real meshes from Debian's assimp test
models (OBJ as they are, other formats converted to OBJ by assimp's command line, or by Blender
run headless where that fails) and made meshes
with holes, annuli, long thin strips, pole fans, a deep finger, mirror halves that the projection
lays on top of each other, near-degenerate triangles, closed shells down to four faces and closed
slabs of genus 1 to 3.

  bench/corpus/gather.py OUT [--plenvora build/release/bin/plenvora]

OUT/manifest.json lists every mesh: {"name", "obj", "seams": "file" | "uv" | "none", "seamFile",
"source"}. "uv": take the seams from the mesh's own texture coordinates; "none": no seams at all
(closed shells and sleeves that only automatic cuts open). Installs assimp-testmodels, assimp-utils
and blender with apt when they are missing; nothing here is a dependency of the product.
"""
import argparse
import json
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile

MODELS = "/usr/share/assimp/models"

# Real meshes: (name, path under MODELS, seams). Models with texture coordinates take their seams
# from them; those without are cut open by Relax itself.
REAL = [
    ("spider", "OBJ/spider.obj", "uv"),
    ("wuson", "OBJ/WusonOBJ.obj", "uv"),
    ("duck", "Collada/duck.dae", "uv"),
    ("teapots", "Collada/teapots.DAE", "uv"),
    ("earth", "Collada/earthCylindrical.DAE", "uv"),
    ("engine", "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", "none"),
    ("faerie", "MD2/faerie.md2", "uv"),
    ("jeep", "MS3D/jeep1.ms3d", "uv"),
    ("wuson_ply", "PLY/Wuson.ply", "none"),
    ("pond_scan", "PLY/pond.0.ply", "none"),
    ("spider_stl", "STL/Spider_ascii.stl", "none"),
    ("mrfixit", "IQM/mrfixit.iqm", "uv"),
    ("epileptic", "X/BCN_Epileptic.X", "uv"),
]

BLENDER_CONVERT = r'''
import bpy, sys
src, dst = sys.argv[sys.argv.index("--") + 1:]
bpy.ops.wm.read_factory_settings(use_empty=True)
ext = src.lower().rsplit(".", 1)[-1]
if ext == "dae": bpy.ops.wm.collada_import(filepath=src)
elif ext in ("glb", "gltf"): bpy.ops.import_scene.gltf(filepath=src)
elif ext == "fbx": bpy.ops.import_scene.fbx(filepath=src)
elif ext == "ply": bpy.ops.import_mesh.ply(filepath=src)
elif ext == "stl": bpy.ops.import_mesh.stl(filepath=src)
else: raise SystemExit("no importer for " + src)
meshes = [o for o in bpy.context.scene.objects if o.type == "MESH"]
if not meshes: raise SystemExit("no mesh in " + src)
for o in bpy.context.scene.objects: o.select_set(o.type == "MESH")
bpy.context.view_layer.objects.active = meshes[0]
if len(meshes) > 1: bpy.ops.object.join()
bpy.ops.wm.obj_export(filepath=dst, export_selected_objects=True, export_materials=False,
                      export_normals=False, export_uv=True, apply_modifiers=True)
'''


def ensure_packages():
    need = []
    if not os.path.isdir(MODELS):
        need.append("assimp-testmodels")
    if shutil.which("assimp") is None:
        need.append("assimp-utils")
    if shutil.which("blender") is None:
        need.append("blender")
    if need:
        subprocess.run(["apt-get", "install", "-y", "-q"] + need, check=True)


def write_obj(path, points, faces, uvs=None, face_uvs=None):
    with open(path, "w") as f:
        for p in points:
            f.write("v %.17g %.17g %.17g\n" % tuple(p))
        if uvs:
            for t in uvs:
                f.write("vt %.17g %.17g\n" % tuple(t))
        for i, face in enumerate(faces):
            if face_uvs:
                f.write("f " + " ".join("%d/%d" % (a + 1, b + 1) for a, b in zip(face, face_uvs[i])) + "\n")
            else:
                f.write("f " + " ".join(str(a + 1) for a in face) + "\n")


def write_seams(path, pairs):
    with open(path, "w") as f:
        for a, b in pairs:
            f.write("%d %d\n" % (a + 1, b + 1))


def grid(nx, ny, width, height, skip=lambda i, j: False, jitter=0.0, rng=None):
    points = [[width * i / nx, height * j / ny, 0.0] for j in range(ny + 1) for i in range(nx + 1)]
    if jitter and rng:
        for p in points:
            p[2] = jitter * rng.uniform(-1, 1)
    faces = []
    for j in range(ny):
        for i in range(nx):
            if skip(i, j):
                continue
            a = j * (nx + 1) + i
            faces.append([a, a + 1, a + nx + 2, a + nx + 1])
    return compact(points, faces)


def compact(points, faces):
    used = sorted({v for f in faces for v in f})
    index = {v: k for k, v in enumerate(used)}
    return [points[v] for v in used], [[index[v] for v in f] for f in faces]


def sleeve(around, rings, radius, length, wobble=0.0):
    points = []
    for r in range(rings + 1):
        for s in range(around):
            t = 2 * math.pi * s / around
            rad = radius * (1 + wobble * math.sin(3 * t) * math.sin(math.pi * r / rings))
            points.append([rad * math.cos(t), rad * math.sin(t), length * r / rings])
    faces = []
    for r in range(rings):
        for s in range(around):
            a, b = r * around + s, r * around + (s + 1) % around
            faces.append([a, b, b + around, a + around])
    return points, faces


def pole_fan(segments, rings):
    """A dome whose top is one vertex met by `segments` triangles, open at the bottom."""
    points = [[0.0, 0.0, 1.0]]
    for r in range(1, rings + 1):
        phi = 0.5 * math.pi * r / rings
        for s in range(segments):
            t = 2 * math.pi * s / segments
            points.append([math.sin(phi) * math.cos(t), math.sin(phi) * math.sin(t), math.cos(phi)])
    faces = [[0, 1 + s, 1 + (s + 1) % segments] for s in range(segments)]
    for r in range(rings - 1):
        base = 1 + r * segments
        for s in range(segments):
            a, b = base + s, base + (s + 1) % segments
            faces.append([a, a + segments, b + segments, b])
    return points, faces


def bumpy_sphere(around, rings, rng):
    points = [[0.0, 0.0, 1.0]]
    for r in range(1, rings):
        phi = math.pi * r / rings
        for s in range(around):
            t = 2 * math.pi * s / around
            k = 1.0 + 0.15 * rng.uniform(-1, 1)
            points.append([k * math.sin(phi) * math.cos(t), k * math.sin(phi) * math.sin(t), k * math.cos(phi)])
    points.append([0.0, 0.0, -1.0])
    south = len(points) - 1
    faces = [[0, 1 + (s + 1) % around, 1 + s] for s in range(around)]
    for r in range(rings - 2):
        base = 1 + r * around
        for s in range(around):
            a, b = base + s, base + (s + 1) % around
            faces.append([a, b, b + around, a + around])
    last = 1 + (rings - 2) * around
    faces += [[last + s, last + (s + 1) % around, south] for s in range(around)]
    return points, faces


def needles(n, rng):
    """A disc triangulated with many slivers: rings of points whose angles barely differ."""
    points = [[0.0, 0.0, 0.0]]
    rings = 6
    for r in range(1, rings + 1):
        for s in range(n):
            t = 2 * math.pi * (s + 1e-4 * rng.uniform(-1, 1)) / n
            rad = r / rings * (1 + 1e-6 * rng.uniform(-1, 1))
            points.append([rad * math.cos(t), rad * math.sin(t), 0.05 * math.sin(5 * t) * r / rings])
    faces = [[0, 1 + s, 1 + (s + 1) % n] for s in range(n)]
    for r in range(rings - 1):
        base = 1 + r * n
        for s in range(n):
            a, b = base + s, base + (s + 1) % n
            faces.append([a, a + n, b + n])
            faces.append([a, b + n, b])
    return points, faces


def tiny_shells():
    """Closed shells of 4, 6, 8 and 12 faces: nothing to cut along but their own few edges."""
    t = [[1, 1, 1], [1, -1, -1], [-1, 1, -1], [-1, -1, 1]]
    tetra = (t, [[0, 1, 2], [0, 3, 1], [0, 2, 3], [1, 3, 2]])
    c = [[x, y, z] for z in (-1, 1) for y in (-1, 1) for x in (-1, 1)]
    quads = [[0, 2, 3, 1], [4, 5, 7, 6], [0, 1, 5, 4], [2, 6, 7, 3], [0, 4, 6, 2], [1, 3, 7, 5]]
    cube = (c, quads)
    cube12 = (c, [t for q in quads for t in ([q[0], q[1], q[2]], [q[0], q[2], q[3]])])
    o = [[1, 0, 0], [-1, 0, 0], [0, 1, 0], [0, -1, 0], [0, 0, 1], [0, 0, -1]]
    ring = [0, 2, 1, 3]
    octa = (o, [[ring[k], ring[(k + 1) % 4], 4] for k in range(4)] + [[ring[(k + 1) % 4], ring[k], 5] for k in range(4)])
    return [("shell_4", tetra), ("shell_6", cube), ("shell_8", octa), ("shell_12", cube12)]


def holed_slab(holes, n):
    """A closed slab of genus `holes`: 2 holes + 1 by 3 blocks, one thick, every other middle block
    missing; each block face split into n x n quads."""
    cols, rows = 2 * holes + 1, 3
    filled = lambda x, y, z: 0 <= x < cols and 0 <= y < rows and z == 0 and not (y == 1 and x % 2 == 1)
    ids, points, faces = {}, [], []

    def point(q):
        q = tuple(q)
        if q not in ids:
            ids[q] = len(points)
            points.append([c / n for c in q])
        return ids[q]

    for x in range(cols):
        for y in range(rows):
            if not filled(x, y, 0):
                continue
            cell = [x, y, 0]
            for axis in range(3):
                for side in (0, 1):
                    nxt = list(cell)
                    nxt[axis] += 1 if side else -1
                    if filled(*nxt):
                        continue
                    u, v = (axis + 1) % 3, (axis + 2) % 3
                    for i in range(n):
                        for j in range(n):
                            quad = []
                            for du, dv in ((i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1)):
                                q = [0, 0, 0]
                                q[axis] = n * (cell[axis] + side)
                                q[u] = n * cell[u] + du
                                q[v] = n * cell[v] + dv
                                quad.append(point(q))
                            faces.append(quad if side else [quad[0], quad[3], quad[2], quad[1]])
    return points, faces


def closed_torus(around, tube, major=1.0, minor=0.35):
    points = [[(major + minor * math.cos(2 * math.pi * j / tube)) * math.cos(2 * math.pi * i / around),
               (major + minor * math.cos(2 * math.pi * j / tube)) * math.sin(2 * math.pi * i / around),
               minor * math.sin(2 * math.pi * j / tube)] for i in range(around) for j in range(tube)]
    faces = [[i * tube + j, ((i + 1) % around) * tube + j, ((i + 1) % around) * tube + (j + 1) % tube,
              i * tube + (j + 1) % tube] for i in range(around) for j in range(tube)]
    return points, faces


def mirror_halves(nx, ny):
    """Two curved sheets, mirror images about z = 0, meeting along y = 0: a projection along z lays
    them on top of each other. Returns the points, faces and the seam along the shared edge."""
    points, faces = grid(nx, ny, 1.0, 1.0)
    for p in points:
        p[2] = 0.4 * p[1] * (1.0 + 0.3 * p[0])
    mirrored = []
    for i, p in enumerate(points):
        if p[1] == 0.0:
            mirrored.append(i)
        else:
            mirrored.append(len(points) + sum(1 for q in points[:i] if q[1] != 0.0))
    points = points + [[p[0], p[1], -p[2]] for p in points if p[1] != 0.0]
    faces = faces + [[mirrored[v] for v in f] for f in faces]
    seam = [(i, i + 1) for i in range(nx)]
    return points, faces, seam


def made(out, plenvora):
    rng = random.Random(7)
    entries = []

    def add(name, points, faces, seams=None, mode=None):
        obj = os.path.join(out, name + ".obj")
        write_obj(obj, points, faces)
        entry = {"name": name, "obj": obj, "source": "made", "seams": mode or ("file" if seams else "none")}
        if seams:
            entry["seamFile"] = os.path.join(out, name + ".seams")
            write_seams(entry["seamFile"], seams)
        entries.append(entry)

    # A plate with square holes: one disc with holes.
    holes = lambda i, j: (i % 6 in (2, 3)) and (j % 6 in (2, 3))
    add("plate_holes", *grid(24, 24, 2.0, 2.0, skip=holes, jitter=0.02, rng=rng))
    # A flat annulus and a wobbly sleeve without a lengthwise seam.
    add("flat_annulus", *grid(16, 16, 1.0, 1.0, skip=lambda i, j: 4 <= i < 12 and 4 <= j < 12))
    add("sleeve", *sleeve(32, 12, 0.5, 2.0, wobble=0.2))
    # Long thin strips.
    add("strip_1000", *grid(1000, 1, 100.0, 0.1))
    add("strip_twisted", *grid(400, 2, 40.0, 0.2, jitter=0.01, rng=rng))
    # Pole fans: a dome with a 96-triangle pole.
    add("pole_fan", *pole_fan(96, 12))
    # A finger: a dome sixty rings deep and forty times deeper than wide, open at its base.
    finger_points, finger_faces = pole_fan(6, 60)
    add("finger", [[p[0], p[1], 40.0 * p[2]] for p in finger_points], finger_faces)
    # Mirror halves on top of each other in the projection, with a seam between them.
    halves_points, halves_faces, halves_seam = mirror_halves(12, 8)
    add("mirror_halves", halves_points, halves_faces, seams=halves_seam)
    # Slivers and needles.
    add("needles", *needles(180, rng))
    # Closed shells without seams: a bumpy sphere, the smallest shells, and shells with handles.
    add("bumpy_sphere", *bumpy_sphere(32, 16, rng))
    for name, (points, faces) in tiny_shells():
        add(name, points, faces)
    add("torus_closed", *closed_torus(48, 16))
    for genus in (1, 2, 3):
        add("genus_%d" % genus, *holed_slab(genus, 6))
    # Tiny and huge coordinates of the same plate.
    pts, faces = grid(20, 20, 1.0, 1.0, jitter=0.05, rng=rng)
    add("plate_tiny", [[c * 1e-6 for c in p] for p in pts], faces)
    add("plate_huge", [[c * 1e150 for c in p] for p in pts], faces)

    # The command line's own primitives with their seams.
    for kind, options in [("torus", ["--around", "48", "--tube-around", "16"]),
                          ("sphere", ["--around", "32", "--rings", "16"]),
                          ("cylinder", ["--around", "24", "--rings", "8"])]:
        obj = os.path.join(out, "prim_" + kind + ".obj")
        seams = os.path.join(out, "prim_" + kind + ".seams")
        subprocess.run([plenvora, "primitive", kind, "-o", obj, "--seams-out", seams] + options, check=True,
                       stdout=subprocess.DEVNULL)
        entries.append({"name": "prim_" + kind, "obj": obj, "source": "plenvora primitive", "seams": "file",
                        "seamFile": seams})
    return entries


def faces(obj):
    if not os.path.exists(obj):
        return 0
    return sum(1 for line in open(obj, errors="replace") if line.startswith("f "))


def real(out):
    entries = []
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "convert.py")
        with open(script, "w") as f:
            f.write(BLENDER_CONVERT)
        for name, rel, seams in REAL:
            src = os.path.join(MODELS, rel)
            if not os.path.exists(src):
                print("corpus: %s missing, skipped" % src, file=sys.stderr)
                continue
            obj = os.path.join(out, name + ".obj")
            if src.lower().endswith(".obj"):
                shutil.copyfile(src, obj)
            elif subprocess.run(["assimp", "export", src, obj], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL).returncode == 0 and faces(obj) > 0:
                pass
            else:
                run = subprocess.run(["blender", "-b", "--factory-startup", "--python", script, "--", src, obj],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                if run.returncode != 0 or not os.path.exists(obj) or faces(obj) == 0:
                    print("corpus: %s could not be converted: %s" % (src, run.stderr.strip()[-300:]), file=sys.stderr)
                    continue
            if seams == "uv" and not any(line.startswith("vt ") for line in open(obj, errors="replace")):
                seams = "none"
            entries.append({"name": name, "obj": obj, "source": rel, "seams": seams})
    return entries


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--plenvora", default="build/release/bin/plenvora")
    args = parser.parse_args()
    ensure_packages()
    os.makedirs(args.out, exist_ok=True)
    entries = real(args.out) + made(args.out, args.plenvora)
    with open(os.path.join(args.out, "manifest.json"), "w") as f:
        json.dump(entries, f, indent=1)
    print("corpus: %d meshes in %s" % (len(entries), args.out))


if __name__ == "__main__":
    main()
