// The one help window of the program as the help tests find it: the book
// beside the test programs, the help frame now open, and its closing; and
// a person's click through the display.
#pragma once

#include <gtest/gtest.h>
#include <wx/html/helpfrm.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include <functional>
#include <ostream>
#include <string>

#include "platform/root.h"
#include "tests/manager/support/event_pump.h"
#include "tests/support/temp_root.h"

// How a failed expectation shows a window's place.
inline std::ostream& operator<<(std::ostream& out, const wxRect& rect) {
  return out << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
}

namespace kttest {

inline const std::string& Book() {
  static const std::string book = platform::ExecutableDir() + "/kt3_help.zip";
  return book;
}

// The help window now open, if any.
inline wxHtmlHelpFrame* HelpWindow() {
  for (wxWindow* window : wxTopLevelWindows) {
    auto* frame = dynamic_cast<wxHtmlHelpFrame*>(window);
    if (frame != nullptr && !frame->IsBeingDeleted()) return frame;
  }
  return nullptr;
}

inline void CloseHelp() {
  if (wxHtmlHelpFrame* help = HelpWindow()) help->Close();
  ASSERT_TRUE(PumpEventsUntil([] { return HelpWindow() == nullptr; }));
}

// Clicks the middle of `target` as a person would, through the display, until
// `arrived` says the click came (another program's window may lie over it for
// a moment), and answers whether it did.
inline bool ClickUntil(wxWindow& target, const std::function<bool()>& arrived) {
  wxUIActionSimulator person;
  for (int attempt = 0; attempt < 5; ++attempt) {
    wxGetTopLevelParent(&target)->Raise();
    PumpEvents();
    const wxRect place = target.GetScreenRect();
    person.MouseMove(place.GetPosition() + place.GetSize() / 2);
    person.MouseClick();
    if (PumpEventsUntil(arrived, std::chrono::seconds(3))) return true;
  }
  return false;
}

// Every case closes the help window it opened.
class HelpBookTest : public RootTest {
 protected:
  ~HelpBookTest() override { CloseHelp(); }
};

}  // namespace kttest
