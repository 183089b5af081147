#include "Quorvel/editor/services/sound-feedback/SoundFeedbackService.h"

#include "platform/foundation/PlatformPaths.h"
#include "shared/config/UserSettings.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The audio device is the one thing missing here: the player records what it was asked to play.
class RecordingPlayer : public SoundPlayer {
public:
    explicit RecordingPlayer(QStringList *played) : m_played(played) {}
    bool play(const QString &filePath) override
    {
        m_played->append(filePath);
        return true;
    }

private:
    QStringList *m_played;
};

TEST(SoundFeedbackServiceTest, PlaysShippedSoundsWhileTheSettingAllows)
{
    testing::ScratchDir sounds;
    for (const char *name : {"Pop", "Purr"}) {
        QFile file(sounds.filePath(QString::fromLatin1(name) + QStringLiteral(".wav")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
    }
    QStringList played;
    SoundFeedbackService service(std::make_unique<RecordingPlayer>(&played), [&] { return sounds.path(); });

    struct Case {
        const char *name;
        std::optional<bool> setting; // nullopt: never written
        QString sound;
        bool plays;
    };
    const Case cases[] = {
        {"fresh installation", std::nullopt, QStringLiteral("Pop"), true},
        {"switched off", false, QStringLiteral("Pop"), false},
        {"switched on again", true, QStringLiteral("Purr"), true},
        {"no such sound", true, QStringLiteral("Glass"), false},
        {"a path is no sound name", true, QStringLiteral("../Pop"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setting)
            FeatureFlags::UserSettings::setSoundFeedbackEnabled(*c.setting);
        played.clear();
        service.play(c.sound);
        EXPECT_EQ(played, c.plays ? QStringList{sounds.filePath(c.sound + QStringLiteral(".wav"))} : QStringList{});
    }
}

TEST(SoundFeedbackServiceTest, TheFourSoundsShipWithTheBuild)
{
    for (const char *name : {"Pop", "Purr", "Sosumi", "Funk"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(QFile::exists(testing::binaryDir() + QStringLiteral("/Quorvel.app/Contents/Resources/Sounds/")
                                  + QString::fromLatin1(name) + QStringLiteral(".wav")));
    }
    // Without a player program on this machine, playing is a quiet no-op.
    if (CommandSoundPlayer::playerProgram().isEmpty()) {
        EXPECT_FALSE(CommandSoundPlayer().play(QStringLiteral("/nonexistent.wav")));
    }
}

} // namespace
} // namespace quorvel
