#pragma once

#include "render/Gl.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "eng/Platform.h"
#include "eng/Render.h"
#include "render/Font.h"
#include "render/GlShader.h"
#include "render/Meshes.h"
#include "render/StreamRing.h"
#include "render/TransformHistory.h"
#include "render/UiPainter.h"

namespace eng {
class Node;
class Scene;
class Canvas;
}  // namespace eng

namespace eng::render {

/// The OpenGL 3.3 core renderer: sky, lit instanced meshes with fog, blob shadows, particles and
/// trails, then the UI canvases, the immediate-mode labels and the ad overlay.
class GlRenderer final : public Renderer {
 public:
  GlRenderer();
  ~GlRenderer() override;
  /// Builds the buffers and hands the shader programs to the driver; with `waitForPrograms` also
  /// waits for them (false when one fails). Otherwise each is waited for when a frame first draws
  /// with it: the driver compiles and links meanwhile, while the game runs.
  bool init(std::string& why, bool waitForPrograms = true);
  /// Finds the font (the game's own under fonts/ or DejaVu) and loads it in the background.
  void startFont(const std::filesystem::path& assetRoot);

  void render(Engine& engine, float alpha) override;
  void afterFixedStep(Engine& engine) override;
  bool readPixels(int& width, int& height, std::string& rgba) override;

 private:
  // A mesh to draw this frame, baked into world space with the others of its picture.
  struct DrawItem {
    const MeshData* mesh = nullptr;
    Mat4 model;
    float normalScale[3] = {1, 1, 1};  // inverse squared scale per axis
    Color color;
    float emission = 0.0f;
    Vec2 tiling{1, 1};
    GLuint texture = 0;
  };
  // A vertex of the frame's meshes in world space, lit: the shade the texture multiplies and the
  // highlight added on top.
  struct BakedVertex {
    float px, py, pz;
    float u, v;
    float r, g, b, a;
    uint8_t sr, sg, sb, pad;
  };
  struct DrawRange {
    GLuint texture = 0;
    bool blended = false;
    uint32_t firstIndex = 0, indexCount = 0;
  };
  struct FxVertex {
    float x, y, z, u, v;
    uint8_t r, g, b, a;
  };
  struct Ground {
    float minX, maxX, minZ, maxZ, top;
  };
  struct PictureCache {
    uint32_t generation = 0;
    std::string path;
    const Picture* picture = nullptr;
  };

  GLuint textureOf(const Picture* picture);
  const Picture* pictureFor(const Component& owner, const std::string& path);
  void drawFrame(Engine& engine);
  void drawSky(const Camera* cam);
  // The passes of a frame, in order: cull, sort, bake, draw opaque (drawMeshes), sky, effects,
  // draw blended, UI.
  const Camera* setUpView(Scene* scene);
  void cullPass(Scene& scene);
  void sortPass();
  void bakePass();
  void uiPass(Engine& engine);
  void drawMeshes(const Camera& cam, bool blended);
  void drawEffects(Scene& scene);
  void drawUi(Engine& engine);
  struct UiState {
    float alpha = 1.0f;
    float tint = 1.0f;       ///< brightness factor (pressed buttons)
    bool grey = false;       ///< under a button that is not interactable
    float pressScale = 1.0f; ///< pressed buttons shrink about their centre
    float pressX = 0.0f, pressY = 0.0f;
    float unit = 1.0f;       ///< pixels per reference unit
    bool clipped = false;
    ScreenRect clip;
  };
  void drawUiNode(const Node& node, const UiState& parent);
  void drawGuiLabels();
  void drawAdOverlay(Engine& engine);
  void pushQuad(std::vector<FxVertex>& out, Vec3 c, Vec3 right, Vec3 up, Color col);
  const MeshData& meshOf(MeshShape shape, bool coarse) const { return meshData_[static_cast<size_t>(shape) * 2 + (coarse ? 1 : 0)]; }

  std::array<MeshData, kMeshShapeCount * 2> meshData_{};  // fine and coarse per shape
  GLuint skyProgram_ = 0, fxProgram_ = 0;
  GLuint skyVao_ = 0, skyVbo_ = 0, skyIbo_ = 0, white_ = 0;
  // The frame's baked meshes and effects go into rings of buffers; each slot has its vertex array.
  StreamRing meshVertices_, meshIndices_, fxVertices_;
  GLuint meshVao_[StreamRing::kSlots] = {}, fxVao_[StreamRing::kSlots] = {};
  int meshSlot_ = 0, fxSlot_ = 0;
  int skyIndexCount_ = 0;
  // The mesh program, plain and with a picture (built when first needed).
  struct MeshProgram {
    GLuint id = 0;
    bool failed = false, reported = false;
    GLint viewProj = -1, fogColor = -1, fog = -1, tex = -1;
  };
  std::array<MeshProgram, 2> meshPrograms_{};
  bool buildMeshProgram(bool textured, std::string& why);
  PendingProgram startMeshProgram(bool textured);
  bool finishPrograms(std::string& why);
  bool finishSky(std::string& why);
  bool finishFx(std::string& why);
  bool skyReady();
  bool fxReady();
  bool meshReady();
  PendingProgram pendingMesh_, pendingSky_, pendingFx_;  // started, not yet waited for
  bool finishMeshProgram(bool textured, PendingProgram& pending, std::string& why);
  void gatherLight(const Scene& scene);
  void lit(Vec3 p, Vec3 n, Color base, float emission, BakedVertex& out) const;
  Vec3 lightDir_{0, -1, 0}, lightColor_{1, 1, 1}, ambient_{0.3f, 0.3f, 0.3f};
  struct {
    GLint invViewProj, camPos, top, horizon, bottom, sunDir, sunColor;
  } us_{};
  struct {
    GLint viewProj, mode;
  } uf_{};

  std::vector<MeshRenderer*> nearMeshes_;  // the meshes near the seen x span, this frame
  float viewMinX_ = 0.0f, viewMaxX_ = 0.0f;
  std::vector<DrawItem> items_;
  std::vector<std::pair<uint64_t, uint32_t>> order_;  // sort key, item
  std::vector<GLuint> textureSlots_;
  std::vector<FxVertex> fxUpload_;  // the effects of the frame in drawing order, as uploaded
  std::vector<BakedVertex> baked_;
  std::vector<uint32_t> bakedIndices_;
  // Per mesh while baking: world positions and where each vertex went (or kUnbaked).
  std::vector<Vec3> bakeWorld_;
  std::vector<uint32_t> bakeSlot_;
  std::vector<DrawRange> ranges_;
  std::vector<Ground> grounds_;
  struct Caster {
    Vec3 position;
    float radius;
  };
  std::vector<Caster> casters_;
  std::vector<FxVertex> fxBlob_, fxTrail_, fxAlpha_, fxAdd_;
  std::vector<PictureCache> pictureCache_;
  std::vector<GLuint> ownedTextures_;
  std::vector<const Canvas*> canvases_;
  std::vector<ObjectId> canvasIds_;
  uint64_t canvasStamp_ = 0;  // the scene's component stamp when canvasIds_ was made
  const void* resources_ = nullptr;

  Font font_;
  bool fontTried_ = false, fontReported_ = false;
  UiPainter ui_;
  TransformHistory history_;

  // Per frame.
  int width_ = 0, height_ = 0;
  Mat4 view_, proj_, viewProj_;
  Vec3 camPos_{}, camRight_{1, 0, 0}, camUp_{0, 1, 0}, camForward_{0, 0, 1};
  float planes_[6][4] = {};
  float farClip_ = 1000.0f;
  bool fogCull_ = false;
  float fogEnd_ = 0.0f;
  Engine* engine_ = nullptr;
  float alpha_ = 0.0f;
  RenderStats stats_;
};

}  // namespace eng::render
