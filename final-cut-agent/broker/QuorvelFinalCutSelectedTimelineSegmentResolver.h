#pragma once

#include "final-cut-agent/broker/QuorvelFinalCutMatchedTimelineSegment.h"
#include "platform/foundation/QuorvelError.h"

#include <QList>
#include <QString>

#include <exception>
#include <string>

namespace quorvel {

// One clip selected on Final Cut's timeline, as Final Cut draws it: its shown name and its
// start and length as fractions of the project's sequence.
struct QuorvelFinalCutVisualTimelineCandidate {
    QString searchableName;
    double normalizedTimelineStart = 0;
    double normalizedDuration = 0;
};

// Matches each selected clip to exactly one story element of a fresh project FCPXML export.
// Stateless; reads the file and never writes. One failure fails the whole request: an ambiguous
// project or resource id, a clip without a match, or a match inside a nested storyline.
struct QuorvelFinalCutSelectedTimelineSegmentResolver {
    class ResolverError : public QuorvelError {
    public:
        explicit ResolverError(QString message) : m_message(std::move(message)), m_what(m_message.toStdString()) {}
        QString description() const { return m_message; }
        const char *what() const noexcept override { return m_what.c_str(); }

    private:
        QString m_message;
        std::string m_what;
    };

    // One segment per candidate, in the candidates' order. Throws ResolverError or the XML
    // parser's XmlError.
    static QList<QuorvelFinalCutMatchedTimelineSegment> resolve(const QList<QuorvelFinalCutVisualTimelineCandidate> &candidates,
                                                                const QString &projectXMLPath, const QString &projectName);

    // Seconds of an FCPXML time ("5s", "1001/30000s", "5"). Throws ResolverError.
    static double parseFCPXMLTime(const QString &text);
    // The name before a " - Basic Title", " - Custom" or " - Title" suffix (any letter case).
    static std::optional<QString> titleBaseName(const QString &name);
};

} // namespace quorvel
