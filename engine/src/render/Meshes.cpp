#include "render/Meshes.h"

#include <cmath>

namespace eng::render {
namespace {

constexpr float kPi = 3.14159265f;

struct Builder {
  MeshData& d;
  float tint[4] = {1.0f, 1.0f, 1.0f, 0.0f};

  uint16_t vertex(Vec3 p, Vec3 n, float u, float v) {
    d.vertices.push_back({p.x, p.y, p.z, n.x, n.y, n.z, u, v, tint[0], tint[1], tint[2], tint[3]});
    return static_cast<uint16_t>(d.vertices.size() - 1);
  }
  void tri(uint16_t a, uint16_t b, uint16_t c) {
    d.indices.push_back(a);
    d.indices.push_back(b);
    d.indices.push_back(c);
  }
  // A quad a-b-c-d counter-clockwise seen from the side the normal points to.
  void quad(Vec3 a, Vec3 b, Vec3 c, Vec3 e, Vec3 n, float u0 = 0.0f, float v0 = 0.0f, float u1 = 1.0f, float v1 = 1.0f) {
    uint16_t i0 = vertex(a, n, u0, v0), i1 = vertex(b, n, u1, v0), i2 = vertex(c, n, u1, v1), i3 = vertex(e, n, u0, v1);
    tri(i0, i1, i2);
    tri(i0, i2, i3);
  }
  void setTint(float r, float g, float b, float paint) {
    tint[0] = r;
    tint[1] = g;
    tint[2] = b;
    tint[3] = paint;
  }

  // Axis-aligned box from lo to hi.
  void box(Vec3 lo, Vec3 hi) {
    Vec3 s = hi - lo;
    auto P = [&](float x, float y, float z) { return Vec3{lo.x + x * s.x, lo.y + y * s.y, lo.z + z * s.z}; };
    quad(P(1, 0, 0), P(1, 1, 0), P(1, 1, 1), P(1, 0, 1), {1, 0, 0});   // +x
    quad(P(0, 0, 1), P(0, 1, 1), P(0, 1, 0), P(0, 0, 0), {-1, 0, 0});  // -x
    quad(P(0, 1, 0), P(0, 1, 1), P(1, 1, 1), P(1, 1, 0), {0, 1, 0});   // +y
    quad(P(0, 0, 0), P(1, 0, 0), P(1, 0, 1), P(0, 0, 1), {0, -1, 0});  // -y
    quad(P(0, 0, 1), P(1, 0, 1), P(1, 1, 1), P(0, 1, 1), {0, 0, 1});   // +z
    quad(P(1, 0, 0), P(0, 0, 0), P(0, 1, 0), P(1, 1, 0), {0, 0, -1});  // -z
  }

  // A cylinder along `axis` (0 = x, 1 = y, 2 = z) of radius r from a to b along that axis.
  void cylinder(int axis, float r, float a, float b, int segments, Vec3 centre, bool caps, float capTone) {
    auto at = [&](float angle, float h, float rad) {
      float c = std::cos(angle) * rad, s = std::sin(angle) * rad;
      Vec3 p;
      if (axis == 1) p = {c, h, s};
      else if (axis == 2) p = {s, c, h};
      else p = {h, s, c};
      return p + centre;
    };
    auto radial = [&](float angle) {
      float c = std::cos(angle), s = std::sin(angle);
      if (axis == 1) return Vec3{c, 0, s};
      if (axis == 2) return Vec3{s, c, 0};
      return Vec3{0, s, c};
    };
    uint16_t first = static_cast<uint16_t>(d.vertices.size());
    for (int i = 0; i <= segments; ++i) {
      float t = static_cast<float>(i) / static_cast<float>(segments);
      float ang = t * 2.0f * kPi;
      vertex(at(ang, a, r), radial(ang), t, 0.0f);
      vertex(at(ang, b, r), radial(ang), t, 1.0f);
    }
    for (int i = 0; i < segments; ++i) {
      uint16_t i0 = static_cast<uint16_t>(first + i * 2), i1 = static_cast<uint16_t>(i0 + 1);
      uint16_t i2 = static_cast<uint16_t>(i0 + 2), i3 = static_cast<uint16_t>(i0 + 3);
      orientedTri(i0, i2, i1, radial(static_cast<float>(i) * 2.0f * kPi / segments));
      orientedTri(i1, i2, i3, radial(static_cast<float>(i) * 2.0f * kPi / segments));
    }
    if (!caps) return;
    float keep[4] = {tint[0], tint[1], tint[2], tint[3]};
    setTint(tint[0] * capTone, tint[1] * capTone, tint[2] * capTone, tint[3]);
    disc(axis, r, a, segments, -1.0f, centre);
    disc(axis, r, b, segments, 1.0f, centre);
    setTint(keep[0], keep[1], keep[2], keep[3]);
  }

  // A flat disc of radius r across `axis` at height h, facing `side` (+1 or -1) along that axis.
  void disc(int axis, float r, float h, int segments, float side, Vec3 centre = {}) {
    Vec3 axisDir = axis == 0 ? Vec3{1, 0, 0} : axis == 1 ? Vec3{0, 1, 0} : Vec3{0, 0, 1};
    Vec3 n = axisDir * side;
    auto at = [&](float angle, float rad) {
      float c = std::cos(angle) * rad, s = std::sin(angle) * rad;
      if (axis == 1) return Vec3{c, h, s} + centre;
      if (axis == 2) return Vec3{s, c, h} + centre;
      return Vec3{h, s, c} + centre;
    };
    uint16_t c = vertex(at(0, 0), n, 0.5f, 0.5f);
    uint16_t ring = static_cast<uint16_t>(d.vertices.size());
    for (int i = 0; i <= segments; ++i) {
      float ang = static_cast<float>(i) * 2.0f * kPi / segments;
      vertex(at(ang, r), n, 0.5f + 0.5f * std::cos(ang), 0.5f + 0.5f * std::sin(ang));
    }
    for (int i = 0; i < segments; ++i) orientedTri(c, static_cast<uint16_t>(ring + i), static_cast<uint16_t>(ring + i + 1), n);
  }

  // Adds a triangle wound so that its face normal agrees with `n`.
  void orientedTri(uint16_t a, uint16_t b, uint16_t c, Vec3 n) {
    const MeshVertex& A = d.vertices[a];
    const MeshVertex& B = d.vertices[b];
    const MeshVertex& C = d.vertices[c];
    Vec3 ab{B.px - A.px, B.py - A.py, B.pz - A.pz};
    Vec3 ac{C.px - A.px, C.py - A.py, C.pz - A.pz};
    if (Vec3::dot(Vec3::cross(ab, ac), n) >= 0.0f) tri(a, b, c);
    else tri(a, c, b);
  }
};

void sphere(Builder& b, int rings, int segments) {
  for (int r = 0; r <= rings; ++r) {
    float v = static_cast<float>(r) / rings;
    float phi = v * kPi;
    for (int s = 0; s <= segments; ++s) {
      float u = static_cast<float>(s) / segments;
      float th = u * 2.0f * kPi;
      Vec3 n{std::sin(phi) * std::cos(th), std::cos(phi), std::sin(phi) * std::sin(th)};
      b.vertex(n * 0.5f, n, u, 1.0f - v);
    }
  }
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      auto i0 = static_cast<uint16_t>(r * (segments + 1) + s);
      auto i1 = static_cast<uint16_t>(i0 + 1);
      auto i2 = static_cast<uint16_t>(i0 + segments + 1);
      auto i3 = static_cast<uint16_t>(i2 + 1);
      const MeshVertex& A = b.d.vertices[i0];
      Vec3 n{A.nx, A.ny, A.nz};
      if (r != 0) b.orientedTri(i0, i1, i2, n);
      if (r != rings - 1) b.orientedTri(i1, i3, i2, Vec3{b.d.vertices[i3].nx, b.d.vertices[i3].ny, b.d.vertices[i3].nz});
    }
}

}  // namespace

MeshData buildMesh(MeshShape shape, bool coarse) {
  const int round = coarse ? 10 : 24;
  MeshData d;
  Builder b{d};
  switch (shape) {
    case MeshShape::Box:
      b.box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
      d.boundRadius = 0.867f;
      break;
    case MeshShape::Sphere:
      if (coarse) sphere(b, 6, 10);
      else sphere(b, 12, 20);
      d.boundRadius = 0.5f;
      break;
    case MeshShape::Cylinder:
      b.cylinder(1, 0.5f, -0.5f, 0.5f, round, {}, true, 1.0f);
      d.boundRadius = 0.71f;
      break;
    case MeshShape::Plane:
      b.quad({-0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0, -0.5f}, {0, 1, 0});
      d.boundRadius = 0.71f;
      break;
    case MeshShape::Quad:
      // Faces -z, towards a camera looking along +z.
      b.quad({0.5f, -0.5f, 0}, {-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0, 0, -1});
      d.boundRadius = 0.71f;
      break;
    case MeshShape::Coin: {
      // A disc facing z with a darker rim and a raised inner face (the face alone, without sides:
      // they are too thin to see). Coins are small on screen, so the distant one keeps enough
      // segments for a round outline and leaves the inner face out.
      const int segments = coarse ? 16 : 24;
      b.setTint(0.78f, 0.72f, 0.6f, 0.0f);
      b.cylinder(2, 0.5f, -0.06f, 0.06f, segments, {}, true, 1.2f);
      if (!coarse) {
        b.setTint(1.12f, 1.08f, 0.95f, 0.0f);
        b.disc(2, 0.36f, -0.085f, segments, -1.0f);
        b.disc(2, 0.36f, 0.085f, segments, 1.0f);
      }
      d.boundRadius = 0.5f;
      break;
    }
    case MeshShape::Spikes: {
      // A dark plate with rows of steel-tipped pyramids on it: two across x, eight along z.
      b.setTint(0.45f, 0.45f, 0.5f, 0.0f);
      b.box({-0.5f, -0.5f, -0.5f}, {0.5f, -0.3f, 0.5f});
      const int nx = 2, nz = coarse ? 4 : 8;
      for (int i = 0; i < nx; ++i)
        for (int k = 0; k < nz; ++k) {
          float x0 = -0.5f + static_cast<float>(i) / nx, x1 = -0.5f + static_cast<float>(i + 1) / nx;
          float z0 = -0.5f + static_cast<float>(k) / nz, z1 = -0.5f + static_cast<float>(k + 1) / nz;
          Vec3 apex{(x0 + x1) * 0.5f, 0.5f, (z0 + z1) * 0.5f};
          Vec3 base[4] = {{x0, -0.3f, z0}, {x1, -0.3f, z0}, {x1, -0.3f, z1}, {x0, -0.3f, z1}};
          for (int e = 0; e < 4; ++e) {
            Vec3 p0 = base[e], p1 = base[(e + 1) % 4];
            Vec3 mid{(p0.x + p1.x) * 0.5f - apex.x, 0.0f, (p0.z + p1.z) * 0.5f - apex.z};
            Vec3 n = Vec3::cross(p1 - p0, apex - p0).normalized();
            if (Vec3::dot(n, mid) < 0.0f) n = -n;
            // The tips catch the light: brighter towards the apex.
            b.setTint(0.95f, 0.95f, 1.0f, 0.0f);
            uint16_t a = b.vertex(p0, n, 0, 0), c = b.vertex(p1, n, 1, 0);
            b.setTint(1.6f, 1.6f, 1.6f, 0.7f);
            uint16_t t = b.vertex(apex, n, 0.5f, 1);
            b.orientedTri(a, c, t, n);
          }
        }
      d.boundRadius = 0.867f;
      break;
    }
    case MeshShape::Flag: {
      // A pole in red and white bands from the bottom to the top, a gold knob, and at the top a
      // wavy chequered cloth: squares in the material colour and white, so it reads at a glance
      // against the sky and the grass.
      const int bands = 6;
      for (int i = 0; i < bands; ++i) {
        if (i % 2 == 0) b.setTint(0.86f, 0.16f, 0.14f, 1.0f);
        else b.setTint(0.95f, 0.95f, 0.95f, 1.0f);
        float y0 = -0.5f + static_cast<float>(i) / bands, y1 = -0.5f + static_cast<float>(i + 1) / bands;
        b.cylinder(1, 0.04f, y0, y1, 12, {}, i == 0 || i == bands - 1, 1.0f);
      }
      b.setTint(1.0f, 0.85f, 0.3f, 1.0f);
      const size_t knob = d.vertices.size();
      sphere(b, 6, 10);
      for (size_t i = knob; i < d.vertices.size(); ++i) {
        d.vertices[i].px *= 0.13f;
        d.vertices[i].py = d.vertices[i].py * 0.13f + 0.53f;
        d.vertices[i].pz *= 0.13f;
      }
      const int cols = 6, rows = 5;
      const float left = 0.04f, right = 0.5f, bottom = 0.2f, top = 0.48f;
      auto wave = [](float x) { return 0.04f * std::sin(x * 14.0f); };
      auto droop = [&](float x) { return 0.03f * (x - left) / (right - left); };
      for (int side = 0; side < 2; ++side)
        for (int j = 0; j < rows; ++j)
          for (int i = 0; i < cols; ++i) {
            // Dark squares take the material colour; the others stay white.
            if ((i + j) % 2 == 0) b.setTint(1.0f, 1.0f, 1.0f, 0.0f);
            else b.setTint(1.0f, 1.0f, 1.0f, 1.0f);
            float x0 = left + (right - left) * i / cols, x1 = left + (right - left) * (i + 1) / cols;
            float y0 = bottom + (top - bottom) * j / rows, y1 = bottom + (top - bottom) * (j + 1) / rows;
            Vec3 a{x0, y0 - droop(x0), wave(x0)}, bb{x1, y0 - droop(x1), wave(x1)};
            Vec3 c{x1, y1 - droop(x1), wave(x1)}, e{x0, y1 - droop(x0), wave(x0)};
            float slope = 0.04f * 14.0f * std::cos((x0 + x1) * 7.0f);
            Vec3 n = Vec3{-slope, 0.0f, 1.0f}.normalized();
            float u0 = static_cast<float>(i) / cols, u1 = static_cast<float>(i + 1) / cols;
            float v0 = static_cast<float>(j) / rows, v1 = static_cast<float>(j + 1) / rows;
            if (side == 0) b.quad(a, bb, c, e, n, u0, v0, u1, v1);
            else b.quad(bb, a, e, c, -n, u1, v0, u0, v1);
          }
      d.boundRadius = 0.72f;
      break;
    }
  }
  return d;
}

}  // namespace eng::render
