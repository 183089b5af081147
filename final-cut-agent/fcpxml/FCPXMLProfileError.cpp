/*
 * Builds the message of each error case. The constructor stores case and payload, has
 * description() compose the text, and keeps a UTF-8 copy for what().
 */
#include "final-cut-agent/fcpxml/FCPXMLProfileError.h"

namespace quorvel {

FCPXMLProfileError::FCPXMLProfileError(Case errorCase, QString payload)
    : m_case(errorCase), m_payload(std::move(payload))
{
    // Must run after both members are set, because description() reads them. Storing the string
    // lets what() return a pointer without allocating or throwing.
    m_what = description().toStdString();
}

QString FCPXMLProfileError::description() const
{
    // There is no default branch, so compilers can warn when a new case lacks a text; a value
    // outside the enum gives an empty string.
    switch (m_case) {
    case Case::invalidXML:
        return QStringLiteral("Invalid FCPXML: ") + m_payload;
    case Case::unresolvedAuthoringTimeFPS:
        return QStringLiteral("Cannot normalize ") + m_payload
               + QStringLiteral(" because no fps was provided and no sequence format frameDuration could be resolved.");
    case Case::invalidAuthoringTimeAttribute:
        return QStringLiteral("Unsupported Quorvel FCPXML authoring attribute '") + m_payload
               + QStringLiteral("'. Use the documented quorvel-*-seconds attributes, then run normalize_fcpxml_times before validation/proposal.");
    // Here the payload is already the whole message, so it gets no prefix.
    case Case::invalidAuthoringTimeValue:
        return m_payload;
    case Case::importerValidationFailed:
        return QStringLiteral("Final Cut importer validation failed: ") + m_payload;
    case Case::proposalWriteFailed:
        return QStringLiteral("Could not write Final Cut proposal: ") + m_payload;
    case Case::emptyXML:
        return QStringLiteral("FCPXML is empty.");
    case Case::missingRoot:
        return QStringLiteral("FCPXML root element is missing.");
    case Case::missingProposalProjectName:
        return QStringLiteral("project_name is required for Final Cut proposals.");
    }
    return {};
}

} // namespace quorvel
