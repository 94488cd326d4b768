// The wx seams as a person meets them: the message boxes' title bars and
// their answer to Escape and to the close box, the open chooser, and the one
// report of a web page that cannot be opened.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/control.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/exception.h"
#include "manager/seams/wx_seams.h"
#include "platform/ui/caption_width.h"
#include "tests/manager/support/dialog_hook.h"
#include "tests/manager/support/event_pump.h"
#include "tests/manager/support/window_requests.h"
#include "tests/support/temp_root.h"

namespace manager {

// How a failed expectation names an answer.
void PrintTo(Answer answer, std::ostream* out) {
  static const char* const kNames[] = {"OK", "Cancel", "Yes", "No"};
  *out << kNames[static_cast<int>(answer)];
}

}  // namespace manager

namespace kttest {
namespace {

using manager::Answer;
using manager::Buttons;
using manager::CurrentSeams;
using manager::Icon;

// What the title bar of each box shown was given, and how wide the box stood.
struct ShownBox {
  std::string title;  // as GTK holds it for the window manager
  int width = 0;
  int needed = 0;  // the width its caption needs
};

// Hands each message box to `person` once it is on the screen, from the
// box's own loop; `person` ends it.
class BoxPerson final : public wxModalDialogHook {
 public:
  explicit BoxPerson(std::function<void(wxDialog&)> person) : person_(std::move(person)) {
    Register();
  }
  ~BoxPerson() override { Unregister(); }

 protected:
  int Enter(wxDialog* box) override {
    // The box is built when it starts to show: look at it from its own loop.
    // (wx's own box passes here twice.)
    if (box != entered_) wxTheApp->CallAfter([this, box] { Meet(*box); });
    entered_ = box;
    return wxID_NONE;
  }
  void Exit(wxDialog*) override {}

 private:
  void Meet(wxDialog& box) {
    auto* widget = static_cast<GtkWidget*>(box.GetHandle());
    EXPECT_TRUE(PumpEventsUntil([widget] { return gtk_widget_get_mapped(widget); }));
    person_(box);
  }

  std::function<void(wxDialog&)> person_;
  wxDialog* entered_ = nullptr;
};

// Looks at each message box's title bar, then closes it.
class BoxWatcher final {
 public:
  std::vector<ShownBox> shown;

 private:
  void Look(wxDialog& box) {
    auto* widget = static_cast<GtkWidget*>(box.GetHandle());
    const char* title = gtk_window_get_title(GTK_WINDOW(widget));
    shown.push_back({title ? title : "", gtk_widget_get_allocated_width(widget),
                     platform::ui::CaptionWidth(box, box.GetTitle())});
    if (GTK_IS_DIALOG(widget)) {
      gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
    } else {
      box.EndModal(wxID_OK);
    }
  }

  BoxPerson person_{[this](wxDialog& box) { Look(box); }};
};

class WxPromptsTest : public RootTest {
 protected:
  manager::WxSeams seams_;
};

// GTK's own box leaves the title bar empty for the caption "Message", and a
// box is fitted to its text alone: both showed cut or missing titles.
TEST_F(WxPromptsTest, ABoxShowsItsWholeCaption) {
  // The icons the manager's boxes have: none, warning, error.
  struct Case {
    std::wstring caption;
    std::wstring text;
    Icon icon;
  };
  const Case cases[] = {
      {L"Message", L"Please select a printer.", Icon::kNone},
      {L"Kestrune Script Editor", L"Syntax error", Icon::kWarning},
      {L"Kestrune", L"A longer text than its caption needs, on one line.", Icon::kError},
  };
  for (const Case& c : cases) {
    BoxWatcher watcher;
    EXPECT_EQ(CurrentSeams().prompts->ShowMessage({c.text, c.caption, Buttons::kOk, c.icon}),
              Answer::kOk);
    ASSERT_EQ(watcher.shown.size(), 1u);
    EXPECT_EQ(watcher.shown[0].title, wxString(c.caption).utf8_string());
    EXPECT_GE(watcher.shown[0].width, watcher.shown[0].needed) << watcher.shown[0].title;
  }
}

// Escape and the window manager's close request (close box, Alt+F4) never
// confirm: a question answers No, a box with Cancel answers Cancel, and only
// a box that has nothing but OK answers OK. (wx's own box took both for its
// affirmative button where it had no Cancel: Escape at "remove the printer"
// deleted it.)
TEST_F(WxPromptsTest, EscapeAndTheCloseBoxNeverConfirm) {
  struct Case {
    const char* name;
    Buttons buttons;
    Answer expected;
  };
  const Case cases[] = {
      {"Yes/No", Buttons::kYesNo, Answer::kNo},
      {"Yes/No/Cancel", Buttons::kYesNoCancel, Answer::kCancel},
      {"OK/Cancel", Buttons::kOkCancel, Answer::kCancel},
      {"OK", Buttons::kOk, Answer::kOk},
      // A script's log line during a test run: the script goes on.
      {"OK/Stop", Buttons::kOkStop, Answer::kOk},
  };
  for (const Dismissal how : {Dismissal::kEscape, Dismissal::kCloseRequest}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " box, "
                                      << (how == Dismissal::kEscape ? "Escape" : "close box"));
      DialogDismisser person(how);
      EXPECT_EQ(CurrentSeams().prompts->ShowMessage(
                    {L"Are you sure?", L"Delete Printer", c.buttons, Icon::kNone}),
                c.expected);
      EXPECT_EQ(person.titles, std::vector<std::wstring>{L"Delete Printer"});
      EXPECT_EQ(person.ignored, 0);
    }
  }
}

// A box with OK and Stop (a script's log line during a test run) answers
// Cancel only when a person presses its Stop button.
TEST_F(WxPromptsTest, OnlyTheStopButtonAnswersCancel) {
  wxString stop_label;
  BoxPerson person([&](wxDialog& box) {
    if (wxWindow* stop = box.FindWindow(wxID_CANCEL)) {
      stop_label = wxControl::RemoveMnemonics(stop->GetLabel());
    }
    PressButton(box, wxID_CANCEL);
  });
  EXPECT_EQ(CurrentSeams().prompts->ShowMessage(
                {L"main ran", L"Kestrune", Buttons::kOkStop, Icon::kNone}),
            Answer::kCancel);
  EXPECT_EQ(stop_label, "Stop");
}

// A text's "\r\n" is one line break, as the system's boxes show it (the
// Purge question lists its ports so): GTK drew the "\r" as a break of its
// own, a blank line between every two ports.
TEST_F(WxPromptsTest, CarriageReturnAndLineFeedAreOneLineBreak) {
  std::vector<std::string> lines;  // of the box's texts, in order
  BoxPerson reader([&](wxDialog& box) {
    std::function<void(wxWindow&)> read = [&](wxWindow& window) {
      if (auto* text = dynamic_cast<wxStaticText*>(&window)) {
        lines.push_back(text->GetLabel().utf8_string());
      }
      for (wxWindow* child : window.GetChildren()) read(*child);
    };
    read(box);
    box.EndModal(wxID_NO);
  });
  CurrentSeams().prompts->ShowMessage(
      {L"The following Kestrune ports have no assigned printer, would you like to delete "
       L"them?\n\r\n\\\\.\\pipe\\com.kestrune.port\\Old\r\n\\\\.\\pipe\\com.kestrune.port\\Older",
       L"Purge unused ports", Buttons::kYesNo, Icon::kNone});
  const std::vector<std::string> expected = {
      "The following Kestrune ports have no assigned printer, would you like to delete them?",
      "\\\\.\\pipe\\com.kestrune.port\\Old", "\\\\.\\pipe\\com.kestrune.port\\Older"};
  EXPECT_EQ(lines, expected);
}

// The Browse button's chooser, and Restore's, take the name of a file that
// does not exist: the command reports what it cannot read.
TEST_F(WxPromptsTest, TheOpenChooserTakesAnyName) {
  DialogHook hook;
  long style = 0;
  hook.Answer({"wxFileDialog", {}, wxID_CANCEL, [&](wxDialog& chooser) {
                 style = chooser.GetWindowStyle();
               }});
  manager::FileRequest request;
  request.title = L"Choose a file";
  request.wildcard = L"Program Files (*.exe)|*.exe";
  EXPECT_FALSE(CurrentSeams().prompts->ChooseFile(request));
  ASSERT_EQ(hook.Shown().size(), 1u);
  EXPECT_TRUE(style & wxFD_OPEN);
  EXPECT_FALSE(style & wxFD_FILE_MUST_EXIST);
}

// Records what wx would report in a box of its own.
class RecordingLog final : public wxLog {
 public:
  std::vector<wxString> reports;

 protected:
  void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override {
    if (level <= wxLOG_Warning) reports.push_back(text);
  }
};

// A desktop without a browser: no program to start and no handler of web
// addresses.
class NoBrowser {
 public:
  explicit NoBrowser(const TempRoot& root)
      : path_("PATH", root.Path()),
        browser_("BROWSER", ""),
        data_("XDG_DATA_DIRS", root.Path()),
        home_("XDG_DATA_HOME", root.Path()) {}

 private:
  ScopedEnvironment path_, browser_, data_, home_;
};

TEST_F(WxPromptsTest, AWebPageThatCannotBeOpenedIsReportedOnce) {
  const NoBrowser desktop(root_);
  auto* log = new RecordingLog;
  wxLog* previous = wxLog::SetActiveTarget(log);
  try {
    CurrentSeams().shell->OpenUrl(L"http://127.0.0.1:9/");
    ADD_FAILURE() << "a browser opened the page";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind(L"No web browser could open http://127.0.0.1:9/", 0), 0u);
  }
  wxLog::FlushActive();
  EXPECT_TRUE(log->reports.empty()) << log->reports.front();
  delete wxLog::SetActiveTarget(previous);
}

}  // namespace
}  // namespace kttest
