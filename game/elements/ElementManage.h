#pragma once

#include "eng/ProcessState.h"
#include <optional>
#include <vector>

#include "eng/Node.h"
#include "eng/Object.h"

class BlockBallItem;
class PointMove;
class RotationMove;
class Seesaw;

/// Registry of the moving and physical parts of the current level map. Static state only: the
/// lists outlive scene changes until the level scene calls destroy(). All four lists are present
/// together (after the first setElement with a group) or absent together.
class ElementManage {
 public:
  ElementManage() = delete;

  static inline std::optional<std::vector<eng::Ref<BlockBallItem>>> ballList;
  static inline std::optional<std::vector<eng::Ref<RotationMove>>> rotationList;
  static inline std::optional<std::vector<eng::Ref<PointMove>>> pointList;
  static inline std::optional<std::vector<eng::Ref<Seesaw>>> seesawList;
  template <class T>
  static void trackList(std::optional<std::vector<T>>& list) {
    eng::ProcessState::track(list, [](void* p) {
      auto& l = *static_cast<std::optional<std::vector<T>>*>(p);
      if (l) eng::ProcessState::moveBuffer(*l);
    });
  }
  static inline const bool tracked_ = [] {
    trackList(ballList);
    trackList(rotationList);
    trackList(pointList);
    trackList(seesawList);
    return true;
  }();

  /// Attaches element behaviours to the direct children of a map group (nullptr: nothing) by
  /// their marker children "point", "rotation", "start" and names containing "Seesaw".
  static void setElement(eng::Node* root);
  /// Starts every way-point mover, ball and rotator.
  static void play();
  /// Puts every element back into its start state.
  static void revive();
  /// Detaches every registered behaviour (their nodes stay) and clears the registry.
  static void destroy();
};
