// The manager's pictures are PNG files built into the program
// (embed_pictures.cmake); this turns one into a bitmap.
#pragma once

#include <wx/bitmap.h>

#include <cstddef>

namespace manager {

// The PNG of `size` bytes at `data` as a bitmap with its alpha channel; an
// invalid bitmap when the bytes are not a PNG.
wxBitmap PngPicture(const unsigned char* data, std::size_t size);

}  // namespace manager
