#pragma once

#include "eng/Node.h"

/// Leaves the node of a mover unwritten while it is far from everything: outside the physics'
/// reach of every body and outside the x span the camera sees. The mover keeps stepping its own
/// motion in its own members; the frame it comes near, its node is written once with what it
/// would have held, and from then on every frame. A node written late holds the same bits as one
/// written every frame, because the mover writes whole values (a world position, local angles),
/// never steps on what its node holds.
///
/// Only a mover that is the one thing moving its subtree is left unwritten: one with a rigid
/// body below it, or another mover above or below it, is written every frame.
class FarMover {
 public:
  /// Measures how far the node's colliders and meshes reach from its origin. Call in start(),
  /// after the subtree is built.
  void measure(eng::Node& node);
  /// Whether the mover writes its node this frame, its origin being at world x `x`.
  bool write(float x);
  /// The node was written (revive) with its origin at world x `x`.
  void wrote(float x) { writtenX_ = x; }
  /// Whether the mover is the one thing moving its subtree (else it writes every frame).
  bool alone() const { return !always_; }
  /// How far its colliders and meshes reach from the node's origin.
  float extent() const { return extent_; }
  /// How far the bodies and the camera may go between a look at them and the next step or drawing.
  static constexpr float kSlack = 10.0f;

 private:
  bool always_ = true;
  float extent_ = 0.0f;    // farthest reach of a collider or mesh from the node's origin
  float writtenX_ = 0.0f;  // the origin's x when the node was last written
};
