#pragma once

#include "Quorvel/editor/services/backend/DynamicJSON.h"

#include <QString>

namespace quorvel {

// The text of one generation parameter as the variant's metadata shows it: strings bare, whole
// doubles with ".0", lists as "[1, a, false]", objects as "{a: null, b: 2}" (entries sorted as
// whole texts), nested values alike. Independent of the locale.
QString formatParameterValue(const DynamicJSONValue &value);

} // namespace quorvel
