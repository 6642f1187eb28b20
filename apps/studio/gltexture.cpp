/*
 * Moves RGBA pixels both ways between host images and OpenGL. Upload keeps one texture name across
 * calls and respecifies its storage only when the size changes. ReadFramebuffer is independent of
 * that texture and turns the rows over as it copies them.
 */
#include "apps/studio/gltexture.h"

#include <GL/gl.h>

#include <cstring>
#include <vector>

namespace studio {

static_assert(sizeof(host::Rgba) == 4, "host pixels upload as packed RGBA bytes");

GlTexture::~GlTexture() {
  if (name_ != 0) glDeleteTextures(1, &name_);
}

void GlTexture::Upload(const host::Image& image) {
  if (image.IsEmpty()) {
    if (name_ != 0) glDeleteTextures(1, &name_);
    name_ = 0;
    width_ = height_ = 0;
    return;
  }
  if (name_ == 0) {
    glGenTextures(1, &name_);
    glBindTexture(GL_TEXTURE_2D, name_);
    // One texel per screen pixel: the images are drawn at their own size.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glBindTexture(GL_TEXTURE_2D, name_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Unpack settings belong to the context, not the texture, so a row length left by other code
  // would skew the rows; 0 means rows are exactly the image's width.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // A new name can't take this branch: width_ and height_ are still 0 then, and the image isn't
  // empty, so its storage gets allocated first.
  if (image.GetWidth() == width_ && image.GetHeight() == height_) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, image.GetPixels().data());
  } else {
    width_ = image.GetWidth();
    height_ = image.GetHeight();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.GetPixels().data());
  }
}

host::Image ReadFramebuffer(host::Int32 width, host::Int32 height) {
  host::Image image;
  if (width < 1 || height < 1) return image;
  std::vector<host::Rgba> rows(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  image.Resize(width, height);
  // GL's rows run bottom to top.
  for (host::Int32 y = 0; y < height; ++y) {
    // With height 3, y = 0 takes GL row 2, y = 1 row 1 and y = 2 row 0.
    std::memcpy(&image.At(0, y), &rows[static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(width)],
                static_cast<std::size_t>(width) * sizeof(host::Rgba));
  }
  for (host::Rgba& p : image.GetPixels()) p.a = 255;  // the window has no use for its alpha
  return image;
}

}  // namespace studio
