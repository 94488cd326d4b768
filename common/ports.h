// Ports: the virtual printers' entries and the two global lists, Before and
// After, that run for every job.
//
// Element "Ports": "Before" holding the Before list's "ActionList" element,
// "After" likewise, then one "Port" element per port in order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/actions/actionlist.h"
#include "common/port.h"
#include "common/sxp/persist.h"

class Ports final : public SXP::IPersistObj {
 public:
  using List = std::vector<std::shared_ptr<Port>>;

  static const SXP::Tag kClassTag;

  // Runs the Before list (never the job's last action), the list of the port
  // whose pipe name equals the job's PortName (case-sensitive; the first
  // match; its last action is last only when isLast and After is empty), and
  // the After list (its last action is the job's last). A job whose port is
  // not configured logs "Port not found in Ports::Run" and still runs Before
  // and After. An exception out of one of the lists ends the run.
  void Run(Ijob* job, bool isLast);

  // The smallest time-out over the ports' lists (kNoTimeout for none), and
  // OnTimeout for every port in order. The Before and After lists take no
  // part: a time-out action there never fires by time.
  std::uint32_t GetTimeout();
  void OnTimeout();

  // Manager only (library kt_config_edit). A port is found by its pipe name,
  // kPipePortPrefix + Label, compared exactly (case-sensitive); the first in
  // list order wins.
  //
  // The port of that pipe name; "Port not found" (ports - 103) when none.
  std::shared_ptr<Port> FindByPipeName(const std::wstring& pipe_name) const;
  // Removes the port of that pipe name; "Port not found" (ports - 148) when
  // none.
  void Remove(const std::wstring& pipe_name);
  // Replaces, in place, the first port whose Label equals the new port's;
  // appends the new port when none does.
  void AddOrReplace(std::shared_ptr<Port> port);

  List& ports() { return ports_; }
  const List& ports() const { return ports_; }
  ActionList& Before() { return before_; }
  const ActionList& Before() const { return before_; }
  ActionList& After() { return after_; }
  const ActionList& After() const { return after_; }

  const SXP::Tag& GetClassTag() const override { return kClassTag; }
  void WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const override;
  void BeginElement(SXP::IParser& parser, SXP::IElement& element) override;
  void EndElement(SXP::IParser& parser, SXP::IElement& element) override {}

 private:
  List ports_;
  ActionList before_;
  ActionList after_;
};
