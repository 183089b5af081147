#pragma once

// What the panel's files pane may do with one document of a chat workspace: preview its text,
// open it, reveal it, copy its path. Every request names a workspace-relative path that must
// lie inside one of the curated document roots; the records below are what the broker answers.

#include <QString>

#include <optional>

namespace quorvel {

// The largest preview a request may ask for: 16 MiB, thirty-two times the usual 512 KiB.
inline constexpr qint64 maxPreviewByteLimit = 16LL * 1024 * 1024;

enum class WorkspaceTextFileReadStatus { loaded, tooLarge, notUtf8, notFound, escapedWorkspace, ioError };
QString toRaw(WorkspaceTextFileReadStatus status);

struct WorkspaceTextFileReadResult {
    WorkspaceTextFileReadStatus status = WorkspaceTextFileReadStatus::ioError;
    std::optional<QString> text;
    // The size the file system reports, the bytes read when they passed the limit, else 0.
    qint64 byteCount = 0;
    std::optional<QString> message; // shown to users whenever the status is not loaded
};

// The outcome of open, reveal and copy.
struct WorkspaceFileActionResult {
    bool success = false;
    std::optional<QString> message;

    bool operator==(const WorkspaceFileActionResult &) const = default;
};

// A request resolved to a file it may touch: the standardized workspace folder, the file with
// its links resolved, and the curated root it lies under.
struct ResolvedWorkspaceFile {
    QString workspaceURL;
    QString fileURL;
    QString rootName;
};

// The desktop side of the actions, so that tests can stand in for the user's session.
class DesktopFileActions {
public:
    virtual ~DesktopFileActions() = default;
    virtual bool open(const QString &path) const = 0;
    virtual bool reveal(const QString &path) const = 0;
    virtual bool copyText(const QString &text) const = 0;
    // The user's session: the default application, the file manager and the clipboard.
    static const DesktopFileActions &system();
};

} // namespace quorvel
