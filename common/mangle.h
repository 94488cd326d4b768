// Field tokens: "?SN?", "?DN?" and the rest in configured texts, replaced
// with the current job's values just before an action uses the text.
//
// Replacement walks the text once: a "?" that begins a known token (the four
// characters, capital letters only) is replaced by the token's value and the
// walk goes on behind the token; any other "?" is dropped, so unknown tokens
// lose both question marks. Replaced values are not scanned again.
//
// Tokens: ID SN PN MN UN DN NN DT DR TP PR SI PF OR PW PL PS ED EC DX DY SE
// MI HO DA MO YE WD, and RC (the print file's contents, read in text mode).
// Numbers print as unsigned 32-bit decimals. The date tokens come from the
// job's PrintDate (an automation date); a date outside the valid range gives
// them empty. "?DX?" cuts the document name's extension from its last path
// component only; "?DY?" also drops its folders.
//
// Every call reads all of the job's properties afresh. A failing property
// call throws ComError; a print file that cannot be opened for "?RC?" throws
// Exception "Unable to open print file for ?RC? field".
#pragma once

#include <string>

#include "ktjob/ijob.h"

std::wstring Mangle(const std::wstring& text, Ijob* job);

// Mangle for a file or folder path. A job's values come from whoever printed,
// so what they insert cannot change the path's shape nor hide what it names:
// separators ("/" and "\") in an inserted value become "_"; an inserted
// value that would form a "." or ".." path component has its dots made "_",
// and so has an inserted dot that would begin a component (a hidden name);
// both judged as CleanPath leaves the path, without "*" and "?". Control
// characters and the bidirectional controls (U+200E, U+200F, U+061C,
// U+202A to U+202E, U+2066 to U+2069) are dropped from inserted values. The
// configured text's own characters stand, and so does "?PF?", the service's
// own spool path.
std::wstring ManglePath(const std::wstring& text, Ijob* job);

// The field menu's entries: token and caption, in the menu's order.
struct FieldToken {
  const wchar_t* token;
  const wchar_t* caption;
};
extern const FieldToken kFieldMenuTokens[];
extern const std::size_t kFieldMenuTokenCount;
