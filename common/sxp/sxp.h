// The XML persistence library: element names (tag.h), the text encoding
// (encoding.h), the object contract (persist.h), the writer (writer.h) and
// the streaming parser (parser.h).
#pragma once

#include "common/sxp/element.h"
#include "common/sxp/encoding.h"
#include "common/sxp/parser.h"
#include "common/sxp/persist.h"
#include "common/sxp/tag.h"
#include "common/sxp/writer.h"
