#include "manager/seams/help_book.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/bookctrl.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/splitter.h>
#include <wx/weakref.h>

#include <algorithm>
#include <memory>

#include "common/exception.h"
#include "manager/seams/help_frame.h"
#include "platform/file.h"
#include "platform/root.h"

namespace manager {
namespace {

// Puts the window into a window group of its own, where no other window's
// modal grab reaches it.
void KeepOutOfModalGrabs(wxTopLevelWindow& window) {
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, GTK_WINDOW(window.GetHandle()));
  g_object_unref(group);  // the window holds its group
}

// GTK's "event" signal comes before the "delete-event" that wx handles.
gboolean CloseOnRequest(GtkWidget*, GdkEvent* event, gpointer window) {
  if (event->type != GDK_DELETE) return FALSE;
  static_cast<wxTopLevelWindow*>(window)->Close();
  return TRUE;
}

// wx ignores a frame's close box and Alt+F4 while any modal dialog is open,
// unless the frame holds a grab. The window therefore takes these requests
// before wx sees them.
void CloseAtEveryRequest(wxTopLevelWindow& window) {
  g_signal_connect(window.GetHandle(), "event", G_CALLBACK(CloseOnRequest), &window);
}

// Whether the window manager has put the window on the screen.
bool IsMapped(wxWindow& window) {
  GdkWindow* native = gtk_widget_get_window(static_cast<GtkWidget*>(window.GetHandle()));
  return native != nullptr && gdk_window_is_viewable(native);
}

// The window manager keeps `window` above `parent` (none: above nothing),
// as it keeps a dialog above the window it belongs to. Told so before it
// had put the window on the screen, openbox passed no more clicks to the
// dialog that asked.
void KeepAbove(wxTopLevelWindow& window, wxTopLevelWindow* parent) {
  GtkWindow* above = GTK_WINDOW(window.GetHandle());
  GtkWindow* below = parent ? GTK_WINDOW(parent->GetHandle()) : nullptr;
  if (gtk_window_get_transient_for(above) == below) return;
  gtk_window_set_transient_for(above, below);
  // GTK moves a window into its parent's window group, where the parent's
  // grab would take its input.
  KeepOutOfModalGrabs(window);
}

// The contents pane is as wide as the person last made it (wx's width for
// it at first), narrowed where the page column needs the room: a page
// reads in kHelpPageLeastWidth, however narrow the window becomes.
void KeepThePageReadable(wxSplitterWindow& splitter, int contents_width) {
  // wx fits the contents pane's least width to its widest page (the search
  // page's), and the splitter keeps a pane at least that wide.
  if (wxWindow* contents = splitter.GetWindow1()) {
    contents->SetMinSize(wxSize(kHelpContentsLeastWidth, contents->GetMinSize().y));
  }
  auto preferred = std::make_shared<int>(contents_width);
  splitter.Bind(wxEVT_SPLITTER_SASH_POS_CHANGED, [preferred](wxSplitterEvent& event) {
    *preferred = event.GetSashPosition();
    event.Skip();
  });
  splitter.Bind(wxEVT_SIZE, [&splitter, preferred](wxSizeEvent& event) {
    const int room = event.GetSize().x - splitter.GetSashSize() - kHelpPageLeastWidth;
    if (splitter.IsSplit()) {
      splitter.SetSashPosition(std::max(kHelpContentsLeastWidth, std::min(*preferred, room)));
    }
    event.Skip();
  });
}

// wx sizes a notebook's pages, and what is on them, only once GTK has
// allocated them, and GTK first allocates every control at the size wx gave
// it: the contents tree at 10 x 10 pixels, where its scroll bar has no room
// (GTK prints a critical warning for it). So the window is laid out here,
// pages included, before it is shown, and again at each size it is given.
void LayOutPages(wxWindow& window) {
  window.Layout();
  if (auto* notebook = dynamic_cast<wxBookCtrlBase*>(&window)) {
    for (std::size_t i = 0; i < notebook->GetPageCount(); ++i) {
      wxWindow* page = notebook->GetPage(i);
      page->SetSize(notebook->GetClientSize());
      page->Layout();
    }
  }
  for (wxWindow* child : window.GetChildren()) LayOutPages(*child);
}

wxRect DisplayArea(const wxWindow& window) {
  const int index = wxDisplay::GetFromWindow(&window);
  return wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
}

// The window a dialog belongs to: the top-level window at the root of its
// parents (the main window, for every dialog of the program); none for any
// other window.
wxTopLevelWindow* MainWindowOf(wxWindow& asking) {
  if (dynamic_cast<wxDialog*>(&asking) == nullptr) return nullptr;
  wxWindow* main_window = &asking;
  while (main_window->GetParent() != nullptr) {
    main_window = wxGetTopLevelParent(main_window->GetParent());
  }
  return main_window == &asking ? nullptr : dynamic_cast<wxTopLevelWindow*>(main_window);
}

class HelpController;

// The program's help controller; another is made only for another book.
HelpController*& TheHelp() {
  static HelpController* help = nullptr;
  return help;
}

class HelpController final : public wxHtmlHelpController {
 public:
  HelpController() : wxHtmlHelpController(wxHF_DEFAULT_STYLE | wxHF_FRAME, nullptr) {}

  bool Show(int topic, wxWindow* owner) {
    // Without an owner, help is the program's: it goes beside the main window.
    asking_ = owner ? wxGetTopLevelParent(owner) : wxTheApp->GetTopWindow();
    if (m_helpFrame != nullptr) Attend(static_cast<HelpFrame&>(*m_helpFrame));
    const bool shown = Display(topic);
    asking_ = nullptr;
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
    CloseAtEveryRequest(*frame);
    g_signal_connect(frame->GetHandle(), "map-event", G_CALLBACK(OnHelpMapped), nullptr);
    g_signal_connect(frame->GetHandle(), "configure-event", G_CALLBACK(OnHelpConfigured), nullptr);
    wxHtmlHelpWindow& help = *frame->GetHelpWindow();
    if (wxSplitterWindow* splitter = help.GetSplitterWindow()) {
      KeepThePageReadable(*splitter, static_cast<int>(help.GetCfgData().sashpos));
    }
    const wxRect display = DisplayArea(asking_ ? *asking_ : *frame);
    frame->SetLeastWidth(std::min(kHelpLeastWidth, display.width));
    placement_ = HelpPlacement();
    Attend(*frame);
    frame->ShowAtOnce();
    LayOutPages(*frame);
    m_helpFrame = frame;
    return frame;
  }

 private:
  // Places the window beside the asking window, unless the person has moved
  // or resized it since it was first placed, and keeps it above the main
  // window while it is shown for a dialog.
  void Attend(HelpFrame& frame) {
    if (asking_ == nullptr) return;
    if (!placement_.MovedByPerson()) {
      placement_.Place(frame, PlaceHelpWindow(asking_->GetScreenRect(), DisplayArea(*asking_)));
    }
    above_ = MainWindowOf(*asking_);
    void* const shown_for = above_ ? asking_->GetHandle() : nullptr;
    if (shown_for != nullptr && shown_for != shown_for_) {
      g_signal_connect(shown_for, "hide", G_CALLBACK(OnDialogHidden), nullptr);
    }
    shown_for_ = shown_for;
    if (IsMapped(frame)) KeepAbove(frame, above_.get());
  }

  // The window manager learns where help stands only once it has put the
  // window on the screen (see KeepAbove).
  static gboolean OnHelpMapped(GtkWidget* frame, GdkEvent*, gpointer) {
    if (HelpController* self = ControllerOf(frame)) {
      KeepAbove(*self->m_helpFrame, self->above_.get());
      if (self->placement_.OnMapped()) self->PlaceAgain();
    }
    return FALSE;
  }

  // The window manager says where the window stands.
  static gboolean OnHelpConfigured(GtkWidget* frame, GdkEventConfigure* event, gpointer) {
    if (HelpController* self = ControllerOf(frame)) {
      auto& help = static_cast<HelpFrame&>(*self->m_helpFrame);
      if (self->placement_.OnConfigured(help.Outer(*event))) self->PlaceAgain();
    }
    return FALSE;
  }

  // Places the window again where it was placed, its pages laid out at
  // that size.
  void PlaceAgain() {
    auto& help = static_cast<HelpFrame&>(*m_helpFrame);
    placement_.PlaceAgain(help);
    LayOutPages(help);
  }

  // The program's help controller, when `frame` is its help window.
  static HelpController* ControllerOf(GtkWidget* frame) {
    HelpController* self = TheHelp();
    if (self == nullptr || self->m_helpFrame == nullptr) return nullptr;
    return self->m_helpFrame->GetHandle() == frame ? self : nullptr;
  }

  // Once the dialog it was shown for has gone, help is the program's again.
  static void OnDialogHidden(GtkWidget* dialog, gpointer) {
    HelpController* self = TheHelp();
    if (self == nullptr || dialog != self->shown_for_) return;
    self->shown_for_ = nullptr;
    self->above_ = nullptr;
    if (self->m_helpFrame != nullptr) KeepAbove(*self->m_helpFrame, nullptr);
  }

  wxWindow* asking_ = nullptr;  // the asking top-level window, during Show only
  HelpPlacement placement_;     // of the help window now open
  wxWeakRef<wxTopLevelWindow> above_;  // the window it stays above, if any
  void* shown_for_ = nullptr;   // the dialog it was shown for, compared only
};

}  // namespace

wxRect PlaceHelpWindow(const wxRect& owner, const wxRect& display) {
  const int widest = std::min(kHelpWidth, display.width);
  const int least = std::min(kHelpLeastWidth, widest);
  wxRect place(0, 0, widest, std::min(kHelpHeight, display.height));
  place.y = std::clamp(owner.y, display.y, display.GetBottom() + 1 - place.height);
  const int right_room = display.GetRight() - owner.GetRight();
  const int left_room = owner.x - display.x;
  if (right_room >= least) {
    place.width = std::min(place.width, right_room);
    place.x = owner.GetRight() + 1;
  } else if (left_room >= least) {
    place.width = std::min(place.width, left_room);
    place.x = owner.x - place.width;
  } else {
    // Over the owner's left half at most, where that is wide enough.
    place.width = std::clamp(left_room + owner.width / 2, least, widest);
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
  HelpController*& help = TheHelp();  // lives as long as the program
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
