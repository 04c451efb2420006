/*
 * Makes meshes, cameras and lights findable by the renderer and loadable by field name, and
 * answers which meshes may lie within a range of x. A mesh starts in the moving list, passes to
 * `settled` once its transform has stayed unchanged for long enough, and is later merged into the
 * sorted `still` list; a transform change sends it back to the start. MeshRenderer::nearX drives
 * that progress as well as answering the query, so meshes settle only while it is being called.
 * The lists hold raw pointers, which the MeshRenderer destructor takes out.
 */
#include "eng/Render.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/Registry.h"
#include "render/Meshes.h"
#include "eng/Reflect.h"

namespace eng {
namespace {

struct ShapeName {
  const char* name;
  MeshShape shape;
};
// Serves both the name lookup and the radius table, so a shape missing here cannot be named and
// keeps the default bound of 1.
constexpr ShapeName kShapeNames[] = {
    {"box", MeshShape::Box},   {"sphere", MeshShape::Sphere}, {"cylinder", MeshShape::Cylinder},
    {"plane", MeshShape::Plane}, {"flag", MeshShape::Flag},   {"coin", MeshShape::Coin},
    {"quad", MeshShape::Quad},   {"spikes", MeshShape::Spikes},
};

}  // namespace

// The bound of each built-in mesh, worked out once.
float boundRadiusOf(MeshShape shape) {
  // Built on the first call from the detailed meshes. Shape values index the array directly and
  // must stay below its 16 slots.
  static const std::array<float, 16> radii = [] {
    std::array<float, 16> r{};
    r.fill(1.0f);
    for (const ShapeName& s : kShapeNames) r[static_cast<size_t>(s.shape)] = render::buildMesh(s.shape).boundRadius;
    return r;
  }();
  const auto i = static_cast<size_t>(shape);
  return i < radii.size() ? radii[i] : 1.0f;
}

// The meshes in x order. A mesh that has stood still for a while is kept in a list sorted by the
// left end of its bound; one that moves (a way-point mover, a coin while it spins in view) is
// looked at every frame. Watching its node tells a still mesh that it moves again.
struct MeshIndex {
  static constexpr int kStillFrames = 30;
  static constexpr float kWidest = 60.0f;  // wider meshes (a kill floor under the whole level) are always looked at
  struct Entry {
    float minX = 0.0f, maxX = 0.0f;
    MeshRenderer* mesh = nullptr;  // nullptr: a hole
  };
  std::vector<Entry> still;     // sorted by minX
  std::vector<Entry> settled;   // to be merged into `still`
  std::vector<Entry> merged;    // scratch of the merge
  std::vector<MeshRenderer*> moving;
  // Counts holes in `still` only; those in `settled` vanish at the next merge anyway.
  size_t holes = 0;
  int sinceMerge = 0;
  MeshIndex() {
    still.reserve(1024);
    settled.reserve(256);
    merged.reserve(1024);
    moving.reserve(256);
  }

  static MeshIndex& get() {
    static MeshIndex index;
    // The comma expression registers the index once, on the first call, and yields true. The
    // callback lists each vector member by hand.
    static const bool tracked = (ProcessState::track(index,
                                                     [](void* p) {
                                                       auto& m = *static_cast<MeshIndex*>(p);
                                                       ProcessState::moveBuffer(m.still);
                                                       ProcessState::moveBuffer(m.settled);
                                                       ProcessState::moveBuffer(m.merged);
                                                       ProcessState::moveBuffer(m.moving);
                                                     }),
                                 true);
    (void)tracked;
    return index;
  }

  void addMoving(MeshRenderer* m) {
    m->movingSlot_ = moving.size();
    m->stillFrames_ = 0;
    moving.push_back(m);
  }
  // Fills the gap with the last entry, so removal takes constant time but changes the order. Does
  // nothing for a mesh that is not in the list.
  void removeMoving(MeshRenderer* m) {
    const size_t i = m->movingSlot_;
    if (i >= moving.size() || moving[i] != m) return;
    moving[i] = moving.back();
    moving[i]->movingSlot_ = i;
    moving.pop_back();
    // Must come after the slot update above: when the mesh is itself the last entry, that line has
    // just written `i` into it.
    m->movingSlot_ = SIZE_MAX;
  }
  // Blanks the entry instead of erasing it, and leaves its minX so that a sorted list stays
  // searchable. The binary search needs `minX_` to be the value the entry was stored with; entries
  // sharing that value are then stepped through.
  static bool hole(std::vector<Entry>& list, MeshRenderer* m, bool sorted) {
    auto it = sorted ? std::lower_bound(list.begin(), list.end(), m->minX_, [](const Entry& e, float x) { return e.minX < x; })
                     : list.begin();
    for (; it != list.end(); ++it)
      if (it->mesh == m) {
        it->mesh = nullptr;
        return true;
      }
    return false;
  }
  // Takes the mesh out of whichever list holds it. The flags say where to look, so they must match
  // the lists at all times.
  void leave(MeshRenderer* m) {
    if (m->still_ && hole(still, m, true)) ++holes;
    if (m->settled_) hole(settled, m, false);
    m->still_ = m->settled_ = false;
    removeMoving(m);
  }
  // The bound of the mesh along x, as the renderer culls it.
  static bool boundOf(const MeshRenderer& m, float& minX, float& maxX) {
    const Node* n = m.node();
    if (!n) return false;
    Mat4 model = n->localToWorld() * Mat4::trs(m.offset, Quat::identity(), m.size);
    const float* c = model.m;
    // The longest of the three matrix columns is the largest axis scale, which keeps the sphere
    // big enough under any rotation. An unscaled box of size (2, 1, 4) gets radius 0.867 * 4 =
    // 3.468.
    const float scale = std::max({std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]), std::sqrt(c[4] * c[4] + c[5] * c[5] + c[6] * c[6]),
                                  std::sqrt(c[8] * c[8] + c[9] * c[9] + c[10] * c[10])});
    const float radius = boundRadiusOf(m.shape) * scale;
    minX = c[12] - radius;
    maxX = c[12] + radius;
    return maxX - minX <= kWidest;
  }
  // Merges two sorted runs in linear time and drops holes from both.
  void merge() {
    sinceMerge = 0;
    if (settled.empty() && holes == 0) return;
    std::sort(settled.begin(), settled.end(), [](const Entry& a, const Entry& b) { return a.minX < b.minX; });
    merged.clear();
    size_t i = 0, j = 0;
    while (i < still.size() || j < settled.size()) {
      const bool fromStill = j >= settled.size() || (i < still.size() && still[i].minX <= settled[j].minX);
      const Entry e = fromStill ? still[i++] : settled[j++];
      if (!e.mesh) continue;
      // The flags change together with the list, or a later leave() would search the wrong one.
      if (!fromStill) {
        e.mesh->settled_ = false;
        e.mesh->still_ = true;
      }
      merged.push_back(e);
    }
    // Swapping keeps both buffers allocated for the next merge.
    still.swap(merged);
    settled.clear();
    holes = 0;
  }
};

MeshRenderer::MeshRenderer() {
  registry::enlist(this);
  MeshIndex::get().addMoving(this);
}

MeshRenderer::~MeshRenderer() {
  registry::delist(this);
  MeshIndex::get().leave(this);
  if (watched_) watched_->unwatchTransform(this);
}

// A mesh in the moving list needs nothing here, since nearX compares its transform version itself.
void MeshRenderer::transformChanged() {
  if (!still_ && !settled_) return;
  MeshIndex& index = MeshIndex::get();
  index.leave(this);
  index.addMoving(this);
}

// Collects candidates into `out`, replacing its contents. Moving and settled meshes are handed out
// without a range test, so callers must still cull; only the still list is filtered by x.
void MeshRenderer::nearX(float minX, float maxX, std::vector<MeshRenderer*>& out) {
  MeshIndex& index = MeshIndex::get();
  out.clear();
  // No increment in the header: when a mesh settles, another takes its slot and must be visited at
  // the same index.
  for (size_t i = 0; i < index.moving.size();) {
    MeshRenderer* m = index.moving[i];
    out.push_back(m);
    Node* n = m->node();
    // The watch follows the mesh to a new node. It has to be in place before the mesh settles,
    // because from then on transformChanged is what brings it back.
    if (n && m->watched_ != n) {
      if (m->watched_) m->watched_->unwatchTransform(m);
      n->watchTransform(m);
      m->watched_ = n;
    }
    const uint32_t version = n ? n->transformVersion() : 0;
    if (version != m->seenVersion_) {
      m->seenVersion_ = version;
      m->stillFrames_ = 0;
    } else if (n && ++m->stillFrames_ >= MeshIndex::kStillFrames && MeshIndex::boundOf(*m, m->minX_, m->maxX_)) {
      index.removeMoving(m);  // the last one takes this slot
      m->settled_ = true;
      index.settled.push_back({m->minX_, m->maxX_, m});
      continue;
    }
    ++i;
  }
  // Settled meshes are looked at one by one until the next merge.
  for (const MeshIndex::Entry& e : index.settled)
    if (e.mesh) out.push_back(e.mesh);
  // Merging is put off to share its cost, but not while lists grow long: with 1000 still entries,
  // more than 314 holes force it early.
  if (++index.sinceMerge >= MeshIndex::kStillFrames || index.settled.size() >= 256 || index.holes > 64 + index.still.size() / 4)
    index.merge();
  // Entries are sorted by left end, yet one starting left of the range may reach into it. None is
  // wider than 60, so for minX = 100 the search can begin at 40: anything starting before that
  // ends before 100.
  auto it = std::lower_bound(index.still.begin(), index.still.end(), minX - MeshIndex::kWidest,
                             [](const MeshIndex::Entry& e, float x) { return e.minX < x; });
  for (; it != index.still.end() && it->minX <= maxX; ++it)
    if (it->mesh && it->maxX >= minX) out.push_back(it->mesh);
}
const std::vector<MeshRenderer*>& MeshRenderer::all() { return registry::of<MeshRenderer>(); }
// The live list, not a copy: nearX, transform changes and mesh creation or destruction alter it.
// It also holds meshes that stand still but are too wide to settle.
const std::vector<MeshRenderer*>& MeshRenderer::movedLately() { return MeshIndex::get().moving; }

// An unknown name returns false and leaves the shape as it was.
bool MeshRenderer::setShapeName(const std::string& name) {
  for (const ShapeName& s : kShapeNames)
    if (name == s.name) {
      shape = s.shape;
      return true;
    }
  return false;
}

// Cameras and lights, like meshes, are listed for exactly their lifetime, which is what all()
// returns.
Camera::Camera() { registry::enlist(this); }
Camera::~Camera() { registry::delist(this); }

// Widens the vertical angle on narrow screens until the horizontal minimum fits. For a minimum of
// 60 degrees at aspect 0.5, tan(30) / 0.5 = 1.155 gives about 98 degrees; at aspect 2 it needs
// only about 32, so a larger `fov` wins.
float Camera::verticalFovFor(float aspect) const {
  if (minHorizontalFov <= 0.0f || aspect <= 0.0f) return fov;
  // tan(h / 2) = aspect * tan(v / 2)
  float needed = 2.0f * std::atan(std::tan(minHorizontalFov * 0.5f * kDegToRad) / aspect) * kRadToDeg;
  // The cap applies to `fov` too and stays clear of 180 degrees, where the tangent of the half
  // angle diverges.
  return std::min(std::max(fov, needed), 150.0f);
}
const std::vector<Camera*>& Camera::all() { return registry::of<Camera>(); }

Light::Light() { registry::enlist(this); }
Light::~Light() { registry::delist(this); }
const std::vector<Light*>& Light::all() { return registry::of<Light>(); }

void registerRenderComponents() {
  auto& r = ComponentRegistry::instance();
  // MeshRenderer stands for all three types here, which makes repeated calls harmless.
  if (r.find("MeshRenderer")) return;
  // The mesh needs a setter because text has to be turned into a MeshShape; a value that is not a
  // string is rejected before it is read as one.
  r.add<MeshRenderer>("MeshRenderer")
      .setter("mesh",
              [](MeshRenderer& m, const nlohmann::json& v, RefContext& ctx) {
                if (!v.is_string() || !m.setShapeName(v.get<std::string>()))
                  throwFieldError(ctx, "expected one of \"box\", \"sphere\", \"cylinder\", \"plane\", \"flag\", \"coin\", \"quad\"");
              })
      .field("color", &MeshRenderer::color)
      .field("texture", &MeshRenderer::texture)
      .field("tiling", &MeshRenderer::tiling)
      .field("size", &MeshRenderer::size)
      .field("offset", &MeshRenderer::offset)
      .field("emission", &MeshRenderer::emission)
      .field("castBlobShadow", &MeshRenderer::castBlobShadow)
      .field("blobRadius", &MeshRenderer::blobRadius)
      .field("interpolate", &MeshRenderer::interpolate)
      .field("coarse", &MeshRenderer::coarse);
  r.add<Camera>("Camera")
      .field("fov", &Camera::fov)
      .field("minHorizontalFov", &Camera::minHorizontalFov)
      .field("nearClip", &Camera::nearClip)
      .field("farClip", &Camera::farClip)
      .field("depth", &Camera::depth)
      .field("skyTop", &Camera::skyTop)
      .field("skyHorizon", &Camera::skyHorizon)
      .field("skyBottom", &Camera::skyBottom)
      .field("fog", &Camera::fog)
      .field("fogColor", &Camera::fogColor)
      .field("fogStart", &Camera::fogStart)
      .field("fogEnd", &Camera::fogEnd);
  r.add<Light>("Light")
      .field("color", &Light::color)
      .field("intensity", &Light::intensity)
      .field("ambient", &Light::ambient);
}

}  // namespace eng
