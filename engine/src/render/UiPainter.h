#pragma once

#include "render/Gl.h"
#include "render/GlShader.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "eng/Math.h"
#include "eng/Ui.h"
#include "render/Font.h"
#include "render/StreamRing.h"

namespace eng::render {

/// Batches 2D quads (rounded shapes, pictures, distance-field text) in pixel space, top-left
/// origin, and draws them as if in submission order with as few calls as the pictures allow: a
/// quad may join an earlier batch of its kind when nothing submitted since then lies under it.
class UiPainter {
 public:
  enum class VAlign { Top, Middle, Bottom };

  UiPainter() = default;
  ~UiPainter();
  UiPainter(const UiPainter&) = delete;
  UiPainter& operator=(const UiPainter&) = delete;

  bool init(Font* font, std::string& why);
  /// init in two halves: the programs are handed to the driver and the buffers made, then the
  /// programs are waited for (false with the reason in `why`).
  void start(Font* font);
  bool finish(std::string& why);
  /// The programs waited for if they are still compiling (a failure is logged); false without them.
  bool ready();
  void begin(int screenWidth, int screenHeight);

  /// A filled rectangle with rounded corners of `radius` pixels; `soft` is the edge blur in pixels.
  void shape(ScreenRect r, Color c, float radius, float soft = 1.0f);
  /// A picture (GL texture) tinted by `c`, masked to rounded corners of `radius` pixels.
  void picture(ScreenRect r, GLuint texture, Color c, float radius);
  /// Text laid out in `r` (wrapped at its width when `wrap`); `sizePx` is the font size.
  void text(std::string_view s, ScreenRect r, float sizePx, Color c, Text::Align h, VAlign v, bool bold, bool wrap,
            bool shadow);
  /// Children drawn after this are cut to `r` (scissor); `on` false removes the cut.
  void setClip(bool on, ScreenRect r);
  /// Uploads and draws everything submitted since `begin`.
  void flush();

  int quads() const { return quadsDrawn_; }
  int drawCalls() const { return drawCalls_; }
  Font* font() { return font_; }

 private:
  struct Vertex {
    float x, y, u, v;
    float lx, ly;
    float hw, hh, radius, soft;
    uint8_t r, g, b, a;
  };
  static constexpr int kKinds = 4;  // flat, shape, picture, glyph
  struct Batch {
    int kind = 0;
    GLuint texture = 0;
    int firstQuad = 0;
    int quadCount = 0;
    int filled = 0;  // quads placed while regrouping
    bool clip = false;
    ScreenRect clipRect;
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;  // the pixels its quads cover
  };
  struct Line {
    size_t begin = 0, end = 0;
    float width = 0.0f;
  };
  void quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, float lx0, float ly0,
            float lx1, float ly1, float hw, float hh, float radius, float soft, float mode, Color c, GLuint texture);
  uint32_t batchFor(GLuint texture, int kind, float x0, float y0, float x1, float y1);
  void glyphs(std::string_view s, const Line& line, float x, float baseline, float scale, Color c, bool bold, float soft);
  void uploadFont();
  void pointAttributes(int firstQuad);  // the vertex attributes start at this quad of the upload

  Font* font_ = nullptr;
  PendingProgram pending_[kKinds] = {};
  GLuint programs_[kKinds] = {}, vao_ = 0, ibo_ = 0, fontTexture_ = 0, white_ = 0;
  StreamRing vertexRing_;  // the quads of each frame
  int slot_ = 0;
  GLint uScreen_[kKinds] = {-1, -1, -1, -1};
  int maxQuads_ = 0;
  int attributeBase_ = 0;  // the quad the vertex attributes start at
  std::vector<Vertex> vertices_;
  std::vector<Batch> batches_;
  std::vector<uint32_t> quadBatch_;  // the batch of each quad, in submission order
  std::vector<Vertex> grouped_;      // the vertices regrouped batch by batch for the upload
  bool regroup_ = false;             // some quad joined a batch other than the last
  std::vector<Line> lines_;
  bool clip_ = false;
  ScreenRect clipRect_;
  int width_ = 0, height_ = 0;
  int quadsDrawn_ = 0, drawCalls_ = 0;
};

}  // namespace eng::render
