// Elimination order of a chart's vertices for the sparse factorisations of the Relax systems.
#pragma once

#include <span>
#include <vector>

#include "host/core/types.h"
#include "host/uv/internal/relax_energy.h"

namespace host {

// Fill-reducing elimination order of the mesh's vertices: nested dissection of the triangle and
// spring graph, each connected part halved across its longest extent; deterministic. Vertices
// marked in `last` (size vertexCount or empty) come after all others, in ascending order.
// positions  one per vertex, finite (the positions the mesh was built from)
std::vector<Int32> RelaxVertexOrder(const RelaxMesh& mesh, std::span<const Vector> positions,
                                    const std::vector<bool>& last = {});

}  // namespace host
