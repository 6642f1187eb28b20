"""Blender headless peer for bench/scale/run.py: imports an OBJ, marks the seam file's edges as
seams, unwraps (conformal or angle based), packs the islands and writes the OBJ with its UVs.

  blender -b --factory-startup --python blender_unwrap.py -- IN.obj IN.seams METHOD OUT.obj

Prints one line "blender-seconds import=... unwrap=... pack=... export=...".
"""
import sys
import time

import bmesh
import bpy

args = sys.argv[sys.argv.index("--") + 1:]
mesh_path, seam_path, method, out_path = args
start = time.perf_counter()
bpy.ops.object.select_all(action="SELECT")
bpy.ops.object.delete()
bpy.ops.wm.obj_import(filepath=mesh_path, forward_axis="Y", up_axis="Z")
obj = bpy.context.selected_objects[0]
bpy.context.view_layer.objects.active = obj
imported = time.perf_counter()

pairs = set()
with open(seam_path) as f:
    for line in f:
        words = line.split()
        if len(words) == 2 and not words[0].startswith("#"):
            a, b = int(words[0]) - 1, int(words[1]) - 1
            pairs.add((min(a, b), max(a, b)))
bpy.ops.object.mode_set(mode="EDIT")
bm = bmesh.from_edit_mesh(obj.data)
for edge in bm.edges:
    a, b = edge.verts[0].index, edge.verts[1].index
    edge.seam = (min(a, b), max(a, b)) in pairs
    edge.select = True
for face in bm.faces:
    face.select = True
bmesh.update_edit_mesh(obj.data)
marked = time.perf_counter()

bpy.ops.uv.unwrap(method=method, margin=0.02)
unwrapped = time.perf_counter()
bpy.ops.uv.pack_islands(rotate=True, margin=0.02)
packed = time.perf_counter()
bpy.ops.object.mode_set(mode="OBJECT")
bpy.ops.wm.obj_export(filepath=out_path, export_selected_objects=True, export_uv=True, export_normals=False,
                      export_materials=False, forward_axis="Y", up_axis="Z")
done = time.perf_counter()
print("blender-seconds import=%.3f seams=%.3f unwrap=%.3f pack=%.3f export=%.3f" %
      (imported - start, marked - imported, unwrapped - marked, packed - unwrapped, done - packed))
