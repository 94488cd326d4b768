#include "manager/controls/field_checks.h"

#include <algorithm>
#include <cwctype>
#include <vector>

#include "common/exception.h"
#include "common/files.h"
#include "common/log.h"
#include "common/printers/printer_admin.h"
#include "common/printers/printers.h"
#include "common/stringtools.h"
#include "manager/seams/seams.h"

namespace manager {
namespace {

// The spooler's limit on a printer name.
constexpr std::size_t kMaxPrinterName = 220;

Answer Show(const std::wstring& text, const std::wstring& caption, Buttons buttons = Buttons::kOk,
            Icon icon = Icon::kNone, WindowHandle owner = nullptr) {
  MessageBoxRequest box;
  box.text = text;
  box.caption = caption;
  box.buttons = buttons;
  box.icon = icon;
  box.owner = owner;
  return CurrentSeams().prompts->ShowMessage(box);
}

// The GUI library's box: caption "Message", OK, no parent.
bool Refuse(const std::wstring& text) {
  Show(text, L"Message");
  return false;
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b) { return ToLower(a) == ToLower(b); }

bool AnyEqualNoCase(const std::vector<std::wstring>& names, const std::wstring& name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::wstring& other) { return EqualNoCase(other, name); });
}

// What the spooler refuses in a printer name; empty when it takes it.
std::wstring UnholdableNameText(const std::wstring& name) {
  if (std::all_of(name.begin(), name.end(), [](wchar_t c) { return std::iswspace(c); })) {
    return L"Please enter a name for your virtual printer";
  }
  if (name.size() > kMaxPrinterName) {
    return L"A printer name can have at most 220 characters";
  }
  const bool bad = std::any_of(name.begin(), name.end(), [](wchar_t c) {
    return c == L'\\' || c == L',' || c < 32 || c == 127;
  });
  if (bad) return L"A printer name cannot contain a backslash, a comma or control characters";
  return std::wstring();
}

bool StartsWithDriveLetter(const std::wstring& path) { return path.find(L":\\") == 1; }

}  // namespace

PathCheck CheckOutputPath(const std::wstring& path) {
  try {
    if (StartsWithDriveLetter(path)) {
      const std::wstring drive = path.substr(0, 2);
      if (!CurrentSeams().drives->IsRemote(drive)) return {};
      PathCheck check;
      check.accepted = false;
      const Answer answer = Show(
          L"You have selected a mapped drive which the Kestrune service will not be able to "
          L"reach. Use a UNC path instead to write to a mapped drive.\n\nWould you like to "
          L"convert to a UNC path now?",
          L"Kestrune", Buttons::kYesNo, Icon::kWarning);
      if (answer == Answer::kYes) {
        if (auto remote = CurrentSeams().drives->RemoteName(drive)) {
          check.replacement = *remote + L"\\" + path.substr(3);
        }
      }
      return check;
    }
    if (path.rfind(L"\\\\", 0) == 0) {
      IServiceControl& service = *CurrentSeams().service_control;
      if (service.Query(kPrintServiceName) != ServiceState::kNotInstalled &&
          service.IsLocalSystem(kPrintServiceName)) {
        Show(L"You have entered a UNC path to a network share but the Kestrune service is "
             L"running under the LocalSystem account which only has local access rights.\n\n"
             L"In order to write to a network path you should use the Run As action.",
             L"Kestrune 3", Buttons::kOk, Icon::kWarning);
      }
    }
  } catch (...) {
    // A check that cannot be made never keeps a path out.
  }
  return {};
}

bool CheckPrinterName(const std::wstring& name, const std::wstring& original_name) {
  if (name.empty()) return Refuse(L"Please enter a name for your virtual printer");
  if (name == original_name) return true;
  // The spooler's port names ignore case: the renamed printer's new pipe port
  // would be its old one, and the rename could only fail half-way.
  if (EqualNoCase(name, original_name)) return Refuse(kCaseOnlyRenameText);
  const std::wstring unholdable = UnholdableNameText(name);
  if (!unholdable.empty()) return Refuse(unholdable);
  try {
    if (AnyEqualNoCase(GetPrinterNames(false), name)) {
      return Refuse(L"This printer name is already used, please enter a unique name");
    }
    if (AnyEqualNoCase(PortNames(), name)) {
      return Refuse(L"This port name is already used, please enter a unique name");
    }
  } catch (const Exception& e) {
    Log::Instance().Error(e.Message());
  } catch (...) {
    Log::Instance().Error(L"Unknown exception in PrinterNameValidator::Validate");
  }
  return true;
}

bool CheckNotEmpty(const std::wstring& text, const std::wstring& field_name) {
  if (!text.empty()) return true;
  return Refuse(L"Field " + field_name + L" is required");
}

bool CheckDriverSelected(const std::wstring& selected_text) {
  if (!selected_text.empty()) return true;
  return Refuse(L"Please select a printer driver to continue");
}

bool CheckFileExists(const std::wstring& path, WindowHandle owner) {
  if (FileExists(path)) return true;
  Show(L"File does not exist.", kUncaptionedTitle, Buttons::kOk, Icon::kNone, owner);
  return false;
}

bool CheckScript(const std::wstring& code, const std::wstring& language, WindowHandle owner) {
  try {
    CurrentSeams().scripts->CheckSyntax(code, language);
    return true;
  } catch (const Exception& e) {
    Show(e.Message(), L"Kestrune Script Editor", Buttons::kOk, Icon::kWarning, owner);
    return false;
  } catch (...) {
    Show(L"Unknown exception validating script.", L"Kestrune Script Editor", Buttons::kOk,
         Icon::kWarning, owner);
    return true;
  }
}

}  // namespace manager
