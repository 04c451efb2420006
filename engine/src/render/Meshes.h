#pragma once

#include <cstdint>
#include <vector>

#include "eng/Render.h"

namespace eng::render {

/// A vertex of the built-in meshes. `tint` multiplies the material colour; `paint` (0..1) blends
/// towards `tint` itself (a flag's grey pole under a coloured cloth).
struct MeshVertex {
  float px, py, pz;
  float nx, ny, nz;
  float u, v;
  float tr, tg, tb, paint;
};

struct MeshData {
  std::vector<MeshVertex> vertices;
  std::vector<uint16_t> indices;
  float boundRadius = 0.87f;  ///< of the unit mesh, around its centre
};

/// Builds a built-in mesh (one unit across, centred on the origin, outward faces wound
/// counter-clockwise in a right-handed frame).
/// `coarse` builds the distant version (fewer segments on round shapes).
MeshData buildMesh(MeshShape shape, bool coarse = false);

constexpr int kMeshShapeCount = 8;

}  // namespace eng::render
