/*
 * Implements Port's persistence and the spooler lookup of the printer installed under the port's
 * name. Writing emits the driver name value and then the action list inside one "Port" object.
 * Reading takes the nested action list when its element begins and the driver name when its
 * element ends.
 */
#include "common/port.h"

#include "common/exception.h"
#include "common/printers/printers.h"
#include "common/sxp/writer.h"
#include "platform/spooler/spooler.h"

namespace {

const SXP::Tag kDriverName("DriverName");

// Closes a spooler printer handle on every path.
class PrinterCloser {
 public:
  explicit PrinterCloser(platform::spooler::PrinterHandle handle) : handle_(handle) {}
  // The destructor also runs on the exception path, so the throw after a failed GetPrinter still
  // closes the handle.
  ~PrinterCloser() { platform::spooler::ClosePrinter(handle_); }
  PrinterCloser(const PrinterCloser&) = delete;
  PrinterCloser& operator=(const PrinterCloser&) = delete;

 private:
  platform::spooler::PrinterHandle handle_;
};

}  // namespace

const SXP::Tag Port::kClassTag("Port");

std::wstring Port::PipeName() const { return kPipePortPrefix + Name(); }

std::wstring Port::GetInstalledDriverName() const {
  platform::spooler::PrinterHandle handle = nullptr;
  win::DWORD error = platform::spooler::OpenPrinter(Name(), &handle);
  // No closer exists yet at this point, so a failed open leaves nothing to close.
  if (error != win::ERROR_SUCCESS) throw Exception(error, 83, L"port");
  const PrinterCloser closer(handle);
  platform::spooler::PrinterInfo2 info;
  error = platform::spooler::GetPrinter(handle, &info);
  if (error != win::ERROR_SUCCESS) throw Exception(error, 98, L"port");
  return info.driver_name;
}

void Port::WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const {
  writer.BeginObject(kClassTag, attributes);
  writer.WriteValue(kDriverName, driver_name_);
  writer.WriteObject(actions_, attributes);
  writer.EndObject(kClassTag);
}

void Port::BeginElement(SXP::IParser& parser, SXP::IElement& element) {
  // The action list is handed to the parser as a nested object; other beginning elements are
  // ignored here.
  if (element.IsA(ActionList::kClassTag)) parser.ReadObject(&actions_);
}

void Port::EndElement(SXP::IParser& parser, SXP::IElement& element) {
  // DriverName is a plain value and is retrieved at its end event; other ending elements are
  // ignored.
  if (element.IsA(kDriverName)) element.Retrieve(driver_name_);
}
