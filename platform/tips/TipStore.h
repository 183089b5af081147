#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <variant>

namespace quorvel {

class UserDefaults;

// Why a tip was retired: the user did what it suggests, or closed it.
enum class TipInvalidationReason { actionPerformed, tipClosed };
QString toRaw(TipInvalidationReason reason);

// A rule parameter's value: a Boolean or a 64-bit integer.
using TipParameterValue = std::variant<bool, qint64>;

// One rule of a tip: its parameter compared with a constant.
struct TipRule {
    enum class Comparison { equals, atLeast };
    QString parameter; // the parameter's identifier, "<tip id>+<name>"
    Comparison comparison = Comparison::equals;
    TipParameterValue constant;
    TipParameterValue defaultValue; // what the parameter holds before its first write

    bool holds(const TipParameterValue &value) const;
};

// A tip: its identifier, its texts and symbol, and the rules that must all hold for it to show.
struct Tip {
    QString id;
    QString title;
    std::optional<QString> message;
    std::optional<QString> image; // symbol name
    QList<TipRule> rules;
};

// The tips framework: rule parameters that keep their last written value across launches, tips
// that are displayable exactly when they are not invalidated and all their rules hold (shown
// immediately, no display limits), invalidation that is permanent, and a signal whenever a
// tip's answer may have changed. Everything lives in one defaults domain of its own. A file
// there that cannot be read or parsed counts as empty and is left untouched: that is logged
// once, and the store then keeps this run's changes in memory only. Main thread only.
class TipStore : public QObject {
    Q_OBJECT
public:
    // The store of the defaults domain in folder (the defaults folder when empty).
    explicit TipStore(const QString &domain, const QString &folder = {}, QObject *parent = nullptr);
    ~TipStore() override;

    // "<standard defaults domain>.tips".
    static QString defaultDomain();
    // The application's store, opened on the default domain on first use.
    static TipStore &shared();

    // False when the store's file could not be used and changes last for this run only.
    bool isPersistent() const { return m_defaults != nullptr; }

    TipParameterValue parameter(const QString &id, const TipParameterValue &defaultValue) const;
    void setParameter(const QString &id, const TipParameterValue &value);

    std::optional<TipInvalidationReason> invalidationReason(const QString &tipId) const;
    void invalidate(const Tip &tip, TipInvalidationReason reason);

    bool rulesHold(const Tip &tip) const;
    bool shouldDisplay(const Tip &tip) const;

    // The tip a parameter identifier belongs to: the text before its "+".
    static QString tipIdOfParameter(const QString &parameterId);

signals:
    // One of the tip's parameters was written or the tip was invalidated.
    void displayStatusUpdated(const QString &tipId);

private:
    std::optional<nlohmann::json> stored(const QString &key) const;
    void store(const QString &key, const nlohmann::json &value);

    std::shared_ptr<UserDefaults> m_defaults;
    // Values written this run that could not reach the file (all of them when it is unusable).
    QHash<QString, nlohmann::json> m_thisRunOnly;
};

} // namespace quorvel
