// The component object model's basic types: fixed-width integers with their
// COM names, GUIDs, and the HRESULTs of activation and dispatch.
//
// Everything COM-shaped in the system (the job object, the script engine, the
// distiller) crosses shared-library boundaries through these types, so their
// layout is a contract between deliverables built from the same headers.
// Integer widths follow Windows, never the host: LONG is 32 bits here too.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/winerror.h"

namespace platform::com {

using win::HRESULT;
using win::S_OK;
using win::S_FALSE;
using win::SUCCEEDED;
using win::FAILED;

using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using BYTE = std::uint8_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using UINT = std::uint32_t;
using INT = std::int32_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using SCODE = std::int32_t;
using LCID = std::uint32_t;
using DISPID = std::int32_t;
// Pointer-width unsigned integer (a 64-bit address fits).
using ULONG_PTR = std::uintptr_t;

// 16-bit truth value of automation: VARIANT_TRUE is -1, VARIANT_FALSE 0. A
// stored value is never normalised: 1 stays 1.
using VARIANT_BOOL = std::int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// OLE automation date: days since 1899-12-30 00:00; the fraction is the time
// of day (see oledate.h).
using DATE = double;

// Locale ids the system passes; the conversions implement US English only,
// which is what the system's texts and scripts assume.
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID kLocaleEnglishUs = 0x0409;

// A 128-bit globally unique id, laid out as Windows lays it out.
struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::uint8_t Data4[8] = {};

  friend bool operator==(const GUID&, const GUID&) = default;
  friend auto operator<=>(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case, as the registry
// keys of Windows spell it.
std::wstring GuidToString(const GUID& guid);
// Parses the braced form, in either letter case; nothing when malformed.
std::optional<GUID> GuidFromString(std::wstring_view text);

// HRESULTs of activation that winerror.h does not carry.
inline constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9);
inline constexpr HRESULT CO_S_NOTALLINTERFACES = 0x00080012;
inline constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106);
inline constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007);
inline constexpr HRESULT DISP_E_NOTACOLLECTION = static_cast<HRESULT>(0x80020011);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802B);

}  // namespace platform::com
