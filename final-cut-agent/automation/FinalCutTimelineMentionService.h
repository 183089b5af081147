#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>
#include <QVariant>

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace quorvel {

struct FCPCurrentSelectionCandidate {
    QString searchableName;  // the clip's name, trimmed, never empty
    double normalizedTimelineStart = 0;
    double normalizedDuration = 0;
    bool operator==(const FCPCurrentSelectionCandidate &) const = default;
};

// Reads what the user selected on Final Cut's timeline through one call into the Lua module
// "quorvel.timeline_mentions" of the embedded runtime, and checks the table it returns.
// Holds no state; every call goes through the runtime host's lock.
class FinalCutTimelineMentionService {
public:
    struct CurrentSelectionRead {
        QString displayedProjectName;
        std::vector<FCPCurrentSelectionCandidate> candidates;
        bool operator==(const CurrentSelectionRead &) const = default;
    };

    struct SelectionStatus {
        qint64 selectionCount = 0;
        QString displayedProjectName;
        bool operator==(const SelectionStatus &) const = default;
    };

    class ServiceError : public QuorvelError {
    public:
        enum class Kind { invalidRequest, runtimeUnavailable, invalidRuntimeReply };

        static ServiceError invalidRequest(QString code, QString message);
        static ServiceError runtimeUnavailable(QString message);
        static ServiceError invalidRuntimeReply();

        Kind kind() const { return m_kind; }
        const QString &code() const { return m_code; }  // invalidRequest only
        QString description() const { return m_message; }
        const char *what() const noexcept override { return m_what.c_str(); }

    private:
        ServiceError(Kind kind, QString code, QString message);
        Kind m_kind;
        QString m_code;
        QString m_message;
        std::string m_what;
    };

    // Evaluates one Lua chunk and gives its result, throwing on failure.
    using Evaluator = std::function<QVariant(const QString &chunk)>;

    // Evaluates through the shared runtime coordinator.
    FinalCutTimelineMentionService();
    explicit FinalCutTimelineMentionService(Evaluator evaluator);

    SelectionStatus currentSelectionStatus() const;
    CurrentSelectionRead resolveCurrentSelection() const;

    // The chunk that runs one operation: require the module, call dispatch, return its reply.
    static QString chunkFor(const QString &operation);

private:
    QVariantMap runOperation(const QString &operation) const;

    Evaluator m_evaluate;
};

} // namespace quorvel
