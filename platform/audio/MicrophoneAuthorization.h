#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace quorvel {

// Whether this process may record the microphone, the stand-in for the capture device's
// authorisation. Linux keeps no microphone permission list, so the answer is a setting: the
// integer "MicrophoneAuthorizationStatus" in the process's standard defaults domain, with the
// platform's raw values (absent or any other value reads as not determined).
class MicrophoneAuthorization {
public:
    enum class Status { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

    virtual ~MicrophoneAuthorization() = default;

    virtual Status status() const = 0;
    // Asks for access. `answer` is called exactly once, on any thread (possibly before this
    // returns), with whether access was granted.
    virtual void requestAccess(std::function<void(bool granted)> answer) = 0;

    // The setting's own answer. A request while not determined grants access and records
    // "authorized", as a first use does on a desktop without a permission prompt; a refusal or
    // restriction the user set stays and is answered at once.
    static std::shared_ptr<MicrophoneAuthorization> system();
    static const QString settingKey;
};

} // namespace quorvel
