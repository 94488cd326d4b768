// The one help window of the program as the help tests find it: the book
// beside the test programs, the help frame now open, and its closing.
#pragma once

#include <gtest/gtest.h>
#include <wx/html/helpfrm.h>
#include <wx/window.h>

#include <string>

#include "platform/root.h"
#include "tests/manager/support/event_pump.h"
#include "tests/support/temp_root.h"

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

// Every case closes the help window it opened.
class HelpBookTest : public RootTest {
 protected:
  ~HelpBookTest() override { CloseHelp(); }
};

}  // namespace kttest
