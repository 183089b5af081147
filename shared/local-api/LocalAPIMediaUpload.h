#pragma once

#include "shared/local-api/LocalAPIMediaPaths.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

namespace quorvel {

// The agent's upload of one workspace media file to cloud storage: the file named by a
// workspace path, an absolute media path or a media reference of the host is fingerprinted and
// stored content-addressed; the answer says where it went.
namespace LocalAPIMediaUpload {

struct Answer {
    int status = 200;
    QByteArray body;
};

// Never throws: failures answer 500 with the error's message.
QCoro::Task<Answer> upload(QString assetPath, LocalAPIMediaPaths::Scope scope, QUrl backendBaseURL, QString accessToken);

} // namespace LocalAPIMediaUpload

} // namespace quorvel
