#include "runner/GhostRole.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "data/GameData.h"
#include "data/RoleData.h"
#include "data/UserInfo.h"
#include "eng/Engine.h"
#include "eng/Log.h"
#include "eng/Physics.h"
#include "eng/Render.h"
#include "eng/Resources.h"
#include "eng/Scene.h"
#include "eng/Template.h"
#include "runner/RoleAnim.h"
#include "runner/RunRecorder.h"

GhostRole* GhostRole::create(eng::Scene& scene, comm::GhostTrack track, bool withModel, int step) {
  eng::Node* n = scene.createNode("Ghost");
  auto* ghost = n->addComponent<GhostRole>();
  _instance = ghost;
  ghost->track_ = std::move(track);
  ghost->withModel_ = withModel;
  ghost->step_ = std::max(step, 0);
  if (withModel) ghost->buildModel();
  ghost->place();
  return ghost;
}

void GhostRole::start() { _instance = this; }

void GhostRole::onDestroy() {
  if (_instance == this) _instance = nullptr;
}

void GhostRole::buildModel() {
  userData::UserInfo* user = comm::GameData::Userinfo();
  const RoleData* skin = user ? user->RoleData() : nullptr;
  const eng::Template* t = skin ? eng::Engine::get().resources().loadTemplate(skin->anim) : nullptr;
  if (!t) {
    eng::Debug::log("ghost: no skin model to draw the ghost with");
    return;
  }
  eng::Node* model = eng::instantiate(*t, node());
  model_ = model;
  // A copy to look at only: it plays no effects, reports to no runner and touches nothing.
  std::vector<RoleAnim*> anims;
  std::vector<eng::Collider*> colliders;
  std::vector<eng::RigidBody*> bodies;
  std::vector<eng::MeshRenderer*> meshes;
  std::vector<eng::Node*> open{model};
  while (!open.empty()) {
    eng::Node* n = open.back();
    open.pop_back();
    n->getComponents(anims);
    n->getComponents(colliders);
    n->getComponents(bodies);
    n->getComponents(meshes);
    for (int i = 0; i < n->childCount(); ++i) open.push_back(n->child(i));
  }
  for (RoleAnim* a : anims) {
    a->setEnabled(false);
    eng::destroy(a);
  }
  for (eng::Collider* c : colliders) {
    c->setEnabled(false);
    eng::destroy(c);
  }
  for (eng::RigidBody* b : bodies) {
    b->setEnabled(false);
    eng::destroy(b);
  }
  // Seen through, the small details (pupils, spots) only muddle the shape: the ghost keeps the
  // body and its large parts, each drawn coarse, so it costs a windowed frame little.
  for (eng::MeshRenderer* m : meshes) {
    const eng::Vec3 s = m->node()->lossyScale();
    const float extent = std::max({std::fabs(m->size.x * s.x), std::fabs(m->size.y * s.y), std::fabs(m->size.z * s.z)});
    if (extent < MIN_PART) {
      m->setEnabled(false);
      eng::destroy(m);
      continue;
    }
    m->color.a *= GHOST_ALPHA;
    m->castBlobShadow = false;
    m->coarse = true;
  }
  // Drawn between its last two steps like the runner (the marker itself draws nothing).
  auto* marker = node()->addComponent<eng::MeshRenderer>();
  marker->shape = eng::MeshShape::Box;
  marker->size = {0.001f, 0.001f, 0.001f};
  marker->color = {1.0f, 1.0f, 1.0f, 0.0f};
  marker->interpolate = true;
  marker->coarse = true;
}

void GhostRole::place() {
  if (track_.poses.empty()) return;
  const size_t i = std::min(static_cast<size_t>(step_), track_.poses.size() - 1);
  node()->setPosition(comm::GhostTrack::world(track_.poses[i]));
  if (eng::Node* m = model_.get(); m && !shown() && m->activeSelf()) m->setActive(false);
}

void GhostRole::fixedUpdate() {
  if (!RunRecorder::runLive() || !shown()) return;
  // Shows the pose the recorded runner had after as many steps of play as this step completes.
  ++step_;
  place();
}

eng::Vec3 GhostRole::position() const {
  if (track_.poses.empty()) return {};
  const size_t i = std::min(static_cast<size_t>(step_), track_.poses.size() - 1);
  return comm::GhostTrack::world(track_.poses[i]);
}
