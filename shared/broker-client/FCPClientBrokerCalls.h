#pragma once

#include "shared/broker-client/FCPClientBrokerClient.h"

#include "shared/protocol/FCPContextRequests.h"

#include <QCoroTask>

#include <memory>
#include <optional>

// The panel's typed calls to the background agent beside those of the panel model: the host
// sensor's report, the library binding, and the calls of the chat views, the Files pane and the
// desktop application. Each sends its intent without an access token under the 30 s deadline
// (the ChatGPT sign-in under the sliding one) and yields the part of the reply it exists for;
// a reply without a required part throws FCPClientBrokerClientError (undecodableReply).
namespace quorvel::FCPClientBrokerCalls {

using Client = std::shared_ptr<const FCPClientBrokerClient>;

QCoro::Task<std::optional<FCPViewPatch>> sensorReport(std::shared_ptr<const FCPClientBrokerClient> client,
                                                      FCPSensorReport report);
QCoro::Task<std::optional<FCPViewPatch>> discoverOpenLibraries(std::shared_ptr<const FCPClientBrokerClient> client);
QCoro::Task<std::optional<FCPViewPatch>> bindLibrary(std::shared_ptr<const FCPClientBrokerClient> client,
                                                     FCPBindLibraryRequest request);

QCoro::Task<std::optional<FCPViewPatch>> setEventPolicy(Client client, FCPEventPolicyRequest request);
// The files section the agent then lists, and what it copied and refused, source by source, when
// its reply says so. Neither is required: a successful reply is an import that was done.
struct FCPImportedDocuments {
    std::optional<QuorvelFCPImportDocumentsReply> reply;
    std::optional<FCPViewPatch> patch;
};
QCoro::Task<FCPImportedDocuments> importDocuments(Client client, FCPImportDocumentsRequest request);
QCoro::Task<> abortAnalysis(Client client, QString workspacePath);
QCoro::Task<FCPProjectTargetInventoryReply> readProjectTargetInventory(Client client,
                                                                      FCPProjectTargetInventoryRequest request);
QCoro::Task<> openFileInDefaultApp(Client client, FCPWorkspaceFileRequest request);
QCoro::Task<> revealInFinder(Client client, FCPWorkspaceFileRequest request);
QCoro::Task<> copyFilePath(Client client, FCPWorkspaceFileRequest request);
QCoro::Task<> openAssetInExternalApp(Client client, FCPAssetOpenRequest request);
QCoro::Task<QString> readWorkspaceTextFile(Client client, FCPWorkspaceFileRequest request);

struct AssetThumbnail {
    QByteArray data;
    std::optional<QString> cacheKey;
};
QCoro::Task<AssetThumbnail> assetThumbnail(Client client, FCPAssetThumbnailRequest request);

QCoro::Task<FCPChatGPTAuthStatusReply> chatGPTAuthStatus(Client client);
// Streams the sign-in's events of this job to onEvent (on the connection's thread) until the
// agent answers.
QCoro::Task<FCPChatGPTAuthStatusReply> authenticateChatGPT(Client client, FCPChatGPTAuthRequest request,
                                                           FCPClientBrokerClient::EventHandler onEvent);
QCoro::Task<> cancelChatGPTAuthentication(Client client, QUuid jobID);
QCoro::Task<FCPClaudeCodeAvailabilityReply> claudeCodeAvailabilityStatus(Client client);

} // namespace quorvel::FCPClientBrokerCalls
