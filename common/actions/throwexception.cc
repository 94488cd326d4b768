#include "common/actions/throwexception.h"

#include "common/actions/actionlog.h"
#include "common/exception.h"
#include "common/sxp/writer.h"

const SXP::Tag ThrowException::kClassTag("ThrowException");

void ThrowException::Run(Ijob* job, bool isLast) {
  ActionLog().Write(L"Throwing debug exception.");
  throw QuietException();
}

void ThrowException::WriteElement(SXP::Writer& writer, const SXP::Attributes& attributes) const {
  writer.BeginObject(kClassTag, attributes);
  writer.EndObject(kClassTag);
}
