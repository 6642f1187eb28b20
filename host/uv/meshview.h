// Read-only view of a polygon mesh as the UV commands receive it (arrays owned by the caller).
#pragma once

#include "host/core/types.h"

namespace host {

struct MeshView {
  const Vector* points = nullptr;
  Int32 pointCount = 0;
  const Polygon* polygons = nullptr;
  Int32 polygonCount = 0;
};

}  // namespace host
