"""import plenvora: numpy arrays in, the command line's unwrap job run in this process, arrays out."""
import os
import subprocess
import tempfile
import unittest

import numpy as np

import plenvora


def tube(around=8, rings=2):
    """An open cylinder of quads, ring r's point k at index r * around + k, and the seam down k = 0."""
    angles = 2.0 * np.pi * np.arange(around) / around
    points = np.array([[np.cos(a), np.sin(a), float(r)] for r in range(rings + 1) for a in angles])
    quads = np.array([[r * around + k, r * around + (k + 1) % around, (r + 1) * around + (k + 1) % around,
                       (r + 1) * around + k] for r in range(rings) for k in range(around)])
    seams = np.array([[r * around, (r + 1) * around] for r in range(rings)])
    return points, quads, seams


def closed_cube():
    points = np.array([[x, y, z] for z in (0, 1) for y in (0, 1) for x in (0, 1)], dtype=float)
    quads = np.array([[0, 2, 3, 1], [4, 5, 7, 6], [0, 1, 5, 4], [2, 6, 7, 3], [0, 4, 6, 2], [1, 3, 7, 5]])
    return points, quads


class UnwrapTest(unittest.TestCase):
    def test_seam_cuts_the_tube_into_one_island_inside_the_square(self):
        points, quads, seams = tube()
        result = plenvora.unwrap(points, quads, seams, spacing=0.01)
        uv = result["uv"]
        self.assertEqual(uv.shape, (len(quads), 4, 2))
        self.assertTrue(np.all(np.isfinite(uv)))
        self.assertTrue(np.all((uv >= -1e-9) & (uv <= 1 + 1e-9)))
        self.assertEqual(len(result["islands"]), 1)
        self.assertEqual(sorted(result["islands"][0]["polygons"]), list(range(len(quads))))
        self.assertTrue(np.all(result["polygon_island"] == result["islands"][0]["key"]))
        island = result["islands"][0]
        self.assertTrue(island["relaxed"])
        self.assertEqual((island["flipped"], island["reason"]), (0, ""))
        self.assertEqual(result["seams"], len(seams))
        self.assertEqual(result["quality"]["flippedTriangles"], 0)
        self.assertEqual(result["console"], ["Plenvora v2.0 WIP 5 - ready"])
        # Point 0 lies on the seam: the quads on its two sides give it different UVs.
        first = uv[0][0]            # quad 0 starts at point 0
        last = uv[len(quads) // 2 - 1][1]  # the ring's last quad ends at point 0
        self.assertGreater(np.linalg.norm(first - last), 0.1)

    def test_same_uvs_as_the_command_line(self):
        cli = os.environ.get("PLENVORA_CLI")
        if not cli:
            self.skipTest("PLENVORA_CLI not set")
        points, quads, seams = tube(around=6, rings=3)
        result = plenvora.unwrap(points, quads, seams)
        with tempfile.TemporaryDirectory() as folder:
            mesh = os.path.join(folder, "tube.obj")
            with open(mesh, "w") as f:
                f.writelines("v %r %r %r\n" % tuple(p) for p in points)
                f.writelines("f %d %d %d %d\n" % tuple(q + 1) for q in quads)
            with open(os.path.join(folder, "tube.seams"), "w") as f:
                f.writelines("%d %d\n" % tuple(s + 1) for s in seams)
            out = os.path.join(folder, "out.obj")
            subprocess.run([cli, "unwrap", mesh, "--seams", mesh[:-4] + ".seams", "-o", out, "-q"], check=True)
            texcoords, corners = [], []
            with open(out) as f:
                for line in f:
                    words = line.split()
                    if words and words[0] == "vt":
                        texcoords.append([float(words[1]), float(words[2])])
                    elif words and words[0] == "f":
                        corners.append([texcoords[int(w.split("/")[1]) - 1] for w in words[1:]])
        np.testing.assert_allclose(result["uv"], np.array(corners), atol=1e-9)

    def test_triangles_as_lists_give_one_uv_per_corner(self):
        points = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0], [2, 0, 0]], dtype=float)
        result = plenvora.unwrap(points, [[0, 1, 2, 3], [1, 4, 2]])
        self.assertEqual(result["uv"].shape, (7, 2))
        # The two polygons share the side 1-2, and no seam parts them.
        np.testing.assert_allclose(result["uv"][1], result["uv"][4], atol=1e-9)
        np.testing.assert_allclose(result["uv"][2], result["uv"][6], atol=1e-9)

    def test_relax_off_realigns_the_given_uvs(self):
        points = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], dtype=float)
        quarter = np.array([[[0, 0], [0.5, 0], [0.5, 0.5], [0, 0.5]]])
        result = plenvora.unwrap(points, np.array([[0, 1, 2, 3]]), relax=False, uvs=quarter)
        np.testing.assert_allclose(result["uv"], quarter, atol=1e-9)

    def test_failed_gates_still_return_the_layout(self):
        points, quads = closed_cube()
        # Relax cuts the closed cube open; its one island covers well under 99 % of the square.
        result = plenvora.unwrap(points, quads, max_flipped=0, min_packing=0.99)
        self.assertFalse(result["gates_passed"])
        self.assertEqual([g["passed"] for g in result["gates"]], [True, False])
        self.assertIn("--min-packing 0.99", result["message"])
        self.assertIn("the mesh: island 1 (6 polygons) was cut open along", " ".join(result["warnings"]))
        self.assertEqual(result["uv"].shape, (6, 4, 2))

    def test_auto_seams_open_a_closed_cube_and_keep_never_cut_edges_whole(self):
        points, quads = closed_cube()
        never = np.array([[0, 2], [2, 3]])
        result = plenvora.unwrap(points, quads, auto_seams=True, never_cut=never, symmetry="x")
        self.assertGreater(result["seams"], 0)
        self.assertGreater(len(result["islands"]), 1)
        self.assertEqual(result["quality"]["flippedTriangles"], 0)
        self.assertLessEqual(result["quality"]["angleDistortionP95"], 1.1 + 1e-9)
        self.assertNotIn("closed shell", " ".join(result["warnings"]))
        # Face 0 (0, 2, 3, 1) and its neighbours across 0-2 and 2-3 share one island.
        island = result["polygon_island"]
        self.assertEqual(island[0], island[4])  # face 4 (0, 4, 6, 2) has edge 0-2
        self.assertEqual(island[0], island[3])  # face 3 (2, 6, 7, 3) has edge 2-3
        with self.assertRaises(ValueError) as raised:
            plenvora.unwrap(points, quads, never_cut=never)
        self.assertIn("never_cut needs auto_seams=True", str(raised.exception))

    def test_bad_input_is_refused_with_its_place(self):
        points, quads, _ = tube()
        cases = [
            ("points shape", lambda: plenvora.unwrap(points[:, :2], quads), ValueError, "shape (n, 3)"),
            ("not finite", lambda: plenvora.unwrap(np.where(np.arange(len(points))[:, None] == 3, np.nan, points),
                                                   quads), ValueError, "points[3]"),
            ("index out of range", lambda: plenvora.unwrap(points, [[0, 1, 99]]), ValueError, "polygons[0] names point 99"),
            ("five corners", lambda: plenvora.unwrap(points, [[0, 1, 2, 3, 4]]), ValueError, "5 corners"),
            ("seam shape", lambda: plenvora.unwrap(points, quads, np.array([1, 2, 3])), ValueError, "(k, 2)"),
            ("seam joins no edge", lambda: plenvora.unwrap(points, quads, np.array([[1, 1], [0, 2]])), ValueError,
             "seams[0] (1, 1) joins no edge"),
            ("gate out of range", lambda: plenvora.unwrap(points, quads, min_packing=1.5), ValueError,
             "--min-packing must lie in 0 .. 1"),
            ("no plug-in", lambda: plenvora.unwrap(points, quads, plugins="/nonexistent"), plenvora.Error,
             "plug-in folder /nonexistent"),
        ]
        for name, call, error, text in cases:
            with self.subTest(name):
                with self.assertRaises(error) as raised:
                    call()
                self.assertIn(text, str(raised.exception))
                self.assertNotIn("plenvora-py-", str(raised.exception), "no temporary path in the message")


if __name__ == "__main__":
    unittest.main()
