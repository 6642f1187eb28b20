// What the host's Relax did with each piece it flattened: the method whose result was kept, whether
// the result had to be repaired, how many edges were cut open automatically, and why a piece (or
// the method asked for) was not kept. Plain data, so that a document can hold the records of the
// Relax calls made on it for whoever drives the host.
#pragma once

#include <string_view>

#include "host/core/types.h"

namespace host {

// Methods by their relax method number; kNone: the piece kept its input UVs.
enum class RelaxMethod : Int32 {
  kNone = -1,
  kConformal = 0,
  kRigid = 1,
  kSymmetricDirichlet = 2,
};

enum class RelaxReason : Int32 {
  kNone = 0,      // the method asked for was kept
  kNoArea,        // every triangle has zero area (or a point is not finite): nothing to flatten
  kNoBorder,      // a closed surface that could not be cut open
  kSolveFailed,   // a linear system could not be factored or solved
  kOutOfMemory,   // memory ran out during the solve
  kInvalid,       // no result without flipped or degenerate triangles was found
};

constexpr std::string_view RelaxMethodText(RelaxMethod method) {
  switch (method) {
    case RelaxMethod::kNone: return "none";
    case RelaxMethod::kConformal: return "conformal";
    case RelaxMethod::kRigid: return "as-rigid-as-possible";
    case RelaxMethod::kSymmetricDirichlet: return "symmetric Dirichlet";
  }
  return "unknown";
}

constexpr std::string_view RelaxReasonText(RelaxReason reason) {
  switch (reason) {
    case RelaxReason::kNone: return "";
    case RelaxReason::kNoArea: return "every triangle has zero area";
    case RelaxReason::kNoBorder: return "a closed surface that could not be cut open";
    case RelaxReason::kSolveFailed: return "the solve failed";
    case RelaxReason::kOutOfMemory: return "out of memory";
    case RelaxReason::kInvalid: return "no result without flipped or degenerate triangles";
  }
  return "unknown";
}

// A reason that is a failure of the run rather than of the piece's shape.
constexpr bool RelaxReasonIsError(RelaxReason reason) {
  return reason == RelaxReason::kSolveFailed || reason == RelaxReason::kOutOfMemory;
}

struct RelaxPieceResult {
  Int32 firstPolygon = -1;                   // lowest polygon index of the piece
  Int32 polygonCount = 0;                    // polygons in the piece
  RelaxMethod methodAsked = RelaxMethod::kConformal;
  RelaxMethod methodKept = RelaxMethod::kNone;  // kNone: the piece kept its input UVs
  bool repaired = false;                     // the method's own result was invalid and was repaired
  Int32 cutEdges = 0;                        // edges cut open inside the piece to make it a disc
  bool iterative = false;                    // solved iteratively: a direct factor would not fit in memory
  RelaxReason reason = RelaxReason::kNone;   // why methodKept is not methodAsked (or kNone, when it is)
};

}  // namespace host
