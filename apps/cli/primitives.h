// Generated meshes for `plenvora primitive`: quad meshes (triangles only where a fan meets a pole or
// a cap centre, as c == d polygons) with outward-facing polygons and seams that cut each one into
// islands that flatten well. Seams are vertex pairs (0-based) of edges of the mesh.
//
// plane     no seams: already a single flat island
// cube      the seven edges of the cross layout (the front face in the middle, top, bottom, left and
//           right around it, the back below the bottom), which cut the closed box into one island that
//           unfolds flat without distortion; cutting all twelve edges would give six islands instead
// sphere    one meridian from pole to pole: one island
// cylinder  one line along the side, plus the two cap borders when it has caps: the side opens into a
//           rectangle and each cap is a disk of its own (three islands; one without caps)
// torus     one ring around the tube and one ring around the hole: one island, a rectangle
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/cli/seams.h"
#include "host/core/types.h"

namespace cli {

enum class PrimitiveKind { kPlane, kCube, kSphere, kCylinder, kTorus };

// "plane", "cube", "sphere", "cylinder", "torus"; false for anything else.
bool ParsePrimitiveKind(std::string_view name, PrimitiveKind& kind);
const char* PrimitiveKindName(PrimitiveKind kind);

struct PlaneOptions {
  Int32 nx = 10;      // quads along x, at least 1
  Int32 ny = 10;      // quads along y, at least 1
  double size = 2.0;  // edge length of the square in the z = 0 plane, centred at the origin
};

struct CubeOptions {
  Int32 n = 4;        // quads along each edge of a face, at least 1
  double size = 2.0;  // edge length, centred at the origin
};

struct SphereOptions {
  Int32 around = 24;    // segments around the z axis, at least 3
  Int32 rings = 12;     // bands from pole to pole, at least 2; the two at the poles are triangle fans
  double radius = 1.0;  // > 0
};

struct CylinderOptions {
  Int32 around = 24;    // segments around the z axis, at least 3
  Int32 rings = 4;      // quads along the height, at least 1
  double radius = 1.0;  // > 0
  double height = 2.0;  // > 0, centred at the origin along z
  bool caps = true;     // close both ends with a triangle fan around a centre point
};

struct TorusOptions {
  Int32 around = 32;         // segments around the hole (the z axis), at least 3
  Int32 tubeAround = 16;     // segments around the tube, at least 3
  double radius = 1.0;       // from the centre to the middle of the tube, > tubeRadius
  double tubeRadius = 0.35;  // > 0
};

// Options for every kind, so a front end can fill them before it knows the kind.
struct PrimitiveOptions {
  PlaneOptions plane;
  CubeOptions cube;
  SphereOptions sphere;
  CylinderOptions cylinder;
  TorusOptions torus;
};

struct Primitive {
  std::vector<host::Vector> points;
  std::vector<host::Polygon> polygons;
  std::vector<SeamPair> seams;  // 0-based point pairs, each an edge of the mesh
};

// Each fills primitive and returns true, or returns false with one line naming the option that is
// out of range (counts below their minimum, sizes not finite or not positive, a mesh above 50 million
// polygons); primitive is untouched then. error may be null.
bool MakePlane(const PlaneOptions& options, Primitive& primitive, std::string* error);
bool MakeCube(const CubeOptions& options, Primitive& primitive, std::string* error);
bool MakeSphere(const SphereOptions& options, Primitive& primitive, std::string* error);
bool MakeCylinder(const CylinderOptions& options, Primitive& primitive, std::string* error);
bool MakeTorus(const TorusOptions& options, Primitive& primitive, std::string* error);
bool MakePrimitive(PrimitiveKind kind, const PrimitiveOptions& options, Primitive& primitive, std::string* error);

}  // namespace cli
