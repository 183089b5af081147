/*
 * Chooses where the microphone's sound comes from and turns that choice into ffmpeg input options.
 * systemDefault() goes by the environment and the file system alone and opens no device, so a
 * wrong guess only shows when ffmpeg runs.
 */
#include "platform/audio/MicrophoneSource.h"

#include "platform/foundation/PlatformPaths.h"

#include <QFileInfo>

namespace quorvel {

MicrophoneSource MicrophoneSource::systemDefault()
{
    // Checked first so that the variable overrides a sound server that is present. The file itself
    // is not tested here; isAvailable() does that.
    const QString inputFile = PlatformPaths::environmentPath("QUORVEL_MICROPHONE_INPUT_FILE");
    if (!inputFile.isEmpty())
        return file(inputFile);
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        return soundServer();
    const QString runtime = PlatformPaths::runtimeDirectory();
    // Only the socket's existence is tested, not whether a server answers on it.
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/pulse/native")))
        return soundServer();
    return alsa();
}

QStringList MicrophoneSource::ffmpegInputArguments() const
{
    // Without a default case the compiler can warn when a new kind is not handled; the return
    // after the switch covers a value outside the enumeration.
    switch (kind) {
    case Kind::soundServer:
        return {QStringLiteral("-f"), QStringLiteral("pulse"), QStringLiteral("-i"), QStringLiteral("default")};
    case Kind::alsa:
        return {QStringLiteral("-f"), QStringLiteral("alsa"), QStringLiteral("-i"), QStringLiteral("default")};
    case Kind::file:
        // A microphone never runs dry: the file repeats, delivered at its own rate. "file:" keeps
        // a name that looks like an option or a protocol a plain file.
        return {QStringLiteral("-stream_loop"), QStringLiteral("-1"), QStringLiteral("-re"), QStringLiteral("-i"),
                QStringLiteral("file:") + filePath};
    }
    return {};
}

bool MicrophoneSource::isAvailable() const
{
    if (kind != Kind::file)
        return true;
    const QFileInfo info(filePath);
    // QFileInfo follows symbolic links, so a link to a readable file passes, while a directory
    // does not.
    return info.isFile() && info.isReadable();
}

QString MicrophoneSource::displayName() const
{
    switch (kind) {
    case Kind::soundServer:
        return QStringLiteral("sound server");
    case Kind::alsa:
        return QStringLiteral("ALSA default device");
    case Kind::file:
        return QStringLiteral("file ") + filePath;
    }
    return {};
}

} // namespace quorvel
