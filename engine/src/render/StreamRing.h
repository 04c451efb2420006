#pragma once

#include "render/Gl.h"

#include <cstddef>

namespace eng::render {

/// Vertex or index data written anew every frame, in a ring of buffer objects sized at load. Each
/// frame writes the next buffer of the ring with glBufferSubData: the buffers of the frames the
/// GPU may still be drawing keep their storage, so the driver neither waits for them nor makes new
/// storage (as glBufferData each frame would). A buffer grows, to twice what was asked, only
/// when a frame needs more than it holds.
class StreamRing {
 public:
  static constexpr int kSlots = 3;

  /// Makes the buffers, each of `bytes`, for `target` (GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER).
  void create(GLenum target, std::size_t bytes);
  void destroy();
  GLuint buffer(int slot) const { return ids_[slot]; }
  /// Binds the buffer of `slot` to the target and writes `bytes` of `data` at its start. An index
  /// ring's binding belongs to the vertex array bound at the time: bind the slot's first.
  void write(int slot, const void* data, std::size_t bytes);
  /// The next slot after `slot`.
  static int next(int slot) { return (slot + 1) % kSlots; }

 private:
  GLenum target_ = 0;
  GLuint ids_[kSlots] = {};
  std::size_t capacity_[kSlots] = {};
};

}  // namespace eng::render
