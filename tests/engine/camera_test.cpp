/*
 * Checks that the camera opens its vertical angle on narrow windows so the horizontal view keeps a
 * set minimum. One test uses fixed angles, the other a camera read from the scene JSON. Both turn
 * the vertical angle back into a horizontal one to compare.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "eng/Math.h"
#include "eng/Render.h"

namespace {

TEST(CameraTest, NarrowScreensWidenTheLensToKeepTheHorizontalView) {
  eng::Camera cam;
  cam.fov = 50.0f;
  cam.minHorizontalFov = 62.0f;
  // At 16:9, 50 degrees vertical already spans about 79 across, so it stays; at 9:16, 2 *
  // atan(tan(31°) / 0.5625) gives about 93.8.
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
  // A minimum of zero turns the widening off, however narrow the window.
  cam.minHorizontalFov = 0.0f;
  EXPECT_EQ(cam.verticalFovFor(0.5f), 50.0f);
}

}  // namespace

#include <fstream>

#include <nlohmann/json.hpp>

namespace {

float horizontalFov(const eng::Camera& cam, float aspect) {
  return 2.0f * std::atan(std::tan(cam.verticalFovFor(aspect) * 0.5f * eng::kDegToRad) * aspect) * eng::kRadToDeg;
}

// The level camera as the level scene sets it up: upright windows (720 x 1280, a 390 x 844 phone)
// see as far along the level as a 16:9 window lying down.
TEST(CameraTest, TheLevelCameraSeesAsFarAheadUprightAsLyingDown) {
  std::ifstream in(std::string(RUNNER_ASSETS) + "/scenes/GameScene.json");
  nlohmann::json scene = nlohmann::json::parse(in);
  nlohmann::json found;
  // Takes itself as an argument to recurse; the last Camera met wins.
  auto visit = [&](auto&& self, const nlohmann::json& node) -> void {
    if (node.contains("components"))
      for (const auto& c : node["components"])
        if (c.value("type", "") == "Camera") found = c;
    if (node.contains("children"))
      for (const auto& child : node["children"]) self(self, child);
  };
  visit(visit, scene);
  if (scene.contains("roots"))
    for (const auto& root : scene["roots"]) visit(visit, root);
  // Without a Camera, found is still null and the test stops here.
  ASSERT_TRUE(found.is_object());
  eng::Camera cam;
  cam.fov = found["fov"].get<float>();
  cam.minHorizontalFov = found.value("minHorizontalFov", 0.0f);
  const float lyingDown = horizontalFov(cam, 16.0f / 9.0f);
  for (float aspect : {720.0f / 1280.0f, 390.0f / 844.0f, 1.0f})
    EXPECT_GE(horizontalFov(cam, aspect), lyingDown - 0.1f) << aspect;
}

}  // namespace
