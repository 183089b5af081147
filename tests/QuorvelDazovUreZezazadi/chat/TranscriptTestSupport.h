#pragma once

#include "QuorvelDazovUreZezazadi/chat/QuorvelFinalCutChatViewState.h"
#include "tests/QuorvelDazovUreZezazadi/chat/ChatGrab.h"

#include "tests/QuorvelDazovUreZezazadi/model/PanelModelTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>

namespace quorvel::testing {

// Whether a text is anywhere in what assistive technology reads of `widget`.
inline bool accessibilityReads(QWidget *widget, const QString &words)
{
    const std::function<bool(QAccessibleInterface *, int)> reads = [&](QAccessibleInterface *element, int depth) {
        if (!element || depth > 40)
            return false;
        for (const auto kind : {QAccessible::Name, QAccessible::Value, QAccessible::Description})
            if (element->text(kind).contains(words))
                return true;
        if (QAccessibleTextInterface *text = element->textInterface())
            if (text->text(0, text->characterCount()).contains(words))
                return true;
        for (int i = 0; i < element->childCount(); ++i)
            if (reads(element->child(i), depth + 1))
                return true;
        return false;
    };
    return reads(QAccessible::queryAccessibleInterface(widget), 0);
}

// The three widths the panel's stages are looked at in.
inline constexpr int grabWidths[] = {300, 420, 640};

// A chat view's state over a model on the fake broker, bound to a ready library and signed in,
// with one chat whose transcript the tests fill through the model's own chat section.
class TranscriptTest : public PanelModelTest {
protected:
    using Auth = QuorvelWorkflowAuthModel;

    TranscriptTest()
    {
        bindReadyWorkspace();
        model->workflowAuth().setState(Auth::State::authenticated(QStringLiteral("ada@example.com")));
        state = std::make_unique<QuorvelFinalCutChatViewState>(*model);
    }
    ~TranscriptTest() override
    {
        window.reset();
        drain();
        state.reset();
    }

    FCPView::Chat chatSection(QList<FCPView::Chat::Message> messages, QStringList queued = {},
                              QUuid threadID = QUuid()) const
    {
        const QUuid id = threadID.isNull() ? thread : threadID;
        FCPView::Chat chat;
        chat.threads = {wireThread(thread, QStringLiteral("A")), wireThread(other, QStringLiteral("B"))};
        chat.activeThreadID = id;
        chat.hydratedThreadID = id;
        chat.messages = std::move(messages);
        chat.queuedMessages = std::move(queued);
        return chat;
    }
    void showMessages(QList<FCPView::Chat::Message> messages, QStringList queued = {})
    {
        model->applyChat(chatSection(std::move(messages), std::move(queued)));
    }
    static QList<FCPView::Chat::Message> conversation(int count)
    {
        QList<FCPView::Chat::Message> messages;
        for (int index = 0; index < count; ++index)
            messages.append(index % 2 == 0
                                ? wireMessage(QStringLiteral("user"), QStringLiteral("Cut the intro number %1").arg(index))
                                : wireMessage(QStringLiteral("assistant"),
                                              QStringLiteral("Done. I trimmed the first clip and moved the title "
                                                             "so the cut lands on the beat (%1).")
                                                  .arg(index)));
        return messages;
    }

    // A top-level window of a size that holds a view under test, shown and laid out.
    QWidget *host(QWidget *view, int width, int height)
    {
        window = std::make_unique<QWidget>();
        // The panel's base colour behind the view.
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, QColor::fromRgbF(0.075f, 0.078f, 0.088f));
        window->setPalette(palette);
        window->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        window->resize(width, height);
        window->show();
        drain();
        return window.get();
    }

    const QUuid thread = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    std::unique_ptr<QuorvelFinalCutChatViewState> state;
    std::unique_ptr<QWidget> window;
};

} // namespace quorvel::testing
