/*
 * Plays short sound files by name through an external command-line player. The service checks the
 * user's setting and the name, turns the name into a file path and hands it to its player, which
 * starts a child process and leaves the waiting to a background thread. A sound that can't be
 * played is skipped silently.
 */
#include "Quorvel/editor/services/sound-feedback/SoundFeedbackService.h"

#include "platform/audio/CommandLinePlayer.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/ProcessError.h"
#include "shared/config/UserSettings.h"

#include <QFileInfo>

namespace quorvel {

namespace {

// A feedback sound lasts well under a second; a player that hangs is ended.
constexpr auto kPlayerLifetime = std::chrono::seconds(10);

} // namespace

QString CommandSoundPlayer::playerProgram()
{
    return CommandLinePlayer::systemProgram();
}

// True means that the process was started, not that the sound was heard; the exit status isn't
// looked at.
bool CommandSoundPlayer::play(const QString &filePath)
{
    const QString program = playerProgram();
    if (program.isEmpty())
        return false;
    SpawnOptions options;
    options.program = program;
    options.arguments = QStringList{filePath};
    options.standardOutput = StdioMode::null;
    options.standardError = StdioMode::null;
    std::shared_ptr<ChildProcess> child;
    try {
        child = ChildProcess::spawn(options);
    } catch (const ProcessError &) {
        return false;
    }
    // The captured pointer keeps the child object alive after this method returns. A player still
    // running after 10 seconds is ended together with its process tree.
    BlockingExecutor::shared().post([child] {
        if (!child->waitForExit(kPlayerLifetime))
            child->terminateTree(std::chrono::milliseconds(500));
    });
    return true;
}

SoundFeedbackService &SoundFeedbackService::shared()
{
    static auto *service = new SoundFeedbackService(std::make_unique<CommandSoundPlayer>(), &bundledSoundsDirectory);
    return *service; // never destroyed, like the shared executor its players run on
}

SoundFeedbackService::SoundFeedbackService(std::unique_ptr<SoundPlayer> player, std::function<QString()> soundsDirectory)
    : m_player(std::move(player)), m_soundsDirectory(std::move(soundsDirectory))
{
}

QString SoundFeedbackService::bundledSoundsDirectory()
{
    return PlatformPaths::bundleResourcesDirectory() + QStringLiteral("/Sounds");
}

void SoundFeedbackService::play(const QString &name)
{
    if (!FeatureFlags::UserSettings::soundFeedbackEnabled())
        return;
    // Names are the four fixed sound names; anything that could leave the folder is no sound.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return;
    // "Pop" becomes "<sounds folder>/Pop.wav". The folder is asked for on each call.
    const QString path = m_soundsDirectory() + QLatin1Char('/') + name + QStringLiteral(".wav");
    if (!QFileInfo(path).isFile())
        return;
    // The result is dropped, so a missing player program looks the same to the caller as a played
    // sound.
    m_player->play(path);
}

} // namespace quorvel
