#include "eng/Render.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "eng/Reflect.h"

namespace eng {
namespace {

// Registries of live components: the renderer walks these instead of the whole scene.
template <class T>
std::vector<T*>& registry() {
  static std::vector<T*> items;
  return items;
}

template <class T>
void enlist(T* item, size_t& index) {
  auto& r = registry<T>();
  index = r.size();
  r.push_back(item);
}

template <class T>
void delist(T* item, size_t index) {
  auto& r = registry<T>();
  if (index >= r.size() || r[index] != item) return;
  r[index] = r.back();
  r[index]->registrySlot = index;
  r.pop_back();
}

struct ShapeName {
  const char* name;
  MeshShape shape;
};
constexpr ShapeName kShapeNames[] = {
    {"box", MeshShape::Box},   {"sphere", MeshShape::Sphere}, {"cylinder", MeshShape::Cylinder},
    {"plane", MeshShape::Plane}, {"flag", MeshShape::Flag},   {"coin", MeshShape::Coin},
    {"quad", MeshShape::Quad},   {"spikes", MeshShape::Spikes},
};

}  // namespace

MeshRenderer::MeshRenderer() { enlist(this, registrySlot); }
MeshRenderer::~MeshRenderer() { delist(this, registrySlot); }
const std::vector<MeshRenderer*>& MeshRenderer::all() { return registry<MeshRenderer>(); }

bool MeshRenderer::setShapeName(const std::string& name) {
  for (const ShapeName& s : kShapeNames)
    if (name == s.name) {
      shape = s.shape;
      return true;
    }
  return false;
}

Camera::Camera() { enlist(this, registrySlot); }
Camera::~Camera() { delist(this, registrySlot); }

float Camera::verticalFovFor(float aspect) const {
  if (minHorizontalFov <= 0.0f || aspect <= 0.0f) return fov;
  // tan(h / 2) = aspect * tan(v / 2)
  float needed = 2.0f * std::atan(std::tan(minHorizontalFov * 0.5f * kDegToRad) / aspect) * kRadToDeg;
  return std::min(std::max(fov, needed), 150.0f);
}
const std::vector<Camera*>& Camera::all() { return registry<Camera>(); }

Light::Light() { enlist(this, registrySlot); }
Light::~Light() { delist(this, registrySlot); }
const std::vector<Light*>& Light::all() { return registry<Light>(); }

void registerRenderComponents() {
  auto& r = ComponentRegistry::instance();
  if (r.find("MeshRenderer")) return;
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
      .field("interpolate", &MeshRenderer::interpolate);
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
