#pragma once

#include <vector>

#include "eng/Behaviour.h"
#include "eng/Node.h"
#include "eng/Object.h"

/// The numbered tutorial hints on the runner's hint panel; shows one hint at a time.
class NoviceManager : public eng::Behaviour {
 public:
  /// Hint number k (counted from 1) is element k - 1.
  std::vector<eng::Ref<eng::Node>> novice;

  /// Hides every hint, then shows hint number `i`. A number outside 1..size shows none.
  void show(int i);

 private:
  void allHide();
};
