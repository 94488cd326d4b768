#include "manager/seams/wx_seams.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dirdlg.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <chrono>
#include <thread>

#include "common/exception.h"
#include "manager/seams/help_book.h"
#include "manager/seams/service_control_adapter.h"
#include "platform/file.h"
#include "platform/text.h"
#include "platform/ui/caption_width.h"

namespace manager {
namespace {

// The window a box belongs to: the given one, else the application's top
// window (a null owner means "the program's").
wxWindow* OwnerWindow(WindowHandle owner) {
  if (owner) return static_cast<wxWindow*>(owner);
  return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

long ButtonStyle(Buttons buttons) {
  switch (buttons) {
    case Buttons::kOk: return wxOK;
    case Buttons::kOkCancel: return wxOK | wxCANCEL;
    case Buttons::kYesNo: return wxYES_NO;
    case Buttons::kYesNoCancel: return wxYES_NO | wxCANCEL;
    case Buttons::kOkStop: return wxOK | wxCANCEL;
  }
  return wxOK;
}

// wx's own box shows no icon when no icon flag is given; it refuses
// wxICON_NONE (an assertion).
long IconStyle(Icon icon) {
  switch (icon) {
    case Icon::kNone: return 0;
    case Icon::kInformation: return wxICON_INFORMATION;
    case Icon::kWarning: return wxICON_WARNING;
    case Icon::kError: return wxICON_ERROR;
    case Icon::kQuestion: return wxICON_QUESTION;
  }
  return 0;
}

// The button that Escape and a close request (the close box, Alt+F4)
// press. Left to itself wx presses Cancel where there is one and otherwise
// the affirmative button: a question would be answered Yes, and Stop
// pressed where a person only dismisses the box.
int EscapeId(Buttons buttons) {
  switch (buttons) {
    case Buttons::kOk: return wxID_OK;
    case Buttons::kOkCancel: return wxID_CANCEL;
    case Buttons::kYesNo: return wxID_NO;
    case Buttons::kYesNoCancel: return wxID_CANCEL;
    case Buttons::kOkStop: return wxID_OK;
  }
  return wxID_CANCEL;
}

Answer FromId(int id) {
  switch (id) {
    case wxID_OK: return Answer::kOk;
    case wxID_YES: return Answer::kYes;
    case wxID_NO: return Answer::kNo;
    default: return Answer::kCancel;
  }
}

// A box's text as the system's boxes show it: "\r\n" is one line break
// there, and GTK would draw the "\r" as a break of its own.
wxString ShownText(const std::wstring& text) {
  wxString shown(text);
  shown.Replace("\r\n", "\n");
  return shown;
}

// wx's own message box rather than GTK's: GTK's shows no title for the
// caption "Message" (wx takes it for its default caption and drops it) and
// cannot be widened, so a short text cut its caption.
class MessageBox final : public wxGenericMessageDialog {
 public:
  using wxGenericMessageDialog::wxGenericMessageDialog;

 protected:
  // Below the text: a spacer as wide as the title bar needs.
  void AddMessageDialogDetails(wxSizer* sizer) override {
    sizer->Add(platform::ui::CaptionWidth(*this, GetTitle()), 0);
  }
};

class WxPrompts final : public IPrompts {
 public:
  Answer ShowMessage(const MessageBoxRequest& request) override {
    MessageBox box(OwnerWindow(request.owner), ShownText(request.text), request.caption,
                   ButtonStyle(request.buttons) | IconStyle(request.icon) | wxCENTRE);
    if (request.buttons == Buttons::kOkStop) box.SetOKCancelLabels(wxID_OK, kStopLabel);
    box.SetEscapeId(EscapeId(request.buttons));
    return FromId(box.ShowModal());
  }

  std::optional<std::wstring> ChooseFile(const FileRequest& request) override {
    // An open chooser takes any name typed into it: the command that asked
    // reports a file it cannot read in its own words.
    long style = request.mode == FileRequest::Mode::kOpen ? wxFD_OPEN : wxFD_SAVE;
    if (request.mode == FileRequest::Mode::kSave && request.overwrite_prompt) {
      style |= wxFD_OVERWRITE_PROMPT;
    }
    wxFileDialog dialog(OwnerWindow(request.owner), request.title, request.default_folder,
                        request.default_file,
                        request.wildcard.empty() ? wxString(wxFileSelectorDefaultWildcardStr)
                                                 : wxString(request.wildcard),
                        style);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return dialog.GetPath().ToStdWstring();
  }

  std::optional<std::wstring> ChooseFolder(const std::wstring& title,
                                           const std::wstring& default_folder,
                                           WindowHandle owner) override {
    wxDirDialog dialog(OwnerWindow(owner), title, default_folder);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return dialog.GetPath().ToStdWstring();
  }
};

// The longest wait for a window's next frame; only a window that is not
// drawn at all waits that long.
constexpr std::chrono::seconds kFrameWait(2);

void NoteDrawn(bool* drawn) { *drawn = true; }

// Lets GTK draw, and nothing else: no input, so no command starts inside
// another.
void YieldToDrawing() {
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
    loop->YieldFor(wxEVT_CATEGORY_UI);
    return;
  }
  wxGUIEventLoop before_the_main_loop;
  before_the_main_loop.YieldFor(wxEVT_CATEGORY_UI);
}

// Returns once GTK has laid out and drawn the window anew. A command that
// pauses on the GUI thread after an update (the second after "Complete")
// would otherwise leave the window as it was last drawn for the whole
// pause: a gauge's new value waits for a frame that nothing asks for.
void DrawNextFrame(wxWindow& window) {
  auto* widget = static_cast<GtkWidget*>(window.GetHandle());
  GdkFrameClock* clock = widget ? gtk_widget_get_frame_clock(widget) : nullptr;
  if (clock == nullptr || !gtk_widget_get_mapped(widget)) return;
  bool drawn = false;
  const gulong handler =
      g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(NoteDrawn), &drawn);
  gtk_widget_queue_draw(widget);
  // From the layout on: the gauge's bar is measured out in the layout.
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_LAYOUT);
  const auto end = std::chrono::steady_clock::now() + kFrameWait;
  while (!drawn && std::chrono::steady_clock::now() < end) {
    YieldToDrawing();
    if (!drawn) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  g_signal_handler_disconnect(clock, handler);
}

class WxProgress final : public IProgress {
 public:
  WxProgress(const std::wstring& title, const std::wstring& message, int maximum,
             WindowHandle owner)
      : dialog_(title, message, maximum, OwnerWindow(owner), wxPD_APP_MODAL | wxPD_AUTO_HIDE) {
    PlaceProgressDialog(dialog_);
  }
  // Each update is on the screen when this returns.
  void Update(int value, const std::wstring& message) override {
    dialog_.Update(value, message.empty() ? wxString() : wxString(message));
    DrawNextFrame(dialog_);
  }

 private:
  wxProgressDialog dialog_;
};

class WxProgressFactory final : public IProgressFactory {
 public:
  std::unique_ptr<IProgress> Open(const std::wstring& title, const std::wstring& message,
                                  int maximum, WindowHandle owner) override {
    return std::make_unique<WxProgress>(title, message, maximum, owner);
  }
};

class ThreadSleeper final : public ISleeper {
 public:
  void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

class WxShell final : public IShell {
 public:
  void OpenDocument(const std::wstring& path) override {
    const std::string utf8 = platform::ToUtf8(path);
    // Only what exists is handed to the desktop, and only to be opened with
    // its application: a path never becomes a program to run.
    if (!platform::IsFile(utf8) && !platform::IsFolder(utf8)) {
      throw Exception(L"The file or folder " + path + L" does not exist");
    }
    if (!wxLaunchDefaultApplication(wxString(path))) {
      throw Exception(L"No application could open " + path);
    }
  }
  void OpenUrl(const std::wstring& address) override {
    // wx reports a failure in a box of its own; the caller reports it once,
    // in the system's words.
    const wxLogNull quiet;
    if (!wxLaunchDefaultBrowser(wxString(address))) {
      throw Exception(L"No web browser could open " + address);
    }
  }
  void ShowHelp(int topic, WindowHandle owner) override { ShowHelpBook(topic, owner); }
};

class WxClipboard final : public IClipboard {
 public:
  void SetText(const std::wstring& text) override {
    wxClipboardLocker lock;
    if (!lock) throw Exception(L"The clipboard could not be opened");
    if (!wxTheClipboard->SetData(new wxTextDataObject(text))) {
      throw Exception(L"The text could not be put on the clipboard");
    }
    wxTheClipboard->Flush();
  }
};

}  // namespace

struct WxSeams::Adapters {
  WxPrompts prompts;
  WxProgressFactory progress;
  ThreadSleeper sleeper;
  WxShell shell;
  WxClipboard clipboard;
  ServiceControlAdapter service_control;
};

WxSeams::WxSeams() : adapters_(std::make_unique<Adapters>()) {
  Adapters& a = *adapters_;
  scope_ = std::make_unique<ScopedSeams>(
      Seams{&a.prompts, &a.progress, &a.sleeper, &a.shell, &a.clipboard, &a.service_control});
}

WxSeams::~WxSeams() = default;

void PlaceProgressDialog(wxTopLevelWindow& dialog) {
  const wxPoint placed = dialog.GetPosition();
  const wxSize size(kProgressWidth, kProgressHeight);
  dialog.SetMinSize(size);
  dialog.SetSize(size);
  dialog.Move(placed.x - kProgressShiftLeft, placed.y - kProgressShiftUp);
  dialog.Show();
}

}  // namespace manager
