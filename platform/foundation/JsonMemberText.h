#pragma once

#include "platform/foundation/DecodingError.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace quorvel::coding {

// Foundation's words for a value that is there but is not text.
QString notTextDescription();

// `value` as text, for readers that walk a JSON document by hand; a value of another kind fails
// with the decoder's own typeMismatch at `path`, so a reply that is not the record reads the same
// whichever reader refused it.
QString jsonText(const nlohmann::json &value, const CodingPath &path, const QString &mismatch = notTextDescription());

// The member `key` of `object` as text: keyNotFound (on the object at `path`) when it is absent,
// else as jsonText at `path` followed by the key.
QString requiredJsonText(const nlohmann::json &object, const char *key, const CodingPath &path = {},
                         const QString &mismatch = notTextDescription());

} // namespace quorvel::coding
