// The island manager loading island data from a container built from arbitrary bytes, as a seam
// tag read from a file may hold it: loading never crashes, the islands it keeps hold only polygons
// of the object, and the lookups, a merge and a save on what was loaded run clean.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "host/core/datacontainer.h"
#include "host/scene/object.h"
#include "source/islandmgr.h"

namespace {

void Fill(FuzzedDataProvider& in, host::DataContainer& container, int depth) {
  const int entries = in.ConsumeIntegralInRange(0, 12);
  for (int i = 0; i < entries && in.remaining_bytes() > 0; ++i) {
    const host::Int32 id = in.ConsumeIntegralInRange<host::Int32>(-2, 12);
    switch (in.ConsumeIntegralInRange(0, 4)) {
      case 0:
        container.SetInt32(id, in.ConsumeIntegral<host::Int32>());
        break;
      case 1:
        container.SetInt32(id, in.ConsumeIntegralInRange<host::Int32>(-2, 20));
        break;
      case 2:
        container.SetBool(id, in.ConsumeBool());
        break;
      case 3:
        container.SetFloat(id, in.ConsumeFloatingPoint<double>());
        break;
      default:
        if (depth < 4) {
          host::DataContainer child;
          Fill(in, child, depth + 1);
          container.SetContainer(id, std::move(child));
        }
        break;
    }
  }
}

std::unique_ptr<host::PolygonObject> Strip() {
  std::vector<host::Vector> points;
  std::vector<host::Polygon> polygons;
  for (int i = 0; i <= 6; ++i) {
    points.push_back({static_cast<double>(i), 0, 0});
    points.push_back({static_cast<double>(i), 1, 0});
  }
  for (int i = 0; i < 6; ++i) polygons.push_back({2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1});
  return host::PolygonObject::Create(std::move(points), std::move(polygons));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<host::PolygonObject> object = Strip();
  FuzzedDataProvider in(data, size);
  host::DataContainer stored;
  Fill(in, stored, 0);

  plenvora::IslandMgr mgr(object.get());
  if (!mgr.LoadFromContainer(&stored)) return 0;
  for (const plenvora::Island& island : mgr.GetIslands()) {
    for (host::Int32 polygon : island.polygons) {
      if (polygon < 0 || polygon >= object->GetPolygonCount()) std::abort();
    }
  }
  for (host::Int32 p = 0; p < object->GetPolygonCount(); ++p) mgr.GetIslandPolygons(mgr.GetIslandKeyOfPolygon(p));

  plenvora::Int32List keys;
  for (const plenvora::Island& island : mgr.GetIslands()) keys.Add(island.islandKey);
  mgr.MergeIslands(keys);
  mgr.SaveToContainer(&stored);
  plenvora::IslandMgr again(object.get());
  again.LoadFromContainer(&stored);
  return 0;
}
