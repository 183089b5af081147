/*
 * Walks stored values of one setting through MicrophoneAuthorization. status() is read before
 * requestAccess(), because an undecided request writes 3 and so changes what status() would
 * report. Stored values 1 and 2 refuse access and stay as they are. The setting lives in the
 * shared standard defaults and is removed at the end.
 */
#include "platform/audio/MicrophoneAuthorization.h"
#include "platform/defaults/UserDefaults.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST(MicrophoneAuthorization, TheSettingAnswersAndAFirstRequestGrants)
{
    const std::shared_ptr<UserDefaults> defaults = UserDefaults::standard();
    const QString key = MicrophoneAuthorization::settingKey;
    using Status = MicrophoneAuthorization::Status;
    struct Case {
        const char *name;
        std::optional<nlohmann::json> stored;
        Status status;
        bool granted;
        std::optional<nlohmann::json> storedAfter;
    };
    const Case cases[] = {
        {"absent: granted and recorded", std::nullopt, Status::notDetermined, true, 3},
        {"restricted", 1, Status::restricted, false, 1},
        {"denied stays denied", 2, Status::denied, false, 2},
        {"authorized", 3, Status::authorized, true, 3},
        {"another value reads as undecided", 9, Status::notDetermined, true, 3},
        {"text is no status", "3", Status::notDetermined, true, 3},
    };
    const auto authorization = MicrophoneAuthorization::system();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            defaults->set(key, *c.stored);
        else
            defaults->remove(key);
        EXPECT_EQ(authorization->status(), c.status);
        std::optional<bool> answer;
        authorization->requestAccess([&](bool granted) { answer = granted; });
        // Compared straight after the call, so the handler must run before requestAccess()
        // returns; an empty answer would mean it had not run.
        EXPECT_EQ(answer, c.granted);
        EXPECT_EQ(defaults->object(key), c.storedAfter);
    }
    defaults->remove(key);
}
