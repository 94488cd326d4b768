// CreateAction: builds an action from the name of its element while the
// configuration is read.
//
// The returned action is default-constructed; the caller hands it to
// SXP::IParser::ReadObject so that it reads its own element. An element that
// names no action type gives an empty pointer, and the caller skips it.
//
// To add an action type:
//   1. give the class a static `const SXP::Tag kClassTag` for its element
//      name, defined in its own source file, and return it from GetClassTag;
//   2. add its source to kt_actions in common/actions/CMakeLists.txt;
//   3. add one line for it to kActionTypes in factory.cc, at its place in
//      the order listed there.
#pragma once

#include "common/actions/actionobject.h"
#include "common/sxp/element.h"

ActionPtr CreateAction(const SXP::IElement& element);
