// Port: one virtual printer's entry in the configuration, with its action
// list. The list's Label is the port's name: the virtual printer's name and
// the suffix of its job pipe, kPipePortPrefix + name.
//
// Element "Port": "DriverName" (filled only for backups), then the
// "ActionList" element of the port's list.
#pragma once

#include <cstdint>
#include <string>

#include "common/actions/actionlist.h"
#include "common/sxp/persist.h"

class Port final : public SXP::IPersistObj {
 public:
  static const SXP::Tag kClassTag;

  // The port's name (its list's Label).
  std::wstring Name() const { return actions_.GetSummary(); }
  // The name of the port's job pipe, as the spooler reports the job's port.
  std::wstring PipeName() const;

  // The driver of the installed printer of the port's name. Raises
  // Exception from the spooler's error when the printer cannot be opened or
  // read.
  std::wstring GetInstalledDriverName() const;

  // The smallest time-out of the list's time-out children (kNoTimeout for
  // none), and their OnTimeout in order.
  std::uint32_t GetTimeout() { return actions_.GetTimeout(); }
  void OnTimeout() { actions_.OnTimeout(); }

  ActionList& actions() { return actions_; }
  const ActionList& actions() const { return actions_; }
  const std::wstring& DriverName() const { return driver_name_; }
  void SetDriverName(const std::wstring& name) { driver_name_ = name; }

  // Manager only (library kt_config_edit): renames the port, that is, sets
  // its list's Label to the bare printer name.
  void SetName(const std::wstring& name);

  const SXP::Tag& GetClassTag() const override { return kClassTag; }
  void WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const override;
  void BeginElement(SXP::IParser& parser, SXP::IElement& element) override;
  void EndElement(SXP::IParser& parser, SXP::IElement& element) override;

 private:
  ActionList actions_;
  std::wstring driver_name_;
};
