#include "manager/editors/script_placement.h"

#include "common/exception.h"
#include "platform/registry.h"

namespace manager {

namespace reg = platform::registry;

namespace {

constexpr wchar_t kSource[] = L"scripteditordialogcontroller";

}  // namespace

Restore DecideRestore(const SavedPlacement& saved, int display_width, int display_height) {
  Restore restore;
  if (!saved.top || !saved.bottom || !saved.left || !saved.right) return restore;
  if (*saved.top == kSavedMaximised) {
    restore.kind = Restore::Kind::kMaximise;
    return restore;
  }
  const std::uint32_t width = static_cast<std::uint32_t>(display_width);
  const std::uint32_t height = static_cast<std::uint32_t>(display_height);
  const std::uint32_t left = *saved.left, top = *saved.top;
  if (width == 0 || height == 0 || left >= width || top >= height) return restore;
  // The saved arithmetic is 32-bit and compared unsigned; kept so, a rectangle
  // saved with odd edges is judged as it always was.
  const std::uint32_t visible = (height - top) * (width - left);
  const std::uint32_t half =
      static_cast<std::uint32_t>(static_cast<std::int32_t>((*saved.right - left) * (*saved.bottom - top)) / 2);
  if (visible < half) return restore;
  restore.kind = Restore::Kind::kRectangle;
  restore.rect = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                  static_cast<std::int32_t>(*saved.right), static_cast<std::int32_t>(*saved.bottom)};
  return restore;
}

std::vector<std::pair<std::wstring, std::uint32_t>> DecideSave(ShowState state,
                                                               const WindowRect& normal_rect) {
  switch (state) {
    case ShowState::kNormal:
      return {{kSavedTop, static_cast<std::uint32_t>(normal_rect.top)},
              {kSavedBottom, static_cast<std::uint32_t>(normal_rect.bottom)},
              {kSavedLeft, static_cast<std::uint32_t>(normal_rect.left)},
              {kSavedRight, static_cast<std::uint32_t>(normal_rect.right)}};
    case ShowState::kMaximised:
      return {{kSavedTop, kSavedMaximised}};
    case ShowState::kOther:
      break;
  }
  return {};
}

SavedPlacement ReadSavedPlacement() {
  SavedPlacement saved;
  reg::Key key;
  if (reg::Key::Open(reg::Hive::LocalMachine, reg::kProductKey, &key) != 0) return saved;
  const std::pair<const wchar_t*, std::optional<std::uint32_t>*> values[] = {
      {kSavedTop, &saved.top}, {kSavedBottom, &saved.bottom},
      {kSavedLeft, &saved.left}, {kSavedRight, &saved.right}};
  for (const auto& [name, slot] : values) {
    std::uint32_t value = 0;
    if (key.GetDword(name, &value) == 0) *slot = value;
  }
  return saved;
}

void WriteSavedPlacement(const std::vector<std::pair<std::wstring, std::uint32_t>>& values) {
  if (values.empty()) return;
  // A failure's text names the line of its own path, the normal one or the
  // maximised one (Top alone), as the texts in people's reports always have.
  const bool maximised = values.size() == 1;
  reg::Key key;
  if (win::DWORD error = reg::Key::Create(reg::Hive::LocalMachine, reg::kProductKey, &key); error != 0) {
    throw Exception(error, maximised ? 123 : 102, kSource);
  }
  for (const auto& [name, value] : values) {
    if (win::DWORD error = key.SetDword(name, value); error != 0) {
      throw Exception(error, maximised ? 134 : 235, kSource);
    }
  }
}

}  // namespace manager
