// editor_screenshots FOLDER: opens every action editor (and the script
// editor's fields editor), as editing a sample action would, and
// writes a PNG of each dialog into FOLDER for a person to look at. Run it
// under a private X server (scripts/editor_screenshots.sh); no window
// manager is needed, so each dialog is shown at the screen's corner.
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/notebook.h>

#include <memory>
#include <string>

#include "common/actions/accumulate.h"
#include "common/actions/actionlist.h"
#include "common/actions/conditional.h"
#include "common/actions/distiller.h"
#include "common/actions/failover.h"
#include "common/actions/loadbalancing.h"
#include "common/actions/reprint.h"
#include "common/actions/runas.h"
#include "common/actions/runprogram.h"
#include "common/actions/script.h"
#include "common/actions/sendmail.h"
#include "common/actions/writefileout.h"
#include "ktjob/ijob.h"
#include "manager/editors/accumulate_editor.h"
#include "manager/editors/editor_registration.h"
#include "manager/editors/flow_editors.h"
#include "manager/editors/output_editors.h"
#include "manager/editors/run_as_editor.h"
#include "manager/editors/script_editor.h"
#include "manager/editors/send_mail_editor.h"
#include "platform/com/activation.h"
#include "platform/vbscript/activescript.h"
#include "tests/manager/support/screenshot_program.h"

namespace {

// Shows each modal dialog for a moment, photographs it into `folder` under
// the name queued for it, and cancels it.
class Photographer final : public wxModalDialogHook {
 public:
  explicit Photographer(std::string folder) : folder_(std::move(folder)) { Register(); }
  ~Photographer() override { Unregister(); }

  std::string next_name;

 protected:
  int Enter(wxDialog* dialog) override {
    dialog->InitDialog();
    const std::string name = next_name;
    kttest::Photograph(*dialog, folder_ + "/" + name + ".png");
    // A notebook's other pages, each under the name and the page's number.
    for (wxWindow* child : dialog->GetChildren()) {
      auto* book = dynamic_cast<wxNotebook*>(child);
      if (book == nullptr) continue;
      for (std::size_t page = 1; page < book->GetPageCount(); ++page) {
        book->SetSelection(page);
        kttest::Photograph(*dialog, folder_ + "/" + name + "_" + std::to_string(page + 1) + ".png");
      }
    }
    // The script editor's fields editor opens from its toolbar.
    if (name == "script") {
      next_name = "script_fields";
      wxCommandEvent tool(wxEVT_TOOL, manager::script_ids::kFields);
      dialog->GetEventHandler()->ProcessEvent(tool);
      // And a test run's window, over the editor.
      next_name = "script_run";
      wxCommandEvent run(wxEVT_TOOL, manager::script_ids::kRun);
      dialog->GetEventHandler()->ProcessEvent(run);
      next_name = name;
    }
    dialog->Hide();
    return wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}

 private:
  std::string folder_;
};

template <class Action>
std::shared_ptr<Action> Make() {
  return std::make_shared<Action>();
}

void TakeAll(Photographer& camera) {
  EditFlags flags{};

  auto write = Make<WriteFileOut>();
  write->SetPath(L"");
  camera.next_name = "write_file";
  manager::EditWriteFile(*write, nullptr, &flags);

  auto distill = Make<Distiller>();
  distill->SetPath(L"/srv/pdf/?DY?.pdf");
  distill->SetTimeout(60);
  camera.next_name = "distiller";
  manager::EditDistiller(*distill, nullptr, &flags);

  auto reprint = Make<RePrint>();
  reprint->SetPrinterName(L"Reception");
  reprint->SetSpoolPausedJob(true);
  camera.next_name = "reprint";
  manager::EditRePrint(*reprint, nullptr, &flags);

  auto program = Make<RunProgram>();
  program->SetProgram(L"/usr/local/bin/archive-job");
  program->SetParameters(L"--printer ?PN? ?PF?");
  program->SetTimeout(30);
  program->SetStdOut(true);
  camera.next_name = "run_program";
  manager::EditRunProgram(*program, nullptr, &flags);

  Conditional conditional;
  conditional.SetAction(program);
  conditional.SetExpression(L"JobInfo.TotalPages > 10");
  camera.next_name = "condition";
  manager::EditExpression(conditional, nullptr);

  FailOver failover;
  failover.SetLabel(L"Upstairs printers");
  failover.children().Add(reprint);
  failover.children().Add(write);
  camera.next_name = "failover";
  manager::EditFailOver(failover, nullptr, &flags);

  LoadBalancing balance;
  balance.children().Add(reprint);
  balance.children().Add(distill);
  camera.next_name = "load_balancing";
  manager::EditLoadBalancing(balance, nullptr, &flags);

  ActionList group;
  group.SetName(L"Archive and print");
  group.children().Add(write);
  group.children().Add(std::make_shared<Conditional>(conditional));
  group.children().Add(std::make_shared<FailOver>(failover));
  camera.next_name = "action_group";
  manager::EditActionList(group, nullptr, &flags);

  Script script;
  script.SetCode(L"' Route large jobs to the fast printer\n"
                 L"If JobInfo.TotalPages > 50 Then\n"
                 L"  JobInfo.PrinterName = \"Fast\"\n"
                 L"  JobInfo.LogMessage \"Rerouted \" & JobInfo.DocumentName\n"
                 L"End If\n");
  script.SetTestFields(L"JobInfo.TotalPages = 80\nJobInfo.DocumentName = \"report.pdf\"\n");
  // The test run needs the job object and the engine.
  (void)platform::com::RegisterServer(platform::com::VBScriptServerPath());
  (void)platform::com::RegisterServer(JobServerPath());
  camera.next_name = "script";
  manager::EditScript(script, nullptr, &flags);

  Accumulate accumulate;
  accumulate.SetTimeoutTriggerEnabled(true);
  accumulate.SetTimeoutSeconds(120);
  accumulate.SetSearchTriggerText(L"END OF BATCH");
  accumulate.children().Add(write);
  camera.next_name = "accumulate";
  manager::EditAccumulate(accumulate, nullptr, &flags);

  RunAs runas;
  runas.SetAccount(L"printuser");
  runas.SetDomain(L".");
  runas.SetPassword(L"secret");
  runas.children().Add(write);
  camera.next_name = "run_as";
  manager::EditRunAs(runas, nullptr, &flags);

  SendMail mail;
  mail.SetServer(L"mail.example.com");
  mail.SetTo(L"desk@example.com");
  mail.SetFrom(L"printer@example.com");
  mail.SetUseNameAndPassword(true);
  mail.SetUserName(L"relay");
  mail.SetPassword(L"secret");
  camera.next_name = "send_mail";
  manager::EditSendMail(mail, nullptr, &flags);
}

}  // namespace

int main(int argc, char** argv) {
  return kttest::RunScreenshotProgram(argc, argv, "editor_screenshots", [](const std::string& folder) {
    manager::RegisterAllEditors();
    Photographer camera(folder);
    TakeAll(camera);
  });
}
