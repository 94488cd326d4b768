#include "ktjob/rawprint.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/spooler/spooler.h"
#include "platform/text.h"

namespace spl = platform::spooler;
using platform::com::HRESULT;

namespace {

// The file is streamed through one buffer of this size.
constexpr std::size_t kCopyBlock = 4096;

// The HRESULT of the thread's last error, as the spooler left it.
HRESULT LastErrorResult() {
  return static_cast<HRESULT>(0x80070000u | (platform::GetLastError() & 0xFFFFu));
}

std::wstring OrEmpty(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(); }

// An open printer handle; closed when released.
class RawPrinter {
 public:
  RawPrinter() = default;
  RawPrinter(const RawPrinter&) = delete;
  RawPrinter& operator=(const RawPrinter&) = delete;
  ~RawPrinter() { Close(); }

  HRESULT Open(const wchar_t* name) {
    Close();
    spl::PrinterDefaults defaults;
    defaults.datatype = L"RAW";
    defaults.desired_access = spl::PRINTER_ACCESS_USE;
    if (spl::OpenPrinter(OrEmpty(name), &handle_, defaults) != win::ERROR_SUCCESS) {
      handle_ = nullptr;
      return LastErrorResult();
    }
    return platform::com::S_OK;
  }

  spl::PrinterHandle Get() const { return handle_; }

 private:
  void Close() {
    if (handle_) spl::ClosePrinter(std::exchange(handle_, nullptr));
  }

  spl::PrinterHandle handle_ = nullptr;
};

// The started document of a printer handle; ended when released.
class DocPrinterGuard {
 public:
  explicit DocPrinterGuard(spl::PrinterHandle handle) : handle_(handle) {}
  DocPrinterGuard(const DocPrinterGuard&) = delete;
  DocPrinterGuard& operator=(const DocPrinterGuard&) = delete;
  ~DocPrinterGuard() {
    if (handle_) (void)spl::EndDocPrinter(std::exchange(handle_, nullptr));
  }

 private:
  spl::PrinterHandle handle_;
};

// The started page of a printer handle; ended when released.
class PagePrinterGuard {
 public:
  PagePrinterGuard() = default;
  PagePrinterGuard(const PagePrinterGuard&) = delete;
  PagePrinterGuard& operator=(const PagePrinterGuard&) = delete;
  ~PagePrinterGuard() { End(); }

  bool Start(spl::PrinterHandle handle) {
    End();
    if (spl::StartPagePrinter(handle) != win::ERROR_SUCCESS) return false;
    handle_ = handle;
    return true;
  }

 private:
  void End() {
    if (handle_) (void)spl::EndPagePrinter(std::exchange(handle_, nullptr));
  }

  spl::PrinterHandle handle_ = nullptr;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

HRESULT CopyFile(std::FILE* file, spl::PrinterHandle printer) {
  auto buffer = std::make_unique<char[]>(kCopyBlock);
  for (;;) {
    std::size_t got = std::fread(buffer.get(), 1, kCopyBlock, file);
    if (got > 0) {
      win::DWORD written = 0;
      if (spl::WritePrinter(printer, buffer.get(), got, &written) != win::ERROR_SUCCESS)
        return win::E_FAIL;
    }
    if (got < kCopyBlock) return std::feof(file) ? platform::com::S_OK : win::E_FAIL;
  }
}

}  // namespace

bool IsVersion4Driver(const wchar_t* PrinterName) {
  RawPrinter printer;
  printer.Open(PrinterName);  // a failed open leaves no handle; the query fails
  if (!printer.Get()) return false;
  spl::DriverInfo3 driver;
  if (spl::GetPrinterDriver(printer.Get(), &driver) != win::ERROR_SUCCESS) return false;
  return driver.version == 4;
}

HRESULT RawPrintFile(const wchar_t* FileName, const wchar_t* PrinterName,
                     const wchar_t* DocumentName, std::uint32_t reprints,
                     const std::wstring& on_behalf_of) {
  try {
    RawPrinter printer;
    HRESULT hr = printer.Open(PrinterName);
    if (platform::com::FAILED(hr)) return hr;

    spl::DocInfo1 doc;
    doc.document_name = OrEmpty(DocumentName ? DocumentName : FileName);
    doc.datatype = IsVersion4Driver(PrinterName) ? L"XPS_PASS" : L"RAW";
    doc.reprints = reprints;
    doc.on_behalf_of = on_behalf_of;
    win::DWORD job_id = 0;
    if (spl::StartDocPrinter(printer.Get(), doc, &job_id) != win::ERROR_SUCCESS)
      return LastErrorResult();
    DocPrinterGuard document(printer.Get());

    PagePrinterGuard page;
    if (!page.Start(printer.Get())) return LastErrorResult();

    if (!FileName) return win::E_FAIL;
    // A name that has no UTF-8 form (a lone surrogate) names no file; its
    // replacement text might name another one.
    const std::string path = platform::ToUtf8(FileName);
    if (platform::FromUtf8(path) != FileName) return win::E_FAIL;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return win::E_FAIL;
    return CopyFile(file.get(), printer.Get());
  } catch (...) {
    // The routine reports and never throws (out of memory is the only way
    // here).
    return win::E_FAIL;
  }
}
