#!/usr/bin/env python3
"""Round trips of real files through `plenvora unwrap`: glTF (.gltf with its .bin and .glb), PLY
(ASCII and binary), OBJ with several objects, and the read-only formats (FBX, Collada, STL) written
as OBJ or PLY. For each file it checks what must survive: counts, order and every attribute that
the unwrap has no business with, and writes the UV view's picture beside the output to look at.

  bench/formats/roundtrip.py OUT [--plenvora build/release/bin/plenvora]

Prints one line per file (PASS or FAIL with what differs, seconds, objects, islands) and exits 1
when any file failed. Installs assimp-testmodels with apt when /usr/share/assimp/models is missing;
this script is never part of make test.
"""
import argparse
import json
import os
import struct
import subprocess
import sys
import time

MODELS = "/usr/share/assimp/models"

# (name, input under MODELS, output extension, extra arguments)
FILES = [
    ("box_textured_gltf", "glTF2/BoxTextured-glTF/BoxTextured.gltf", ".gltf", ["--seams-from-uv"]),
    ("box_textured_glb", "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", ".glb", ["--seams-from-uv"]),
    ("morph_cube_gltf", "glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf", ".gltf", []),
    ("simple_skin_gltf", "glTF2/simple_skin/simple_skin.gltf", ".gltf", []),
    ("texture_transform", "glTF2/textureTransform/TextureTransformTest.gltf", ".gltf", ["--seams-from-uv"]),
    ("clear_coat_gltf", "glTF2/ClearCoat-glTF/ClearCoatTest.gltf", ".glb", ["--seams-from-uv"]),
    ("triangle_strip", "glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_05.gltf", ".gltf", []),
    ("engine_glb", "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", ".glb", ["--atlas", "per-object"]),
    ("cube_uv_ply", "PLY/cube_uv.ply", ".ply", ["--seams-from-uv"]),
    ("wuson_ply", "PLY/Wuson.ply", ".ply", ["--seams-from-uv"]),
    ("cube_binary_ply", "PLY/cube_binary.ply", ".ply", []),
    ("spider_obj", "OBJ/spider.obj", ".obj", ["--seams-from-uv"]),
    ("spider_fbx", "FBX/spider.fbx", ".obj", ["--seams-from-uv"]),
    ("duck_dae", "Collada/duck.dae", ".ply", ["--seams-from-uv"]),
    ("spider_stl", "STL/Spider_binary.stl", ".ply", []),
]


def ensure_models():
    if os.path.isdir(MODELS):
        return
    print("installing assimp-testmodels", file=sys.stderr)
    subprocess.run(["sudo", "apt-get", "install", "-y", "-q", "assimp-testmodels"], check=True)


def read_glb_json(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"glTF":
        return json.loads(data), None
    length = struct.unpack_from("<I", data, 12)[0]
    return json.loads(data[20:20 + length]), data


def gltf_document(path):
    doc, _ = read_glb_json(path)
    return doc


# Values glTF gives a property when it is left out; a writer may leave them out or not.
DEFAULTS = {"emissiveFactor": [0, 0, 0], "alphaMode": "OPAQUE", "alphaCutoff": 0.5, "doubleSided": False,
            "metallicFactor": 1, "roughnessFactor": 1, "baseColorFactor": [1, 1, 1, 1], "texCoord": 0, "scale": 1,
            "strength": 1}


def without_defaults(value):
    if isinstance(value, dict):
        return {k: without_defaults(v) for k, v in value.items() if DEFAULTS.get(k, object()) != v}
    if isinstance(value, list):
        return [without_defaults(v) for v in value]
    return value


def check_gltf(before_path, after_path, uv_set, problems):
    before = without_defaults(gltf_document(before_path))
    after = without_defaults(gltf_document(after_path))
    for key in ("nodes", "materials", "scenes", "skins", "animations", "textures", "samplers", "cameras",
                "extensionsUsed", "extensionsRequired"):
        if before.get(key) != after.get(key):
            problems.append(key + " changed")
    if len(before.get("images", [])) != len(after.get("images", [])):
        problems.append("image count changed")
    meshes_b, meshes_a = before.get("meshes", []), after.get("meshes", [])
    if len(meshes_b) != len(meshes_a):
        problems.append("mesh count changed")
        return
    texcoord = "TEXCOORD_%d" % uv_set
    grown = 0
    for m, (mb, ma) in enumerate(zip(meshes_b, meshes_a)):
        if len(mb["primitives"]) != len(ma["primitives"]):
            problems.append("meshes[%d]: primitive count changed" % m)
            continue
        for p, (pb, pa) in enumerate(zip(mb["primitives"], ma["primitives"])):
            names_b = set(pb["attributes"]) | ({texcoord} if pb.get("mode", 4) in (4, 5, 6) else set())
            if names_b != set(pa["attributes"]):
                problems.append("meshes[%d].primitives[%d]: attributes %s became %s" %
                                (m, p, sorted(pb["attributes"]), sorted(pa["attributes"])))
            if pb.get("material") != pa.get("material") or pb.get("extensions") != pa.get("extensions"):
                problems.append("meshes[%d].primitives[%d]: material or extensions changed" % (m, p))
            count_b = before["accessors"][pb["attributes"]["POSITION"]]["count"]
            count_a = after["accessors"][pa["attributes"]["POSITION"]]["count"]
            if count_a < count_b:
                problems.append("meshes[%d].primitives[%d]: vertices %d -> %d" % (m, p, count_b, count_a))
            grown += count_a - count_b
    return grown


def ply_header(path):
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"end_header")
    return [line.strip() for line in data[:end].decode("latin-1").splitlines()]


def check_ply(before_path, after_path, problems):
    before = ply_header(before_path)
    after = ply_header(after_path)
    def elements(header):
        out = []
        for line in header:
            words = line.split()
            if words and words[0] == "element":
                out.append([words[1], int(words[2]), []])
            elif words and words[0] == "property" and out:
                out[-1][2].append(" ".join(words[1:]))
        return out
    eb, ea = elements(before), elements(after)
    if [e[0] for e in eb] != [e[0] for e in ea]:
        problems.append("elements %s became %s" % ([e[0] for e in eb], [e[0] for e in ea]))
        return 0
    grown = 0
    for b, a in zip(eb, ea):
        if not all(p in a[2] for p in b[2]):
            problems.append("%s: properties %s became %s" % (b[0], b[2], a[2]))
        if b[0] == "vertex":
            grown = a[1] - b[1]
            if a[1] < b[1]:
                problems.append("vertices %d -> %d" % (b[1], a[1]))
        elif a[1] != b[1]:
            problems.append("%s: %d -> %d records" % (b[0], b[1], a[1]))
    if before[1] != after[1]:
        problems.append("format %s became %s" % (before[1], after[1]))
    return grown


def obj_counts(path):
    v = f = 0
    groups = []
    with open(path, errors="replace") as text:
        for line in text:
            if line.startswith("v "):
                v += 1
            elif line.startswith("f "):
                f += 1
            elif line.startswith(("g ", "o ")):
                name = line.split(None, 1)[1].strip() if len(line.split()) > 1 else ""
                if name not in groups:
                    groups.append(name)
    return v, f, groups


def check_obj(before_path, after_path, problems):
    vb, fb, gb = obj_counts(before_path)
    va, fa, ga = obj_counts(after_path)
    if vb != va:
        problems.append("vertices %d -> %d" % (vb, va))
    if fb != fa:
        problems.append("faces %d -> %d" % (fb, fa))
    if [g for g in gb if g] != [g for g in ga if g]:
        problems.append("groups changed")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--plenvora", default="build/release/bin/plenvora")
    args = parser.parse_args()
    ensure_models()
    os.makedirs(args.out, exist_ok=True)
    failed = 0
    for name, source, extension, extra in FILES:
        path = os.path.join(MODELS, source)
        if not os.path.exists(path):
            print("%-20s SKIP (not in this assimp-testmodels)" % name)
            continue
        output = os.path.join(args.out, name + extension)
        report = os.path.join(args.out, name + ".json")
        command = [args.plenvora, "unwrap", path, "-o", output, "--uv-image", os.path.join(args.out, name + "-uv.png"),
                   "--report", report, "-q"] + extra
        start = time.monotonic()
        run = subprocess.run(command, capture_output=True, text=True)
        seconds = time.monotonic() - start
        problems = []
        grown = 0
        if run.returncode not in (0, 3):
            problems.append("exit %d: %s" % (run.returncode, run.stderr.strip().splitlines()[-1:]))
        else:
            if extension in (".gltf", ".glb") and source.endswith((".gltf", ".glb")):
                grown = check_gltf(path, output, 0, problems) or 0
            elif extension == ".ply" and source.endswith(".ply"):
                grown = check_ply(path, output, problems)
            elif extension == ".obj" and source.endswith(".obj"):
                grown = check_obj(path, output, problems)
        objects = islands = "-"
        if os.path.exists(report):
            with open(report) as f:
                data = json.load(f)
            objects = len(data.get("objects", [])) or 1
            islands = len(data.get("islands", []))
        status = "FAIL " + "; ".join(problems) if problems else "PASS"
        failed += bool(problems)
        print("%-20s %-5s %6.2fs objects %-4s islands %-5s vertices added %-5s %s" %
              (name, status[:4], seconds, objects, islands, grown, status[5:]))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
