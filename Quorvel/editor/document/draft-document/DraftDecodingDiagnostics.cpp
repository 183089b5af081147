/*
 * Turns decoding and YAML failures into readable text. capturedErrorText picks the wording by the
 * exception's dynamic type, capturedDecodingErrorText by the error's kind.
 * describeDraftDecodingError reuses that wording for a whole document and appends the place that
 * codingPathText spells out.
 */
#include "Quorvel/editor/document/draft-document/DraftDecodingDiagnostics.h"

#include "platform/foundation/YamlNode.h"

namespace quorvel {

using coding::DecodingError;

namespace {

QString corruptedText(const DecodingError &error)
{
    return error.debugDescription().isEmpty() ? QStringLiteral("Data corrupted") : error.debugDescription();
}

} // namespace

QString capturedDecodingErrorText(const DecodingError &error)
{
    switch (error.kind()) {
    case DecodingError::Kind::typeMismatch:
        return QStringLiteral("Type mismatch for %1: %2").arg(error.typeName(), error.debugDescription());
    case DecodingError::Kind::valueNotFound:
        return QStringLiteral("Value not found for %1: %2").arg(error.typeName(), error.debugDescription());
    case DecodingError::Kind::keyNotFound: {
        // An error without a key and one whose key is empty both end as '<unknown key>', so the
        // message does not show empty quotes.
        const QString key = error.key() ? error.key()->stringValue : QString();
        return QStringLiteral("Missing required key '%1'").arg(key.isEmpty() ? QStringLiteral("<unknown key>") : key);
    }
    case DecodingError::Kind::dataCorrupted: return corruptedText(error);
    }
    return error.description();
}

QString capturedErrorText(const std::exception &error)
{
    // The two specific types are tested first; what(), read as UTF-8, is the fallback for other
    // exceptions.
    if (const auto *decoding = dynamic_cast<const DecodingError *>(&error))
        return capturedDecodingErrorText(*decoding);
    if (const auto *yamlError = dynamic_cast<const yaml::YamlError *>(&error))
        return yamlError->description();
    return QString::fromUtf8(error.what());
}

QString describeDraftDecodingError(const DecodingError &error)
{
    const QString base = error.kind() == DecodingError::Kind::dataCorrupted ? corruptedText(error)
                                                                            : capturedDecodingErrorText(error);
    const QString path = quorvel::codingPathText(error.codingPath());
    return path.isEmpty() ? base : base + QStringLiteral(" (coding path: %1)").arg(path);
}

QString describeYAMLError(const yaml::YamlError &error) { return error.description(); }

QString codingPathText(const coding::CodingPath &path)
{
    QString text;
    for (const auto &key : path) {
        // An index joins in brackets without a dot, and a name takes a dot only after earlier
        // text: steps, 3, start grows as "steps", "steps[3]", "steps[3].start".
        if (key.intValue) {
            text += QStringLiteral("[%1]").arg(*key.intValue);
        } else {
            if (!text.isEmpty())
                text += u'.';
            text += key.stringValue;
        }
    }
    return text;
}

} // namespace quorvel
