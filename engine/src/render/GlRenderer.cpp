#include "render/GlRenderer.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include "eng/Animator.h"
#include "eng/Engine.h"
#include "eng/Log.h"
#include "eng/Node.h"
#include "eng/Particles.h"
#include "eng/Picture.h"
#include "eng/Resources.h"
#include "eng/Scene.h"
#include "eng/Services.h"
#include "eng/Ui.h"
#include "render/AdOverlay.h"
#include "render/GlShader.h"

namespace eng {
namespace {
RenderStats gStats;
}
const RenderStats& lastRenderStats() { return gStats; }
}  // namespace eng

namespace eng::render {
namespace {

// Lighting is worked out on the CPU while the frame's meshes are baked into world space (see
// `lit`), and only the texture and the fog per pixel: the software rasteriser runs vertex shaders
// and sets up every varying of every triangle on the calling thread, and shades every pixel on
// the CPU. The view depth for the fog is the clip w of the perspective projection.
// Compiled twice: with TEXTURED for meshes with a picture, without for the rest (a texture fetch
// costs every pixel on a software rasteriser, even where a branch would skip it).
const char* kMeshVertexBody = R"(
layout(location = 0) in vec3 aPos;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aShade;
layout(location = 4) in vec4 aShine;
uniform mat4 uViewProj;
out vec4 vShade;
#ifdef TEXTURED
out vec3 vShine;
out vec2 vUv;
#endif
void main() {
#ifdef TEXTURED
  vShade = aShade;
  vShine = aShine.rgb;
  vUv = aUv;
#else
  vShade = vec4(aShade.rgb + aShine.rgb, aShade.a);
#endif
  gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

const char* kMeshFragmentBody = R"(
in vec4 vShade;
#ifdef TEXTURED
in vec3 vShine;
in vec2 vUv;
uniform sampler2D uTex;
#endif
uniform vec3 uFogColor;
uniform vec3 uFog;
out vec4 outColor;
void main() {
#ifdef TEXTURED
  vec4 tex = texture(uTex, vUv);
  vec3 col = vShade.rgb * tex.rgb + vShine;
  float alpha = vShade.a * tex.a;
#else
  vec3 col = vShade.rgb;
  float alpha = vShade.a;
#endif
  float depth = 1.0 / gl_FragCoord.w;
  float f = clamp((depth - uFog.x) / max(uFog.y - uFog.x, 0.001), 0.0, 1.0) * uFog.z;
  col = mix(col, uFogColor, f * f * (3.0 - 2.0 * f));
  outColor = vec4(col, alpha);
}
)";

// The sky is a screen grid coloured per vertex: the gradient and the sun's glow are smooth, and
// a per-pixel sky would be the most expensive pass of the frame on a software rasteriser.
const char* kSkyVertex = R"(layout(location = 0) in vec2 aNdc;
uniform mat4 uInvViewProj;
uniform vec3 uCamPos;
uniform vec3 uTop;
uniform vec3 uHorizon;
uniform vec3 uBottom;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
out vec3 vColor;
void main() {
  vec4 p = uInvViewProj * vec4(aNdc, 1.0, 1.0);
  vec3 dir = normalize(p.xyz / p.w - uCamPos);
  float y = dir.y;
  vec3 col = y >= 0.0 ? mix(uHorizon, uTop, pow(clamp(y, 0.0, 1.0), 0.55))
                      : mix(uHorizon, uBottom, pow(clamp(-y, 0.0, 1.0), 0.4));
  float sun = max(dot(dir, -uSunDir), 0.0);
  col += uSunColor * (pow(sun, 64.0) * 0.35 + pow(sun, 6.0) * 0.08);
  vColor = col;
  gl_Position = vec4(aNdc, 1.0, 1.0);
}
)";

const char* kSkyFragment = R"(in vec3 vColor;
out vec4 outColor;
void main() { outColor = vec4(vColor, 1.0); }
)";

const char* kFxVertex = R"(layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uViewProj;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

const char* kFxFragment = R"(in vec2 vUv;
in vec4 vColor;
uniform int uMode;
out vec4 outColor;
void main() {
  vec4 c = vColor;
  if (uMode == 0) {
    float e = abs(vUv.y * 2.0 - 1.0);
    c.a *= 1.0 - smoothstep(0.35, 1.0, e);
  } else {
    float r = length(vUv * 2.0 - 1.0);
    if (uMode == 1) c.a *= pow(clamp(1.0 - r * r, 0.0, 1.0), 1.6);
    else c.a *= 1.0 - smoothstep(0.45, 1.0, r);
  }
  if (c.a <= 0.003) discard;
  outColor = c;
}
)";

constexpr uint32_t kUnbaked = 0xFFFFFFFFu;
constexpr int kSkyCols = 4, kSkyRows = 12;
constexpr size_t kStreamVertices = 20000;  // baked vertices each buffer of the ring holds at first

// The next mipmap level of a w x h RGBA picture (half the size, rounded down): each pixel is the
// source sampled bilinearly at its centre, as a filtered blit does. Even sizes average 2 x 2
// blocks exactly; odd ones spread evenly instead of dropping the last row or column.
void halveRgba(const uint8_t* src, int w, int h, std::vector<uint8_t>& out) {
  const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
  out.resize(static_cast<size_t>(nw) * static_cast<size_t>(nh) * 4);
  auto at = [&](int x, int y, int c) {
    return static_cast<float>(src[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4 + static_cast<size_t>(c)]);
  };
  auto centre = [](int i, int from, int to, int& i0, int& i1, float& f) {
    float s = std::clamp((static_cast<float>(i) + 0.5f) * static_cast<float>(from) / static_cast<float>(to) - 0.5f, 0.0f,
                         static_cast<float>(from - 1));
    i0 = static_cast<int>(s);
    i1 = std::min(i0 + 1, from - 1);
    f = s - static_cast<float>(i0);
  };
  for (int y = 0; y < nh; ++y) {
    int y0 = 0, y1 = 0;
    float fy = 0.0f;
    centre(y, h, nh, y0, y1, fy);
    for (int x = 0; x < nw; ++x) {
      int x0 = 0, x1 = 0;
      float fx = 0.0f;
      centre(x, w, nw, x0, x1, fx);
      uint8_t* px = &out[(static_cast<size_t>(y) * static_cast<size_t>(nw) + static_cast<size_t>(x)) * 4];
      for (int c = 0; c < 4; ++c) {
        float top = at(x0, y0, c) + (at(x1, y0, c) - at(x0, y0, c)) * fx;
        float bottom = at(x0, y1, c) + (at(x1, y1, c) - at(x0, y1, c)) * fx;
        px[c] = static_cast<uint8_t>(top + (bottom - top) * fy + 0.5f);
      }
    }
  }
}

uint8_t toByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

Color lerp(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

float columnLength(const Mat4& m, int c) {
  return std::sqrt(m.m[c * 4] * m.m[c * 4] + m.m[c * 4 + 1] * m.m[c * 4 + 1] + m.m[c * 4 + 2] * m.m[c * 4 + 2]);
}

const char* kFontDirs[] = {"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/dejavu/", "/usr/share/fonts/TTF/"};

}  // namespace

void GlRenderer::startFont(const std::filesystem::path& assetRoot) {
  fontTried_ = true;
  std::string regular, bold;
  std::filesystem::path bundled = assetRoot / "fonts";
  std::error_code ec;
  if (!assetRoot.empty() && std::filesystem::exists(bundled / "Regular.ttf", ec)) {
    regular = (bundled / "Regular.ttf").string();
    bold = (bundled / "Bold.ttf").string();
  } else {
    for (const char* dir : kFontDirs) {
      if (std::filesystem::exists(std::string(dir) + "DejaVuSans.ttf", ec)) {
        regular = std::string(dir) + "DejaVuSans.ttf";
        bold = std::string(dir) + "DejaVuSans-Bold.ttf";
        break;
      }
    }
  }
  if (!regular.empty()) font_.loadInBackground(regular, bold);
}

GlRenderer::GlRenderer() {
  items_.reserve(4096);
  order_.reserve(4096);
  textureSlots_.reserve(64);
  baked_.reserve(65536);
  bakedIndices_.reserve(131072);
  ranges_.reserve(64);
  grounds_.reserve(4096);
  casters_.reserve(8);
  fxBlob_.reserve(64);
  fxTrail_.reserve(8192);
  fxAlpha_.reserve(8192);
  fxAdd_.reserve(8192);
  fxUpload_.reserve(64 + 3 * 8192);
  pictureCache_.reserve(1024);
  canvases_.reserve(16);
  canvasIds_.reserve(16);
}

GlRenderer::~GlRenderer() {
  Animator::clearIdleView();
  for (PendingProgram* p : {&pendingMesh_, &pendingSky_, &pendingFx_}) discardProgram(*p);
  if (!ownedTextures_.empty()) glDeleteTextures(static_cast<GLsizei>(ownedTextures_.size()), ownedTextures_.data());
  GLuint buffers[] = {skyVbo_, skyIbo_};
  glDeleteBuffers(2, buffers);
  meshVertices_.destroy();
  meshIndices_.destroy();
  fxVertices_.destroy();
  glDeleteVertexArrays(StreamRing::kSlots, meshVao_);
  glDeleteVertexArrays(StreamRing::kSlots, fxVao_);
  glDeleteVertexArrays(1, &skyVao_);
  if (white_) glDeleteTextures(1, &white_);
  for (const MeshProgram& p : meshPrograms_)
    if (p.id) glDeleteProgram(p.id);
  if (skyProgram_) glDeleteProgram(skyProgram_);
  if (fxProgram_) glDeleteProgram(fxProgram_);
}

bool GlRenderer::init(std::string& why, bool waitForPrograms) {
  // Every program is handed to the driver before any is waited for: they compile and link while
  // the meshes and buffers are made (a browser links on threads of its own).
  // The sky comes first: every frame draws it, even one without a camera.
  pendingSky_ = startProgram(kSkyVertex, kSkyFragment);
  pendingMesh_ = startMeshProgram(false);
  pendingFx_ = startProgram(kFxVertex, kFxFragment);

  size_t most = 0;
  for (int i = 0; i < kMeshShapeCount * 2; ++i) {
    meshData_[static_cast<size_t>(i)] = buildMesh(static_cast<MeshShape>(i / 2), i % 2 == 1);
    most = std::max(most, meshData_[static_cast<size_t>(i)].vertices.size());
  }
  bakeWorld_.resize(most);
  bakeSlot_.resize(most);
  // Room for a busy frame of a level (about 20,000 baked vertices); a busier one grows the ring.
  meshVertices_.create(GL_ARRAY_BUFFER, kStreamVertices * sizeof(BakedVertex));
  glGenVertexArrays(StreamRing::kSlots, meshVao_);
  for (int slot = 0; slot < StreamRing::kSlots; ++slot) {
    glBindVertexArray(meshVao_[slot]);
    if (slot == 0) meshIndices_.create(GL_ELEMENT_ARRAY_BUFFER, kStreamVertices * 2 * sizeof(uint32_t));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, meshIndices_.buffer(slot));
    glBindBuffer(GL_ARRAY_BUFFER, meshVertices_.buffer(slot));
    const auto stride = static_cast<GLsizei>(sizeof(BakedVertex));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(BakedVertex, px)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(BakedVertex, u)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(BakedVertex, r)));
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(BakedVertex, sr)));
  }
  glBindVertexArray(0);

  glGenVertexArrays(1, &skyVao_);
  {
    // Rows are denser than columns: the gradient changes fastest across the horizon.
    std::vector<float> grid;
    std::vector<uint16_t> idx;
    for (int r = 0; r <= kSkyRows; ++r)
      for (int c = 0; c <= kSkyCols; ++c) {
        grid.push_back(-1.0f + 2.0f * static_cast<float>(c) / kSkyCols);
        grid.push_back(-1.0f + 2.0f * static_cast<float>(r) / kSkyRows);
      }
    for (int r = 0; r < kSkyRows; ++r)
      for (int c = 0; c < kSkyCols; ++c) {
        auto i0 = static_cast<uint16_t>(r * (kSkyCols + 1) + c), i1 = static_cast<uint16_t>(i0 + 1);
        auto i2 = static_cast<uint16_t>(i0 + kSkyCols + 1), i3 = static_cast<uint16_t>(i2 + 1);
        idx.insert(idx.end(), {i0, i1, i3, i0, i3, i2});
      }
    skyIndexCount_ = static_cast<int>(idx.size());
    glBindVertexArray(skyVao_);
    glGenBuffers(1, &skyVbo_);
    glBindBuffer(GL_ARRAY_BUFFER, skyVbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(grid.size() * sizeof(float)), grid.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &skyIbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, skyIbo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(uint16_t)), idx.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray(0);
  }
  fxVertices_.create(GL_ARRAY_BUFFER, fxUpload_.capacity() * sizeof(FxVertex));
  glGenVertexArrays(StreamRing::kSlots, fxVao_);
  const auto fxStride = static_cast<GLsizei>(sizeof(FxVertex));
  for (int slot = 0; slot < StreamRing::kSlots; ++slot) {
    glBindVertexArray(fxVao_[slot]);
    glBindBuffer(GL_ARRAY_BUFFER, fxVertices_.buffer(slot));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, fxStride, reinterpret_cast<void*>(offsetof(FxVertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, fxStride, reinterpret_cast<void*>(offsetof(FxVertex, u)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, fxStride, reinterpret_cast<void*>(offsetof(FxVertex, r)));
  }
  glBindVertexArray(0);

  const uint8_t whitePixel[4] = {255, 255, 255, 255};
  glGenTextures(1, &white_);
  glBindTexture(GL_TEXTURE_2D, white_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, whitePixel);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  ui_.start(&font_);
  // Any question to the driver waits for what it was given: a renderer that does not wait asks
  // nothing here, and each program is waited for where it is first used (skyReady and the like).
  return waitForPrograms ? finishPrograms(why) : true;
}

bool GlRenderer::finishPrograms(std::string& why) {
  const bool ui = ui_.finish(why);
  const bool mesh = finishMeshProgram(false, pendingMesh_, why);
  const bool sky = finishSky(why);
  const bool fx = finishFx(why);
  if (GLenum e = glGetError(); e != GL_NO_ERROR) {
    why = "GL error " + std::to_string(e) + " while setting up";
    return false;
  }
  return ui && mesh && sky && fx;
}

// A program that fails where it is first used is said once; what needs it is not drawn.
static bool settled(bool ok, const std::string& why) {
  if (!ok) Debug::log("render: " + why + "; what needs it is not drawn");
  return ok;
}

bool GlRenderer::skyReady() {
  std::string why;
  return pendingSky_.program ? settled(finishSky(why), why) : skyProgram_ != 0;
}

bool GlRenderer::fxReady() {
  std::string why;
  return pendingFx_.program ? settled(finishFx(why), why) : fxProgram_ != 0;
}

bool GlRenderer::meshReady() {
  std::string why;
  return pendingMesh_.program ? settled(finishMeshProgram(false, pendingMesh_, why), why) : meshPrograms_[0].id != 0;
}

bool GlRenderer::finishSky(std::string& why) {
  skyProgram_ = finishProgram(pendingSky_, why);
  if (!skyProgram_) return false;
  us_.invViewProj = glGetUniformLocation(skyProgram_, "uInvViewProj");
  us_.camPos = glGetUniformLocation(skyProgram_, "uCamPos");
  us_.top = glGetUniformLocation(skyProgram_, "uTop");
  us_.horizon = glGetUniformLocation(skyProgram_, "uHorizon");
  us_.bottom = glGetUniformLocation(skyProgram_, "uBottom");
  us_.sunDir = glGetUniformLocation(skyProgram_, "uSunDir");
  us_.sunColor = glGetUniformLocation(skyProgram_, "uSunColor");
  return true;
}

bool GlRenderer::finishFx(std::string& why) {
  fxProgram_ = finishProgram(pendingFx_, why);
  if (!fxProgram_) return false;
  uf_.viewProj = glGetUniformLocation(fxProgram_, "uViewProj");
  uf_.mode = glGetUniformLocation(fxProgram_, "uMode");
  return true;
}

PendingProgram GlRenderer::startMeshProgram(bool textured) {
  std::string head = std::string(textured ? "#define TEXTURED\n" : "");
  return startProgram((head + kMeshVertexBody).c_str(), (head + kMeshFragmentBody).c_str());
}

bool GlRenderer::buildMeshProgram(bool textured, std::string& why) {
  MeshProgram& p = meshPrograms_[textured ? 1 : 0];
  if (p.id || p.failed) return p.id != 0;
  PendingProgram pending = startMeshProgram(textured);
  return finishMeshProgram(textured, pending, why);
}

bool GlRenderer::finishMeshProgram(bool textured, PendingProgram& pending, std::string& why) {
  MeshProgram& p = meshPrograms_[textured ? 1 : 0];
  p.id = finishProgram(pending, why);
  if (!p.id) {
    p.failed = true;
    return false;
  }
  p.viewProj = glGetUniformLocation(p.id, "uViewProj");
  p.fogColor = glGetUniformLocation(p.id, "uFogColor");
  p.fog = glGetUniformLocation(p.id, "uFog");
  p.tex = glGetUniformLocation(p.id, "uTex");
  return true;
}

GLuint GlRenderer::textureOf(const Picture* picture) {
  if (!picture || picture->width <= 0 || picture->height <= 0) return 0;
  if (picture->texture) return picture->texture;
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture->width, picture->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               picture->rgba.data());
  // The smaller levels are averaged here: the driver's own mipmap generation draws with shaders
  // that a software rasteriser first has to compile, a long stall at the first picture.
  int w = picture->width, h = picture->height, level = 0;
  const uint8_t* src = picture->rgba.data();
  std::vector<uint8_t> from, to;
  while (w > 1 || h > 1) {
    halveRgba(src, w, h, to);
    w = std::max(1, w / 2);
    h = std::max(1, h / 2);
    glTexImage2D(GL_TEXTURE_2D, ++level, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, to.data());
    from.swap(to);
    src = from.data();
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  picture->texture = t;
  ownedTextures_.push_back(t);
  return t;
}

const Picture* GlRenderer::pictureFor(const Component& owner, const std::string& path) {
  if (path.empty() || !engine_) return nullptr;
  uint32_t slot = owner.id().slot;
  if (slot >= pictureCache_.size()) pictureCache_.resize(slot + 1 + 256);
  PictureCache& c = pictureCache_[slot];
  if (c.generation == owner.id().generation && c.path == path) return c.picture;
  c.generation = owner.id().generation;
  c.path = path;
  c.picture = engine_->resources().loadPicture(path);
  return c.picture;
}

void GlRenderer::afterFixedStep(Engine& engine) {
  if (engine.scene()) history_.capture(*engine.scene());
}

void GlRenderer::render(Engine& engine, float alpha) {
  engine_ = &engine;
  alpha_ = alpha;
  drawFrame(engine);
}

bool GlRenderer::readPixels(int& width, int& height, std::string& rgba) {
  if (!engine_) return false;
  // The back buffer is undefined after a swap, so the frame is drawn again before reading.
  drawFrame(*engine_);
  width = width_;
  height = height_;
  if (width <= 0 || height <= 0) return false;
  rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  const size_t row = static_cast<size_t>(width) * 4;
  std::string tmp(row, '\0');
  for (int y = 0; y < height / 2; ++y) {
    char* a = rgba.data() + static_cast<size_t>(y) * row;
    char* b = rgba.data() + static_cast<size_t>(height - 1 - y) * row;
    std::memcpy(tmp.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, tmp.data(), row);
  }
  return glGetError() == GL_NO_ERROR;
}

void GlRenderer::drawFrame(Engine& engine) {
  stats_ = {};
  if (resources_ != &engine.resources()) {
    // Another engine (or a reloaded cache): cached pictures belong to the old one.
    resources_ = &engine.resources();
    pictureCache_.clear();
  }
  if (!fontTried_) startFont(engine.resources().root());
  // Asked once the worker is done, or when text is first drawn, so that the worker keeps baking.
  if (!fontReported_ && !font_.busy() && !font_.loaded()) {
    fontReported_ = true;
    Debug::log("render: no font found (install fonts-dejavu-core or add assets/fonts/Regular.ttf); text is not drawn");
  }

  width_ = engine.screenWidth();
  height_ = engine.screenHeight();
  glViewport(0, 0, width_, height_);
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  Scene* scene = engine.scene();
  history_.prepare(scene, alpha_);

  const Camera* cam = setUpView(scene);
  Animator::setIdleView(viewMinX_, viewMaxX_);
  // The passes read the scene and write only their own buffers. The sky goes after the opaque
  // meshes: the depth test leaves it only the pixels they left.
  if (scene && cam) {
    gatherLight(*scene);
    cullPass(*scene);
    sortPass();
    bakePass();
    drawMeshes(*cam, false);  // draw opaque
  }
  drawSky(cam);
  if (scene && cam) {
    drawEffects(*scene);
    drawMeshes(*cam, true);  // blended meshes over the effects
  }
  uiPass(engine);
  gStats = stats_;
}

// UI: the canvases, the GUI labels and the ad overlay, batched by kind.
void GlRenderer::uiPass(Engine& engine) {
  ui_.begin(width_, height_);
  drawUi(engine);
  drawGuiLabels();
  drawAdOverlay(engine);
  ui_.flush();
  stats_.drawCalls += ui_.drawCalls();
  stats_.uiQuads = ui_.quads();
}

// The view of this frame: the active camera with the highest depth in the scene, its matrices,
// the frustum planes and the x span it sees (up to the fog's end).
const Camera* GlRenderer::setUpView(Scene* scene) {
  const Camera* cam = nullptr;
  if (scene)
    for (const Camera* c : Camera::all())
      if (c->node() && c->node()->scene() == scene && c->isActiveAndEnabled() && (!cam || c->depth > cam->depth)) cam = c;

  float aspect = height_ > 0 ? static_cast<float>(width_) / static_cast<float>(height_) : 1.0f;
  if (cam) {
    const Node* n = cam->node();
    Vec3 p = n->position();
    Quat q = n->rotation();
    if (const auto* corr = history_.correctionFor(n)) {
      p = corr->matrix.transformPoint(p);
      q = (corr->rotation * q).normalized();
    }
    camPos_ = p;
    camRight_ = q.rotate({1, 0, 0});
    camUp_ = q.rotate({0, 1, 0});
    camForward_ = q.rotate({0, 0, 1});
    farClip_ = cam->farClip;
    fogCull_ = cam->fog && cam->fogEnd > cam->fogStart && cam->fogColor == cam->skyHorizon;
    fogEnd_ = cam->fogEnd;
    const float fov = cam->verticalFovFor(aspect);
    proj_ = Mat4::perspective(fov, aspect, std::max(0.01f, cam->nearClip), std::max(cam->nearClip + 0.1f, cam->farClip));
    // The x span the camera sees, up to where the fog hides everything: meshes are culled by the
    // level's x order against it, and idle animations are posed only within it.
    const float reach = fogCull_ ? std::min(cam->farClip, cam->fogEnd) : cam->farClip;
    const float up = std::tan(fov * 0.5f * 3.14159265f / 180.0f), side = up * aspect;
    viewMinX_ = viewMaxX_ = camPos_.x;
    for (float d : {std::max(0.01f, cam->nearClip), reach})
      for (float sx : {-1.0f, 1.0f})
        for (float sy : {-1.0f, 1.0f}) {
          const float x = camPos_.x + d * (camForward_.x + sx * side * camRight_.x + sy * up * camUp_.x);
          viewMinX_ = std::min(viewMinX_, x);
          viewMaxX_ = std::max(viewMaxX_, x);
        }
  } else {
    camPos_ = {0, 1, -10};
    camRight_ = {1, 0, 0};
    camUp_ = {0, 1, 0};
    camForward_ = {0, 0, 1};
    farClip_ = 1000.0f;
    fogCull_ = false;
    viewMinX_ = -std::numeric_limits<float>::infinity();
    viewMaxX_ = std::numeric_limits<float>::infinity();
    proj_ = Mat4::perspective(60.0f, aspect, 0.3f, 1000.0f);
  }
  // Looking along +z with +x to the right: the view mirrors z.
  Mat4 v;
  v.m[0] = camRight_.x; v.m[4] = camRight_.y; v.m[8] = camRight_.z; v.m[12] = -Vec3::dot(camRight_, camPos_);
  v.m[1] = camUp_.x; v.m[5] = camUp_.y; v.m[9] = camUp_.z; v.m[13] = -Vec3::dot(camUp_, camPos_);
  v.m[2] = -camForward_.x; v.m[6] = -camForward_.y; v.m[10] = -camForward_.z; v.m[14] = Vec3::dot(camForward_, camPos_);
  v.m[3] = 0; v.m[7] = 0; v.m[11] = 0; v.m[15] = 1;
  view_ = v;
  viewProj_ = proj_ * view_;
  const float* m = viewProj_.m;
  for (int i = 0; i < 6; ++i) {
    int row = i / 2;
    float sign = (i % 2 == 0) ? 1.0f : -1.0f;
    for (int k = 0; k < 4; ++k) planes_[i][k] = m[k * 4 + 3] + sign * m[k * 4 + row];
    float len = std::sqrt(planes_[i][0] * planes_[i][0] + planes_[i][1] * planes_[i][1] + planes_[i][2] * planes_[i][2]);
    if (len > 0.0f)
      for (float& x : planes_[i]) x /= len;
  }

  return cam;
}

void GlRenderer::drawSky(const Camera* cam) {
  if (!skyReady()) return;
  static const Camera defaults;
  const Camera& c = cam ? *cam : defaults;
  const Light* light = nullptr;
  for (const Light* l : Light::all())
    if (l->node() && engine_ && l->node()->scene() == engine_->scene() && l->isActiveAndEnabled()) {
      light = l;
      break;
    }
  Vec3 sunDir = light ? light->node()->rotation().rotate({0, 0, 1}) : Vec3{0.35f, -0.75f, 0.55f}.normalized();
  Color sun = light ? light->color : Color{1.0f, 0.97f, 0.92f, 1.0f};
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_FALSE);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glUseProgram(skyProgram_);
  Mat4 inv = viewProj_.inverse();
  glUniformMatrix4fv(us_.invViewProj, 1, GL_FALSE, inv.m);
  glUniform3f(us_.camPos, camPos_.x, camPos_.y, camPos_.z);
  glUniform3f(us_.top, c.skyTop.r, c.skyTop.g, c.skyTop.b);
  glUniform3f(us_.horizon, c.skyHorizon.r, c.skyHorizon.g, c.skyHorizon.b);
  glUniform3f(us_.bottom, c.skyBottom.r, c.skyBottom.g, c.skyBottom.b);
  glUniform3f(us_.sunDir, sunDir.x, sunDir.y, sunDir.z);
  glUniform3f(us_.sunColor, sun.r, sun.g, sun.b);
  glBindVertexArray(skyVao_);
  glDrawElements(GL_TRIANGLES, skyIndexCount_, GL_UNSIGNED_SHORT, nullptr);
  glBindVertexArray(0);
  ++stats_.drawCalls;
  glDepthMask(GL_TRUE);
}

// Cull: the meshes near the seen x span that are in the frustum and not wholly in the fog, as draw
// items with their sort keys; the grounds and shadow casters the effects pass reads.
void GlRenderer::cullPass(Scene& scene) {
  items_.clear();
  order_.clear();
  textureSlots_.clear();
  grounds_.clear();
  casters_.clear();
  MeshRenderer::nearX(viewMinX_, viewMaxX_, nearMeshes_);
  for (MeshRenderer* mr : nearMeshes_) {
    const Node* n = mr->node();
    if (!n || n->scene() != &scene || !mr->isActiveAndEnabled() || mr->destroyRequested()) continue;
    Mat4 w = n->localToWorld();
    if (const auto* corr = history_.correctionFor(n)) w = corr->matrix * w;
    Mat4 model = w * Mat4::trs(mr->offset, Quat::identity(), mr->size);
    const MeshData& fine = meshOf(mr->shape, false);
    Vec3 c = model.translation();
    float sx = columnLength(model, 0), sy = columnLength(model, 1), sz = columnLength(model, 2);
    float radius = fine.boundRadius * std::max({sx, sy, sz});
    if (mr->castBlobShadow) casters_.push_back({c, mr->blobRadius});
    bool visible = true;
    for (const auto& p : planes_)
      if (p[0] * c.x + p[1] * c.y + p[2] * c.z + p[3] < -radius) {
        visible = false;
        break;
      }
    float depth = Vec3::dot(c - camPos_, camForward_);
    // Wholly inside the fog: it would be drawn in the fog colour over the horizon of that colour.
    if (!visible || (fogCull_ && depth - radius > fogEnd_)) continue;
    bool coarse = mr->coarse || (depth > 0.0f && radius < depth * 0.045f);
    if (mr->shape == MeshShape::Box || mr->shape == MeshShape::Cylinder || mr->shape == MeshShape::Plane) {
      // Extent of the unit mesh under the model matrix, for finding the ground below a caster.
      float ky = mr->shape == MeshShape::Plane ? 0.0f : 1.0f;  // the plane has no height
      float ex = 0.5f * (std::fabs(model.m[0]) + ky * std::fabs(model.m[4]) + std::fabs(model.m[8]));
      float ey = 0.5f * (std::fabs(model.m[1]) + ky * std::fabs(model.m[5]) + std::fabs(model.m[9]));
      float ez = 0.5f * (std::fabs(model.m[2]) + ky * std::fabs(model.m[6]) + std::fabs(model.m[10]));
      grounds_.push_back({c.x - ex, c.x + ex, c.z - ez, c.z + ez, c.y + ey});
    }
    GLuint tex = textureOf(pictureFor(*mr, mr->texture));
    bool blended = mr->color.a < 0.999f;
    DrawItem item;
    item.mesh = coarse ? &meshOf(mr->shape, true) : &fine;
    item.model = model;
    item.normalScale[0] = sx > 0.0f ? 1.0f / (sx * sx) : 0.0f;
    item.normalScale[1] = sy > 0.0f ? 1.0f / (sy * sy) : 0.0f;
    item.normalScale[2] = sz > 0.0f ? 1.0f / (sz * sz) : 0.0f;
    item.color = mr->color;
    item.emission = std::clamp(mr->emission, 0.0f, 1.0f);
    item.tiling = mr->tiling;
    item.texture = tex;
    // Key: blended last, grouped by picture, opaque near to far (the depth test then spares the
    // shading of hidden surfaces), blended far to near.
    uint64_t slot = 0;
    while (slot < textureSlots_.size() && textureSlots_[slot] != tex) ++slot;
    if (slot == textureSlots_.size()) textureSlots_.push_back(tex);
    float d = std::max(depth, 0.0f);
    uint32_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    if (blended) bits = ~bits;
    uint64_t key = (blended ? (1ull << 63) : 0ull) | (std::min<uint64_t>(slot, 0x7FFF) << 48) | bits;
    order_.emplace_back(key, static_cast<uint32_t>(items_.size()));
    items_.push_back(item);
  }
  stats_.meshInstances = static_cast<int>(items_.size());
}

// Sort: blended last, grouped by picture, opaque near to far, blended far to near.
void GlRenderer::sortPass() { std::sort(order_.begin(), order_.end()); }

// Bake: every item into world space, lit per vertex, in one vertex buffer; each picture draws one
// range. Faces turned away from the camera are left out.
void GlRenderer::bakePass() {
  baked_.clear();
  bakedIndices_.clear();
  ranges_.clear();
  for (const auto& [key, index] : order_) {
    const DrawItem& it = items_[index];
    bool blended = (key >> 63) != 0;
    if (ranges_.empty() || ranges_.back().texture != it.texture || ranges_.back().blended != blended) {
      DrawRange r;
      r.texture = it.texture;
      r.blended = blended;
      r.firstIndex = static_cast<uint32_t>(bakedIndices_.size());
      ranges_.push_back(r);
    }
    const float* m = it.model.m;
    const std::vector<MeshVertex>& verts = it.mesh->vertices;
    const std::vector<uint16_t>& indices = it.mesh->indices;
    for (size_t k = 0; k < verts.size(); ++k) {
      const MeshVertex& v = verts[k];
      bakeWorld_[k] = {m[0] * v.px + m[4] * v.py + m[8] * v.pz + m[12], m[1] * v.px + m[5] * v.py + m[9] * v.pz + m[13],
                       m[2] * v.px + m[6] * v.py + m[10] * v.pz + m[14]};
      bakeSlot_[k] = kUnbaked;
    }
    const float emission = it.emission;
    const float cr = it.color.r, cg = it.color.g, cb = it.color.b;
    const float alpha = std::clamp(it.color.a, 0.0f, 1.0f);
    auto bake = [&](uint16_t k) {
      if (bakeSlot_[k] != kUnbaked) return bakeSlot_[k];
      const MeshVertex& v = verts[k];
      BakedVertex b;
      b.px = bakeWorld_[k].x;
      b.py = bakeWorld_[k].y;
      b.pz = bakeWorld_[k].z;
      float nx = v.nx * it.normalScale[0], ny = v.ny * it.normalScale[1], nz = v.nz * it.normalScale[2];
      Vec3 normal{m[0] * nx + m[4] * ny + m[8] * nz, m[1] * nx + m[5] * ny + m[9] * nz, m[2] * nx + m[6] * ny + m[10] * nz};
      b.u = v.u * it.tiling.x;
      b.v = v.v * it.tiling.y;
      // The mesh's own paint keeps its colour; the rest is tinted by the material.
      Color base{cr * v.tr + (v.tr - cr * v.tr) * v.paint, cg * v.tg + (v.tg - cg * v.tg) * v.paint,
                 cb * v.tb + (v.tb - cb * v.tb) * v.paint, alpha};
      lit(bakeWorld_[k], normal, base, emission, b);
      bakeSlot_[k] = static_cast<uint32_t>(baked_.size());
      baked_.push_back(b);
      return bakeSlot_[k];
    };
    // Faces turned away from the camera are left out here rather than culled by the GPU after
    // their vertices were shaded: the same test, on the world-space winding.
    const uint32_t before = static_cast<uint32_t>(bakedIndices_.size());
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
      const Vec3& a = bakeWorld_[indices[t]];
      const Vec3& b = bakeWorld_[indices[t + 1]];
      const Vec3& c = bakeWorld_[indices[t + 2]];
      if (Vec3::dot(Vec3::cross(b - a, c - a), a - camPos_) >= 0.0f) continue;
      bakedIndices_.push_back(bake(indices[t]));
      bakedIndices_.push_back(bake(indices[t + 1]));
      bakedIndices_.push_back(bake(indices[t + 2]));
    }
    ranges_.back().indexCount += static_cast<uint32_t>(bakedIndices_.size()) - before;
  }
  stats_.triangles = static_cast<int>(bakedIndices_.size() / 3);
  // The next buffers of the ring: the ones queued draws of the last frames read stay as they are.
  if (!baked_.empty()) {
    meshSlot_ = StreamRing::next(meshSlot_);
    glBindVertexArray(meshVao_[meshSlot_]);
    meshVertices_.write(meshSlot_, baked_.data(), baked_.size() * sizeof(BakedVertex));
    meshIndices_.write(meshSlot_, bakedIndices_.data(), bakedIndices_.size() * sizeof(uint32_t));
    glBindVertexArray(0);
  }
}

void GlRenderer::gatherLight(const Scene& scene) {
  const Light* light = nullptr;
  for (const Light* l : Light::all())
    if (l->node() && l->node()->scene() == &scene && l->isActiveAndEnabled()) {
      light = l;
      break;
    }
  static const Light defaults;
  const Light& L = light ? *light : defaults;
  lightDir_ = light ? light->node()->rotation().rotate({0, 0, 1}).normalized() : Vec3{0.35f, -0.75f, 0.55f}.normalized();
  lightColor_ = {L.color.r * L.intensity, L.color.g * L.intensity, L.color.b * L.intensity};
  ambient_ = {L.ambient.r, L.ambient.g, L.ambient.b};
}

void GlRenderer::lit(Vec3 p, Vec3 n, Color base, float emission, BakedVertex& out) const {
  n = n.normalized();
  float ndl = std::max(-Vec3::dot(n, lightDir_), 0.0f);
  float sky = 0.85f + 0.15f * n.y;
  Vec3 v = (camPos_ - p).normalized();
  Vec3 h = (v - lightDir_).normalized();
  float s = std::max(Vec3::dot(n, h), 0.0f), s2 = s * s, s4 = s2 * s2, s8 = s4 * s4, s32 = s8 * s8 * s8 * s8;
  float shine = s32 * s8 * 0.18f * ndl * (1.0f - emission);  // a highlight of power 40
  // A soft fill from the viewer keeps faces turned away from the sun readable.
  float fill = std::max(Vec3::dot(n, v), 0.0f) * 0.22f;
  auto channel = [&](float c, float ambient, float light) {
    float direct = ambient * sky + light * (ndl + fill);
    return std::clamp(c, 0.0f, 1.0f) * (direct + (1.0f - direct) * emission);
  };
  out.r = channel(base.r, ambient_.x, lightColor_.x);
  out.g = channel(base.g, ambient_.y, lightColor_.y);
  out.b = channel(base.b, ambient_.z, lightColor_.z);
  out.a = base.a;
  out.sr = toByte(lightColor_.x * shine);
  out.sg = toByte(lightColor_.y * shine);
  out.sb = toByte(lightColor_.z * shine);
  out.pad = 0;
}

void GlRenderer::drawMeshes(const Camera& cam, bool blended) {
  if (!meshReady()) return;
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CW);  // the mirrored view turns counter-clockwise faces clockwise
  if (blended) {
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
  } else {
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
  }
  // Uniforms are set when a program is first used in this pass.
  auto use = [&](const MeshProgram& p) {
    glUseProgram(p.id);
    glUniformMatrix4fv(p.viewProj, 1, GL_FALSE, viewProj_.m);
    glUniform3f(p.fogColor, cam.fogColor.r, cam.fogColor.g, cam.fogColor.b);
    glUniform3f(p.fog, cam.fogStart, cam.fogEnd, cam.fog ? 1.0f : 0.0f);
    glUniform1i(p.tex, 0);
  };
  glActiveTexture(GL_TEXTURE0);
  const MeshProgram* current = nullptr;
  glBindVertexArray(meshVao_[meshSlot_]);
  for (const DrawRange& r : ranges_) {
    if (r.blended != blended || r.indexCount == 0) continue;
    if (r.texture) {
      std::string why;
      if (!buildMeshProgram(true, why)) {
        if (!meshPrograms_[1].reported) Debug::log("render: " + why + " (textured meshes are drawn plain)");
        meshPrograms_[1].reported = true;
      }
    }
    const MeshProgram& want = (r.texture && meshPrograms_[1].id) ? meshPrograms_[1] : meshPrograms_[0];
    if (current != &want) {
      use(want);
      current = &want;
    }
    if (r.texture) glBindTexture(GL_TEXTURE_2D, r.texture);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(r.indexCount), GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(static_cast<size_t>(r.firstIndex) * sizeof(uint32_t)));
    ++stats_.drawCalls;
  }
  glBindVertexArray(0);
  glDepthMask(GL_TRUE);
  glDisable(GL_CULL_FACE);
}

void GlRenderer::pushQuad(std::vector<FxVertex>& out, Vec3 c, Vec3 right, Vec3 up, Color col) {
  uint8_t r = toByte(col.r), g = toByte(col.g), b = toByte(col.b), a = toByte(col.a);
  Vec3 p0 = c - right - up, p1 = c + right - up, p2 = c + right + up, p3 = c - right + up;
  out.push_back({p0.x, p0.y, p0.z, 0, 0, r, g, b, a});
  out.push_back({p1.x, p1.y, p1.z, 1, 0, r, g, b, a});
  out.push_back({p2.x, p2.y, p2.z, 1, 1, r, g, b, a});
  out.push_back({p0.x, p0.y, p0.z, 0, 0, r, g, b, a});
  out.push_back({p2.x, p2.y, p2.z, 1, 1, r, g, b, a});
  out.push_back({p3.x, p3.y, p3.z, 0, 1, r, g, b, a});
}

void GlRenderer::drawEffects(Scene& scene) {
  fxBlob_.clear();
  fxTrail_.clear();
  fxAlpha_.clear();
  fxAdd_.clear();

  // Soft shadows on the highest drawn surface below each caster; none over a gap.
  for (const Caster& c : casters_) {
    float best = -1e30f;
    for (const Ground& g : grounds_)
      if (c.position.x >= g.minX && c.position.x <= g.maxX && c.position.z >= g.minZ && c.position.z <= g.maxZ &&
          g.top <= c.position.y + 0.05f && g.top > best)
        best = g.top;
    if (best < -1e29f) continue;
    float h = c.position.y - best;
    float fade = std::clamp(1.0f - h / 8.0f, 0.0f, 1.0f);
    if (fade <= 0.0f) continue;
    // Wider than the body so that it shows around it from above, spreading and fading with height.
    float r = c.radius * (1.4f + 0.25f * std::min(h, 4.0f));
    pushQuad(fxBlob_, {c.position.x, best + 0.02f, c.position.z}, {r, 0, 0}, {0, 0, r}, {0.0f, 0.02f, 0.08f, 0.6f * fade});
  }

  for (const ParticleSystem* ps : ParticleSystem::all()) {
    const Node* n = ps->node();
    if (!n || n->scene() != &scene || !ps->isActiveAndEnabled() || ps->particles().empty()) continue;
    const Mat4* toWorld = nullptr;
    Mat4 local;
    if (!ps->worldSpace) {
      local = n->localToWorld();
      if (const auto* corr = history_.correctionFor(n)) local = corr->matrix * local;
      toWorld = &local;
    }
    std::vector<FxVertex>& out = ps->additive ? fxAdd_ : fxAlpha_;
    for (const ParticleSystem::Particle& p : ps->particles()) {
      float t = std::clamp(p.age / std::max(p.life, 0.0001f), 0.0f, 1.0f);
      float size = ps->startSize + (ps->endSize - ps->startSize) * t;
      if (size <= 0.0f) continue;
      Color col = lerp(ps->startColor, ps->endColor, t);
      Vec3 pos = toWorld ? toWorld->transformPoint(p.position) : p.position;
      float h = size * 0.5f;
      pushQuad(out, pos, camRight_ * h, camUp_ * h, col);
      ++stats_.particles;
    }
  }

  for (const Trail* tr : Trail::all()) {
    const Node* n = tr->node();
    const auto& pts = tr->points();
    if (!n || n->scene() != &scene || !tr->isActiveAndEnabled() || pts.size() < 2) continue;
    Vec3 head = pts.back().position;
    if (const auto* corr = history_.correctionFor(n)) head = corr->matrix.transformPoint(n->position());
    auto at = [&](size_t i) { return i + 1 == pts.size() ? head : pts[i].position; };
    float len = std::max(tr->lengthSeconds, 0.0001f);
    Vec3 prevL{}, prevR{};
    Color prevC{};
    for (size_t i = 0; i < pts.size(); ++i) {
      Vec3 p = at(i);
      Vec3 tangent = at(std::min(i + 1, pts.size() - 1)) - at(i > 0 ? i - 1 : 0);
      Vec3 side = Vec3::cross(tangent, camPos_ - p).normalized();
      float t = std::clamp(pts[i].age / len, 0.0f, 1.0f);
      float half = tr->width * 0.5f * (1.0f - t * 0.7f);
      Vec3 L = p - side * half, R = p + side * half;
      Color col = lerp(tr->color, tr->endColor, t);
      if (i > 0) {
        uint8_t r0 = toByte(prevC.r), g0 = toByte(prevC.g), b0 = toByte(prevC.b), a0 = toByte(prevC.a);
        uint8_t r1 = toByte(col.r), g1 = toByte(col.g), b1 = toByte(col.b), a1 = toByte(col.a);
        fxTrail_.push_back({prevL.x, prevL.y, prevL.z, 0, 0, r0, g0, b0, a0});
        fxTrail_.push_back({prevR.x, prevR.y, prevR.z, 0, 1, r0, g0, b0, a0});
        fxTrail_.push_back({R.x, R.y, R.z, 1, 1, r1, g1, b1, a1});
        fxTrail_.push_back({prevL.x, prevL.y, prevL.z, 0, 0, r0, g0, b0, a0});
        fxTrail_.push_back({R.x, R.y, R.z, 1, 1, r1, g1, b1, a1});
        fxTrail_.push_back({L.x, L.y, L.z, 1, 0, r1, g1, b1, a1});
      }
      prevL = L;
      prevR = R;
      prevC = col;
    }
  }

  size_t total = fxBlob_.size() + fxTrail_.size() + fxAlpha_.size() + fxAdd_.size();
  if (total == 0 || !fxReady()) return;
  // One upload into the next buffer of the ring.
  fxUpload_.clear();
  auto put = [&](const std::vector<FxVertex>& v) {
    size_t first = fxUpload_.size();
    fxUpload_.insert(fxUpload_.end(), v.begin(), v.end());
    return first;
  };
  size_t blobAt = put(fxBlob_), trailAt = put(fxTrail_), alphaAt = put(fxAlpha_), addAt = put(fxAdd_);
  fxSlot_ = StreamRing::next(fxSlot_);
  glBindVertexArray(fxVao_[fxSlot_]);
  fxVertices_.write(fxSlot_, fxUpload_.data(), total * sizeof(FxVertex));
  glUseProgram(fxProgram_);
  glUniformMatrix4fv(uf_.viewProj, 1, GL_FALSE, viewProj_.m);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  auto draw = [&](size_t first, size_t count, int mode) {
    if (count == 0) return;
    glUniform1i(uf_.mode, mode);
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(first), static_cast<GLsizei>(count));
    ++stats_.drawCalls;
  };
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(-1.0f, -4.0f);
  draw(blobAt, fxBlob_.size(), 1);
  glDisable(GL_POLYGON_OFFSET_FILL);
  draw(trailAt, fxTrail_.size(), 0);
  draw(alphaAt, fxAlpha_.size(), 2);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
  draw(addAt, fxAdd_.size(), 2);
  glDepthMask(GL_TRUE);
  glBindVertexArray(0);
}

}  // namespace eng::render

namespace eng {

std::unique_ptr<Renderer> createGlRenderer(const std::filesystem::path& assetRoot, bool waitForShaders) {
  if (!SDL_GL_GetCurrentContext()) return nullptr;
#ifndef __EMSCRIPTEN__
  if (epoxy_gl_version() < 33) {
    Debug::log("render: OpenGL 3.3 is not available");
    return nullptr;
  }
#endif
  auto r = std::make_unique<render::GlRenderer>();
  // The glyphs are baked while the shaders compile and the game boots.
  if (!assetRoot.empty()) r->startFont(assetRoot);
  std::string why;
  if (!r->init(why, waitForShaders)) {
    Debug::log("render: " + why);
    return nullptr;
  }
  return r;
}

}  // namespace eng
