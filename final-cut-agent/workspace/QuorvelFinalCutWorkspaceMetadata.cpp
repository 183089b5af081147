/*
 * Builds the metadata of a new workspace; fields not set here keep the header's defaults, such as
 * schema version 1, and the event and project names stay absent.
 */
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceMetadata.h"
#include "platform/foundation/TextUtilities.h"

namespace quorvel {

QuorvelFinalCutWorkspaceMetadata QuorvelFinalCutWorkspaceMetadata::makeNew(const QString &libraryPath,
                                                                            const std::optional<QString> &assetScope,
                                                                            const QDateTime &now)
{
    QuorvelFinalCutWorkspaceMetadata value;
    // The id is random, so two calls with equal arguments give records that differ under
    // operator==.
    value.workspaceId = QUuid::createUuid();
    value.createdAt = now;
    value.modifiedAt = now;
    value.host.libraryPath = libraryPath;
    value.host.contextKind = QStringLiteral("library");
    const QString scope = Text::trimmingWhitespaceAndNewlines(assetScope.value_or(QString()));
    value.host.assetScope = scope.isEmpty() ? QStringLiteral("library") : scope;
    return value;
}

} // namespace quorvel
