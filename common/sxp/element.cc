/*
 * Implements the element that the parser hands to objects: a name, its attributes and the text
 * gathered so far. The element's slot in the tag table is looked up on first use and cached, so
 * IsA compares two integers instead of two strings.
 */
#include "common/sxp/element.h"

#include <utility>

#include "common/sxp/encoding.h"

namespace SXP {

void IElement::Retrieve(std::wstring& value) const { value = DecodeText(GetText()); }

void IElement::RetrieveNarrow(std::string& value) const { value = GetText(); }

CElement::CElement(std::string name, Attributes attributes)
    : name_(std::move(name)), attributes_(std::move(attributes)) {}

CElement::CElement(const char* name, const char** attributes) { Reset(name, attributes); }

void CElement::Reset(const char* name, const char** attributes) {
  name_.assign(name);
  text_.clear();
  attributes_.clear();
  // The list alternates name and value and ends at a null name; a null list gives no attributes,
  // and a repeated name keeps its last value.
  for (const char** a = attributes; a != nullptr && a[0] != nullptr; a += 2) attributes_[a[0]] = a[1];
  // The slot cache belongs to the old name, so it must be cleared or IsA would test the previous
  // element's name.
  slot_ = -1;
  slot_known_ = false;
}

const char* CElement::GetAttribute(const std::string& name) const {
  const auto it = attributes_.find(name);
  return it == attributes_.end() ? "" : it->second.c_str();
}

int CElement::Slot() const {
  if (!slot_known_) {
    slot_ = TagTable::Instance().Find(name_);
    slot_known_ = true;
  }
  return slot_;
}

bool CElement::IsA(const Tag& tag) const {
  const int slot = Slot();
  // The check for -1 keeps an element whose name was never interned from matching a Tag whose
  // interning failed, since both would hold -1.
  return slot >= 0 && slot == tag.Slot();
}

bool CElement::AttributeIs(const std::string& name, const std::string& value) const {
  return GetAttribute(name) == value;
}

}  // namespace SXP
