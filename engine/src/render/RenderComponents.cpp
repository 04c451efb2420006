#include "eng/Render.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/Registry.h"
#include "eng/Reflect.h"

namespace eng {
namespace {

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

MeshRenderer::MeshRenderer() { registry::enlist(this); }
MeshRenderer::~MeshRenderer() { registry::delist(this); }
const std::vector<MeshRenderer*>& MeshRenderer::all() { return registry::of<MeshRenderer>(); }

bool MeshRenderer::setShapeName(const std::string& name) {
  for (const ShapeName& s : kShapeNames)
    if (name == s.name) {
      shape = s.shape;
      return true;
    }
  return false;
}

Camera::Camera() { registry::enlist(this); }
Camera::~Camera() { registry::delist(this); }

float Camera::verticalFovFor(float aspect) const {
  if (minHorizontalFov <= 0.0f || aspect <= 0.0f) return fov;
  // tan(h / 2) = aspect * tan(v / 2)
  float needed = 2.0f * std::atan(std::tan(minHorizontalFov * 0.5f * kDegToRad) / aspect) * kRadToDeg;
  return std::min(std::max(fov, needed), 150.0f);
}
const std::vector<Camera*>& Camera::all() { return registry::of<Camera>(); }

Light::Light() { registry::enlist(this); }
Light::~Light() { registry::delist(this); }
const std::vector<Light*>& Light::all() { return registry::of<Light>(); }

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
