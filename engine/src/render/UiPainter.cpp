/*
 * Collects 2D quads in screen pixels and draws them in as few GL calls as their order allows.
 * Shapes, pictures and text all end in quad, which files four vertices under a batch of the same
 * kind, clip and compatible texture. flush sorts the vertices by batch if needed, uploads them to
 * the next ring buffer and draws batch after batch. Call start once with a GL context current,
 * then begin for each frame, the drawing calls and flush. flush finishes the shader programs
 * itself if they are still pending.
 */
#include "render/UiPainter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "eng/Log.h"
#include "render/GlShader.h"

namespace eng::render {
namespace {

// Maps pixels with the origin at the top left to clip space, so y is flipped: on a screen 1920
// wide, x = 960 gives 0, and y = 0 gives 1, the top edge.
const char* kVertex = R"(layout(location = 0) in vec4 aPosUv;
layout(location = 1) in vec2 aLocal;
layout(location = 2) in vec4 aRect;
layout(location = 4) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUv;
out vec2 vLocal;
out vec4 vRect;
out vec4 vColor;
void main() {
  vUv = aPosUv.zw;
  vLocal = aLocal;
  vRect = aRect;
  vColor = aColor;
  gl_Position = vec4(aPosUv.x / uScreen.x * 2.0 - 1.0, 1.0 - aPosUv.y / uScreen.y * 2.0, 0.0, 1.0);
}
)";

// One program per kind of quad: on a software rasteriser every branch of a shader costs every
// pixel, so plain rectangles (the dimmers) must not pay for rounded corners, pictures or glyphs.
enum Kind { kFlat = 0, kShape = 1, kPicture = 2, kGlyph = 3 };
// KIND is compared with literal numbers here, so they must match the Kind enum. roundedBox gives a
// signed distance, negative inside: for half size (50, 10) and no radius, the point (60, 0) gives
// 10. The glyph branch takes 0.5 in the atlas as the outline and uses vRect.w as a least blur
// width.
const char* kFragmentBody = R"(
in vec2 vUv;
in vec2 vLocal;
in vec4 vRect;
in vec4 vColor;
uniform sampler2D uPicture;
uniform sampler2D uFont;
out vec4 outColor;
float roundedBox(vec2 p, vec2 b, float r) {
  vec2 q = abs(p) - b + vec2(r);
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}
void main() {
  vec4 c = vColor;
#if KIND == 3
  float d = texture(uFont, vUv).r;
  float w = max(fwidth(d) * 0.75, vRect.w);
  c.a *= smoothstep(0.5 - w, 0.5 + w, d);
#elif KIND != 0
  float dist = roundedBox(vLocal, vRect.xy, vRect.z);
  float s = max(vRect.w, 0.001);
  c.a *= 1.0 - smoothstep(-0.5 * s, 0.5 * s, dist);
#if KIND == 2
  c *= texture(uPicture, vUv);
#endif
#endif
#if KIND != 0
  if (c.a <= 0.002) discard;
#endif
  outColor = c;
}
)";

// Clamping first keeps a colour outside 0..1 from wrapping round in the byte; 0.5 becomes 128.
uint8_t toByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// A starting size for the lists and for each ring buffer, not a limit: both grow when a frame
// holds more quads.
constexpr int kInitialQuads = 8192;

}  // namespace

// Needs the GL context still current. Programs that were started but never finished are held in
// pending_, not in programs_, so both lists are released.
UiPainter::~UiPainter() {
  for (PendingProgram& p : pending_) discardProgram(p);
  for (GLuint p : programs_)
    if (p) glDeleteProgram(p);
  vertexRing_.destroy();
  if (ibo_) glDeleteBuffers(1, &ibo_);
  if (vao_) glDeleteVertexArrays(1, &vao_);
  if (fontTexture_) glDeleteTextures(1, &fontTexture_);
  if (white_) glDeleteTextures(1, &white_);
}

// The blocking way to set up. Calling start and finish apart leaves room for other loading while
// the driver compiles.
bool UiPainter::init(Font* font, std::string& why) {
  start(font);
  return finish(why);
}

void UiPainter::start(Font* font) {
  font_ = font;
  // The programs compile and link while the buffers are made; finish waits for them.
  for (int k = 0; k < kKinds; ++k) {
    // The define comes before the shared body, so each program keeps only the #if branches of its
    // own kind.
    std::string fragment = "#define KIND " + std::to_string(k) + "\n" + kFragmentBody;
    pending_[k] = startProgram(kVertex, fragment.c_str());
  }

  vertices_.reserve(static_cast<size_t>(kInitialQuads) * 4);
  grouped_.reserve(static_cast<size_t>(kInitialQuads) * 4);
  quadBatch_.reserve(static_cast<size_t>(kInitialQuads));
  batches_.reserve(256);
  lines_.reserve(64);

  glGenVertexArrays(1, &vao_);
  // The vertex array must be bound before the attributes and the index buffer are set, because it
  // records both. flush then only needs to bind vao_.
  glBindVertexArray(vao_);
  vertexRing_.create(GL_ARRAY_BUFFER, sizeof(Vertex) * 4 * static_cast<size_t>(kInitialQuads));
  glBindBuffer(GL_ARRAY_BUFFER, vertexRing_.buffer(slot_));
  // These locations must agree with the layout numbers in kVertex, which leaves 3 unused.
  for (GLuint a : {0u, 1u, 2u, 4u}) glEnableVertexAttribArray(a);
  pointAttributes(0);

  // Indices of quads 0..n (two triangles each), shared by every batch.
  maxQuads_ = 16384;
  std::vector<uint16_t> idx;
  // 16-bit indices reach 16384 quads; larger frames are drawn in several ranges.
  idx.reserve(static_cast<size_t>(maxQuads_) * 6);
  // The last quad, 16383, uses vertices 65532 to 65535, and 65535 is the largest 16-bit index. A
  // larger maxQuads_ would wrap in the casts below.
  for (int q = 0; q < maxQuads_; ++q) {
    uint32_t b = static_cast<uint32_t>(q) * 4u;
    uint16_t k[6] = {static_cast<uint16_t>(b), static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2),
                     static_cast<uint16_t>(b), static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 3)};
    idx.insert(idx.end(), k, k + 6);
  }
  glGenBuffers(1, &ibo_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(uint16_t)), idx.data(), GL_STATIC_DRAW);
  glBindVertexArray(0);

  glGenTextures(1, &fontTexture_);
  glBindTexture(GL_TEXTURE_2D, fontTexture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Only storage is made here; uploadFont fills it once the font reports changed pixels.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, Font::kAtlasSize, Font::kAtlasSize, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);

  // Bound in place of a picture for batches without a texture. White leaves a colour unchanged
  // when multiplied.
  const uint8_t whitePixel[4] = {255, 255, 255, 255};
  glGenTextures(1, &white_);
  glBindTexture(GL_TEXTURE_2D, white_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, whitePixel);
}

// Can be called again: a kind with nothing pending counts as good only if its program exists.
// Returns true only when every kind has a program.
bool UiPainter::finish(std::string& why) {
  bool ok = true;
  for (int k = 0; k < kKinds; ++k) {
    if (!pending_[k].program) {
      ok = ok && programs_[k] != 0;  // finished before
      continue;
    }
    programs_[k] = finishProgram(pending_[k], why);
    if (!programs_[k]) {
      ok = false;
      continue;  // the others are still waited for, so that none is left behind
    }
    // glUniform1i acts on the program in use. The sampler units stay stored in the program, so
    // they are set once; a kind whose shader does not use a sampler yields location -1, which GL
    // ignores.
    glUseProgram(programs_[k]);
    glUniform1i(glGetUniformLocation(programs_[k], "uPicture"), 0);
    glUniform1i(glGetUniformLocation(programs_[k], "uFont"), 1);
    uScreen_[k] = glGetUniformLocation(programs_[k], "uScreen");
  }
  return ok;
}

// Drops whatever was queued and not flushed, and turns clipping off. The size given here is used
// by flush for both the projection and the scissor flip.
void UiPainter::begin(int screenWidth, int screenHeight) {
  width_ = screenWidth;
  height_ = screenHeight;
  vertices_.clear();
  quadBatch_.clear();
  batches_.clear();
  regroup_ = false;
  clip_ = false;
  quadsDrawn_ = 0;
  drawCalls_ = 0;
}

// Affects only quads added afterwards, since each batch keeps its own copy of the clip.
void UiPainter::setClip(bool on, ScreenRect r) {
  clip_ = on;
  clipRect_ = r;
}

// Returns the index of the batch the quad joins, making a new one at the end if none fits. The
// bounds must be ordered, minimum first, or the overlap test fails.
uint32_t UiPainter::batchFor(GLuint texture, int kind, float x0, float y0, float x1, float y1) {
  // A quad may go back past batches it does not overlap: drawn earlier, it still ends up above
  // everything it covers. The look-back is short so that a long frame stays cheap.
  constexpr int kLookBack = 8;
  const int last = static_cast<int>(batches_.size()) - 1;
  for (int j = last; j >= 0 && j >= last - kLookBack; --j) {
    Batch& b = batches_[static_cast<size_t>(j)];
    bool sameClip = b.clip == clip_ &&
                    (!clip_ || (b.clipRect.x == clipRect_.x && b.clipRect.y == clipRect_.y && b.clipRect.w == clipRect_.w &&
                                b.clipRect.h == clipRect_.h));
    // Texture 0 means that the quad samples no picture, so it fits beside any texture; the first
    // real texture to join becomes the batch's own.
    if (sameClip && b.kind == kind && (texture == 0 || b.texture == 0 || b.texture == texture)) {
      if (texture != 0) b.texture = texture;
      b.x0 = std::min(b.x0, x0);
      b.y0 = std::min(b.y0, y0);
      b.x1 = std::max(b.x1, x1);
      b.y1 = std::max(b.y1, y1);
      // The quad now belongs before vertices already queued, so submission order no longer equals
      // batch order and flush has to sort.
      if (j != last) regroup_ = true;
      return static_cast<uint32_t>(j);
    }
    // The bounds enclose the whole batch, so this may stop at a gap between its quads: that costs
    // a draw call but never changes the picture. Rectangles that merely touch do not count as
    // overlapping.
    if (x0 < b.x1 && b.x0 < x1 && y0 < b.y1 && b.y0 < y1) break;  // it must stay above this one
  }
  Batch b;
  b.kind = kind;
  b.texture = texture;
  b.clip = clip_;
  b.clipRect = clipRect_;
  b.x0 = x0;
  b.y0 = y0;
  b.x1 = x1;
  b.y1 = y1;
  batches_.push_back(b);
  return static_cast<uint32_t>(batches_.size() - 1);
}

void UiPainter::quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, float lx0, float ly0,
                     float lx1, float ly1, float hw, float hh, float radius, float soft, float mode, Color c,
                     GLuint texture) {
  // Mode 0 is a shape (flat when it has neither corners nor a soft edge), 1 a picture, 2 a glyph.
  int kind = mode > 1.5f ? kGlyph : mode > 0.5f ? kPicture : (radius <= 0.0f && soft <= 0.0f) ? kFlat : kShape;
  // The corners may come in either order, but batchFor compares bounds, so they are sorted for it.
  // The vertices keep the order given.
  uint32_t batch = batchFor(texture, kind, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
  uint8_t r = toByte(c.r), g = toByte(c.g), b = toByte(c.b), a = toByte(c.a);
  vertices_.push_back({x0, y0, u0, v0, lx0, ly0, hw, hh, radius, soft, r, g, b, a});
  vertices_.push_back({x1, y0, u1, v0, lx1, ly0, hw, hh, radius, soft, r, g, b, a});
  vertices_.push_back({x1, y1, u1, v1, lx1, ly1, hw, hh, radius, soft, r, g, b, a});
  vertices_.push_back({x0, y1, u0, v1, lx0, ly1, hw, hh, radius, soft, r, g, b, a});
  // One entry per quad, against four in vertices_; flush relies on the two lists staying in step.
  quadBatch_.push_back(batch);
  batches_[batch].quadCount += 1;
}

void UiPainter::shape(ScreenRect r, Color c, float radius, float soft) {
  if (c.a <= 0.0f || r.w <= 0.0f || r.h <= 0.0f) return;
  float hw = r.w * 0.5f, hh = r.h * 0.5f;
  // A radius above half the shorter side would break the distance formula: a 100 by 20 rectangle
  // asked for radius 50 gets 10. The size check above keeps the upper bound positive.
  radius = std::clamp(radius, 0.0f, std::min(hw, hh));
  if (radius <= 0.0f && soft <= 1.0f) {
    // A plain rectangle: its edges need no smoothing of their own.
    quad(r.x, r.y, r.x + r.w, r.y + r.h, 0, 0, 1, 1, -hw, -hh, hw, hh, hw, hh, 0.0f, 0.0f, 0.0f, c, 0);
    return;
  }
  // The quad is enlarged so that the outer half of the soft edge has pixels to fall on. With soft
  // = 4 the fade ends 2 pixels outside the rectangle and e is 3, leaving one to spare.
  float e = soft * 0.5f + 1.0f;
  quad(r.x - e, r.y - e, r.x + r.w + e, r.y + r.h + e, 0, 0, 1, 1, -hw - e, -hh - e, hw + e, hh + e, hw, hh, radius, soft,
       0.0f, c, 0);
}

void UiPainter::picture(ScreenRect r, GLuint texture, Color c, float radius) {
  if (c.a <= 0.0f || r.w <= 0.0f || r.h <= 0.0f) return;
  float hw = r.w * 0.5f, hh = r.h * 0.5f;
  radius = std::clamp(radius, 0.0f, std::min(hw, hh));
  float e = 1.5f;
  // The texture coordinates grow by the same share as the quad, so 0..1 still covers exactly r.
  // For a width of 30, du is 0.05.
  float du = e / r.w, dv = e / r.h;
  quad(r.x - e, r.y - e, r.x + r.w + e, r.y + r.h + e, -du, -dv, 1 + du, 1 + dv, -hw - e, -hh - e, hw + e, hh + e, hw, hh,
       radius, 1.0f, 1.0f, c, texture);
}

// Draws bytes line.begin to line.end of s. The pen must advance by the same kerning and advance as
// the measuring loop in text, or centred and right-aligned lines would be misplaced.
void UiPainter::glyphs(std::string_view s, const Line& line, float x, float baseline, float scale, Color c, bool bold,
                       float soft) {
  int prev = 0;
  float pen = x;
  for (size_t i = line.begin; i < line.end;) {
    // Moves i past the character, which may take several bytes; the loop has no other step.
    uint32_t cp = Font::nextCodepoint(s, i);
    const Font::Glyph& g = font_->glyph(cp, bold);
    pen += font_->kerning(bold, prev, g.index) * scale;
    // A glyph with nothing to draw, such as a space, still moves the pen.
    if (g.visible)
      quad(pen + g.x0 * scale, baseline + g.y0 * scale, pen + g.x1 * scale, baseline + g.y1 * scale, g.u0, g.v0, g.u1,
           g.v1, 0, 0, 0, 0, 0, 0, 0, soft, 2.0f, c, 0);
    pen += g.advance * scale;
    prev = g.index;
  }
}

void UiPainter::text(std::string_view s, ScreenRect r, float sizePx, Color c, Text::Align h, VAlign v, bool bold,
                     bool wrap, bool shadow) {
  if (!font_ || !font_->loaded() || s.empty() || c.a <= 0.0f || sizePx <= 0.5f) return;
  // The font's metrics are in pixels at the bake size, so one factor converts them all.
  const float scale = sizePx / Font::kBakeSize;
  const float maxW = r.w;
  lines_.clear();
  size_t pos = 0;
  // The <= lets a text ending in a newline produce its empty last line: for "a\n", pos becomes 2,
  // equal to the size, and one more pass runs.
  while (pos <= s.size()) {
    Line line;
    line.begin = pos;
    float width = 0.0f;
    size_t lastBreak = SIZE_MAX;
    float widthAtBreak = 0.0f;
    int prev = 0;
    size_t i = pos;
    bool done = false;
    for (;;) {
      if (i >= s.size()) {
        line.end = s.size();
        line.width = width;
        // One past the size, so that the outer condition fails as well.
        pos = s.size() + 1;
        done = true;
        break;
      }
      if (s[i] == '\n') {
        line.end = i;
        line.width = width;
        pos = i + 1;
        break;
      }
      size_t j = i;
      uint32_t cp = Font::nextCodepoint(s, j);
      const Font::Glyph& g = font_->glyph(cp, bold);
      float adv = (font_->kerning(bold, prev, g.index) + g.advance) * scale;
      if (cp == ' ') {
        // Width is noted before the space is added, so a line broken here is aligned without its
        // trailing space.
        lastBreak = i;
        widthAtBreak = width;
      }
      // With characters 10 wide and maxW 40, "ab cd" overflows at d: the line ends at the space
      // with width 20 and the next starts at c. A word with no usable space before it runs over
      // the edge, and a space itself never forces a break.
      if (wrap && width + adv > maxW && lastBreak != SIZE_MAX && lastBreak > line.begin && cp != ' ') {
        line.end = lastBreak;
        line.width = widthAtBreak;
        pos = lastBreak + 1;
        break;
      }
      width += adv;
      prev = g.index;
      i = j;
    }
    lines_.push_back(line);
    if (done) break;
  }
  const float lineH = font_->lineHeight() * scale;
  const float blockH = lineH * static_cast<float>(lines_.size());
  // A block taller than r is not cut: centred or bottom-aligned text then starts above r.y.
  float top = r.y;
  if (v == VAlign::Middle) top = r.y + (r.h - blockH) * 0.5f;
  else if (v == VAlign::Bottom) top = r.y + r.h - blockH;
  // Line boxes are centred on the font's ascent and descent, which sit a little high for capitals.
  const float ascent = font_->ascent() * scale;
  // Pass 0 is the shadow and pass 1 the text. All shadow lines come first, so no shadow falls over
  // a letter. At size 50 the offset is 2 across and 2.6 down, before rounding.
  for (int pass = shadow ? 0 : 1; pass < 2; ++pass) {
    Color col = c;
    float dx = 0.0f, dy = 0.0f, soft = 0.0f;
    if (pass == 0) {
      col = {0.0f, 0.0f, 0.0f, c.a * 0.35f};
      dx = std::max(1.0f, sizePx * 0.04f);
      dy = dx * 1.3f;
      soft = 0.12f;
    }
    for (size_t k = 0; k < lines_.size(); ++k) {
      const Line& line = lines_[k];
      float x = r.x;
      if (h == Text::Align::Center) x = r.x + (r.w - line.width) * 0.5f;
      else if (h == Text::Align::Right) x = r.x + r.w - line.width;
      float baseline = top + static_cast<float>(k) * lineH + ascent;
      // Each line starts on a whole pixel; positions within it may still be fractional.
      glyphs(s, line, std::round(x + dx), std::round(baseline + dy), scale, col, bold, soft);
    }
  }
}

void UiPainter::uploadFont() {
  if (!font_ || !font_->dirty()) return;
  glBindTexture(GL_TEXTURE_2D, fontTexture_);
  // Atlas rows are tightly packed single bytes, while GL by default expects rows aligned to 4. The
  // default is put back afterwards for other uploads.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, Font::kAtlasSize, Font::kAtlasSize, GL_RED, GL_UNSIGNED_BYTE,
                  font_->atlas().data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  font_->clearDirty();
}

// Makes quad firstQuad the one that index 0 reaches. GL records the array buffer bound at the
// call, so vao_ and the wanted ring buffer must both be bound first.
void UiPainter::pointAttributes(int firstQuad) {
  attributeBase_ = firstQuad;
  const auto stride = static_cast<GLsizei>(sizeof(Vertex));
  const uintptr_t base = static_cast<uintptr_t>(firstQuad) * 4u * sizeof(Vertex);
  auto at = [base](size_t field) { return reinterpret_cast<const void*>(base + field); };
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(Vertex, x)));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(Vertex, lx)));
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(Vertex, hw)));
  // GL_TRUE scales the colour bytes from 0..255 to 0..1 for the shader.
  glVertexAttribPointer(4, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(offsetof(Vertex, r)));
}

// With nothing pending this only reports whether every program exists; otherwise it waits for
// them, which can stall the first flush.
bool UiPainter::ready() {
  bool pending = false, all = true;
  for (int k = 0; k < kKinds; ++k) {
    pending = pending || pending_[k].program != 0;
    all = all && programs_[k] != 0;
  }
  if (!pending) return all;
  std::string why;
  if (finish(why)) return true;
  Debug::log("render: " + why + "; the UI is not drawn");
  return false;
}

void UiPainter::flush() {
  if (vertices_.empty()) return;
  if (!ready()) {
    vertices_.clear();
    return;
  }
  // Done after all text is queued and before any draw, so glyphs added to the atlas during the
  // frame are in the texture.
  uploadFont();
  int current = -1;
  glBindVertexArray(vao_);
  int first = 0;
  // Running totals give each batch its place: counts 3, 2 and 4 start at quads 0, 3 and 5.
  for (Batch& b : batches_) {
    b.firstQuad = first;
    first += b.quadCount;
  }
  const std::vector<Vertex>* upload = &vertices_;
  if (regroup_) {
    grouped_.resize(vertices_.size());
    // Quads filed under batches 0, 1, 0 land at places 0, 2, 1. Walking in submission order keeps
    // the order inside each batch, which decides what lies on top.
    for (size_t q = 0; q < quadBatch_.size(); ++q) {
      Batch& b = batches_[quadBatch_[q]];
      std::copy_n(vertices_.begin() + static_cast<std::ptrdiff_t>(q * 4), 4,
                  grouped_.begin() + static_cast<std::ptrdiff_t>(b.firstQuad + b.filled) * 4);
      ++b.filled;
    }
    upload = &grouped_;
  }
  // The next buffer of the ring (the draws of the last frames may still read theirs); the
  // attributes follow it.
  slot_ = StreamRing::next(slot_);
  // Also leaves the ring buffer bound, which pointAttributes needs here and inside the draw loop.
  vertexRing_.write(slot_, upload->data(), upload->size() * sizeof(Vertex));
  pointAttributes(0);
  // The units match those set in finish. Unit 0 is left active for the picture bound per batch.
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, fontTexture_);
  glActiveTexture(GL_TEXTURE0);
  // Depth test and culling stay off and blending stays on after the return; only the scissor test
  // and the vertex array are reset.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // Alpha has its own factors so that coverage adds up properly: 0.5 drawn over an opaque target
  // leaves 1, where the colour factors would give 0.75.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  for (const Batch& b : batches_) {
    if (b.quadCount == 0) continue;
    if (b.clip) {
      glEnable(GL_SCISSOR_TEST);
      GLint x = static_cast<GLint>(std::floor(b.clipRect.x));
      // Scissor boxes count y from the bottom: on a screen 1080 high, a clip at y = 100 with
      // height 200 starts at 780.
      GLint y = static_cast<GLint>(std::floor(static_cast<float>(height_) - b.clipRect.y - b.clipRect.h));
      glScissor(x, y, static_cast<GLsizei>(std::ceil(b.clipRect.w)), static_cast<GLsizei>(std::ceil(b.clipRect.h)));
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
    // uScreen belongs to each program, so it is set at every switch; current starts at -1, so the
    // first batch sets it too.
    if (b.kind != current) {
      current = b.kind;
      glUseProgram(programs_[current]);
      glUniform2f(uScreen_[current], static_cast<float>(width_), static_cast<float>(height_));
    }
    glBindTexture(GL_TEXTURE_2D, b.texture ? b.texture : white_);
    // The shared indices are regular, so a range of quads is drawn from an offset into them. 16-bit
    // indices reach maxQuads_ quads: a range beyond them moves the attributes' start to its first quad
    // instead (WebGL has no base-vertex draws).
    for (int done = 0; done < b.quadCount;) {
      // A batch of 20000 quads from 0 is drawn as 16384 and then 3616, the second after moving the
      // attributes to quad 16384, with index offset 0.
      int n = std::min(b.quadCount - done, maxQuads_);
      int start = b.firstQuad + done;
      if (start < attributeBase_ || start + n > attributeBase_ + maxQuads_) pointAttributes(start);
      const auto offset = static_cast<uintptr_t>(start - attributeBase_) * 6u * sizeof(uint16_t);
      glDrawElements(GL_TRIANGLES, n * 6, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(offset));
      ++drawCalls_;
      done += n;
    }
    quadsDrawn_ += b.quadCount;
  }
  glDisable(GL_SCISSOR_TEST);
  if (attributeBase_ != 0) pointAttributes(0);
  glBindVertexArray(0);
  // Clip and counters are kept, so more quads may be added and flushed before the next begin.
  vertices_.clear();
  quadBatch_.clear();
  batches_.clear();
  regroup_ = false;
}

}  // namespace eng::render
