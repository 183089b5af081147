#pragma once

// One text or markdown document of a workspace in a preview window: read through the host's
// loader with a byte cap, then shown as text (markdown through the host's markdown view), with
// "Open in Default App" as the way out when it is too large or cannot be read.

#include "shared/workspace/WorkspaceDocumentItem.h"

#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QLocale>
#include <QWidget>

#include <functional>
#include <variant>

class QLabel;
class QStackedLayout;

namespace quorvel {

namespace WorkspaceDocumentTextPreviewState {
struct Loading {
    bool operator==(const Loading &) const = default;
};
struct Loaded {
    QString text;
    bool operator==(const Loaded &) const = default;
};
struct TooLarge {
    qint64 size = 0;
    bool operator==(const TooLarge &) const = default;
};
struct Failed {
    QString text;
    bool operator==(const Failed &) const = default;
};
} // namespace WorkspaceDocumentTextPreviewState

using WorkspaceDocumentLoadState =
    std::variant<WorkspaceDocumentTextPreviewState::Loading, WorkspaceDocumentTextPreviewState::Loaded,
                 WorkspaceDocumentTextPreviewState::TooLarge, WorkspaceDocumentTextPreviewState::Failed>;

// How a host draws what differs between the applications: the failure texts it shows (empty:
// the raw text) and the view of a markdown document (empty: drawn as plain text).
struct WorkspaceDocumentPreviewPresentation {
    std::function<QString(const QString &)> failureText;
    std::function<QWidget *(const QString &markdown)> markdownView;
};

class WorkspaceDocumentTextPreview : public QWidget {
    Q_OBJECT
public:
    // The read it starts may outlive the preview and the loader: it holds what it reads in its
    // own frame (a coroutine function's parameters, never a coroutine lambda's captures).
    using Loader = std::function<QCoro::Task<WorkspaceDocumentLoadState>(qint64 byteLimit)>;

    WorkspaceDocumentTextPreview(WorkspaceDocumentItem item, qint64 byteLimit, Loader loader,
                                 std::function<void()> openInDefaultApp,
                                 WorkspaceDocumentPreviewPresentation presentation = {}, QWidget *parent = nullptr);

    const WorkspaceDocumentLoadState &loadState() const { return m_loadState; }
    // The text shown for the state: the document, or the line about why there is none; empty
    // while it loads.
    QString shownText() const;

    // The document at `path` as a preview state, reading at most byteLimit + 1 bytes and nothing
    // at all when its size (or `expectedSize`, when the size cannot be read) is over the limit.
    // Blocking: run it off the main thread.
    static WorkspaceDocumentLoadState loadText(const QString &path, qint64 expectedSize, qint64 byteLimit);
    // A byte count as the preview writes it: decimal units in the locale's digits and
    // separators, "524 KB" for 524,288 bytes, "1.5 MB" in English and "1,5 MB" in German.
    static QString byteCountText(qint64 bytes, const QLocale &locale = QLocale());

    static inline const QString invalidUTF8Text = QStringLiteral("This file is not valid UTF-8 text.");

private:
    QCoro::Task<> load(Loader loader);
    void setLoadState(WorkspaceDocumentLoadState state);
    QWidget *makeBody();

    WorkspaceDocumentItem m_item;
    qint64 m_byteLimit;
    std::function<void()> m_openInDefaultApp;
    WorkspaceDocumentPreviewPresentation m_presentation;
    WorkspaceDocumentLoadState m_loadState = WorkspaceDocumentTextPreviewState::Loading{};
    QWidget *m_body = nullptr;
    QString m_shownText;
    // Last: a load still waiting ends with the preview.
    TaskScope m_tasks{QStringLiteral("WorkspaceDocumentTextPreview")};
};

} // namespace quorvel
