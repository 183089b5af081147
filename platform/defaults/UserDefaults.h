#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

namespace quorvel {

// A user-defaults domain: one JSON object in "$XDG_CONFIG_HOME/Quorvel/<domain>.json", shared
// by every process that opens the same domain (the app-group suite is one such domain). Every
// write reloads the file, changes one key and replaces the file atomically under the sibling
// "<domain>.json.lock", so processes never lose each other's keys; every read first reloads
// the file when it changed on disk. Reads follow Foundation's typed-read rules. Data values
// are stored as {"$data": "<Base64>"} so they stay apart from strings. Thread-safe.
class UserDefaults {
public:
    // Posted on the default NotificationCenter after every change this process makes, with the
    // domain and the key in its user info, so that views bound to a setting follow it.
    static inline const QString didChangeNotification = QStringLiteral("NSUserDefaultsDidChangeNotification");

    // The standard domain of this process (see setStandardDomain), one shared handle per file.
    static std::shared_ptr<UserDefaults> standard();
    // A named suite; nullptr, as in Foundation, for an empty name, the global domain
    // "NSGlobalDomain", the process's own standard domain, or a name that is not a safe file name.
    static std::shared_ptr<UserDefaults> suite(const QString &suiteName);

    // The domain standard() opens. Defaults to the deliverable's bundle identifier for the
    // process role; main() or a test may set another.
    static void setStandardDomain(const QString &domain);
    static QString standardDomain();

    // Opens the domain's file in folder (PlatformPaths::defaultsDirectory() when empty).
    explicit UserDefaults(const QString &domain, const QString &folder = {});

    const QString &domain() const { return m_domain; }
    const QString &filePath() const { return m_filePath; }

    // The stored value, or nothing when the key is absent.
    std::optional<nlohmann::json> object(const QString &key) const;
    // false when absent; numbers are true when not zero; texts follow NSString's boolValue
    // ("YES", "yes", "true", "T", "1", "007" are true; "NO", "false", "0", "" are false).
    bool boolValue(const QString &key) const;
    // 0 when absent; doubles are truncated; texts give their leading integer ("12px" is 12).
    qint64 integer(const QString &key) const;
    // 0 when absent; texts give their leading number.
    double doubleValue(const QString &key) const;
    // Texts, and numbers as their shortest text ("1", "0.5"; booleans "1" and "0").
    std::optional<QString> string(const QString &key) const;
    // An array whose elements are all texts.
    std::optional<QStringList> stringArray(const QString &key) const;
    std::optional<nlohmann::json> array(const QString &key) const;
    std::optional<nlohmann::json> dictionary(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    // Every stored key and value.
    nlohmann::json dictionaryRepresentation() const;

    // Stores value; a null value removes the key, as setting nil does. Throws FileSystemError
    // when the file cannot be locked or written.
    void set(const QString &key, const nlohmann::json &value);
    void set(const QString &key, const QString &value);
    void set(const QString &key, const char *value);
    void set(const QString &key, bool value);
    void set(const QString &key, int value);
    void set(const QString &key, qint64 value);
    void set(const QString &key, double value);
    void set(const QString &key, const QStringList &value);
    void setData(const QString &key, const QByteArray &value);
    void remove(const QString &key);

private:
    struct FileStamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        qint64 modifiedNanoseconds = 0;
        qint64 size = 0;
        bool operator==(const FileStamp &) const = default;
    };

    static FileStamp stampOf(const struct stat &info);
    FileStamp currentStamp() const;
    void reloadIfChangedLocked() const;
    void loadLocked() const;
    void update(const QString &key, const nlohmann::json *value);

    QString m_domain;
    QString m_filePath;
    mutable std::mutex m_mutex;
    mutable nlohmann::json m_values = nlohmann::json::object();
    mutable std::optional<FileStamp> m_loadedStamp;
};

} // namespace quorvel
