/*
 * Dispatches a job over the configured ports and persists them. Run passes the job through Before,
 * then the port whose pipe name matches the job's port, then After. Only ports contribute
 * time-outs. Reading wraps Before and After in tag elements of their own and appends a new Port
 * for each Port element.
 */
#include "common/ports.h"

#include "common/jobaccess.h"
#include "common/actions/actionlog.h"
#include "common/sxp/writer.h"

namespace {
const SXP::Tag kBefore("Before");
const SXP::Tag kAfter("After");
}  // namespace

const SXP::Tag Ports::kClassTag("Ports");

void Ports::Run(Ijob* job, bool isLast) {
  before_.Run(job, false);
  const std::wstring port_name = JobText(job, &Ijob::get_PortName);
  bool found = false;
  for (const auto& port : ports_) {
    if (port->PipeName() == port_name) {
      // With isLast true and After empty, the port's list gets true. With After non-empty it gets
      // false, and After's run passes true.
      port->actions().Run(job, isLast && after_.IsEmpty());
      found = true;
      break;
    }
  }
  if (!found) ActionLog().Error(L"Port not found in Ports::Run");
  after_.Run(job, true);
}

std::uint32_t Ports::GetTimeout() {
  std::uint32_t result = kNoTimeout;
  // EarlierTimeout folds each port's value into result; starting from kNoTimeout makes an empty
  // port list give kNoTimeout.
  for (const auto& port : ports_) result = EarlierTimeout(result, port->GetTimeout());
  return result;
}

void Ports::OnTimeout() {
  for (const auto& port : ports_) port->OnTimeout();
}

void Ports::WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const {
  writer.BeginObject(kClassTag, attributes);
  writer.BeginObject(kBefore, attributes);
  writer.WriteObject(before_, attributes);
  writer.EndObject(kBefore);
  writer.BeginObject(kAfter, attributes);
  writer.WriteObject(after_, attributes);
  writer.EndObject(kAfter);
  for (const auto& port : ports_) writer.WriteObject(*port, attributes);
  writer.EndObject(kClassTag);
}

void Ports::BeginElement(SXP::IParser& parser, SXP::IElement& element) {
  if (element.IsA(Port::kClassTag)) {
    // Every Port element appends a new entry. Two ports with the same name both stay, and Run uses
    // the first.
    ports_.push_back(std::make_shared<Port>());
    parser.ReadObject(ports_.back().get());
  } else if (element.IsA(kBefore)) {
    parser.ReadObject(&before_);
  } else if (element.IsA(kAfter)) {
    parser.ReadObject(&after_);
  }
}
