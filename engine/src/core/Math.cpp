/*
 * Vector, quaternion and 4x4 matrix arithmetic without shared state. Matrices are column-major,
 * with row r of column c at m[c * 4 + r], and act on column vectors, so in matrix and quaternion
 * products alike the right operand applies first. Euler angles are in degrees: fromEuler builds a
 * quaternion through axisAngle, trs turns a quaternion into matrix columns, and toEuler goes back,
 * wrapping its angles through normalizeDegrees and floatMod.
 */
#include "eng/Math.h"

#include <cmath>

namespace eng {

// Lands exactly on target once it is within maxDelta; (0,0,0) towards (10,0,0) by 3 gives (3,0,0).
// The zero test matters for a negative maxDelta, where d / dist would be 0 / 0.
Vec3 Vec3::moveTowards(Vec3 current, Vec3 target, float maxDelta) {
  Vec3 d = target - current;
  float dist = d.length();
  if (dist <= maxDelta || dist == 0.0f) return target;
  return current + d / dist * maxDelta;
}

float floatMod(float x, float y) {
  // The remainder of two floats is itself a float. In double arithmetic, with the quotient
  // below 2^29, the product q * y and every difference below are exact, so the result is the
  // exact remainder once a quotient rounded up by the division has been corrected.
  const float ax = std::fabs(x), ay = std::fabs(y);
  // Most calls (angles already in a turn, a looping clip in its first lap) need no division.
  if (ax < ay) return x;
  // The negated comparison also sends NaN and a zero y to fmod.
  if (!(ax < 536870912.0f * ay) || !std::isfinite(ax) || !std::isfinite(ay)) return std::fmod(x, y);
  const double dx = x, dy = ay;
  double r = dx - std::trunc(dx / dy) * dy;
  if (x >= 0.0f) {
    // For x = 730 and y = 360 the quotient truncates to 2 and r is 10. r is negative only if the
    // division rounded up to the next whole number, and one divisor puts it back.
    if (r < 0.0) r += dy;
    else if (r >= dy) r -= dy;
  } else {
    if (r > 0.0) r -= dy;
    else if (r <= -dy) r += dy;
  }
  return r == 0.0 ? std::copysign(0.0f, x) : static_cast<float>(r);
}

float normalizeDegrees(float degrees) {
  float r = floatMod(degrees, 360.0f);
  if (r < 0.0f) r += 360.0f;
  // -90 has become 270 by now, but a tiny negative remainder such as -0.000001 plus 360 rounds to
  // exactly 360 in float and must wrap to 0 to stay in [0, 360).
  if (r >= 360.0f) r -= 360.0f;
  return r;
}

Quat Quat::axisAngle(Vec3 axis, float radians) {
  Vec3 a = axis.normalized();
  float s = std::sin(radians * 0.5f);
  return {a.x * s, a.y * s, a.z * s, std::cos(radians * 0.5f)};
}

Quat operator*(Quat a, Quat b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
          a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quat Quat::fromEuler(Vec3 d) {
  // z first, then x, then y (extrinsic), i.e. q = qy * qx * qz.
  Quat qx = axisAngle({1, 0, 0}, d.x * kDegToRad);
  Quat qy = axisAngle({0, 1, 0}, d.y * kDegToRad);
  Quat qz = axisAngle({0, 0, 1}, d.z * kDegToRad);
  return qy * qx * qz;
}

Quat Quat::normalized() const {
  float l = std::sqrt(x * x + y * y + z * z + w * w);
  if (l == 0.0f) return {};
  return {x / l, y / l, z / l, w / l};
}

// Expands q * v * conjugate(q) into two cross products, which holds for unit quaternions only. A
// quarter turn about y takes (0,0,1) to (1,0,0): t * w adds (1,0,0) and cross(u, t) adds (0,0,-1).
Vec3 Quat::rotate(Vec3 v) const {
  Vec3 u{x, y, z};
  Vec3 t = Vec3::cross(u, v) * 2.0f;
  return v + t * w + Vec3::cross(u, t);
}

// asin limits x to within 90 degrees of zero, so larger turns come back as an equivalent triple:
// (100,0,0) returns as (80,180,180).
Vec3 Quat::toEuler() const {
  // Inverse of fromEuler: R = Ry * Rx * Rz.
  Quat q = normalized();
  float sinX = 2.0f * (q.w * q.x - q.y * q.z);
  float ex = 0.0f, ey = 0.0f, ez = 0.0f;
  // Near x = 90 or -90 the y and z turns share an axis, so z is set to 0 and y carries the whole
  // turn. This also keeps a sinX rounded past 1 away from asin, which would return NaN.
  if (std::fabs(sinX) >= 0.99999f) {
    ex = std::copysign(90.0f, sinX);
    ey = std::atan2(-2.0f * (q.x * q.z - q.w * q.y), 1.0f - 2.0f * (q.y * q.y + q.z * q.z)) * kRadToDeg;
    ez = 0.0f;
  } else {
    ex = std::asin(sinX) * kRadToDeg;
    ey = std::atan2(2.0f * (q.x * q.z + q.w * q.y), 1.0f - 2.0f * (q.x * q.x + q.y * q.y)) * kRadToDeg;
    ez = std::atan2(2.0f * (q.x * q.y + q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z)) * kRadToDeg;
  }
  return {normalizeDegrees(ex), normalizeDegrees(ey), normalizeDegrees(ez)};
}

// Scale applies first, then rotation, then translation: the first three columns are the rotated
// axes times their scale. The rotation terms assume a unit r.
Mat4 Mat4::trs(Vec3 t, Quat r, Vec3 s) {
  Mat4 m;
  float x = r.x, y = r.y, z = r.z, w = r.w;
  float xx = x * x, yy = y * y, zz = z * z, xy = x * y, xz = x * z, yz = y * z, wx = w * x, wy = w * y, wz = w * z;
  m.m[0] = (1 - 2 * (yy + zz)) * s.x;
  m.m[1] = (2 * (xy + wz)) * s.x;
  m.m[2] = (2 * (xz - wy)) * s.x;
  m.m[3] = 0;
  m.m[4] = (2 * (xy - wz)) * s.y;
  m.m[5] = (1 - 2 * (xx + zz)) * s.y;
  m.m[6] = (2 * (yz + wx)) * s.y;
  m.m[7] = 0;
  m.m[8] = (2 * (xz + wy)) * s.z;
  m.m[9] = (2 * (yz - wx)) * s.z;
  m.m[10] = (1 - 2 * (xx + yy)) * s.z;
  m.m[11] = 0;
  m.m[12] = t.x;
  m.m[13] = t.y;
  m.m[14] = t.z;
  m.m[15] = 1;
  return m;
}

Mat4 operator*(const Mat4& a, const Mat4& b) {
  Mat4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a.m[k * 4 + row] * b.m[c * 4 + k];
      r.m[c * 4 + row] = s;
    }
  return r;
}

Vec3 Mat4::transformPoint(Vec3 p) const {
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

Vec3 Mat4::transformVector(Vec3 v) const {
  return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
          m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

// The view looks down -z, with depth -1 at zNear and 1 at zFar: for 1 and 3, z = -3 gives 6 - 3 =
// 3 over w = 3. Clearing every element first leaves m[15] at 0, so w is just -z.
Mat4 Mat4::perspective(float fovYDegrees, float aspect, float zNear, float zFar) {
  Mat4 r;
  float f = 1.0f / std::tan(fovYDegrees * kDegToRad * 0.5f);
  for (float& v : r.m) v = 0.0f;
  r.m[0] = f / aspect;
  r.m[5] = f;
  r.m[10] = (zFar + zNear) / (zNear - zFar);
  r.m[11] = -1.0f;
  r.m[14] = 2.0f * zFar * zNear / (zNear - zFar);
  return r;
}

// Relies on a default Mat4 being the identity for the elements not set here, such as m[15]. With l
// = 0 and r = 800, x = 0 maps to -1 and x = 800 to 1.
Mat4 Mat4::ortho(float l, float r, float b, float t, float n, float f) {
  Mat4 m;
  m.m[0] = 2.0f / (r - l);
  m.m[5] = 2.0f / (t - b);
  m.m[10] = -2.0f / (f - n);
  m.m[12] = -(r + l) / (r - l);
  m.m[13] = -(t + b) / (t - b);
  m.m[14] = -(f + n) / (f - n);
  return m;
}

// The rows are the right, up and backward axes, and the dot products move eye to the origin. up
// must not be parallel to the view direction, or s has no length to normalize.
Mat4 Mat4::lookAt(Vec3 eye, Vec3 target, Vec3 up) {
  Vec3 f = (target - eye).normalized();
  Vec3 s = Vec3::cross(f, up).normalized();
  Vec3 u = Vec3::cross(s, f);
  Mat4 m;
  m.m[0] = s.x; m.m[4] = s.y; m.m[8] = s.z;
  m.m[1] = u.x; m.m[5] = u.y; m.m[9] = u.z;
  m.m[2] = -f.x; m.m[6] = -f.y; m.m[10] = -f.z;
  m.m[12] = -Vec3::dot(s, eye);
  m.m[13] = -Vec3::dot(u, eye);
  m.m[14] = Vec3::dot(f, eye);
  return m;
}

Mat4 Mat4::inverse() const {
  const float* a = m;
  Mat4 r;
  float* inv = r.m;
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  // Expands along the first column, reusing cofactors already in inv. A singular matrix, such as
  // one with a zero scale on an axis, yields a default Mat4 instead of a division by zero.
  float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  if (det == 0.0f) return Mat4{};
  float id = 1.0f / det;
  for (float& v : r.m) v *= id;
  return r;
}

}  // namespace eng
