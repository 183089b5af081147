/*
 * Keeps tip parameters and invalidations as JSON values under prefixed keys in one defaults
 * domain. The constructor checks the domain's file first and attaches UserDefaults only if the
 * file is usable; otherwise m_defaults stays null. The public methods build a key and go through
 * stored() and store(), which choose between the file and the in-memory m_thisRunOnly. A write is
 * followed by displayStatusUpdated, so a listener that asks shouldDisplay() again gets the new
 * answer.
 */
#include "platform/tips/TipStore.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/LogSink.h"

#include <cerrno>

namespace quorvel {

namespace {

const QString kTipsLogCategory = QStringLiteral("ManagerTips");
constexpr qint64 kTipStoreMaxBytes = BoundedFile::mebibyte;

QString parameterKey(const QString &id)
{
    return QStringLiteral("parameters.") + id;
}

QString invalidationKey(const QString &tipId)
{
    return QStringLiteral("invalidations.") + tipId;
}

nlohmann::json toJson(const TipParameterValue &value)
{
    if (const bool *flag = std::get_if<bool>(&value))
        return *flag;
    return std::get<qint64>(value);
}

// The stored value read as the kind of the default; a value of another kind reads as the default.
TipParameterValue fromJson(const nlohmann::json &json, const TipParameterValue &defaultValue)
{
    // The kind is checked before get, so a wrong type in the file cannot throw. With a default of
    // false a stored 3 reads as false; with a default of 0 a stored true reads as 0.
    if (std::holds_alternative<bool>(defaultValue))
        return json.is_boolean() ? TipParameterValue(json.get<bool>()) : defaultValue;
    if (json.is_number_integer())
        return TipParameterValue(json.get<qint64>());
    return defaultValue;
}

// Why the domain's file cannot be used, or nothing when it is usable (a missing file is).
std::optional<QString> unusableFileReason(const QString &path)
{
    QByteArray bytes;
    try {
        bytes = BoundedFile::read(path, kTipStoreMaxBytes);
    } catch (const FileSystemError &error) {
        if (error.errorNumber() == ENOENT)
            return std::nullopt;
        return error.description();
    }
    // An empty or blank file holds nothing that a write could destroy, so it counts as usable.
    if (bytes.trimmed().isEmpty())
        return std::nullopt;
    // The last argument turns exceptions off: a syntax error yields a discarded value, which is
    // not an object and so takes the same branch as a valid array or number.
    const auto parsed = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!parsed.is_object())
        return QStringLiteral("the tips file ") + path + QStringLiteral(" is not a JSON object");
    return std::nullopt;
}

} // namespace

QString toRaw(TipInvalidationReason reason)
{
    return reason == TipInvalidationReason::actionPerformed ? QStringLiteral("actionPerformed")
                                                            : QStringLiteral("tipClosed");
}

bool TipRule::holds(const TipParameterValue &value) const
{
    // Values of different kinds never match; without this check the std::get below could throw.
    if (value.index() != constant.index())
        return false;
    if (comparison == Comparison::equals)
        return value == constant;
    // Only atLeast gets here: 5 holds against a constant of 3, and 3 does too. Booleans have no
    // order here, so for them atLeast means equality.
    if (const qint64 *number = std::get_if<qint64>(&value))
        return *number >= std::get<qint64>(constant);
    return value == constant;
}

TipStore::TipStore(const QString &domain, const QString &folder, QObject *parent) : QObject(parent)
{
    auto defaults = std::make_shared<UserDefaults>(domain, folder);
    if (const auto reason = unusableFileReason(defaults->filePath())) {
        LogSink::warning(kTipsLogCategory, QStringLiteral("Tips.configure() failed: ") + *reason
                                               + QStringLiteral("; tips are kept for this run only."));
        return;
    }
    m_defaults = std::move(defaults);
}

TipStore::~TipStore() = default;

QString TipStore::defaultDomain()
{
    return UserDefaults::standardDomain() + QStringLiteral(".tips");
}

TipStore &TipStore::shared()
{
    // Never deleted, so the store stays usable while other statics are destroyed at exit.
    static auto *store = new TipStore(defaultDomain());
    return *store;
}

QString TipStore::tipIdOfParameter(const QString &parameterId)
{
    // "a+b+c" gives "a"; an identifier without a plus is returned whole.
    return parameterId.section(QLatin1Char('+'), 0, 0);
}

std::optional<nlohmann::json> TipStore::stored(const QString &key) const
{
    // Memory goes before the file: an entry here is newer than the file's value, because its write
    // did not get through.
    const auto found = m_thisRunOnly.constFind(key);
    if (found != m_thisRunOnly.constEnd())
        return *found;
    if (!m_defaults)
        return std::nullopt;
    return m_defaults->object(key);
}

void TipStore::store(const QString &key, const nlohmann::json &value)
{
    if (m_defaults) {
        try {
            m_defaults->set(key, value);
            // An older value from a failed write would otherwise keep hiding the one just stored.
            m_thisRunOnly.remove(key);
            return;
        } catch (const FileSystemError &error) {
            LogSink::warning(kTipsLogCategory, QStringLiteral("Could not store a tip change: ") + error.description());
        }
    }
    m_thisRunOnly.insert(key, value);
}

TipParameterValue TipStore::parameter(const QString &id, const TipParameterValue &defaultValue) const
{
    const auto value = stored(parameterKey(id));
    return value ? fromJson(*value, defaultValue) : defaultValue;
}

void TipStore::setParameter(const QString &id, const TipParameterValue &value)
{
    store(parameterKey(id), toJson(value));
    // Sent after the store, even when the value is unchanged or was kept in memory only.
    emit displayStatusUpdated(tipIdOfParameter(id));
}

std::optional<TipInvalidationReason> TipStore::invalidationReason(const QString &tipId) const
{
    const auto value = stored(invalidationKey(tipId));
    if (!value || !value->is_string())
        return std::nullopt;
    const QString text = QString::fromStdString(value->get<std::string>());
    if (text == toRaw(TipInvalidationReason::actionPerformed))
        return TipInvalidationReason::actionPerformed;
    // Any other text still retires the tip: invalidation is permanent.
    return TipInvalidationReason::tipClosed;
}

void TipStore::invalidate(const Tip &tip, TipInvalidationReason reason)
{
    if (invalidationReason(tip.id))
        return; // the first reason stays
    store(invalidationKey(tip.id), toRaw(reason).toStdString());
    emit displayStatusUpdated(tip.id);
}

bool TipStore::rulesHold(const Tip &tip) const
{
    // A tip without rules passes.
    for (const TipRule &rule : tip.rules) {
        if (!rule.holds(parameter(rule.parameter, rule.defaultValue)))
            return false;
    }
    return true;
}

bool TipStore::shouldDisplay(const Tip &tip) const
{
    return !invalidationReason(tip.id) && rulesHold(tip);
}

} // namespace quorvel
