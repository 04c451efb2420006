#pragma once

#include <cstdint>
#include <vector>

#include "eng/Math.h"
#include "eng/Object.h"

namespace eng {
class Component;
class Node;
class Scene;
}  // namespace eng

namespace eng::render {

/// Drawn-transform interpolation. After each fixed step it records the world placement of the
/// nodes that move in fixed steps (dynamic rigid bodies, cameras, meshes flagged `interpolate`);
/// at drawing time it blends the last two records. Nodes themselves are never changed, so game
/// code never sees an interpolated value. A node moved outside the fixed steps (by a per-frame
/// script or an animation) is drawn where it is. Of the meshes only those that moved lately are
/// looked at after a step (a level holds thousands that stand still): the record of one that
/// stands still is kept as it is, so that its first move is blended from where it stood.
class TransformHistory {
 public:
  struct Correction {
    Mat4 matrix;  ///< maps the node's current world placement (and its subtree) to the drawn one
    Quat rotation;
  };

  TransformHistory();
  /// Records the placements after a fixed step of `scene`.
  void capture(Scene& scene);
  /// Computes this frame's corrections for the interpolation factor `alpha` (0..1).
  void prepare(const Scene* scene, float alpha);
  /// The correction of the nearest tracked ancestor-or-self of `node`, or nullptr (drawn as is).
  const Correction* correctionFor(const Node* node) const;
  void clear();
  int trackedCount() const { return static_cast<int>(tracks_.size()); }

 private:
  struct Track {
    ObjectId node;
    ObjectId mesh;               ///< the interpolated mesh it was made for (none: a body or a camera)
    uint32_t version = 0;        ///< the node's transform version when it was recorded
    Vec3 prevPos, curPos;
    Quat prevRot, curRot;
    uint64_t stamp = 0;
    bool valid = false;  ///< a correction is in force this frame
    Correction correction;
  };
  void track(Node& node, const Component* mesh = nullptr);
  int find(const Node* node) const;

  std::vector<Track> tracks_;
  std::vector<int32_t> slotToTrack_;
  uint64_t stamp_ = 0;
  const Scene* scene_ = nullptr;
};

}  // namespace eng::render
