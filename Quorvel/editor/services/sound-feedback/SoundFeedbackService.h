#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace quorvel {

// Plays a sound file and returns once playback has started; false when it cannot.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual bool play(const QString &filePath) = 0;
};

// Plays through the first of pw-play, paplay and aplay found on PATH, each run in the background
// with a bounded life. Without any of them nothing plays and nothing is reported.
class CommandSoundPlayer : public SoundPlayer {
public:
    bool play(const QString &filePath) override;
    // The player program found, empty when there is none.
    static QString playerProgram();
};

// Short audible confirmations of editor events, unless the user switched sound feedback off.
// The sounds ("Pop", "Purr", "Sosumi", "Funk") ship among the application's resources, in
// "Sounds/<name>.wav"; a name without a file plays nothing and reports nothing.
class SoundFeedbackService {
public:
    static SoundFeedbackService &shared();

    SoundFeedbackService(std::unique_ptr<SoundPlayer> player, std::function<QString()> soundsDirectory);

    // Reads the setting afresh on every call; never fails, never waits for the sound.
    void play(const QString &name);

    // The resources' "Sounds" folder.
    static QString bundledSoundsDirectory();

private:
    std::unique_ptr<SoundPlayer> m_player;
    std::function<QString()> m_soundsDirectory;
};

} // namespace quorvel
