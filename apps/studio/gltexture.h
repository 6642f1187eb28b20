// A host image as an OpenGL texture for Dear ImGui to draw, and the GL framebuffer read back as a
// host image. Needs a current GL context.
#pragma once

#include <cstdint>

#include "host/core/image.h"
#include "host/core/types.h"

namespace studio {

class GlTexture {
 public:
  GlTexture() = default;
  GlTexture(const GlTexture&) = delete;
  GlTexture& operator=(const GlTexture&) = delete;
  virtual ~GlTexture();

  // Replaces the texture's pixels with image (RGBA, rows top to bottom); an empty image frees it.
  void Upload(const host::Image& image);
  // The GL name (0 before the first upload), as ImGui's texture id wants it.
  void* GetImGuiId() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(name_)); }
  bool IsEmpty() const { return name_ == 0; }
  host::Int32 GetWidth() const { return width_; }
  host::Int32 GetHeight() const { return height_; }

 private:
  unsigned int name_ = 0;
  host::Int32 width_ = 0;
  host::Int32 height_ = 0;
};

// The bound framebuffer's colour (the back buffer, before the swap) as an image, rows top to bottom.
host::Image ReadFramebuffer(host::Int32 width, host::Int32 height);

}  // namespace studio
