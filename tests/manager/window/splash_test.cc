// The splash window: it closes itself after its timer at start-up, closes on
// a click, and as the About box stays until clicked.
#include "manager/window/splash.h"

#include <gtest/gtest.h>
#include <wx/fontenum.h>
#include <wx/weakref.h>

#include "tests/manager/support/event_pump.h"

namespace {

using manager::SplashBitmap;
using manager::SplashScreen2;

std::shared_ptr<SplashBitmap> Picture() {
  return std::make_shared<SplashBitmap>(platform::FileVersion{3, 0, 1, 27});
}

TEST(BuildText, ShowsTheFirstSecondAndFourthParts) {
  EXPECT_EQ(manager::BuildText({3, 0, 1, 27}), L"Build 3.0.27");
  EXPECT_EQ(manager::BuildText({5, 4, 0, 123}), L"Build 5.4.123");
}

// Arial where the machine has it; elsewhere a usable sans font, never the
// unusable font a face name the machine lacks would make.
TEST(Splash, TheTextsAreArialOrTheSansFace9PointBold) {
  const wxFont font = manager::SplashFont(*wxNORMAL_FONT);
  ASSERT_TRUE(font.IsOk());
  EXPECT_EQ(font.GetPointSize(), 9);
  EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_BOLD);
  if (wxFontEnumerator::IsValidFacename("Arial")) {
    EXPECT_EQ(font.GetFaceName(), "Arial");
  } else {
    EXPECT_EQ(font.GetFamily(), wxFONTFAMILY_SWISS);
  }
}

TEST(Splash, ThePictureIs450By250AndTheWindowFitsIt) {
  auto picture = Picture();
  EXPECT_EQ(picture->GetSize(), wxSize(450, 250));
  wxWeakRef<wxFrame> splash(new SplashScreen2(nullptr, false, picture));
  EXPECT_EQ(splash->GetClientSize(), wxSize(450, 250));
  EXPECT_TRUE(splash->IsShown());
  EXPECT_TRUE(splash->HasFlag(wxSTAY_ON_TOP));
  splash->Close();
  EXPECT_TRUE(kttest::PumpEventsUntil([&] { return !splash; }));
}

TEST(Splash, TheStartUpSplashClosesItselfAfterThreeSeconds) {
  auto* window = new SplashScreen2(nullptr, true, Picture());
  EXPECT_TRUE(window->HasTimer());
  wxWeakRef<wxFrame> splash(window);
  kttest::PumpEventsFor(std::chrono::milliseconds(1500));
  EXPECT_TRUE(splash) << "closed before its time";
  EXPECT_TRUE(kttest::PumpEventsUntil([&] { return !splash; }));
}

TEST(Splash, AClickClosesItAndTheAboutBoxStaysOtherwise) {
  auto* window = new SplashScreen2(nullptr, false, Picture());
  EXPECT_FALSE(window->HasTimer());
  wxWeakRef<wxFrame> about(window);
  kttest::PumpEventsFor(std::chrono::milliseconds(3500));
  ASSERT_TRUE(about) << "the About box closed by time";
  wxMouseEvent click(wxEVT_LEFT_DOWN);
  click.SetEventObject(window);
  window->GetEventHandler()->ProcessEvent(click);
  EXPECT_TRUE(kttest::PumpEventsUntil([&] { return !about; }));
}

}  // namespace
