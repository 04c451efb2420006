/*
 * Owns one GL buffer per slot and remembers each slot's size, so write reallocates only the slot
 * that is too small.
 */
#include "render/StreamRing.h"

namespace eng::render {

void StreamRing::create(GLenum target, std::size_t bytes) {
  target_ = target;
  glGenBuffers(kSlots, ids_);
  for (int k = 0; k < kSlots; ++k) {
    glBindBuffer(target_, ids_[k]);
    glBufferData(target_, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_DRAW);
    capacity_[k] = bytes;
  }
}

void StreamRing::destroy() {
  if (ids_[0]) glDeleteBuffers(kSlots, ids_);
  for (int k = 0; k < kSlots; ++k) {
    ids_[k] = 0;
    capacity_[k] = 0;
  }
}

void StreamRing::write(int slot, const void* data, std::size_t bytes) {
  glBindBuffer(target_, ids_[slot]);
  // A slot of 100 bytes asked for 150 becomes 300. Reallocating drops the old contents, and the
  // write below starts again at byte 0.
  if (bytes > capacity_[slot]) {
    capacity_[slot] = bytes * 2;
    glBufferData(target_, static_cast<GLsizeiptr>(capacity_[slot]), nullptr, GL_STREAM_DRAW);
  }
  if (bytes) glBufferSubData(target_, 0, static_cast<GLsizeiptr>(bytes), data);
}

}  // namespace eng::render
