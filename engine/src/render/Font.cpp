/*
 * Turns TrueType faces into glyph distance fields packed in one atlas, and measures text from the
 * glyphs' advances and kerning. Loading parses a face and sets its scale; a lookup then bakes a
 * code point the first time it is asked for and answers from the face's cache afterwards. The
 * faces and the atlas have no lock: public methods that touch them first join the worker through
 * settle, while the worker itself uses loadNow and glyphNow, since settle there would make it join
 * itself.
 */
#include "render/Font.h"

#include <stb/stb_truetype.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

namespace eng::render {

Font::Font() : atlas_(static_cast<size_t>(kAtlasSize) * kAtlasSize, 0) {}

Font::~Font() {
  settle();
  for (Face& f : faces_) delete static_cast<stbtt_fontinfo*>(f.info);
}

namespace {
// Printable ASCII in the order a menu tends to need it: bold numbers and capitals (buttons,
// titles, counters), plain small letters (hints), then the rest of both faces.
constexpr std::string_view kCapitals = " 0123456789EAOIRTNSLCUDPMHGBFYWKVXZJQ";
constexpr std::string_view kSmall = " eaoirtnslcudpmhgbfywkvxzjq.,!?";
constexpr std::string_view kRest = ":%+-/()'\"#&*;<=>@[]_{|}~`$^\\";
}  // namespace

void Font::loadInBackground(std::string regularFile, std::string boldFile) {
  settle();
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  // A page without threads loads the faces now; the glyphs are baked as they are first drawn.
  loadNow(regularFile, boldFile);
  return;
#endif
  // An earlier settle may have left stop_ set, which would make the new worker skip its baking.
  stop_ = false;
  done_ = false;
  worker_ = std::thread([this, regular = std::move(regularFile), bold = std::move(boldFile)] {
    if (!loadNow(regular, bold)) {
      done_ = true;
      return;
    }
    const std::pair<std::string_view, bool> order[] = {{kCapitals, true}, {kSmall, false}, {kCapitals, false},
                                                        {kSmall, true},    {kRest, false},  {kRest, true}};
    for (const auto& [chars, bold] : order)
      for (char c : chars) {
        // Leaves the inner loop only; each remaining pass then breaks at its first character, so
        // no further glyph is baked.
        if (stop_) break;
        glyphNow(static_cast<unsigned char>(c), bold);
      }
    done_ = true;
  });
}

bool Font::loadFace(Face& face, const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  face.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (face.data.empty()) return false;
  auto* info = new stbtt_fontinfo{};
  int offset = stbtt_GetFontOffsetForIndex(face.data.data(), 0);
  if (offset < 0 || !stbtt_InitFont(info, face.data.data(), offset)) {
    delete info;
    face.data.clear();
    return false;
  }
  // stb_truetype keeps a pointer into face.data rather than a copy, so the bytes must stay in
  // place for as long as info is used.
  face.info = info;
  face.scale = stbtt_ScaleForMappingEmToPixels(info, kBakeSize);
  face.loaded = true;
  return true;
}

bool Font::load(const std::string& regularFile, const std::string& boldFile) {
  settle();
  return loadNow(regularFile, boldFile);
}

bool Font::loadNow(const std::string& regularFile, const std::string& boldFile) {
  if (!loadFace(faces_[0], regularFile)) return false;
  if (!boldFile.empty()) loadFace(faces_[1], boldFile);
  // The line metrics come from the regular face alone, so bold text shares its baseline and line
  // spacing.
  auto* info = static_cast<stbtt_fontinfo*>(faces_[0].info);
  int asc = 0, desc = 0, gap = 0;
  stbtt_GetFontVMetrics(info, &asc, &desc, &gap);
  ascent_ = static_cast<float>(asc) * faces_[0].scale;
  descent_ = static_cast<float>(-desc) * faces_[0].scale;
  lineHeight_ = static_cast<float>(asc - desc + gap) * faces_[0].scale;
  return true;
}

Font::Glyph Font::bake(Face& face, uint32_t codepoint) {
  auto* info = static_cast<stbtt_fontinfo*>(face.info);
  Glyph g;
  int index = stbtt_FindGlyphIndex(info, static_cast<int>(codepoint));
  // A code point the face lacks has index 0 and borrows the glyph of U+FFFD, or else of '?'; those
  // two are not replaced themselves.
  if (index == 0 && codepoint != 0xFFFD && codepoint != '?') {
    int q = stbtt_FindGlyphIndex(info, 0xFFFD);
    index = q ? q : stbtt_FindGlyphIndex(info, '?');
  }
  g.index = index;
  int adv = 0, lsb = 0;
  stbtt_GetGlyphHMetrics(info, index, &adv, &lsb);
  g.advance = static_cast<float>(adv) * face.scale;
  int w = 0, h = 0, xoff = 0, yoff = 0;
  // The value is 128 on the outline and changes by 128 / 6, about 21.3, per pixel, so it reaches 0
  // six pixels outside, where the padding ends.
  unsigned char* sdf = stbtt_GetGlyphSDF(info, face.scale, index, kPadding, 128,
                                         128.0f / static_cast<float>(kPadding), &w, &h, &xoff, &yoff);
  if (!sdf) return g;  // a space: advance only
  // Glyphs fill rows from left to right with a one-texel gap: at penX_ 990 a glyph 40 wide would
  // need 1031 of 1024 texels, so it starts a new row below the tallest glyph of this one.
  if (penX_ + w + 1 > kAtlasSize) {
    penX_ = 1;
    penY_ += rowHeight_ + 1;
    rowHeight_ = 0;
  }
  if (penY_ + h + 1 > kAtlasSize) {
    stbtt_FreeSDF(sdf, nullptr);
    return g;  // atlas full: the glyph is skipped, its advance kept
  }
  for (int y = 0; y < h; ++y)
    std::memcpy(&atlas_[static_cast<size_t>(penY_ + y) * kAtlasSize + static_cast<size_t>(penX_)], sdf + y * w,
                static_cast<size_t>(w));
  stbtt_FreeSDF(sdf, nullptr);
  const float inv = 1.0f / static_cast<float>(kAtlasSize);
  g.u0 = static_cast<float>(penX_) * inv;
  g.v0 = static_cast<float>(penY_) * inv;
  g.u1 = static_cast<float>(penX_ + w) * inv;
  g.v1 = static_cast<float>(penY_ + h) * inv;
  g.x0 = static_cast<float>(xoff);
  g.y0 = static_cast<float>(yoff);
  g.x1 = static_cast<float>(xoff + w);
  g.y1 = static_cast<float>(yoff + h);
  g.visible = true;
  penX_ += w + 1;
  if (h > rowHeight_) rowHeight_ = h;
  dirty_ = true;
  return g;
}

const Font::Glyph& Font::glyph(uint32_t codepoint, bool bold) {
  settle();
  return glyphNow(codepoint, bold);
}

const Font::Glyph& Font::glyphNow(uint32_t codepoint, bool bold) {
  Face& face = (bold && faces_[1].loaded) ? faces_[1] : faces_[0];
  if (codepoint < 128) {
    if (!face.asciiDone[codepoint]) {
      face.ascii[codepoint] = bake(face, codepoint);
      face.asciiDone[codepoint] = true;
    }
    return face.ascii[codepoint];
  }
  auto it = face.other.find(codepoint);
  if (it != face.other.end()) return it->second;
  // References into an unordered_map survive rehashing, so a glyph handed out earlier stays valid
  // when others are added.
  return face.other.emplace(codepoint, bake(face, codepoint)).first->second;
}

float Font::kerning(bool bold, int leftIndex, int rightIndex) {
  settle();
  const Face& face = (bold && faces_[1].loaded) ? faces_[1] : faces_[0];
  if (!face.loaded || leftIndex == 0 || rightIndex == 0) return 0.0f;
  auto* info = static_cast<stbtt_fontinfo*>(face.info);
  return static_cast<float>(stbtt_GetGlyphKernAdvance(info, leftIndex, rightIndex)) * face.scale;
}

float Font::measure(std::string_view text, float sizePx, bool bold) {
  settle();
  if (!faces_[0].loaded) return 0.0f;
  float w = 0.0f;
  int prev = 0;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = nextCodepoint(text, i);
    const Glyph& g = glyph(cp, bold);
    w += kerning(bold, prev, g.index) + g.advance;
    prev = g.index;
  }
  return w * sizePx / kBakeSize;
}

uint32_t Font::nextCodepoint(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = byte(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  // Keeps the payload bits of the lead byte: E2 82 AC has extra 2, so E2 & 0F gives 2, then 0x82
  // after the second byte and 0x20AC after the third.
  uint32_t cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    uint8_t cc = byte(i + static_cast<size_t>(k));
    // The byte that breaks the sequence is left for the next call, as it may start a character: C3
    // 41 gives U+FFFD, then 'A'.
    if ((cc & 0xC0) != 0x80) {
      i += static_cast<size_t>(k);
      return 0xFFFD;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += static_cast<size_t>(extra) + 1;
  return cp;
}

}  // namespace eng::render
