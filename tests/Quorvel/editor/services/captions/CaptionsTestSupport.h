#pragma once

#include "shared/process/LoggingService.h"
#include "tests/fakes/FakeMediaBackend.h"
#include "tests/shared/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>
#include <QString>

namespace quorvel::testing {

// A sine tone of the given length as a WAV file at `path`, made by the real ffmpeg (the test kit's
// makeTone makes one in a folder).
inline QString makeToneFile(const QString &path, double seconds)
{
    makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
               QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), path});
    return path;
}

// A transcript as the relay sends it: two words with integer speakers around a spacing token.
inline QByteArray scriptedTranscript(const QByteArray &extra = {})
{
    return R"({"language_code":"en","language_probability":0.91,"text":"Hi there",)" + extra
           + R"("words":[{"text":"Hi","start":0.2,"end":0.5,"type":"word","speaker_id":1},)"
             R"({"text":" ","start":0.5,"end":0.6,"type":"spacing"},)"
             R"({"text":"there","start":0.6,"end":1.1,"type":"word"}]})";
}

} // namespace quorvel::testing
