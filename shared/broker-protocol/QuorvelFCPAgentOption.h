#pragma once

#include "platform/foundation/Coding.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

// One selectable agent for a Final Cut chat thread: a backend, a model and a default reasoning
// effort, with the names the interface shows for each.
struct QuorvelFCPAgentOption {
    QString id;
    QString backendIdentifier;
    QString backendDisplayName;
    QString modelId;
    QString modelDisplayName;
    QString modelShortLabel;
    std::optional<QString> defaultReasoningEffort;
    std::optional<QString> defaultReasoningDisplayName;

    template <class C> void code(C &c)
    {
        c.required("id", id);
        c.required("backendIdentifier", backendIdentifier);
        c.required("backendDisplayName", backendDisplayName);
        c.required("modelId", modelId);
        c.required("modelDisplayName", modelDisplayName);
        c.required("modelShortLabel", modelShortLabel);
        c.optional("defaultReasoningEffort", defaultReasoningEffort);
        c.optional("defaultReasoningDisplayName", defaultReasoningDisplayName);
    }
    bool operator==(const QuorvelFCPAgentOption &) const = default;

    // The models offered with Claude Code and with ChatGPT, and the wider lists each accepts
    // when a stored thread names one.
    static const QStringList &claudeCodeOfferedModels();
    static const QStringList &claudeCodeModels();
    static const QStringList &chatGPTOfferedModels();
    static const QStringList &chatGPTModels();

    // The option for a stored backend and model, or nothing when the model is unknown or the
    // backend does not run it. Texts are trimmed, then compared exactly.
    static std::optional<QuorvelFCPAgentOption> option(const std::optional<QString> &backendIdentifier,
                                                       const QString &modelID);
    static std::optional<QuorvelFCPAgentOption> chatGPTOption(const QString &modelID);
    static QList<QuorvelFCPAgentOption> claudeCodeOptions();
    static QList<QuorvelFCPAgentOption> chatGPTOptions();

    // The label of a catalogue model, for menus and for chips.
    static QString modelDisplayNameFor(const QString &modelId);
    static QString modelShortLabelFor(const QString &modelId);

    // Every offered option, in menu order.
    static QList<QuorvelFCPAgentOption> catalogue();
};

} // namespace quorvel
