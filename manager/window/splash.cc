#include "manager/window/splash.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/fontenum.h>

#include "common/exeversioninfo.h"
#include "manager/controls/pictures.h"

namespace manager {

wxBEGIN_EVENT_TABLE(SplashScreen2, wxFrame)
  EVT_MOTION(SplashScreen2::OnMotion)
  EVT_LEFT_DOWN(SplashScreen2::OnLeftDown)
  EVT_PAINT(SplashScreen2::OnPaint)
  EVT_TIMER(SplashScreen2::kTimerId, SplashScreen2::OnTimer)
wxEND_EVENT_TABLE()

namespace {

// The running program's own version, as its file carries it.
platform::FileVersion OwnVersion() { return GetFileVersion(GetModulePath()); }

}  // namespace

std::wstring BuildText(const platform::FileVersion& version) {
  return L"Build " + std::to_wstring(version.major) + L"." + std::to_wstring(version.minor) +
         L"." + std::to_wstring(version.revision);
}

wxFont SplashFont(const wxFont& base) {
  wxFont font = base;
  font.SetPointSize(9);
  font.SetWeight(wxFONTWEIGHT_BOLD);
  // A face the machine does not have would leave the font unusable, not
  // replaced: wx refuses the name instead of handing it to the toolkit.
  if (wxFontEnumerator::IsValidFacename(kSplashFace)) {
    font.SetFaceName(kSplashFace);
  } else {
    font.SetFamily(wxFONTFAMILY_SWISS);
  }
  return font;
}

SplashBitmap::SplashBitmap() : SplashBitmap(OwnVersion()) {}

SplashBitmap::SplashBitmap(const platform::FileVersion& version)
    : wxBitmap(LoadPicture(Picture::kSplash)) {
  wxMemoryDC dc(*this);
  dc.SetTextForeground(wxColour("White"));
  dc.SetFont(SplashFont(dc.GetFont()));
  const wxString notice(kSplashNotice);
  dc.DrawText(notice, 3, GetHeight() - dc.GetTextExtent(notice).GetHeight() - 3);
  dc.DrawText(BuildText(version), 3, 3);
  dc.SelectObject(wxNullBitmap);
}

SplashScreen2::SplashScreen2(wxWindow* parent, bool close_automatically,
                             std::shared_ptr<SplashBitmap> picture)
    : wxFrame(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
              wxBORDER_SIMPLE | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR | wxFRAME_TOOL_WINDOW, "frame"),
      parent_(parent),
      picture_(std::move(picture)) {
  SetClientSize(picture_->GetWidth(), picture_->GetHeight());
  CentreOnParent(wxBOTH);
  if (parent_) parent_->Refresh();
  Show(true);
  if (close_automatically) {
    timer_ = std::make_shared<wxTimer>(this, kTimerId);
    timer_->Start(kCloseAfterMs);
  }
}

void SplashScreen2::OnMotion(wxMouseEvent&) { SetCursor(wxCursor(wxCURSOR_HAND)); }

void SplashScreen2::OnLeftDown(wxMouseEvent&) { Close(false); }

void SplashScreen2::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  dc.DrawBitmap(*picture_, 0, 0, false);
}

void SplashScreen2::OnTimer(wxTimerEvent&) {
  timer_->Stop();
  Close(false);
}

}  // namespace manager
