/*
 * Keeps frame-autosave names unique among live windows and stores window frames as text in the
 * user defaults. The name table lives in memory only and holds its windows through QPointer, so
 * destroying a window needs no call here. Frames are stored per name, not per window, and
 * savedFrame and saveFrame never consult the table. bindAutosaveName is the entry point that puts
 * a name on a window and logs a refusal.
 */
#include "shared/config/StableWindowAutosave.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/NumberParsing.h"

#include <QHash>
#include <QPointer>
#include <QStringList>

#include <exception>

namespace quorvel::FrameAutosaveNames {

namespace {

struct Owner {
    QPointer<QObject> window;
};

// name -> owning window. A stale entry (window gone) frees its name.
QHash<QString, Owner> &owners()
{
    static QHash<QString, Owner> table;
    return table;
}

void releaseNameOf(const QObject *window)
{
    // The sweep also drops entries of other windows that are gone. erase already returns the next
    // entry, so only the else branch advances.
    for (auto it = owners().begin(); it != owners().end();) {
        if (it->window.isNull() || it->window.data() == window)
            it = owners().erase(it);
        else
            ++it;
    }
}

} // namespace

QString name(const QObject *window)
{
    for (auto it = owners().cbegin(); it != owners().cend(); ++it) {
        // A stale entry's pointer reads as null, so without the isNull test a null window argument
        // would match it.
        if (!it->window.isNull() && it->window.data() == window)
            return it.key();
    }
    return {};
}

bool setName(QObject *window, const QString &name)
{
    // The ownership test comes before anything is released, so a refused window keeps its old
    // name. If A owns "Main" and B owns "Side", B asking for "Main" gets false and still owns
    // "Side".
    if (!name.isEmpty()) {
        const auto found = owners().constFind(name);
        if (found != owners().constEnd() && !found->window.isNull() && found->window.data() != window)
            return false;
    }
    // Releasing first keeps a window to one name at a time, which name() relies on when it returns
    // the first match.
    releaseNameOf(window);
    if (!name.isEmpty())
        owners().insert(name, Owner{QPointer<QObject>(window)});
    return true;
}

namespace {

// The key the platform's frame autosave keeps a window's frame under.
QString frameKey(const QString &name)
{
    return QStringLiteral("NSWindow Frame ") + name;
}

} // namespace

std::optional<QRect> savedFrame(const QString &name)
{
    if (name.isEmpty())
        return std::nullopt;
    const std::optional<QString> text = UserDefaults::standard()->string(frameKey(name));
    if (!text)
        return std::nullopt;
    // "x y width height", in whole pixels.
    const QStringList fields = text->split(u' ', Qt::SkipEmptyParts);
    // Further fields are ignored: "100 200 800 600 0 0 1920 1080" gives x 100, y 200, width 800,
    // height 600.
    if (fields.size() < 4)
        return std::nullopt;
    qint64 values[4] = {};
    for (int i = 0; i < 4; ++i) {
        const std::optional<qint64> value = parseDecimalInt64(fields[i]);
        // The bound of 2^30 either way means the casts to int below lose nothing. Negative
        // positions pass, as a screen may lie left of or above the main one.
        if (!value || *value < -(qint64(1) << 30) || *value > (qint64(1) << 30))
            return std::nullopt;
        values[i] = *value;
    }
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return QRect(int(values[0]), int(values[1]), int(values[2]), int(values[3]));
}

void saveFrame(const QString &name, const QRect &frame)
{
    // An empty frame is never written, and savedFrame would refuse its width or height anyway.
    if (name.isEmpty() || frame.isEmpty())
        return;
    const QString text = QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
    try {
        const std::shared_ptr<UserDefaults> defaults = UserDefaults::standard();
        // An unchanged frame costs a read but no write. A name with nothing stored compares as
        // different, so its first frame is written.
        if (defaults->string(frameKey(name)) != text)
            defaults->set(frameKey(name), text);
    } catch (const std::exception &error) {
        LogSink::warning(QStringLiteral("StableWindowAutosave"), QStringLiteral("Could not keep the frame of '") + name
                                                                     + QStringLiteral("': ") + QString::fromUtf8(error.what()));
    }
}

} // namespace quorvel::FrameAutosaveNames

namespace quorvel::StableWindowAutosaveInstaller {

void bindAutosaveName(QObject *window, const QString &windowTitle, const QString &desiredAutosaveName)
{
    if (!window)
        return;
    // This also covers a window without a name when the desired name is empty.
    if (FrameAutosaveNames::name(window) == desiredAutosaveName)
        return;
    if (!FrameAutosaveNames::setName(window, desiredAutosaveName)) {
        LogSink::warning(QStringLiteral("StableWindowAutosave"),
                         QStringLiteral("Failed to set frameAutosaveName='") + desiredAutosaveName
                             + QStringLiteral("' on window '") + windowTitle
                             + QStringLiteral("'. Another window may already own this name."));
    }
}

} // namespace quorvel::StableWindowAutosaveInstaller
