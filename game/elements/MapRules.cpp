/*
 * Checks a loaded map against the rules its elements, triggers and relive points rely on, and
 * returns the problems as text lines. checkMap builds a Checker for one map, and its run() makes
 * several passes over the node tree. A broken rule adds a line and the checks go on, so one call
 * can report many problems. The map itself is only read.
 */
#include "elements/MapRules.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "elements/RotationMove.h"
#include "eng/Animator.h"
#include "eng/Physics.h"
#include "eng/Render.h"

namespace {

bool contains(const std::string& name, std::string_view tag) { return name.find(tag) != std::string::npos; }

// Refers to the caller's root and map name without copying them, so it must not outlive either.
struct Checker {
  const eng::Node& root;
  const std::string& mapName;
  int hintCount;
  std::vector<std::string> problems;

  // Walks up to the map root and puts each parent's name in front, giving for example
  // "Normal/Seesaw1/Normal"; the root's own name is left out.
  std::string pathOf(const eng::Node& n) const {
    if (&n == &root) return "(map root)";
    std::string path = n.name();
    for (const eng::Node* p = n.parent(); p && p != &root; p = p->parent()) path = p->name() + "/" + path;
    return path;
  }

  void fail(const eng::Node& n, const std::string& rule) { problems.push_back(mapName + ": " + pathOf(n) + ": " + rule); }

  // Uses the same markers by which ElementManage::setElement attaches behaviours, so a change to
  // either belongs in both. A node with several markers is held to the rules of each.
  void checkElement(const eng::Node& c) {
    if (const eng::Node* point = c.findChild("point"); point && point->childCount() < 2)
      fail(*point, "a way-point mover needs at least two way-points under \"point\"");
    if (const eng::Node* rotation = c.findChild("rotation")) {
      if (rotation->childCount() < 1) fail(*rotation, "a rotator needs at least one angle node under \"rotation\"");
      for (int i = 0; i < rotation->childCount(); ++i) {
        const eng::Node& a = *rotation->child(i);
        float z = 0.0f;
        float speed = 0.0f;
        // Only whether the name parses matters here; the two numbers are dropped.
        if (!RotationMove::parseAngleName(a.name(), z, speed))
          fail(a, "an angle node's name must be two numbers \"<z>_<speed>\"");
      }
    }
    // BlockBallItem::start() throws without this body; the check reports it beforehand.
    if (c.findChild("start") && !c.getComponent<eng::RigidBody>())
      fail(c, "a ball (a node with a child \"start\") needs a RigidBody");
    if (contains(c.name(), "Seesaw")) {
      const eng::Node* board = c.findChild("Normal");
      if (!board)
        fail(c, "a seesaw needs a board child \"Normal\"");
      else if (!board->getComponent<eng::RigidBody>())
        fail(*board, "a seesaw board needs a RigidBody");
    }
  }

  static bool isTrigger(const eng::Node& n) {
    for (const auto& c : n.components())
      if (auto* col = dynamic_cast<const eng::Collider*>(c.get()); col && col->isTrigger) return true;
    return false;
  }

  void needState(const eng::Node& n, const char* kind, const char* state) {
    const eng::Animator* anim = n.getComponent<eng::Animator>();
    if (!anim || !anim->hasState(state))
      fail(n, std::string("a \"") + kind + "\" trigger needs an Animator with the state \"" + state + "\"");
  }

  // Trigger names are read in the runner's order: the first tag that matches decides.
  void checkTagged(const eng::Node& n) {
    if (isTrigger(n)) {
      const std::string& name = n.name();
      // The empty branch claims the name: "CoinBlock" counts as a block and is not asked for a
      // "get" state.
      if (contains(name, "Block")) {
      } else if (contains(name, "Finish")) {
        needState(n, "Finish", "finish");
      } else if (contains(name, "Coin")) {
        needState(n, "Coin", "get");
      } else if (contains(name, "Novice")) {
        // Only the last character counts: "Novice3" gives hint 3, "Novice12" gives 2, and a plain
        // "Novice" gives -1 and fails. The name cannot be empty here, as it contains the tag.
        char last = name.back();
        int hint = last >= '0' && last <= '9' ? last - '0' : -1;
        if (hint < 1 || hint > hintCount)
          fail(n, "a \"Novice\" trigger's name must end in a hint number 1.." + std::to_string(hintCount));
      }
    }
    for (int i = 0; i < n.childCount(); ++i) checkTagged(*n.child(i));
  }

  void checkRelivePoints() {
    const eng::Node* relive = root.findChild("Relivepos");
    if (!relive) {
      fail(root, "the map needs a child \"Relivepos\" holding the relive points");
      return;
    }
    if (relive->childCount() < 1) fail(*relive, "\"Relivepos\" needs at least one relive point");
    // Each point is compared with the one before it. The negated test also refuses equal values
    // and NaN: with x of 0, 10, 10 the third point fails.
    for (int i = 1; i < relive->childCount(); ++i)
      if (!(relive->child(i)->position().x > relive->child(i - 1)->position().x))
        fail(*relive->child(i), "relive points must be in increasing x");
  }

  // Numbers that no level holds: the physics and the camera would throw the runner far away.
  static constexpr float kFarthest = 100000.0f;  // positions within +-100,000
  static constexpr float kLargest = 10000.0f;    // scales and sizes positive and below 10,000

  static std::string text(eng::Vec3 v) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "[%g, %g, %g]", static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z));
    return buf;
  }

  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // too. One bad component reports the whole vector once.
  void needPosition(const eng::Node& n, const char* what, eng::Vec3 v) {
    for (float f : {v.x, v.y, v.z})
      if (!(std::fabs(f) <= kFarthest)) {
        fail(n, std::string(what) + " " + text(v) + " is out of range (each within +-100000)");
        return;
      }
  }

  // Both limits are excluded, so 0, 10000 and a negative (mirroring) scale are refused, as is NaN.
  void needSize(const eng::Node& n, const char* what, eng::Vec3 v) {
    for (float f : {v.x, v.y, v.z})
      if (!(f > 0.0f && f < kLargest)) {
        fail(n, std::string(what) + " " + text(v) + " is out of range (each above 0 and below 10000)");
        return;
      }
  }

  // Position and scale are the node's local values, so a product of scales down the tree is not
  // limited here.
  void checkNumbers(const eng::Node& n) {
    needPosition(n, "position", n.localPosition());
    needSize(n, "scale", n.localScale());
    for (const auto& c : n.components()) {
      if (const auto* col = dynamic_cast<const eng::Collider*>(c.get())) needPosition(n, "collider center", col->center);
      if (const auto* box = dynamic_cast<const eng::BoxCollider*>(c.get())) needSize(n, "box size", box->size);
      if (const auto* ball = dynamic_cast<const eng::SphereCollider*>(c.get()))
        needSize(n, "sphere radius", {ball->radius, ball->radius, ball->radius});
      if (const auto* mesh = dynamic_cast<const eng::MeshRenderer*>(c.get())) {
        needSize(n, "mesh size", mesh->size);
        needPosition(n, "mesh offset", mesh->offset);
      }
    }
    for (int i = 0; i < n.childCount(); ++i) checkNumbers(*n.child(i));
  }

  // The order of the passes is the order of the reported problems. Element rules apply to direct
  // children of the "Block" and "Normal" groups, and a missing group is skipped; numbers and
  // trigger tags are checked through the whole tree.
  void run() {
    checkNumbers(root);
    for (const char* group : {"Block", "Normal"})
      if (const eng::Node* g = root.findChild(group))
        for (int i = 0; i < g->childCount(); ++i) checkElement(*g->child(i));
    checkTagged(root);
    checkRelivePoints();
  }
};

}  // namespace

std::vector<std::string> checkMap(const eng::Node& mapRoot, const std::string& mapName, int hintCount) {
  Checker checker{mapRoot, mapName, hintCount, {}};
  checker.run();
  // A member of a local object is not moved implicitly on return, so without std::move the list
  // would be copied.
  return std::move(checker.problems);
}
