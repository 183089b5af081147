#pragma once

// Thumbs and written reports about assistant messages, sent to the hosted backend's
// "feedback" and "feedback/report" endpoints as JSON with snake_case keys.

#include "platform/foundation/QuorvelError.h"
#include "platform/foundation/StringEnum.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <optional>
#include <string>

namespace quorvel {

class QuorvelFCPFeedbackClient {
public:
    // The direction of a thumb on a transcript message.
    enum class Sentiment { up, down };
    // The category of a written report.
    enum class ReportCategory { general, bug };

    class FeedbackClientError : public QuorvelError {
    public:
        enum class Case { badStatus, missingAccessToken, insecureBackend };

        static FeedbackClientError badStatus(int statusCode, QString responseText);
        static FeedbackClientError missingAccessToken();
        // The token travels only to an https backend or one on this machine.
        static FeedbackClientError insecureBackend();

        Case kind() const { return m_case; }
        int statusCode() const { return m_statusCode; }
        const QString &responseText() const { return m_responseText; }
        QString description() const;
        const char *what() const noexcept override { return m_what.c_str(); }

    private:
        FeedbackClientError(Case kind, int statusCode, QString responseText);

        Case m_case;
        int m_statusCode = 0;
        QString m_responseText;
        std::string m_what;
    };

    // Each call's bound: the whole request, however slowly the backend answers, and the longest
    // pause in its answer.
    static constexpr int requestTimeoutMs = 6000;

    static QCoro::Task<> sendThumb(QUuid messageID, Sentiment sentiment, bool isActive, std::optional<QUuid> threadID,
                                   std::optional<QUuid> requestID, QUrl baseURL, std::optional<QString> accessToken);
    static QCoro::Task<> sendReport(QString message, ReportCategory category, QUuid messageID,
                                    std::optional<QUuid> activeThreadID, std::optional<QUuid> jobID, QUrl baseURL,
                                    std::optional<QString> accessToken);
    // POSTs a JSON body to <base>/<path>; throws FeedbackClientError or the network error text.
    static QCoro::Task<> post(QByteArray body, QString path, QUrl baseURL, std::optional<QString> accessToken);

    static QByteArray thumbPayload(const QUuid &messageID, Sentiment sentiment, bool isActive,
                                   const std::optional<QUuid> &threadID, const std::optional<QUuid> &requestID);
    static QByteArray reportPayload(const QString &message, ReportCategory category, const QUuid &messageID,
                                    const std::optional<QUuid> &activeThreadID, const std::optional<QUuid> &jobID,
                                    const QString &appVersion, const QString &osVersion);

    // "app <version>; extension <version>", or "extension <version>" outside an application.
    static QString appVersionDescription();
    static QString appVersionDescription(const QString &extensionVersion, const std::optional<QString> &appVersion);
    // "<short version> (<build>)", "unknown" for a missing part.
    static QString versionText(const std::optional<QString> &shortVersion, const std::optional<QString> &build);
    // The version text of a bundle from its "Contents/Info.plist"; a value that is missing or not
    // a string is "unknown".
    static QString bundleVersionText(const QString &bundlePath);
    // The description for the extension whose bundle folder is `extensionBundlePath`: its own
    // version and that of the application it lies in, each read from its bundle.
    static QString appVersionDescriptionOfBundle(const QString &extensionBundlePath);
    // The application folder three components above the extension's bundle, when it ends in ".app".
    static std::optional<QString> containingAppBundle(const QString &extensionBundlePath);
};

// A network failure of a feedback request, with the transport's text.
class FeedbackTransportError : public QuorvelError {
public:
    explicit FeedbackTransportError(QString text) : m_text(std::move(text)), m_what(m_text.toStdString()) {}
    QString description() const { return m_text; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_text;
    std::string m_what;
};

} // namespace quorvel

template <> struct quorvel::coding::StringEnum<quorvel::QuorvelFCPFeedbackClient::Sentiment> {
    using E = quorvel::QuorvelFCPFeedbackClient::Sentiment;
    static constexpr const char *typeName = "Sentiment";
    static constexpr std::pair<E, const char *> cases[] = {{E::up, "up"}, {E::down, "down"}};
};

template <> struct quorvel::coding::StringEnum<quorvel::QuorvelFCPFeedbackClient::ReportCategory> {
    using E = quorvel::QuorvelFCPFeedbackClient::ReportCategory;
    static constexpr const char *typeName = "ReportCategory";
    static constexpr std::pair<E, const char *> cases[] = {{E::general, "general"}, {E::bug, "bug"}};
};
