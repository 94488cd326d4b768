// RePrint ("Reprint"): sends the job's spool file unchanged to another
// printer as a new spooler document, in raw mode (XPS pass-through for
// printers whose driver works on the XPS pipeline). The usual child of
// Failover and Load Balancing, which skip it while IsAvailable is false. It
// never consumes the spool file.
//
// Element "RePrint": "PrinterName", "SpoolPausedJob".
//
// The new document carries the job's document name, the job's user as its
// owner (when the spooler lets the service set it) and as many pages as the
// job: the first holds all the data, the others are empty. With
// SpoolPausedJob it is paused as soon as it exists. When the copy fails after
// the document was started, the new spooler job is deleted, so the
// destination never prints part of a document. LastPrinter is set after a
// complete copy. Inside a Run As the spooler is reached as the service (its
// store is the service's) and the spool file is read as the account.
//
// A Reprint never loops: it refuses the printer whose job it is (whose
// actions would reprint the new job again), and a job with kMostReprints
// reprints behind it (ktjob/ijoborigin.h), so that virtual printers
// reprinting to each other stop; either fails the action with a text that
// names the loop.
#pragma once

#include <cstdint>
#include <string>

#include "common/actions/actionobject.h"
#include "platform/spooler/spooler.h"

class RePrint final : public IActionObject {
 public:
  static const SXP::Tag kClassTag;

  // PrinterName empty: a configuration that is read sets it, a new action of
  // the manager takes the default printer (UseDefaultPrinter).
  RePrint() = default;

  // Sets PrinterName to the machine's default printer (empty when there is
  // none), as a new action in the manager starts out.
  void UseDefaultPrinter();

  void Run(Ijob* job, bool isLast) override;

  std::wstring GetName() const override { return L"Reprint"; }
  std::wstring GetSummary() const override { return printer_name_; }
  std::wstring GetDescription() const override { return L"Reprint to another printer"; }
  // Whether the printer exists and can print now (IsPrinterReady).
  bool IsAvailable() const override;

  const SXP::Tag& GetClassTag() const override { return kClassTag; }
  void WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const override;
  void BeginElement(SXP::IParser& parser, SXP::IElement& element) override {}
  void EndElement(SXP::IParser& parser, SXP::IElement& element) override;

  const std::wstring& PrinterName() const { return printer_name_; }
  void SetPrinterName(const std::wstring& name) { printer_name_ = name; }
  bool SpoolPausedJob() const { return spool_paused_job_; }
  void SetSpoolPausedJob(bool paused) { spool_paused_job_ = paused; }

 private:
  std::wstring printer_name_;
  bool spool_paused_job_ = false;
};

// False when the printer's status shows it cannot print (paused, error,
// pending deletion, paper or toner problems, offline, door open ...: the mask
// 0xF418DF) or one of its jobs is in error, offline, out of paper or waiting
// for the user (0x462). Raises Exception when the printer cannot be queried.
bool IsPrinterReady(platform::spooler::PrinterHandle printer);

// Makes user_name the owner of the spooler job. Never fails: when the spooler
// refuses, the job keeps its owner and nothing is said.
void SetJobUserName(const std::wstring& printer_name, std::uint32_t job_id,
                    const std::wstring& user_name);
