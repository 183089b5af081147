#include "shared/ui-kit/AutosaveBindingView.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/LogSink.h"
#include "tests/testkit/TestEnvironment.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <memory>

using namespace quorvel;
using namespace quorvel::testing;
namespace Installer = quorvel::StableWindowAutosaveInstaller;

namespace {

const QString kName = QStringLiteral("Quorvel.Test.AutosaveFrame");
const QString kKey = QStringLiteral("NSWindow Frame ") + kName;

// What the defaults file holds under the key, read by a handle of its own as the next run reads it.
std::optional<QString> keptOnDisk()
{
    return UserDefaults(UserDefaults::standardDomain()).string(kKey);
}

std::unique_ptr<QWidget> windowAt(const QRect &frame)
{
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window);
    window->move(frame.topLeft());
    window->resize(frame.size());
    return window;
}

} // namespace

// A window moved and resized under its name and closed: the next window of that name (here
// after the first is gone, as in a later run) opens where and as large as the first was left.
TEST(AutosaveBindingViewTest, AWindowOfTheSameNameOpensWhereTheLastOneWasLeft)
{
    UserDefaults::standard()->remove(kKey);
    const auto forget = qScopeGuard([] { UserDefaults::standard()->remove(kKey); });
    {
        const std::unique_ptr<QWidget> first = windowAt({8, 8, 100, 100});
        Installer::install(*first, kName);
        first->show();
        first->move(345, 256);
        first->resize(600, 480);
        ASSERT_TRUE(processEventsUntil([] { return keptOnDisk() == QStringLiteral("345 256 600 480"); }))
            << keptOnDisk().value_or(QStringLiteral("nothing")).toStdString();
        first->close();
    }
    const std::unique_ptr<QWidget> next = windowAt({8, 8, 100, 100});
    Installer::install(*next, kName);
    EXPECT_EQ(next->pos(), QPoint(345, 256));
    EXPECT_EQ(next->size(), QSize(600, 480));
    next->show();
    ASSERT_TRUE(runEventsPostedSoFar());
    EXPECT_EQ(next->pos(), QPoint(345, 256));
    EXPECT_EQ(next->size(), QSize(600, 480));
}

// While a live window owns the name, a second window is refused it with the warning, keeps its
// own frame, and its moves change nothing kept under the name.
TEST(AutosaveBindingViewTest, ASecondWindowIsRefusedTheNameAndKeepsItsOwnFrame)
{
    UserDefaults::standard()->remove(kKey);
    const auto forget = qScopeGuard([] { UserDefaults::standard()->remove(kKey); });
    QStringList warnings;
    LogSink::install([&](LogSink::Level level, const QString &category, const QString &message) {
        if (level == LogSink::Level::warning)
            warnings << category + QStringLiteral(": ") + message;
    });
    const auto uninstall = qScopeGuard([] { LogSink::install({}); });

    const std::unique_ptr<QWidget> first = windowAt({20, 30, 400, 300});
    Installer::install(*first, kName);
    first->show();
    ASSERT_TRUE(processEventsUntil([] { return keptOnDisk() == QStringLiteral("20 30 400 300"); }));

    const std::unique_ptr<QWidget> second = windowAt({500, 60, 200, 150});
    second->setWindowTitle(QStringLiteral("Second"));
    Installer::install(*second, kName);
    EXPECT_EQ(warnings, QStringList{QStringLiteral("StableWindowAutosave: Failed to set frameAutosaveName='") + kName
                                    + QStringLiteral("' on window 'Second'. Another window may already own this name.")});
    EXPECT_EQ(QRect(second->pos(), second->size()), QRect(500, 60, 200, 150));
    second->show();
    second->move(510, 70);
    ASSERT_TRUE(runEventsPostedSoFar());
    EXPECT_EQ(keptOnDisk(), QStringLiteral("20 30 400 300"));
}
