#pragma once

// The agent options the panel offers per backend: the hosted agent's two fixed rows, the Claude
// Code options and the ChatGPT options of the background agent's catalogue.

#include "shared/broker-protocol/QuorvelFCPAgentOption.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel::PanelAgentCatalog {

// "Auto" and "Pomrick", in that order.
QList<QuorvelFCPAgentOption> hostedOptions();

// The options of one backend, chosen by the trimmed identifier: "claudecodePTY" the Claude Code
// options, "chatgpt" the ChatGPT options, anything else (or none) the hosted options.
QList<QuorvelFCPAgentOption> optionsForBackend(const std::optional<QString> &backendIdentifier);

// The first option of the backend's catalogue whose model id equals the trimmed model id.
std::optional<QuorvelFCPAgentOption> catalogOption(const std::optional<QString> &backendIdentifier,
                                                   const QString &modelID);

// The default option of the backend named by the trimmed identifier.
QuorvelFCPAgentOption defaultOption(const std::optional<QString> &backendIdentifier);

} // namespace quorvel::PanelAgentCatalog
