#pragma once

#include "platform/audio/MicrophoneAuthorization.h"
#include "tests/platform/audio/AudioTestSignals.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace quorvel::testing {

// A microphone permission that stands at `answer` and grants a request only when authorized.
struct FixedMicrophonePermission : MicrophoneAuthorization {
    Status answer = Status::authorized;
    Status status() const override { return answer; }
    void requestAccess(std::function<void(bool)> reply) override { reply(answer == Status::authorized); }
};

// The first channel of a sound file as 48 kHz float samples, decoded by ffmpeg.
inline std::vector<float> decodedSamples(const QString &path)
{
    QProcess decoder;
    decoder.start(ffmpegProgram(), {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                    QStringLiteral("-i"), path, QStringLiteral("-af"), QStringLiteral("pan=mono|c0=c0"),
                                    QStringLiteral("-ar"), QStringLiteral("48000"), QStringLiteral("-f"),
                                    QStringLiteral("f32le"), QStringLiteral("pipe:1")});
    if (!decoder.waitForFinished(60000) || decoder.exitCode() != 0)
        return {};
    const QByteArray bytes = decoder.readAllStandardOutput();
    std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// The root mean square of the samples between two times (seconds at 48 kHz).
inline double rmsBetween(const std::vector<float> &samples, double from, double to)
{
    const std::size_t first = std::size_t(from * 48000);
    const std::size_t last = std::min(samples.size(), std::size_t(to * 48000));
    if (first >= last)
        return 0;
    double sum = 0;
    for (std::size_t i = first; i < last; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(last - first));
}

// Collects the system log's lines that begin with a prefix while it lives (one at a time).
class SystemLogCapture {
public:
    explicit SystemLogCapture(QString prefix);
    ~SystemLogCapture();
    QStringList lines() const;
    bool contains(const QString &line) const { return lines().contains(line); }
};

} // namespace quorvel::testing
