#include <gtest/gtest.h>

#include <cmath>

#include "eng/Math.h"
#include "eng/Render.h"

namespace {

TEST(CameraTest, NarrowScreensWidenTheLensToKeepTheHorizontalView) {
  eng::Camera cam;
  cam.fov = 50.0f;
  cam.minHorizontalFov = 62.0f;
  struct Case {
    float aspect;
    float vertical;
  } cases[] = {{16.0f / 9.0f, 50.0f}, {1.0f, 62.0f}, {9.0f / 16.0f, 93.76f}};
  for (auto c : cases) {
    float v = cam.verticalFovFor(c.aspect);
    EXPECT_NEAR(v, c.vertical, 0.05f) << c.aspect;
    float horizontal = 2.0f * std::atan(std::tan(v * 0.5f * eng::kDegToRad) * c.aspect) * eng::kRadToDeg;
    EXPECT_GE(horizontal, 62.0f - 0.05f) << c.aspect;
  }
  cam.minHorizontalFov = 0.0f;
  EXPECT_EQ(cam.verticalFovFor(0.5f), 50.0f);
}

}  // namespace
