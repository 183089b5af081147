/*
 * Defines an exception that pairs a case with an optional payload. Callers normally create it
 * through the named static functions, which choose the case and pass the attribute name or message
 * that the text needs. The full text is composed once at construction, after which description(),
 * what() and comparison all rest on the same two stored values.
 */
#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <exception>
#include <string>

namespace quorvel {

// The one error of the FCPXML profile service, with the user text of each case.
class FCPXMLProfileError : public QuorvelError {
public:
    // A new case also needs a branch in description(), or its message stays empty.
    enum class Case {
        invalidXML,
        unresolvedAuthoringTimeFPS,
        invalidAuthoringTimeAttribute,
        invalidAuthoringTimeValue,
        importerValidationFailed,
        proposalWriteFailed,
        emptyXML,
        missingRoot,
        missingProposalProjectName,
    };

    // The payload may be left out for cases with a fixed text, such as emptyXML; description()
    // ignores it there.
    explicit FCPXMLProfileError(Case errorCase, QString payload = {});

    static FCPXMLProfileError invalidXML(const QString &message) { return FCPXMLProfileError(Case::invalidXML, message); }
    static FCPXMLProfileError emptyXML() { return FCPXMLProfileError(Case::emptyXML); }
    static FCPXMLProfileError missingRoot() { return FCPXMLProfileError(Case::missingRoot); }
    // Takes the bare attribute name, which description() sets into its sentence.
    static FCPXMLProfileError unresolvedAuthoringTimeFPS(const QString &attribute)
    {
        return FCPXMLProfileError(Case::unresolvedAuthoringTimeFPS, attribute);
    }
    static FCPXMLProfileError invalidAuthoringTimeAttribute(const QString &attribute)
    {
        return FCPXMLProfileError(Case::invalidAuthoringTimeAttribute, attribute);
    }
    static FCPXMLProfileError invalidAuthoringTimeValue(const QString &message)
    {
        return FCPXMLProfileError(Case::invalidAuthoringTimeValue, message);
    }
    static FCPXMLProfileError importerValidationFailed(const QString &message)
    {
        return FCPXMLProfileError(Case::importerValidationFailed, message);
    }
    static FCPXMLProfileError proposalWriteFailed(const QString &message)
    {
        return FCPXMLProfileError(Case::proposalWriteFailed, message);
    }
    static FCPXMLProfileError missingProposalProjectName() { return FCPXMLProfileError(Case::missingProposalProjectName); }

    Case errorCase() const { return m_case; }
    const QString &payload() const { return m_payload; }
    QString description() const;
    // The pointer belongs to this object and becomes invalid when the object is destroyed or
    // assigned to.
    const char *what() const noexcept override { return m_what.c_str(); }

    // m_what is not compared because it follows entirely from the other two members.
    bool operator==(const FCPXMLProfileError &other) const
    {
        return m_case == other.m_case && m_payload == other.m_payload;
    }

private:
    Case m_case;
    QString m_payload;
    std::string m_what;
};

} // namespace quorvel
