#include "manager/window/log_lines.h"

namespace manager {

void LogLines::Add(const std::wstring& text) {
  if (html_.size() >= kMaxLines) {
    html_.erase(html_.begin());
    plain_.erase(plain_.begin());
  }
  if (text == L"." && !html_.empty()) {
    html_.back() += L".";
    plain_.back() += L".";
    return;
  }
  html_.push_back(Markup(text));
  plain_.push_back(text);
}

void LogLines::Clear() {
  html_.clear();
  plain_.clear();
}

std::wstring LogLines::Html(std::size_t index) const {
  return index < html_.size() ? html_[index] : std::wstring(L"*");
}

std::wstring LogLines::Text(std::size_t index) const {
  return index < plain_.size() ? plain_[index] : std::wstring();
}

std::wstring LogLines::AllText() const {
  std::wstring all;
  for (const auto& line : plain_) all += line + L"\r\n";
  return all;
}

std::optional<std::wstring> LogLines::LinkPath(const std::wstring& target) {
  const std::wstring scheme = kFileScheme;
  if (target.compare(0, scheme.size(), scheme) != 0) return std::nullopt;
  return target.substr(scheme.size());
}

std::wstring LogLines::EscapeHtml(const std::wstring& text) {
  std::wstring escaped;
  escaped.reserve(text.size());
  for (wchar_t c : text) {
    switch (c) {
      case L'&': escaped += L"&amp;"; break;
      case L'<': escaped += L"&lt;"; break;
      case L'>': escaped += L"&gt;"; break;
      case L'"': escaped += L"&quot;"; break;
      case L'\'': escaped += L"&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::wstring LogLines::Markup(const std::wstring& text) {
  std::wstring html;
  const std::size_t link = text.find(kFileScheme);
  if (link == std::wstring::npos) {
    html = EscapeHtml(text);
  } else {
    const std::wstring target = text.substr(link);
    html = EscapeHtml(text.substr(0, link)) + L"<a href='" + EscapeHtml(target) + L"'>" +
           EscapeHtml(target.substr(std::wstring(kFileScheme).size())) + L"</a>";
  }
  if (text.find(L"[Error]") != std::wstring::npos) {
    html = L"<font color='red'>" + html + L"</font>";
  }
  return html;
}

}  // namespace manager
