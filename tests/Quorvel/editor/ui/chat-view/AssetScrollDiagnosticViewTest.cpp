#include "Quorvel/editor/ui/chat-view/attachments/AssetScrollDiagnosticView.h"
#include "platform/foundation/NumberFormat.h"
#include "tests/testkit/LoggedText.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

// The horizontal bar's frame is given where the bar sits in the scroll area, not inside the
// container Qt keeps it in.
TEST(AssetScrollProbe, TheHorizontalBarsFrameIsWhereItSitsInItsScrollArea)
{
    QScrollArea area;
    area.resize(240, 60);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *content = new QWidget;
    content->resize(600, 30);
    auto *probe = new AssetScrollDiagnosticView(3, false, content);
    area.setWidget(content);
    area.show();
    QCoreApplication::processEvents();
    const QScrollBar *bar = area.horizontalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    probe->logScrollDiagnostics(QStringLiteral("frameCheck"));
    QStringList lines = loggedText().split(u'\n');
    lines.removeIf([](const QString &line) { return !line.contains(QStringLiteral("hScrollerFrame=")); });
    ASSERT_FALSE(lines.isEmpty());
    const QPoint at = bar->mapTo(&area, QPoint(0, 0));
    EXPECT_NE(at, bar->geometry().topLeft()); // the container is not the area
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(" hScrollerFrame=(%1, %2, %3, %4)")
                                          .arg(formatDouble(at.x()), formatDouble(at.y()), formatDouble(bar->width()),
                                               formatDouble(bar->height()))))
        << lines.last().toStdString();
}

} // namespace
} // namespace quorvel::testing
