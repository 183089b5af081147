#pragma once

#include "platform/foundation/DecodingError.h"

#include <QString>

#include <exception>
#include <optional>
#include <utility>

namespace quorvel {

namespace yaml {
class YamlError;
}

// The outcome of one decoding attempt: the value, or the one-line text of why it failed.
template <class T>
struct CapturedDecoding {
    std::optional<T> value;
    std::optional<QString> error;
};

// The text of a failed attempt, without the coding path: "Type mismatch for Double: …",
// "Value not found for String: …", "Missing required key 'resource'", or the description of
// corrupted data ("Data corrupted" when it has none).
QString capturedDecodingErrorText(const coding::DecodingError &error);
QString capturedErrorText(const std::exception &error);

// Runs `attempt`; never throws.
template <class Attempt>
auto decodeCapturingError(Attempt &&attempt) -> CapturedDecoding<decltype(attempt())>
{
    try {
        return {attempt(), std::nullopt};
    } catch (const std::exception &error) {
        return {std::nullopt, capturedErrorText(error)};
    }
}

// The text of a whole document's failure, with " (coding path: steps[3].add_video.start)" where
// the path says where.
QString describeDraftDecodingError(const coding::DecodingError &error);
// The YAML library's own text (position, problem and context).
QString describeYAMLError(const yaml::YamlError &error);
// "steps[3].add_video.start"; empty for the root.
QString codingPathText(const coding::CodingPath &path);

} // namespace quorvel
