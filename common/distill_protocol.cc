/*
 * Builds the distiller's log path beside the PDF: "a/b.pdf" gives "a/b.LOG", "a.d/b" gives empty.
 */
#include "common/distill_protocol.h"

std::wstring DistillerLogPath(const std::wstring& output) {
  const std::size_t name = output.find_last_of(L'/');
  const std::size_t dot = output.find_last_of(L'.');
  if (dot == std::wstring::npos || (name != std::wstring::npos && dot < name)) return {};
  return output.substr(0, dot) + L".LOG";
}
