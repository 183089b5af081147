#pragma once

#include "Quorvel/editor/services/backend/ClientJobs.h"
#include "Quorvel/editor/services/backend/DynamicJSON.h"
#include "Quorvel/editor/services/backend/FinalPayload.h"
#include "platform/foundation/CodecDeclaration.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorvel {

// One event of the backend's event stream: chat progress, a turn's final answer, or one of the
// fifteen jobs for the desktop client, whose keys sit at the top level of the event object next
// to "type". The chat store also builds events itself for its own agent runs.
struct SSEEvent {
    QString type;
    std::optional<QString> message;
    std::optional<FinalPayload> payload;
    std::optional<qint64> ts;
    std::optional<QString> requestId;
    std::optional<QString> stage;
    std::optional<DynamicJSONObject> metadata;
    std::optional<QString> toolName;
    std::optional<DynamicJSONObject> arguments;
    std::optional<ClientTerminalCommandEvent> clientTerminalCommand;
    std::optional<ClientLookAtEvent> clientLookAt;
    std::optional<ClientAddAssetEvent> clientAddAsset;
    std::optional<ClientCopyAssetToWorkspaceEvent> clientCopyAssetToWorkspace;
    std::optional<ClientDownloadFileFromGCSToWorkspaceEvent> clientDownloadFileFromGCSToWorkspace;
    std::optional<ClientAddCaptionEvent> clientAddCaption;
    std::optional<ClientVoiceCleanEvent> clientVoiceClean;
    std::optional<ClientMagickImageEditEvent> clientMagickImageEdit;
    std::optional<ClientFFmpegMediaEditEvent> clientFFmpegMediaEdit;
    std::optional<ClientUpdateAssetFilenameEvent> clientUpdateAssetFilename;
    std::optional<ClientValidateAssetsEvent> clientValidateAssets;
    std::optional<ClientSerializeAssetsEvent> clientSerializeAssets;
    std::optional<ClientValidateAndRenderEvent> clientValidateAndRender;
    std::optional<ClientFileReadEvent> clientFileRead;
    std::optional<ClientFileWriteEvent> clientFileWrite;

    // One event object from the stream, after the size and depth caps; throws
    // coding::DecodingError. A media-edit job that does not read is logged and left out.
    static SSEEvent decode(const QByteArray &json);
    // One JSON object; each present job writes its keys at the top level, where decode() reads them.
    QByteArray encode() const;

    // The caps on one event object.
    static constexpr qsizetype maxEventBytes = 8 * 1024 * 1024;
    static constexpr int maxEventDepth = 64;
};

} // namespace quorvel

QUORVEL_DECLARE_CODEC(quorvel::SSEEvent)
