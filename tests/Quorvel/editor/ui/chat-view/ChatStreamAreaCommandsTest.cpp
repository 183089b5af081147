#include "Quorvel/editor/ui/chat-view/ChatStreamAreaView.h"
#include "platform/foundation/NotificationCenter.h"
#include "shared/config/AppNotifications.h"
#include "tests/Quorvel/editor/ui/chat-view/ChatContentViewFixture.h"

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

class ChatStreamAreaCommandsTest : public ChatContentViewFixture {};

// The three menu-bar commands for the chat reach the area's requests while it is shown, each its
// own; the editor's commands of the same names are not the chat's.
TEST_F(ChatStreamAreaCommandsTest, TheMenuBarCommandsOpenTheirSheets)
{
    QStringList requested;
    ChatStreamAreaView::Actions actions;
    actions.showProjectPicker = [&] { requested.append(QStringLiteral("picker")); };
    actions.showSaveDraftSheet = [&] { requested.append(QStringLiteral("save")); };
    actions.showNewProjectSheet = [&] { requested.append(QStringLiteral("new")); };
    ChatStreamAreaView area(*store, nullptr, actions);
    area.resize(600, 400);
    area.show();
    struct Case {
        QString notification;
        QStringList requests;
    };
    const Case cases[] = {
        {AppNotifications::saveProjectChat, {QStringLiteral("save")}},
        {AppNotifications::openProjectChat, {QStringLiteral("picker")}},
        {AppNotifications::newProjectChat, {QStringLiteral("new")}},
        {AppNotifications::saveProjectEditor, {}},
        {AppNotifications::newProjectEditor, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.notification.toStdString());
        requested.clear();
        NotificationCenter::defaultCenter().post(c.notification, {});
        QCoreApplication::processEvents();
        EXPECT_EQ(requested, c.requests);
    }
}

} // namespace
} // namespace quorvel::testing
