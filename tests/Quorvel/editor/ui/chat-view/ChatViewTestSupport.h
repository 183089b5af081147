#pragma once

#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownContentView.h"
#include "shared/timeline-model/AssetModel.h"
#include "tests/Quorvel/editor/services/chat-store/ChatStoreTestDoubles.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QWidget>

#include <functional>

namespace quorvel::testing {

// A chat store over `host`, whose open project "Film" in `workspace` holds one thread, its
// threads synced as at start; `shape` may fill the project first. No sound plays, no agent runs.
inline std::unique_ptr<ChatStore> storeOverProject(FakeChatProjectHost &host, const QString &workspace,
                                                   const std::function<void(Project &)> &shape = {})
{
    host.project = Project::newEmpty(QStringLiteral("Film"));
    host.workspace = workspace;
    if (shape)
        shape(*host.project);
    ChatStore::Configuration configuration;
    configuration.shouldPerformStartupWork = false;
    configuration.playSound = [](const QString &) {};
    auto store = std::make_unique<ChatStore>(std::move(configuration));
    store->configure(&host);
    store->syncThreads(true);
    return store;
}

// The same, its one thread holding `prompt` from the user and `reply` from the agent (its id in `replyId`).
inline std::unique_ptr<ChatStore> storeOverReply(FakeChatProjectHost &host, const QString &workspace, const QString &prompt,
                                                 const QString &reply, QUuid &replyId)
{
    return storeOverProject(host, workspace, [&](Project &project) {
        const auto message = [](ChatRoleModel role, const QString &text) {
            return ChatMessageModel{QUuid::createUuid(), role, text, QDateTime::currentDateTimeUtc(), ChatInterruptionStatus::healthy};
        };
        project.chatThread.messages = {message(ChatRoleModel::user, prompt), message(ChatRoleModel::assistant, reply)};
        replyId = project.chatThread.messages.last().id;
    });
}

// Waits until every Markdown view in `widget` (or `widget` itself) shows its parsed pieces: a long
// message is parsed off the UI thread.
inline void waitForMarkdownPlans(QWidget &widget)
{
    QList<MarkdownContentView *> views = widget.findChildren<MarkdownContentView *>();
    if (auto *self = qobject_cast<MarkdownContentView *>(&widget))
        views.append(self);
    for (MarkdownContentView *view : views)
        processEventsUntil([view] { return !view->isWaitingForPlan(); }, std::chrono::seconds(60));
}

// Makes the blocks in view of every long reply in `widget` and lets the layouts settle.
inline void settleLazyBlocks(QWidget &widget)
{
    for (int pass = 0; pass < 3; ++pass) {
        for (MarkdownLazyBlocksView *blocks : widget.findChildren<MarkdownLazyBlocksView *>())
            blocks->refresh();
        QCoreApplication::processEvents();
    }
}

// Lays a widget out at a width, shows it offscreen and grabs what it draws.
inline QImage shownAndGrabbed(QWidget &widget, int width)
{
    waitForMarkdownPlans(widget);
    widget.resize(width, widget.heightForWidth(width) > 0 ? widget.heightForWidth(width) : widget.sizeHint().height());
    widget.show();
    QCoreApplication::processEvents();
    widget.resize(width, widget.heightForWidth(width) > 0 ? widget.heightForWidth(width) : widget.sizeHint().height());
    QCoreApplication::processEvents();
    settleLazyBlocks(widget);
    return widget.grab().toImage();
}

// How many pixels of `area` pass `test`.
inline int countPixels(const QImage &image, const QRect &area, const std::function<bool(QColor)> &test)
{
    int count = 0;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (test(image.pixelColor(x, y)))
                ++count;
    return count;
}

// Light text ink on the dark appearance.
inline bool isLightInk(QColor c) { return c.lightness() > 150; }

// A media file in a scratch workspace's assets folder, and the asset that stands for it.
inline AssetModel assetInWorkspace(const QString &workspace, const QString &relative, AssetModelType type)
{
    const QString path = workspace + QStringLiteral("/assets/") + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("not really media");
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(path);
    fields.type = type;
    return AssetModel::make(fields);
}

} // namespace quorvel::testing
