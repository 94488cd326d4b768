// A parsed element, as the configuration's objects see it while they load.
//
// BeginElement receives an element with its name and attributes and no text
// yet; EndElement receives it with all of its character data (UTF-8, entities
// already resolved). Whitespace between child elements lands in the text of
// the enclosing element, which no object reads.
#pragma once

#include <map>
#include <string>

#include "common/sxp/tag.h"

namespace SXP {

// Attribute name to value, in name order. The configuration writes none.
using Attributes = std::map<std::string, std::string>;

class IData {
 public:
  virtual ~IData() = default;
  virtual const std::string& GetText() const = 0;
};

class IDataInput : public IData {};

class IElement : public IDataInput {
 public:
  const std::string& GetText() const override = 0;
  // The defaults: no name, no attributes, every test false.
  virtual const char* GetName() const { return nullptr; }
  virtual const char* GetAttribute(const std::string& name) const { return nullptr; }
  virtual bool IsA(const Tag& tag) const { return false; }
  virtual bool NameIs(const std::string& name) const { return false; }
  virtual bool AttributeIs(const std::string& name, const std::string& value) const { return false; }

  // The text decoded from UTF-8, replacing value's content.
  void Retrieve(std::wstring& value) const;
  // The text's bytes unchanged (used for "true" and "false").
  void RetrieveNarrow(std::string& value) const;
};

class CElement final : public IElement {
 public:
  CElement(std::string name, Attributes attributes);
  // name and the expat-style attribute list (name, value, ..., null).
  CElement(const char* name, const char** attributes);

  const std::string& GetText() const override { return text_; }
  const char* GetName() const override { return name_.c_str(); }
  // A missing attribute reads as the empty text.
  const char* GetAttribute(const std::string& name) const override;
  // Compares interned slots; the element's slot is looked up once.
  bool IsA(const Tag& tag) const override;
  bool NameIs(const std::string& name) const override { return name_ == name; }
  bool AttributeIs(const std::string& name, const std::string& value) const override;

  // The name's table slot (-1 when never interned), looked up once.
  int Slot() const;

  void AppendText(const char* data, std::size_t length) { text_.append(data, length); }

  // Makes this element a new one of the given name, keeping the storage (the
  // parser reuses elements instead of allocating one per start tag).
  void Reset(const char* name, const char** attributes);

 private:
  std::string name_;
  std::string text_;
  Attributes attributes_;
  mutable int slot_ = -1;
  mutable bool slot_known_ = false;
};

}  // namespace SXP
