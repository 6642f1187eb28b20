# Blender's own unwrap of one OBJ, run as: blender -b --factory-startup --python peer_blender.py --
#   IN.obj SEAMS(uv|file|none) SEAMFILE METHOD(CONFORMAL|ANGLE_BASED) OUT.obj
# Prints "peer-ms <milliseconds of the unwrap operator>".
import sys
import time

import bmesh
import bpy

src, seams, seam_file, method, dst = sys.argv[sys.argv.index("--") + 1:]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.wm.obj_import(filepath=src)
meshes = [o for o in bpy.context.scene.objects if o.type == "MESH"]
for o in bpy.context.scene.objects:
    o.select_set(o.type == "MESH")
bpy.context.view_layer.objects.active = meshes[0]
if len(meshes) > 1:
    bpy.ops.object.join()
obj = bpy.context.view_layer.objects.active
bpy.ops.object.mode_set(mode="EDIT")
bm = bmesh.from_edit_mesh(obj.data)
bm.verts.ensure_lookup_table()
if seams == "file":
    pairs = set()
    for line in open(seam_file):
        parts = line.split()
        if len(parts) == 2 and not line.startswith("#"):
            a, b = int(parts[0]) - 1, int(parts[1]) - 1
            pairs.add((min(a, b), max(a, b)))
    for e in bm.edges:
        a, b = e.verts[0].index, e.verts[1].index
        e.seam = (min(a, b), max(a, b)) in pairs
    bmesh.update_edit_mesh(obj.data)
bpy.ops.mesh.select_all(action="SELECT")
if seams == "uv" and obj.data.uv_layers:
    bpy.ops.uv.select_all(action="SELECT")
    bpy.ops.uv.seams_from_islands()
start = time.perf_counter()
bpy.ops.uv.unwrap(method=method, margin=0.0)
print("peer-ms %.3f" % ((time.perf_counter() - start) * 1000.0))
bpy.ops.object.mode_set(mode="OBJECT")
bpy.ops.wm.obj_export(filepath=dst, export_selected_objects=True, export_materials=False, export_normals=False,
                      export_uv=True, export_triangulated_mesh=False)
