/*
 * Writes tightly packed RGBA pixels, four bytes each, to a PNG file; a 2x2 image needs at least 16
 * bytes.
 */
#include <stb/stb_image_write.h>

#include "eng/Platform.h"

namespace eng {

bool writePng(const std::string& file, int width, int height, const std::string& rgba) {
  if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4) return false;
  return stbi_write_png(file.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

}  // namespace eng
