#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "eng/Component.h"
#include "eng/Math.h"
#include "eng/Node.h"
#include "eng/Platform.h"

namespace eng {

struct Picture;

/// Built-in meshes. All are centred on the node and one unit across (the plane lies in x-z facing
/// +y; the cylinder's axis is y; the flag is a pole with a cloth at its top; the coin is a disc
/// facing +z).
enum class MeshShape { Box, Sphere, Cylinder, Plane, Flag, Coin, Quad, Spikes };

/// Draws a built-in mesh on its node with a colour and an optional picture.
/// Meshes on nodes with a rigid body (or under one) are drawn at the transform interpolated
/// between the last two fixed steps.
class MeshRenderer : public Component, private TransformWatcher {
 public:
  MeshRenderer();
  ~MeshRenderer() override;

  MeshShape shape = MeshShape::Box;
  Color color{1.0f, 1.0f, 1.0f, 1.0f};  ///< alpha below 1 draws the mesh blended, after the opaque ones
  std::string texture;                  ///< picture resource path ("" for none), multiplied by `color`
  Vec2 tiling{1.0f, 1.0f};              ///< texture repeats across the mesh
  Vec3 size{1.0f, 1.0f, 1.0f};          ///< mesh scale inside the node
  Vec3 offset{};                        ///< mesh centre inside the node (local units, before `size`)
  float emission = 0.0f;                ///< 0 lit, 1 shows `color` as is (coins, glows)
  bool castBlobShadow = false;          ///< a soft round shadow on the ground below (the runner)
  float blobRadius = 0.6f;              ///< world units
  bool interpolate = false;             ///< interpolate this node even without a rigid body (script-stepped movers)
  bool coarse = false;                  ///< always drawn from the coarse version of its shape, near or far

  /// Sets the shape by its data name ("box", "sphere", "cylinder", "plane", "flag", "coin", "quad").
  /// Returns false for an unknown name (the shape is left as it was).
  bool setShapeName(const std::string& name);

  static const std::vector<MeshRenderer*>& all();

  /// The meshes that may be seen within [minX, maxX] of world x, into `out`: every mesh whose node
  /// moved in the last 30 frames, and of those that stand still (kept in x order) the ones whose
  /// bound reaches into the span. The renderer culls the rest without looking at them.
  static void nearX(float minX, float maxX, std::vector<MeshRenderer*>& out);
  /// The meshes whose node moved in the last 30 frames that `nearX` looked at, and every mesh made
  /// since: a still mesh comes back into it the moment its node moves.
  static const std::vector<MeshRenderer*>& movedLately();

  size_t registrySlot = 0;  ///< bookkeeping of `all()`

 private:
  friend struct MeshIndex;
  void transformChanged() override;
  bool still_ = false;          // in the x-ordered list of meshes that stand still
  bool settled_ = false;        // waiting to join it
  Node* watched_ = nullptr;
  uint32_t seenVersion_ = 0;
  int stillFrames_ = 0;
  size_t movingSlot_ = SIZE_MAX;
  float minX_ = 0.0f, maxX_ = 0.0f;
};

/// The view of the scene. The camera looks along its node's local +z, with local +y up and local +x
/// to the right of the picture. The game positions the node; orientation and lens come from the scene.
/// With several cameras the active one with the highest `depth` draws.
class Camera : public Component {
 public:
  Camera();
  ~Camera() override;

  float fov = 60.0f;       ///< vertical field of view, degrees
  /// On narrow (portrait) screens the vertical field of view widens until the horizontal one is
  /// at least this many degrees; 0 keeps `fov` on every screen.
  float minHorizontalFov = 0.0f;
  /// The vertical field of view used for a screen of this aspect (width / height).
  float verticalFovFor(float aspect) const;
  float nearClip = 0.3f;   ///< world units
  float farClip = 1000.0f;
  int depth = 0;
  Color skyTop{0.33f, 0.56f, 0.90f, 1.0f};
  Color skyHorizon{0.80f, 0.89f, 0.97f, 1.0f};
  Color skyBottom{0.93f, 0.90f, 0.86f, 1.0f};
  bool fog = true;
  Color fogColor{0.80f, 0.89f, 0.97f, 1.0f};
  float fogStart = 40.0f;  ///< distance from the camera where fog begins, world units
  float fogEnd = 140.0f;   ///< distance where everything is fog colour

  static const std::vector<Camera*>& all();

  size_t registrySlot = 0;  ///< bookkeeping of `all()`
};

/// The directional light: shines along its node's local +z. One is used (the first active one);
/// without any, a default light from the upper front left is used.
class Light : public Component {
 public:
  Light();
  ~Light() override;

  Color color{1.0f, 0.97f, 0.92f, 1.0f};
  float intensity = 1.0f;
  Color ambient{0.42f, 0.45f, 0.52f, 1.0f};

  static const std::vector<Light*>& all();

  size_t registrySlot = 0;  ///< bookkeeping of `all()`
};

/// Registers MeshRenderer, Camera and Light with their data fields (called by
/// `registerEngineComponents`; calling again is harmless).
void registerRenderComponents();

/// The OpenGL 3.3 core renderer. Needs the GL context of the windowed platform to be current
/// (create the platform first); returns nullptr when no usable context is current. With the
/// asset root the font starts loading at once (else at the first frame). Without
/// `waitForShaders` the shader programs compile and link while the game goes on and the first
/// frame drawn waits for them; a program that fails is then logged and nothing is drawn (instead
/// of no renderer).
std::unique_ptr<Renderer> createGlRenderer(const std::filesystem::path& assetRoot = {}, bool waitForShaders = true);

/// Frame counters of the renderer (tests and benchmarks).
struct RenderStats {
  int drawCalls = 0;
  int meshInstances = 0;
  int uiQuads = 0;
  int particles = 0;
  int triangles = 0;  // mesh triangles sent to the GPU
};
/// Stats of the last frame drawn by the GL renderer (zeros when none has drawn).
const RenderStats& lastRenderStats();

}  // namespace eng
