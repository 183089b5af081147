/*
 * Tests a dynamic JSON value against one type after another and builds its text, calling itself
 * for the items of lists and objects.
 */
#include "Quorvel/editor/ui/chat-view/generate/GenerateParameterText.h"

#include "platform/foundation/NumberFormat.h"

#include <QStringList>

namespace quorvel {

namespace {

QString parameterDoubleText(double number)
{
    const QString text = formatShortest(number);
    // Only a text that still reads as an integer gets the suffix: "2" becomes "2.0", while "0.5",
    // "1e+20", "inf" and "nan" stay as they are.
    const bool plainWhole = !text.contains(u'.') && !text.contains(u'e') && !text.contains(u'E') && !text.contains(QLatin1String("inf"))
                            && !text.contains(QLatin1String("nan"));
    return plainWhole ? text + QStringLiteral(".0") : text;
}

} // namespace

QString formatParameterValue(const DynamicJSONValue &value)
{
    if (value.is<QString>())
        return value.as<QString>();
    // Integers keep their bare digits, so a stored 2 and a stored 2.0 can be told apart in the
    // text.
    if (value.is<qint64>())
        return QString::number(value.as<qint64>());
    if (value.is<double>())
        return parameterDoubleText(value.as<double>());
    if (value.is<bool>())
        return value.as<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is<DynamicJSONValue::List>()) {
        QStringList items;
        for (const DynamicJSONValue &item : value.as<DynamicJSONValue::List>())
            items << formatParameterValue(item);
        return u'[' + items.join(QStringLiteral(", ")) + u']';
    }
    if (value.is<DynamicJSONValue::Object>()) {
        // With the keys "a" and "a b", the entry "a b: 2" lands before "a: 1", because a space
        // sorts before a colon.
        QStringList entries;
        for (const auto &[key, item] : value.as<DynamicJSONValue::Object>())
            entries << key + QStringLiteral(": ") + formatParameterValue(item);
        // Sorted as whole texts by code unit, never by locale.
        std::sort(entries.begin(), entries.end());
        return u'{' + entries.join(QStringLiteral(", ")) + u'}';
    }
    // Whatever matched none of the types above ends here.
    return QStringLiteral("null");
}

} // namespace quorvel
