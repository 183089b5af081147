#pragma once

// A document's text inside the panel's preview window: loaded through the caller's loader with a
// byte limit, shown as plain text, with a button that opens the document in its default
// application instead.

#include "shared/workspace/WorkspaceDocumentItem.h"

#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <variant>

class QLabel;
class QPlainTextEdit;

namespace quorvel {

namespace WorkspaceDocumentTextPreviewState {
struct Loading {};
struct Loaded {
    QString text;
};
struct TooLarge {
    qint64 size = 0;
};
struct Failed {
    QString text;
};
} // namespace WorkspaceDocumentTextPreviewState

using WorkspaceDocumentLoadState =
    std::variant<WorkspaceDocumentTextPreviewState::Loading, WorkspaceDocumentTextPreviewState::Loaded,
                 WorkspaceDocumentTextPreviewState::TooLarge, WorkspaceDocumentTextPreviewState::Failed>;

class WorkspaceDocumentTextPreview : public QWidget {
    Q_OBJECT
public:
    // The read it starts may outlive the preview and the loader: it holds what it reads in its
    // own frame (a coroutine function's parameters, never a coroutine lambda's captures).
    using Loader = std::function<QCoro::Task<WorkspaceDocumentLoadState>(qint64 byteLimit)>;

    WorkspaceDocumentTextPreview(WorkspaceDocumentItem item, qint64 byteLimit, Loader loader,
                                 std::function<void()> openInDefaultApp, QWidget *parent = nullptr);

    const WorkspaceDocumentLoadState &loadState() const { return m_loadState; }
    // The text shown for the state: the document, or a line about why there is none.
    QString shownText() const;

private:
    QCoro::Task<> load(Loader loader);
    void setLoadState(WorkspaceDocumentLoadState state);

    WorkspaceDocumentItem m_item;
    qint64 m_byteLimit;
    WorkspaceDocumentLoadState m_loadState = WorkspaceDocumentTextPreviewState::Loading{};
    QLabel *m_status;
    QPlainTextEdit *m_text;
    // Last: a load still waiting ends with the preview.
    TaskScope m_tasks{QStringLiteral("WorkspaceDocumentTextPreview")};
};

} // namespace quorvel
