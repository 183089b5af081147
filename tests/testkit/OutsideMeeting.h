#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

namespace quorvel::testing {

// A meeting the user recorded, outside every workspace: a WAV whose samples spell out a marker
// that shows wherever its bytes travel.
inline const QByteArray meetingMarker = "the user's private meeting, never for an agent";

inline QByteArray meetingWav()
{
    QByteArray samples;
    while (samples.size() < 64000)
        samples += meetingMarker;
    QByteArray wav = "RIFF";
    const auto little = [&](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav.append(char((value >> (8 * i)) & 0xFF));
    };
    little(quint32(36 + samples.size()), 4);
    wav += "WAVEfmt ";
    little(16, 4), little(1, 2), little(1, 2), little(16000, 4), little(32000, 4), little(2, 2), little(16, 2);
    wav += "data";
    little(quint32(samples.size()), 4);
    return wav + samples;
}

// Whether the bytes carry the meeting: as they are, or in any Base64 text of a JSON body (the
// describe route sends its chunk inline).
inline bool carriesTheMeeting(const QByteArray &bytes)
{
    if (bytes.contains(meetingMarker))
        return true;
    const nlohmann::json body = nlohmann::json::parse(bytes.toStdString(), nullptr, false);
    if (!body.is_object())
        return false;
    for (const auto &[key, value] : body.items())
        if (value.is_string() && QByteArray::fromBase64(QByteArray::fromStdString(value.get<std::string>())).contains(meetingMarker))
            return true;
    return false;
}

} // namespace quorvel::testing
