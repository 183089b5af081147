#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace quorvel {

// A recorder or player of this folder that cannot be made: its one-line description says why
// ("ffmpeg was not found.", "The file could not be decoded: ...").
class AudioDeviceError : public QuorvelError {
public:
    explicit AudioDeviceError(QString description) : m_description(std::move(description)), m_what(m_description.toUtf8()) {}

    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

} // namespace quorvel
