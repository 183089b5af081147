#pragma once

// The coding layer in one include: records with code(), string enumerations,
// enumerations with values, DecodingError, and the JSON entry points
// quorvel::coding::encodeJson(value, style) / decodeJson<T>(bytes).

#include "platform/foundation/DecodingError.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/StringEnum.h"
