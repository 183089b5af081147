/*
 * Picks the text by the exception's dynamic type: decoding errors are worded by kind, file errors
 * give their description, and the rest fall back to what().
 */
#include "final-cut-agent/workspace/DecodingErrorText.h"

#include "platform/foundation/DecodingError.h"
#include "platform/foundation/FileSystemError.h"

namespace quorvel {

namespace {

// A failure at the top level of the JSON has an empty path, which would print as ''; it reads
// '<root>' instead.
QString pathOrRoot(const coding::CodingPath &path)
{
    const QString text = coding::codingPathText(path);
    return text.isEmpty() ? QStringLiteral("<root>") : text;
}

} // namespace

QString describeDecodingError(const std::exception &error)
{
    using coding::DecodingError;
    if (const auto *decoding = dynamic_cast<const DecodingError *>(&error)) {
        switch (decoding->kind()) {
        case DecodingError::Kind::keyNotFound:
            // Uses fullPath() where the other kinds use codingPath(), because the text must name
            // the absent key itself, as in 'host.app'.
            return QStringLiteral("Missing required key '") + coding::codingPathText(decoding->fullPath())
                   + QStringLiteral("'.");
        case DecodingError::Kind::typeMismatch:
            return QStringLiteral("Expected ") + decoding->typeName() + QStringLiteral(" at '")
                   + pathOrRoot(decoding->codingPath()) + QStringLiteral("'.");
        case DecodingError::Kind::valueNotFound:
            return QStringLiteral("Missing ") + decoding->typeName() + QStringLiteral(" value at '")
                   + pathOrRoot(decoding->codingPath()) + QStringLiteral("'.");
        case DecodingError::Kind::dataCorrupted:
            return QStringLiteral("Corrupt value at '") + pathOrRoot(decoding->codingPath()) + QStringLiteral("': ")
                   + decoding->debugDescription();
        }
    }
    if (const auto *fileError = dynamic_cast<const FileSystemError *>(&error))
        return fileError->description();
    // The bytes are read as UTF-8, which is also what toStdString() produces for the stores' own
    // errors.
    return QString::fromUtf8(error.what());
}

} // namespace quorvel
