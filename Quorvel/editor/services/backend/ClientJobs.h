#pragma once

#include "Quorvel/editor/services/backend/DynamicJSON.h"
#include "platform/foundation/CodecDeclaration.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

// The jobs the backend's event stream hands to the desktop client, one record per kind. They are
// read from and written to JSON only: nothing here runs a command or touches a file.
namespace quorvel {

// One command line of an image or media edit.
struct CommandItem {
    QStringList commandArguments;
    template <class C> void code(C &c);
};

struct ClientTerminalCommandEvent {
    QString jobId;
    QString replyToken;
    QString command;
    QStringList args;
    std::optional<QString> workingDirectory;
    std::optional<QString> input;
    std::optional<double> timeout;
    std::optional<DynamicJSONObject> requestPayload;
    template <class C> void code(C &c);
};

// Files to look at; the paths come from "paths", "frontend_file_paths", "path" or
// "frontend_file_path", the first that reads.
struct ClientLookAtEvent {
    QString jobId;
    QString replyToken;
    QStringList paths;
    std::optional<qint64> textByteLimit;
    std::optional<qint64> binaryByteLimit;
    std::optional<DynamicJSONObject> requestPayload;
    template <class C> void code(C &c);
};

struct ClientAddAssetEvent {
    QString jobId;
    QString replyToken;
    QStringList paths;
    std::optional<DynamicJSONObject> requestPayload;
    template <class C> void code(C &c);
};

struct ClientCopyAssetToWorkspaceEvent {
    QString jobId;
    QString replyToken;
    QStringList paths;
    std::optional<DynamicJSONObject> requestPayload;
    template <class C> void code(C &c);
};

struct ClientValidateAssetsEvent {
    QString jobId;
    QString replyToken;
    QStringList paths;
    std::optional<DynamicJSONObject> requestPayload;
    template <class C> void code(C &c);
};

struct ClientDownloadFileFromGCSToWorkspaceEvent {
    QString jobId;
    QString replyToken;
    QString signedUrl;
    QString fileName;
    std::optional<QString> humanReadableFileName;
    std::optional<QString> mimeType;
    std::optional<DynamicJSONObject> requestPayload;
    template <class C> void code(C &c);
};

struct ClientAddCaptionEvent {
    QString jobId;
    QString replyToken;
    QUuid segmentId;
    std::optional<DynamicJSONObject> requestPayload;
    template <class C> void code(C &c);
};

struct ClientVoiceCleanEvent {
    QString jobId;
    QString replyToken;
    QUuid assetKey;
    std::optional<QUrl> clipURL;
    std::optional<DynamicJSONObject> requestPayload;
    template <class C> void code(C &c);
};

struct ClientMagickImageEditEvent {
    QString jobId;
    QString replyToken;
    QList<CommandItem> commands;
    std::optional<QMap<QString, QString>> environment;
    std::optional<double> timeout;
    template <class C> void code(C &c);
};

// Read step by step with a diagnostic line per step (ClientJobDecoders.cpp).
struct ClientFFmpegMediaEditEvent {
    QString jobId;
    QString replyToken;
    QList<CommandItem> commands;
    std::optional<QMap<QString, QString>> environment;
    std::optional<double> timeout;
    bool useFFprobe = false;
    template <class C> void code(C &c);
};

// No job id or reply token: the asset key is plain text, never parsed.
struct ClientUpdateAssetFilenameEvent {
    QString assetKey;
    QString humanReadableFileName;
    template <class C> void code(C &c);
};

struct ClientSerializeAssetsEvent {
    QString jobId;
    QString replyToken;
    std::optional<bool> requireGcsUri;
    template <class C> void code(C &c);
};

struct ClientValidateAndRenderEvent {
    QString jobId;
    QString replyToken;
    QString yamlText;
    std::optional<DynamicJSONObject> requestPayload;
    template <class C> void code(C &c);
};

struct ClientFileReadEvent {
    QString jobId;
    QString replyToken;
    QString filePath;
    std::optional<DynamicJSONObject> requestPayload;
    template <class C> void code(C &c);
};

// The content stays the Base64 text received; nothing checks it.
struct ClientFileWriteEvent {
    QString jobId;
    QString replyToken;
    QString filePath;
    QString contentB64;
    std::optional<DynamicJSONObject> requestPayload;
    template <class C> void code(C &c);
};

} // namespace quorvel

QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::CommandItem)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::ClientTerminalCommandEvent)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::ClientLookAtEvent)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::ClientAddAssetEvent)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::ClientCopyAssetToWorkspaceEvent)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::ClientValidateAssetsEvent)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::ClientDownloadFileFromGCSToWorkspaceEvent)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::ClientAddCaptionEvent)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::ClientVoiceCleanEvent)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::ClientMagickImageEditEvent)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::ClientFFmpegMediaEditEvent)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::ClientUpdateAssetFilenameEvent)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::ClientSerializeAssetsEvent)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::ClientValidateAndRenderEvent)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::ClientFileReadEvent)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::ClientFileWriteEvent)
