/*
 * Keeps a settings domain in memory as one JSON object and in step with its file. Handles come
 * from a process-wide registry, so callers of the same domain share one copy and one mutex. Typed
 * reads go through object(), which compares the file's stamp with the last loaded one, reloads on
 * a difference and returns a copy. The setters and remove() end in update(), which locks, reloads,
 * changes one key, writes, stamps and only then notifies. Methods ending in Locked expect m_mutex
 * to be held already.
 */
#include "platform/defaults/UserDefaults.h"

#include "platform/defaults/DefaultsValueText.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/ProcessRole.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <limits>
#include <map>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

// The single key of the wrapper object that marks Base64 data; setData() writes it, and data() and
// dictionary() test for it.
const char *const kDataKey = "$data";
const QString kCategory = QStringLiteral("UserDefaults");
// A defaults file holds settings, never media: anything larger was not written by us.
constexpr qint64 maxFileBytes = 16 * BoundedFile::mebibyte;

// The process's handles and its standard domain. Never destroyed: a worker thread still reading
// a setting while the process exits must not find them gone.
struct HandleRegistry {
    // Guards both fields below. It is not recursive, so standardDomain() must not be called while
    // it is held.
    std::mutex mutex;
    // Empty means no override, in which case roleDomain() decides.
    QString standardDomain;
    // Weak, so the registry alone keeps no handle alive; an expired entry is replaced at the next
    // request.
    std::map<QString, std::weak_ptr<UserDefaults>> handles;
};

HandleRegistry &registry()
{
    static HandleRegistry *const shared = new HandleRegistry;
    return *shared;
}

// The fallback when no standard domain was set. A command line tool uses its executable's file
// name, so different tools get separate domains.
QString roleDomain()
{
    switch (processRole()) {
    case ProcessRole::application: return QStringLiteral("quorvellabs.QuorvelApp");
    case ProcessRole::extension: return QStringLiteral("quorvellabs.QuorvelApp.DazovUreZezazadi");
    case ProcessRole::backgroundAgent: return QStringLiteral("com.quorvellabs.QuorvelApp.FinalCutAgent");
    case ProcessRole::commandLineTool: break;
    }
    const QString name = QFileInfo(PlatformPaths::executablePath()).fileName();
    return name.isEmpty() ? QStringLiteral("quorvel") : name;
}

// One handle per file, so every part of a process shares one in-memory copy of a domain.
std::shared_ptr<UserDefaults> sharedHandle(const QString &domain)
{
    const QString folder = PlatformPaths::defaultsDirectory();
    HandleRegistry &shared = registry();
    std::map<QString, std::weak_ptr<UserDefaults>> &handles = shared.handles;
    const std::lock_guard guard(shared.mutex);
    // The folder is part of the key, so a changed defaults directory yields a new handle instead
    // of one bound to the old path.
    const QString key = folder + QLatin1Char('/') + domain;
    // operator[] adds an empty entry for a new key; its lock() gives null, just as an expired one
    // does, and both go on to create a handle.
    if (auto existing = handles[key].lock())
        return existing;
    auto created = std::make_shared<UserDefaults>(domain, folder);
    handles[key] = created;
    return created;
}

std::string keyText(const QString &key)
{
    return key.toStdString();
}

} // namespace

std::shared_ptr<UserDefaults> UserDefaults::standard()
{
    return sharedHandle(standardDomain());
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const QString &suiteName)
{
    if (!FileOps::isSafeFileName(suiteName) || suiteName == QLatin1String("NSGlobalDomain")
        || suiteName == standardDomain())
        return nullptr;
    return sharedHandle(suiteName);
}

// Affects later calls to standard() and suite() only: a handle already given out keeps its domain
// and file. An empty domain brings back the role's default.
void UserDefaults::setStandardDomain(const QString &domain)
{
    HandleRegistry &shared = registry();
    const std::lock_guard guard(shared.mutex);
    shared.standardDomain = domain;
}

QString UserDefaults::standardDomain()
{
    {
        HandleRegistry &shared = registry();
        const std::lock_guard guard(shared.mutex);
        if (!shared.standardDomain.isEmpty())
            return shared.standardDomain;
    }
    return roleDomain();
}

// Reads nothing yet. m_loadedStamp stays empty, which makes the first read or write load the file.
UserDefaults::UserDefaults(const QString &domain, const QString &folder)
    : m_domain(domain)
    , m_filePath((folder.isEmpty() ? PlatformPaths::defaultsDirectory() : folder) + QLatin1Char('/') + domain
                 + QStringLiteral(".json"))
{
}

// Replacing the file by rename normally changes its inode, so a rewrite of equal length is noticed
// even when the clock has barely moved. The time is joined into one number: 1 s and 5 ns become
// 1000000005.
UserDefaults::FileStamp UserDefaults::stampOf(const struct stat &info)
{
    return {true, info.st_dev, info.st_ino, qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            qint64(info.st_size)};
}

UserDefaults::FileStamp UserDefaults::currentStamp() const
{
    struct stat info {};
    // A failed stat gives the default stamp, whose exists is false. Two such stamps compare equal,
    // so a file that stays missing is not loaded again on each read.
    if (::stat(QFile::encodeName(m_filePath).constData(), &info) != 0)
        return {};
    return stampOf(info);
}

void UserDefaults::reloadIfChangedLocked() const
{
    if (!m_loadedStamp || *m_loadedStamp != currentStamp())
        loadLocked();
}

// Readers take no file lock: writers replace the file in one rename, so a reader always sees a
// whole file, and a stuck writer in another process cannot stall every read.
void UserDefaults::loadLocked() const
{
    // The first read of a domain clears what writes killed part-way left in the settings folder.
    if (!m_loadedStamp)
        AtomicFile::removeLeftovers(QFileInfo(m_filePath).path());
    // Emptied before reading, so every early way out leaves an empty domain and not the values of
    // a file since deleted. It must stay an object, as find() and erase() in the other methods
    // rely on it.
    m_values = nlohmann::json::object();
    struct stat info {};
    QByteArray bytes;
    try {
        bytes = BoundedFile::read(m_filePath, maxFileBytes, &info);
    } catch (const FileSystemError &error) {
        // A file that is there but cannot be used is stamped, so it is not read again until it changes.
        m_loadedStamp = info.st_mode ? stampOf(info) : FileStamp{};
        // A missing file is the normal state of a domain nobody has written yet, so it is not
        // logged.
        if (error.errorNumber() != ENOENT)
            LogSink::warning(kCategory, error.description());
        return;
    }
    // Taken from the read itself and not from a second stat, which could describe a newer file
    // than the bytes just read and so hide that change.
    m_loadedStamp = stampOf(info);
    // With exceptions turned off, malformed text gives a discarded value, which fails is_object()
    // below just as a top-level array or number does.
    auto parsed = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (parsed.is_object())
        m_values = std::move(parsed);
    else if (!bytes.isEmpty())
        LogSink::warning(kCategory, QStringLiteral("Ignoring unreadable defaults file ") + m_filePath);
}

// Every change passes through here; a null value pointer means erase. Removing an absent key still
// rewrites the file and posts the notification. The inner scope releases the file lock and then
// m_mutex before posting, since an observer reading this handle on the same thread would otherwise
// deadlock.
void UserDefaults::update(const QString &key, const nlohmann::json *value)
{
    {
        const std::lock_guard guard(m_mutex);
        // The folder has to exist before the lock, because the lock file is created beside the
        // defaults file.
        QDir().mkpath(QFileInfo(m_filePath).path());
        const FileLock lock(m_filePath);
        loadLocked(); // another process may have written since our last read
        if (value)
            m_values[keyText(key)] = *value;
        else
            m_values.erase(keyText(key));
        const std::string text = m_values.dump(2);
        AtomicFile::write(m_filePath, QByteArray::fromStdString(text + '\n'), AtomicFile::secretMode);
        // Stamped while the file lock is still held, so no other writer using the lock can slip in
        // between and have its file mistaken for ours. It also spares the next read a reload.
        m_loadedStamp = currentStamp();
    }
    // Outside the lock: an observer may read the value back.
    NotificationCenter::defaultCenter().post(didChangeNotification,
                                             {{QStringLiteral("domain"), m_domain}, {QStringLiteral("key"), key}});
}

std::optional<nlohmann::json> UserDefaults::object(const QString &key) const
{
    const std::lock_guard guard(m_mutex);
    reloadIfChangedLocked();
    const auto found = m_values.find(keyText(key));
    // A null written into the file by hand counts as absent, matching set(), which never stores
    // one at the top level.
    if (found == m_values.end() || found->is_null())
        return std::nullopt;
    return *found;
}

nlohmann::json UserDefaults::dictionaryRepresentation() const
{
    const std::lock_guard guard(m_mutex);
    reloadIfChangedLocked();
    // The raw object, so data values appear in their wrapper form and stored nulls are included,
    // unlike in object().
    return m_values;
}

bool UserDefaults::boolValue(const QString &key) const
{
    const auto value = object(key);
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    // Compared as a double, so 0.5 is true although integer() gives 0 for it.
    if (value->is_number())
        return value->get<double>() != 0;
    if (value->is_string())
        return DefaultsValueText::boolValue(QString::fromStdString(value->get<std::string>()));
    return false;
}

qint64 UserDefaults::integer(const QString &key) const
{
    const auto value = object(key);
    if (!value)
        return 0;
    if (value->is_boolean())
        return value->get<bool>() ? 1 : 0;
    // is_number_integer() also holds for unsigned values, so those are kept out here. The parser
    // stores non-negative integers as unsigned: 42 read from disk takes the next branch.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<qint64>();
    // Larger values are capped, not wrapped: 18446744073709551615 gives 9223372036854775807.
    if (value->is_number_unsigned())
        return value->get<quint64>() > quint64(std::numeric_limits<qint64>::max())
            ? std::numeric_limits<qint64>::max()
            : qint64(value->get<quint64>());
    if (value->is_number_float())
        return DefaultsValueText::truncated(value->get<double>());
    if (value->is_string())
        return DefaultsValueText::integerValue(QString::fromStdString(value->get<std::string>()));
    return 0;
}

double UserDefaults::doubleValue(const QString &key) const
{
    const auto value = object(key);
    if (!value)
        return 0;
    if (value->is_boolean())
        return value->get<bool>() ? 1 : 0;
    if (value->is_number())
        return value->get<double>();
    if (value->is_string())
        return DefaultsValueText::doubleValue(QString::fromStdString(value->get<std::string>()));
    return 0;
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const auto value = object(key);
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return QString::fromStdString(value->get<std::string>());
    if (value->is_boolean())
        return value->get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
    if (value->is_number_float())
        return formatShortest(value->get<double>());
    // Tested before is_number_integer(), which is true for unsigned values too and would turn
    // those above the qint64 maximum negative.
    if (value->is_number_unsigned())
        return QString::number(value->get<quint64>());
    if (value->is_number_integer())
        return formatInteger(value->get<qint64>());
    return std::nullopt;
}

std::optional<QStringList> UserDefaults::stringArray(const QString &key) const
{
    const auto value = array(key);
    if (!value)
        return std::nullopt;
    QStringList result;
    for (const auto &element : *value) {
        // One element of another type rejects the whole list: ["a", 1] gives nothing, while []
        // gives an empty list.
        if (!element.is_string())
            return std::nullopt;
        result.append(QString::fromStdString(element.get<std::string>()));
    }
    return result;
}

std::optional<nlohmann::json> UserDefaults::array(const QString &key) const
{
    auto value = object(key);
    return value && value->is_array() ? value : std::nullopt;
}

std::optional<nlohmann::json> UserDefaults::dictionary(const QString &key) const
{
    auto value = object(key);
    // Only an object with the marker as its sole key is taken for data; with a second key beside
    // it, it is still a dictionary.
    const bool isData = value && value->is_object() && value->size() == 1 && value->contains(kDataKey);
    return value && value->is_object() && !isData ? value : std::nullopt;
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    const auto value = object(key);
    if (!value || !value->is_object() || value->size() != 1)
        return std::nullopt;
    const auto found = value->find(kDataKey);
    if (found == value->end() || !found->is_string())
        return std::nullopt;
    return parseBase64(QString::fromStdString(found->get<std::string>()));
}

void UserDefaults::set(const QString &key, const nlohmann::json &value)
{
    // A JSON null becomes the null pointer that update() takes as a removal.
    update(key, value.is_null() ? nullptr : &value);
}

void UserDefaults::set(const QString &key, const QString &value) { set(key, nlohmann::json(value.toStdString())); }
// Without this overload a string literal would choose the bool one, since pointer to bool is a
// built-in conversion and ranks above building a QString.
void UserDefaults::set(const QString &key, const char *value) { set(key, QString::fromUtf8(value)); }
void UserDefaults::set(const QString &key, bool value) { set(key, nlohmann::json(value)); }
// Without this overload an int argument would be ambiguous between bool, qint64 and double.
void UserDefaults::set(const QString &key, int value) { set(key, nlohmann::json(qint64(value))); }
void UserDefaults::set(const QString &key, qint64 value) { set(key, nlohmann::json(value)); }
void UserDefaults::set(const QString &key, double value) { set(key, nlohmann::json(value)); }

void UserDefaults::set(const QString &key, const QStringList &value)
{
    // Created as an array explicitly: a default json is null, so an empty list would remove the
    // key instead of storing [].
    nlohmann::json list = nlohmann::json::array();
    for (const QString &element : value)
        list.push_back(element.toStdString());
    set(key, list);
}

// Wraps the text as {"$data": "..."}, the exact shape data() looks for; empty bytes are still
// stored under the key.
void UserDefaults::setData(const QString &key, const QByteArray &value)
{
    set(key, nlohmann::json{{kDataKey, base64Text(value).toStdString()}});
}

void UserDefaults::remove(const QString &key)
{
    update(key, nullptr);
}

} // namespace quorvel
