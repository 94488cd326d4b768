// The steps that create and rename a virtual printer.
//
// A virtual printer named N is three things that change together: the Port
// labelled N in the configuration, the local monitor's port
// kPipePortPrefix + N in the spooler, and the local printer N on that port.
// Every step that changes the configuration loads it afresh, changes it and
// saves it with SaveAndNotify (through the configuration seam), and saves
// only after its spooler change succeeded, so the service never reads a
// configuration that describes a port the spooler lacks.
//
// Each Undo restores what its Do changed, and only that:
//   - a Port that a Do replaced comes back, one it added goes;
//   - a spooler port goes only when the Do created it;
//   - a Do that fails after its spooler change took that change back before
//     it raises, so a failed step leaves nothing behind.
// Retries sleep through the sleeper seam.
#pragma once

#include <memory>
#include <string>

#include "common/actions/actions.h"
#include "common/noncopyable.h"
#include "common/port.h"
#include "ktjob/ilog.h"
#include "manager/transactions/step_queue.h"
#include "platform/winerror.h"

// The pipe name of the virtual printer: kPipePortPrefix + name.
std::wstring PipeNameOf(const std::wstring& printer_name);

// Makes the Port labelled `printer_name` with the given actions (replacing a
// Port of that name) and the spooler port of its pipe name (one that exists
// already is taken as it is).
class CreatePipePortStep final : public Step, private Noncopyable {
 public:
  CreatePipePortStep(std::wstring printer_name, const Actions& actions);
  void Do() override;
  void Undo() override;

 private:
  std::wstring printer_name_;
  Actions actions_;  // the same action objects as the caller's list
  std::shared_ptr<Port> replaced_;  // the Port the Do replaced; null: it added one
  bool created_port_ = false;
};

// Adds the local printer `printer_name` on its pipe port with the driver, as
// every virtual printer is made (its comment, the print processor, queued
// and raw only). The spooler's error; ERROR_SUCCESS when it was added.
win::DWORD AddVirtualPrinter(const std::wstring& printer_name, const std::wstring& driver_name);

// Adds the local printer on the pipe port. The spooler may not know a port
// added a moment ago: error 1796 is tried again, 1 s apart, 11 tries in all.
class CreatePrinterStep final : public Step, private Noncopyable {
 public:
  CreatePrinterStep(std::wstring printer_name, std::wstring driver_name);
  void Do() override;
  // Deletes the printer (purging its jobs first).
  void Undo() override;

 private:
  std::wstring printer_name_;
  std::wstring driver_name_;
};

// Renames the spooler's printer; its port, driver and jobs stay with it.
class RenamePrinterStep final : public Step, private Noncopyable {
 public:
  RenamePrinterStep(std::wstring old_name, std::wstring new_name);
  void Do() override;
  void Undo() override;

 private:
  std::wstring old_name_;
  std::wstring new_name_;
};

// Copies the Port of from_name to one labelled to_name (same UID, same
// action objects, same load balancing; the old Port stays) and adds the
// spooler port of to_name, which must not exist yet.
class CopyPortStep final : public Step, private Noncopyable {
 public:
  CopyPortStep(std::wstring from_name, std::wstring to_name);
  void Do() override;
  // Removes the copy (bringing back a Port it replaced) and the spooler port.
  void Undo() override;

 private:
  std::wstring from_name_;
  std::wstring to_name_;
  std::shared_ptr<Port> replaced_;
};

// Points the printer at another port.
class SetPortStep final : public Step, private Noncopyable {
 public:
  SetPortStep(std::wstring printer_name, std::wstring old_port, std::wstring new_port);
  void Do() override;
  void Undo() override;

 private:
  std::wstring printer_name_;
  std::wstring old_port_;
  std::wstring new_port_;
};

// Removes the Port of a pipe name and the spooler port of that name.
class DeletePortStep final : public Step, private Noncopyable {
 public:
  DeletePortStep(std::wstring pipe_name, WindowHandle owner);
  void Do() override;
  // Adds the spooler port back and restores the Port as it was, UID and
  // settings included, at its old place in the list.
  void Undo() override;

 private:
  std::wstring pipe_name_;
  WindowHandle owner_;
  std::shared_ptr<Port> deleted_;  // empty until Do runs
  std::size_t deleted_index_ = 0;  // its place in the list
};
