#include "common/actions/uid.h"

#include "platform/new_guid.h"

std::wstring NewUid() { return platform::NewGuidText(); }
