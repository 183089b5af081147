#pragma once

// The small conversions from the agent's view records to what the panel keeps and shows, shared
// by the section appliers; none reads the model's state.

#include "QuorvelDazovUreZezazadi/model/PanelMentionItem.h"

#include "shared/broker-protocol/BrokerReplyRecords.h"
#include "shared/protocol/FCPThreadRecords.h"
#include "shared/protocol/FCPView.h"
#include "shared/workspace/WorkspaceDocumentItem.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel::PanelViewConversions {

// The last path component, without its extension when asked ("Show.fcpbundle" gives "Show").
QString lastComponent(const QString &path, bool dropsPathExtension);
QuorvelFinalCutAssetAnalysisReply::Item assetAnalysisItem(const FCPView::Assets::Row &row);
PanelMentionPresentation mentionPresentation(const QString &kind, const QString &name);
// The composer's item for a mention the agent offers; none without a syntax to insert.
std::optional<PanelMentionItem> mentionItem(const FCPMentionItem &item);
// The binding as the catalogue names it; one whose model the catalogue lacks stays as it is.
FCPThreadAgentBinding resolvedAgentSettings(const FCPThreadAgentBinding &settings);
// The trimmed name, else the fallback path's last component.
std::optional<QString> displayName(const std::optional<QString> &name, const std::optional<QString> &fallbackPath,
                                   bool dropsPathExtension);
// The text, or none when it is empty: the wire writes an unset optional text as "".
std::optional<QString> nonEmpty(const QString &text);
QStringList removingEveryOccurrence(const QString &text, const QStringList &list);
WorkspaceDocumentItem documentItem(const FCPView::Files::Node &node, const QString &workspacePath);
// A chat's record from its wire thread; the override stands for the wire's agent binding.
FCPChatThreadRecord makeChatThreadRecord(const FCPView::Chat::Thread &thread,
                                         const std::optional<FCPThreadAgentBinding> &bindingOverride);

} // namespace quorvel::PanelViewConversions
