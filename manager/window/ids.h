// The window and command ids of the main window. Commands reach the main
// window's controller by these ids from the menus, the toolbar and the popups.
#pragma once

namespace manager::ids {

// Windows.
inline constexpr int kFrame = 10009;
inline constexpr int kStatusBar = 10014;
inline constexpr int kToolBar = 10015;
inline constexpr int kPrinterList = 10018;
inline constexpr int kSplitter = 10092;
inline constexpr int kLogBox = 10093;

// Every queued log line carries this id (the frame's).
inline constexpr int kLogMessage = 10009;

// Menus.
inline constexpr int kMenuExit = 10011;
inline constexpr int kMenuNewPrinter = 10010;
inline constexpr int kMenuEditPrinter = 10012;
inline constexpr int kMenuDeletePrinter = 10013;
inline constexpr int kMenuOpenConfigFolder = 10030;
inline constexpr int kMenuRawPrint = 10022;
inline constexpr int kMenuPurgeUnusedPorts = 10103;
inline constexpr int kMenuBackup = 10088;
inline constexpr int kMenuRestore = 10089;
inline constexpr int kMenuGlobalActions = 10101;
inline constexpr int kMenuBeforeActions = 10100;
inline constexpr int kMenuAfterActions = 10102;
inline constexpr int kMenuHelp = 10025;
inline constexpr int kMenuWeb = 10026;
inline constexpr int kMenuAbout = 10027;

// Toolbar.
inline constexpr int kToolNew = 10016;
inline constexpr int kToolEdit = 10019;
inline constexpr int kToolDelete = 10032;
inline constexpr int kToolTest = 10039;

// Printer popup.
inline constexpr int kPopupEditPrinter = 10000;
inline constexpr int kPopupDeletePrinter = 10001;
inline constexpr int kPopupTestPrint = 10040;
inline constexpr int kPopupPrinterProperties = 10104;
inline constexpr int kPopupPrintingPreferences = 10105;

// Log popup.
inline constexpr int kPopupCopyLog = 10095;
inline constexpr int kPopupSaveLog = 10096;
inline constexpr int kPopupClearLog = 10094;

}  // namespace manager::ids
