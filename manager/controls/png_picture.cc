#include "manager/controls/png_picture.h"

#include <wx/image.h>
#include <wx/mstream.h>

namespace manager {

wxBitmap PngPicture(const unsigned char* data, std::size_t size) {
  // The handler is added on first use, so no start-up code has to remember it.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxMemoryInputStream stream(data, size);
  return wxBitmap(wxImage(stream, wxBITMAP_TYPE_PNG));
}

}  // namespace manager
