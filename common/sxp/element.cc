#include "common/sxp/element.h"

#include <utility>

#include "common/sxp/encoding.h"

namespace SXP {

void IElement::Retrieve(std::wstring& value) const { value = DecodeText(GetText()); }

void IElement::RetrieveNarrow(std::string& value) const { value = GetText(); }

CElement::CElement(std::string name, Attributes attributes)
    : name_(std::move(name)), attributes_(std::move(attributes)) {}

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
  return slot >= 0 && slot == tag.Slot();
}

bool CElement::AttributeIs(const std::string& name, const std::string& value) const {
  return GetAttribute(name) == value;
}

}  // namespace SXP
