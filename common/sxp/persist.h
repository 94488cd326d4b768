// The persistence contract of every object stored in the configuration XML.
//
// Writing: the writer calls WriteElement, which writes the object's element
// with Writer::BeginObject, its values and child objects, and
// Writer::EndObject.
//
// Reading: the parser hands every element that starts or ends to the object
// that is current at that moment. An object that owns a child object hands it
// to IParser::ReadObject from BeginElement when the child's element starts;
// the child then receives everything inside its element, including the end
// of its own element, after which the parent is current again. An object
// reads its values in EndElement, where the element's text is complete, and
// ignores elements it does not recognise.
//
// There is no virtual destructor: objects are owned through pointers to their
// concrete class (or shared pointers made for it), never deleted through this
// interface.
#pragma once

#include "common/sxp/element.h"
#include "common/sxp/tag.h"

namespace SXP {

class Writer;
class IParser;

class IPersistObj {
 public:
  // The name of this object's element.
  virtual const Tag& GetClassTag() const = 0;
  virtual void WriteElement(Writer& writer, const Attributes& attributes) const = 0;
  virtual void BeginElement(IParser& parser, IElement& element) = 0;
  virtual void EndElement(IParser& parser, IElement& element) = 0;

 protected:
  ~IPersistObj() = default;
};

class IParser {
 public:
  // Makes object current until its own element ends. The caller keeps
  // ownership; the object must outlive the parse.
  virtual void ReadObject(IPersistObj* object) = 0;
  // Ends the parse after the current handler.
  virtual void Stop() = 0;

 protected:
  ~IParser() = default;
};

}  // namespace SXP
