#include "manager/seams/help_book.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/bookctrl.h>
#include <wx/display.h>
#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpfrm.h>

#include <algorithm>
#include <memory>

#include "common/exception.h"
#include "platform/file.h"
#include "platform/root.h"

namespace manager {
namespace {

// The help window as wx makes it, without the grab wx gives it while a
// modal dialog is open.
class HelpFrame : public wxHtmlHelpFrame {
 public:
  using wxHtmlHelpFrame::wxHtmlHelpFrame;
  void AddGrab() override {}
};

// Puts the window into a window group of its own, where no other window's
// modal grab reaches it.
void KeepOutOfModalGrabs(wxTopLevelWindow& window) {
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, GTK_WINDOW(window.GetHandle()));
  g_object_unref(group);  // the window holds its group
}

// wx sizes a notebook's pages, and what is on them, only once GTK has
// allocated them, and GTK first allocates every control at the size wx gave
// it: the contents tree at 10 x 10 pixels, where its scroll bar has no room
// (GTK prints a critical warning for it). So the window is laid out here,
// pages included, before it is shown.
void LayOutPagesBeforeShowing(wxWindow& window) {
  window.Layout();
  if (auto* notebook = dynamic_cast<wxBookCtrlBase*>(&window)) {
    for (std::size_t i = 0; i < notebook->GetPageCount(); ++i) {
      wxWindow* page = notebook->GetPage(i);
      page->SetSize(notebook->GetClientSize());
      page->Layout();
    }
  }
  for (wxWindow* child : window.GetChildren()) LayOutPagesBeforeShowing(*child);
}

wxRect DisplayArea(const wxWindow& window) {
  const int index = wxDisplay::GetFromWindow(&window);
  return wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
}

class HelpController : public wxHtmlHelpController {
 public:
  HelpController() : wxHtmlHelpController(wxHF_DEFAULT_STYLE | wxHF_FRAME, nullptr) {}

  bool Show(int topic, wxWindow* owner) {
    // Without an owner, help is the program's: it goes beside the main window.
    owner_ = owner ? wxGetTopLevelParent(owner) : wxTheApp->GetTopWindow();
    const bool shown = Display(topic);
    owner_ = nullptr;
    return shown;
  }

 protected:
  wxHtmlHelpFrame* CreateHelpFrame(wxHtmlHelpData* data) override {
    auto* frame = new HelpFrame(data);
    frame->SetController(this);
    frame->SetTitleFormat(m_titleFormat);
    frame->Create(nullptr, wxID_ANY, wxEmptyString, m_FrameStyle, m_Config, m_ConfigRoot);
    frame->SetShouldPreventAppExit(false);
    KeepOutOfModalGrabs(*frame);
    if (owner_ != nullptr) {
      frame->SetSize(PlaceHelpWindow(owner_->GetScreenRect(), DisplayArea(*owner_)));
    }
    LayOutPagesBeforeShowing(*frame);
    m_helpFrame = frame;
    return frame;
  }

 private:
  wxWindow* owner_ = nullptr;  // the asking top-level window, during Show only
};

}  // namespace

wxRect PlaceHelpWindow(const wxRect& owner, const wxRect& display) {
  wxRect place(0, 0, std::min(kHelpWidth, display.width), std::min(kHelpHeight, display.height));
  place.y = std::clamp(owner.y, display.y, display.GetBottom() + 1 - place.height);
  const int right_room = display.GetRight() - owner.GetRight();
  const int left_room = owner.x - display.x;
  if (right_room >= kHelpLeastWidth) {
    place.width = std::min(place.width, right_room);
    place.x = owner.GetRight() + 1;
  } else if (left_room >= kHelpLeastWidth) {
    place.width = std::min(place.width, left_room);
    place.x = owner.x - place.width;
  } else {
    // Over the owner's left half at most.
    place.width = std::clamp(left_room + owner.width / 2, kHelpLeastWidth, place.width);
    place.x = display.x;
  }
  return place;
}

void ShowHelpBook(int topic, WindowHandle owner) {
  ShowHelpBook(platform::ExecutableDir() + "/kt3_help.zip", topic, owner);
}

void ShowHelpBook(const std::string& book, int topic, WindowHandle owner) {
  const Exception failure(L"Problem launching help file", 26, L"help");
  if (!platform::IsFile(book)) throw failure;
  static HelpController* help = nullptr;  // lives as long as the program
  static std::string loaded;
  if (!help || loaded != book) {
    // The book is a zip archive: its pages are read through the archive
    // handler of wx's virtual file system.
    static bool archives = false;
    if (!archives) {
      wxFileSystem::AddHandler(new wxArchiveFSHandler);
      archives = true;
    }
    auto controller = std::make_unique<HelpController>();
    if (!controller->AddBook(wxFileName(wxString::FromUTF8(book)))) throw failure;
    delete help;
    help = controller.release();
    loaded = book;
  }
  if (!help->Show(topic, static_cast<wxWindow*>(owner))) throw failure;
}

}  // namespace manager
