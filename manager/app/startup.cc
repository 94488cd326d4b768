#include "manager/app/startup.h"

#include <memory>

#include "common/exception.h"
#include "common/log.h"
#include "manager/app/startup_checks.h"
#include "manager/window/main_frame_controller.h"
#include "manager/window/splash.h"

namespace manager {
namespace {

void ReportError(const std::wstring& text) { Log::Instance(true).Error(text, true, nullptr); }

}  // namespace

StartResult StartManager(const std::function<bool()>& is_administrator) {
  StartResult result;
  if (!is_administrator()) {
    ShowNotAdministrator();
    return result;
  }
  result.run = true;
  Log::SetWarningBox(&LogWarningBox);
  try {
    auto picture = std::make_shared<SplashBitmap>();
    result.controller = new MainFrameController;
    result.controller->Show();
    wxTheApp->SetTopWindow(result.controller->GetFrame());
    new SplashScreen2(result.controller->GetFrame(), true, picture);
    CheckService(result.controller->GetFrameHandle());
  } catch (const Exception& e) {
    ReportError(e.Message());
    if (result.controller && result.controller->GetFrame()) result.controller->GetFrame()->Close();
  } catch (...) {
    ReportError(L"Unknown exception in App::OnInit");
    if (result.controller && result.controller->GetFrame()) result.controller->GetFrame()->Close();
  }
  return result;
}

void ReportingErrors(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& e) {
    ReportError(e.Message());
  } catch (const std::exception& e) {
    ReportError(wxString::FromUTF8(e.what()).ToStdWstring());
  } catch (...) {
    ReportError(L"Unknown exception");
  }
}

void ReportingApp::CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor,
                                    wxEvent& event) const {
  ReportingErrors([&] { wxApp::CallEventHandler(handler, functor, event); });
}

bool ReportingApp::OnExceptionInMainLoop() {
  ReportingErrors([] { throw; });
  return true;
}

}  // namespace manager
