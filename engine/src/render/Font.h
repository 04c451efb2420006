#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace eng::render {

/// Glyphs of one or two faces (regular, bold) as signed-distance fields in one atlas, added as
/// they are first asked for. Sizes are in pixels of the bake size; scale by `size / kBakeSize`.
/// `loadInBackground` loads the faces and bakes the commonest glyphs on a worker thread while the
/// game starts; the first use of the font stops the worker where it is and takes over.
class Font {
 public:
  static constexpr float kBakeSize = 48.0f;
  static constexpr int kAtlasSize = 1024;
  static constexpr int kPadding = 6;  ///< distance-field spread, bake pixels

  struct Glyph {
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  ///< atlas coordinates
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  ///< quad offsets from the pen, y down, bake pixels
    float advance = 0;
    int index = 0;                         ///< glyph index in the face (kerning)
    bool visible = false;
  };

  Font();
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  /// Loads the faces from TrueType files; an empty or unreadable bold path uses the regular face.
  bool load(const std::string& regularFile, const std::string& boldFile);
  /// `load` and then glyph baking on a worker thread, until the font is first used.
  void loadInBackground(std::string regularFile, std::string boldFile);
  bool loaded() {
    settle();
    return faces_[0].loaded;
  }
  /// True while the worker of `loadInBackground` is still loading or baking (asking anything
  /// else of the font stops it).
  bool busy() const { return worker_.joinable() && !done_; }

  const Glyph& glyph(uint32_t codepoint, bool bold);
  float kerning(bool bold, int leftIndex, int rightIndex);
  float ascent() {  ///< bake pixels above the baseline
    settle();
    return ascent_;
  }
  float descent() {  ///< bake pixels below the baseline (positive)
    settle();
    return descent_;
  }
  float lineHeight() {
    settle();
    return lineHeight_;
  }

  /// Width of a run of UTF-8 text at `sizePx`.
  float measure(std::string_view text, float sizePx, bool bold);

  /// The atlas (one byte per texel) and whether it changed since `clearDirty`.
  const std::vector<uint8_t>& atlas() {
    settle();
    return atlas_;
  }
  bool dirty() {
    settle();
    return dirty_;
  }
  void clearDirty() {
    settle();
    dirty_ = false;
  }

  /// Decodes one UTF-8 code point at `i`, advancing it; malformed bytes give U+FFFD.
  static uint32_t nextCodepoint(std::string_view s, size_t& i);

 private:
  struct Face {
    bool loaded = false;
    std::vector<unsigned char> data;
    void* info = nullptr;  // stbtt_fontinfo
    float scale = 1.0f;
    std::array<Glyph, 128> ascii{};
    std::array<bool, 128> asciiDone{};
    std::unordered_map<uint32_t, Glyph> other;
  };
  bool loadNow(const std::string& regularFile, const std::string& boldFile);
  bool loadFace(Face& face, const std::string& file);
  Glyph bake(Face& face, uint32_t codepoint);
  const Glyph& glyphNow(uint32_t codepoint, bool bold);
  // Stops the worker (it finishes the glyph in hand) and waits for it; the font is then this
  // thread's alone.
  void settle() {
    if (!worker_.joinable()) return;
    stop_ = true;
    worker_.join();
  }

  std::array<Face, 2> faces_;
  std::vector<uint8_t> atlas_;
  int penX_ = 1, penY_ = 1, rowHeight_ = 0;
  bool dirty_ = true;
  float ascent_ = 0, descent_ = 0, lineHeight_ = 0;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{true};
};

}  // namespace eng::render
