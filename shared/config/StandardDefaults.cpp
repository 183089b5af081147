#include "shared/config/StandardDefaults.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/LogSink.h"

namespace quorvel::StandardDefaults {

namespace {

// Obtained on first use and kept for the life of the process, so every read shares one
// in-memory copy of the domain instead of reloading the file.
UserDefaults &store()
{
    static const std::shared_ptr<UserDefaults> handle = UserDefaults::standard();
    return *handle;
}

// Writing the defaults never fails for the platform's callers; a file that cannot be written
// here is logged, and the setting keeps its previous value.
template <class Write>
void bestEffort(const QString &key, Write write)
{
    try {
        write();
    } catch (const FileSystemError &error) {
        LogSink::warning(QStringLiteral("StandardDefaults"),
                         QStringLiteral("Could not store ") + key + QStringLiteral(": ") + error.description());
    }
}

} // namespace

bool hasObject(const QString &key)
{
    return store().object(key).has_value();
}

bool boolValue(const QString &key)
{
    return store().boolValue(key);
}

std::optional<QString> stringValue(const QString &key)
{
    return store().string(key);
}

void setBool(const QString &key, bool value)
{
    bestEffort(key, [&] { store().set(key, value); });
}

void setString(const QString &key, const QString &value)
{
    bestEffort(key, [&] { store().set(key, value); });
}

void remove(const QString &key)
{
    bestEffort(key, [&] { store().remove(key); });
}

} // namespace quorvel::StandardDefaults
