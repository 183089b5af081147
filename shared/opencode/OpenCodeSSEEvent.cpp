#include "shared/opencode/OpenCodeSSEEvent.h"

#include "platform/foundation/TextUtilities.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace quorvel::OpenCodeSSE {

std::optional<QString> stringMember(const nlohmann::json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get_ref<const std::string &>());
}

std::optional<QString> firstString(const nlohmann::json &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys)
        if (auto value = stringMember(object, key))
            return value;
    return std::nullopt;
}

const nlohmann::json *objectMember(const nlohmann::json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found != object.end() && found->is_object() ? &*found : nullptr;
}

std::optional<QString> normalizedSyncEventName(const std::optional<QString> &name)
{
    if (!name)
        return std::nullopt;
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(*name);
    if (trimmed.isEmpty())
        return std::nullopt;
    const qsizetype dot = trimmed.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const QString tail = trimmed.mid(dot + 1);
        // Numeric characters of any script, those beyond the Basic Multilingual Plane too.
        if (!tail.isEmpty() && Text::leadingNumericLength(tail) == tail.size())
            return trimmed.left(dot);
    }
    return trimmed;
}

std::optional<OpenCodeNormalizedSSEEvent> normalizeSSEEvent(const nlohmann::json &payload)
{
    const auto type = stringMember(payload, "type");
    if (!type)
        return std::nullopt;
    OpenCodeNormalizedSSEEvent event;
    if (*type == QLatin1String("sync")) {
        if (const auto *data = objectMember(payload, "data"))
            event.properties = *data;
        event.syncName = stringMember(payload, "name");
        event.type = normalizedSyncEventName(event.syncName).value_or(QStringLiteral("sync"));
        event.rawType = QStringLiteral("sync");
        return event;
    }
    if (const auto *properties = objectMember(payload, "properties"))
        event.properties = *properties;
    event.type = *type;
    event.rawType = *type;
    return event;
}

qint64 characterCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString jsonPreview(const nlohmann::json &value, int limit)
{
    if (!value.is_object())
        return QStringLiteral("<non-serializable>");
    const QString text = QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    // The limit counts characters as the user reads them: the cut never leaves half of an emoji.
    if (text.size() > limit && Text::graphemeCount(text) > limit)
        return Text::graphemePrefix(text, limit) + QStringLiteral("...");
    return text;
}

QString sortedKeys(const nlohmann::json &object)
{
    QStringList keys;
    if (object.is_object())
        for (const auto &item : object.items())
            keys.append(QString::fromStdString(item.key()));
    keys.sort();
    return keys.join(QStringLiteral(", "));
}

std::optional<QString> errorMessageText(const nlohmann::json &error)
{
    if (!error.is_object())
        return std::nullopt;
    const auto readable = [](std::optional<QString> text) {
        return text && !text->trimmed().isEmpty() ? text : std::nullopt;
    };
    if (const auto *data = objectMember(error, "data"))
        if (auto text = readable(stringMember(*data, "message")))
            return text;
    return readable(stringMember(error, "message"));
}

std::optional<QString> errorSummary(const nlohmann::json &error)
{
    const std::optional<QString> name = error.is_object() ? stringMember(error, "name") : std::nullopt;
    if (!name || name->trimmed().isEmpty())
        return std::nullopt;
    QStringList details;
    if (const auto *data = objectMember(error, "data"))
        for (const auto &item : data->items()) {
            const nlohmann::json &value = item.value();
            if (value.is_string() && !value.get_ref<const std::string &>().empty())
                details.append(QString::fromStdString(item.key()) + QStringLiteral(": ")
                               + QString::fromStdString(value.get_ref<const std::string &>()));
            else if (value.is_number() || value.is_boolean())
                details.append(QString::fromStdString(item.key()) + QStringLiteral(": ") + QString::fromStdString(value.dump()));
        }
    return details.isEmpty() ? *name : *name + QStringLiteral(" (") + details.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace quorvel::OpenCodeSSE
