// The manager's pictures, drawn for it (icons/draw.sh) and built into the
// program from the PNG files under icons/.
#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>

namespace manager {

enum class Picture {
  kPrinter,           // a row of the printer list (32 x 32)
  kNewPrinter,        // toolbar: New
  kEdit,              // toolbar: Edit
  kDelete,            // toolbar: Delete
  kDocument,          // toolbar: Test
  kDocumentDisabled,  // toolbar: Test, disabled
  kProduct,           // the main window's icon
  kSplash,            // the splash and about picture (450 x 250)
  kRunScript,         // the script editor's tools: Run
  kFields,            //   and Fields
};

// The picture as a bitmap (with its alpha channel). Never fails: the bytes
// are part of the program.
wxBitmap LoadPicture(Picture picture);
wxIcon LoadIcon(Picture picture);

}  // namespace manager
