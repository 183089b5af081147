/*
 * Keeps the microphone permission as an integer in the standard user defaults and answers requests
 * from it. status() reads the setting afresh on each call, so a change made elsewhere in the
 * defaults shows at the next query. requestAccess() builds on status() and writes only when
 * nothing has been decided yet.
 */
#include "platform/audio/MicrophoneAuthorization.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/LogSink.h"

namespace quorvel {

const QString MicrophoneAuthorization::settingKey = QStringLiteral("MicrophoneAuthorizationStatus");

namespace {

class SettingAuthorization final : public MicrophoneAuthorization {
public:
    Status status() const override
    {
        const std::optional<nlohmann::json> stored = UserDefaults::standard()->object(settingKey);
        // A missing value or one of another type, such as the string "3", counts as undecided.
        if (!stored || !stored->is_number_integer())
            return Status::notDetermined;
        switch (stored->get<qint64>()) {
        case 1:
            return Status::restricted;
        case 2:
            return Status::denied;
        case 3:
            return Status::authorized;
        default:
            return Status::notDetermined;
        }
    }

    void requestAccess(std::function<void(bool granted)> answer) override
    {
        // Each path calls the answer before returning, on the caller's thread, so a caller must
        // not hold a lock that its answer also takes.
        switch (status()) {
        case Status::authorized:
            answer(true);
            return;
        case Status::restricted:
        case Status::denied:
            answer(false);
            return;
        case Status::notDetermined:
            break;
        }
        try {
            // Stores 3, which status() maps back to authorized, so later requests take the first
            // case above.
            UserDefaults::standard()->set(settingKey, int(Status::authorized));
        } catch (const FileSystemError &error) {
            // The grant still holds for this request; the next one asks again.
            LogSink::warning(QStringLiteral("Microphone"), QStringLiteral("Could not record the microphone permission: ")
                                                               + error.description());
        }
        answer(true);
    }
};

} // namespace

std::shared_ptr<MicrophoneAuthorization> MicrophoneAuthorization::system()
{
    // One instance serves the whole process; initialisation of a function's static is thread-safe,
    // so first calls may race.
    static const auto authorization = std::make_shared<SettingAuthorization>();
    return authorization;
}

} // namespace quorvel
