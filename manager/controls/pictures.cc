#include "manager/controls/pictures.h"

#include <cstddef>

#include "manager/controls/png_picture.h"

namespace manager {
namespace embedded {
extern const unsigned char kPrinterPng[], kNewPrinterPng[], kEditPng[], kDeletePng[],
    kDocumentPng[], kDocumentDisabledPng[], kProductPng[], kSplashPng[], kRunScriptPng[],
    kFieldsPng[];
extern const std::size_t kPrinterPngSize, kNewPrinterPngSize, kEditPngSize, kDeletePngSize,
    kDocumentPngSize, kDocumentDisabledPngSize, kProductPngSize, kSplashPngSize,
    kRunScriptPngSize, kFieldsPngSize;
}  // namespace embedded

namespace {

struct Bytes {
  const unsigned char* data;
  std::size_t size;
};

Bytes PictureBytes(Picture picture) {
  using namespace embedded;
  switch (picture) {
    case Picture::kPrinter: return {kPrinterPng, kPrinterPngSize};
    case Picture::kNewPrinter: return {kNewPrinterPng, kNewPrinterPngSize};
    case Picture::kEdit: return {kEditPng, kEditPngSize};
    case Picture::kDelete: return {kDeletePng, kDeletePngSize};
    case Picture::kDocument: return {kDocumentPng, kDocumentPngSize};
    case Picture::kDocumentDisabled: return {kDocumentDisabledPng, kDocumentDisabledPngSize};
    case Picture::kProduct: return {kProductPng, kProductPngSize};
    case Picture::kSplash: return {kSplashPng, kSplashPngSize};
    case Picture::kRunScript: return {kRunScriptPng, kRunScriptPngSize};
    case Picture::kFields: return {kFieldsPng, kFieldsPngSize};
  }
  return {kProductPng, kProductPngSize};
}

}  // namespace

wxBitmap LoadPicture(Picture picture) {
  const Bytes bytes = PictureBytes(picture);
  return PngPicture(bytes.data, bytes.size);
}

wxIcon LoadIcon(Picture picture) {
  wxIcon icon;
  icon.CopyFromBitmap(LoadPicture(picture));
  return icon;
}

}  // namespace manager
