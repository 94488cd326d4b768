// Settings: the whole configuration, one XML file shared by the service and
// the manager (its path is the registry value "ConfigFile").
//
// A Settings is short-lived: built, loaded once, used and destroyed for every
// job, every wait of the service's main loop and every change the manager
// makes; the file is the only lasting state. Every load and save holds the
// machine-wide mutex "Global\Kestrune Config File".
//
//   Settings settings;
//   settings.Load();
//   settings.Run(job);
//
// File: "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", then "Settings" holding
// "Ports" (ports.h). Elements may come in any order; a missing element keeps
// its default and unknown elements are ignored.
#pragma once

#include <cstdint>
#include <string>

#include "common/ports.h"
#include "common/sxp/persist.h"

class Settings final : public SXP::IPersistObj {
 public:
  static const SXP::Tag kClassTag;

  // The "ConfigFile" value. Raises Exception from the registry error when
  // the key or value is missing or the value is longer than 259 characters.
  static std::wstring GetConfigFilePath();

  // Loads the configured file / the given file (restore), then turns nested
  // load-balancing action groups into LoadBalancing actions. A file that is
  // missing, unreadable or not well-formed raises "Cannot read settings
  // file". A stored password this machine cannot open loads as the empty
  // password, with a log line that names its action
  // (common/actions/unreadablepasswords.h), and is saved again as it was
  // stored (common/actions/sealedpassword.h).
  void Load();
  void Load(const std::wstring& path);

  // Writes the whole tree. The file is replaced only by a complete, flushed
  // copy (a temporary file in the same folder renamed over it), so a failed
  // save raises Exception from the error and leaves the old file as it was.
  // The old file's mode is kept; a new file gets platform::kSharedFileMode,
  // whatever the umask.
  void Save(const std::wstring& path) const;

  // Saves to the configured path, then sets the load-config event so that
  // the service reloads.
  void SaveAndNotify() const;

  // Runs the job through Before, its port's list and After.
  void Run(Ijob* job) { ports_.Run(job, true); }
  std::uint32_t GetTimeout() { return ports_.GetTimeout(); }

  // Fills every port's DriverName from its installed printer (for backups);
  // the first failure raises and leaves the remaining ports unchanged.
  void StoreInstalledDriverNames();

  // Replaces every action group nested in a port's list (depth first, not
  // descending into other grouping actions) whose EnableLoadBalancing is set
  // by a LoadBalancing action with the group's UID and children. A port's
  // top-level list and the Before and After lists are left as they are.
  void ConvertLoadBalancingLists();

  Ports& ports() { return ports_; }
  const Ports& ports() const { return ports_; }

  const SXP::Tag& GetClassTag() const override { return kClassTag; }
  void WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const override;
  void BeginElement(SXP::IParser& parser, SXP::IElement& element) override;
  void EndElement(SXP::IParser& parser, SXP::IElement& element) override {}

 private:
  Ports ports_;
};
