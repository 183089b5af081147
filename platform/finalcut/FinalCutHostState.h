#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace quorvel {

// One element of the stand-in's window tree, as the Accessibility stand-in reads it.
struct FinalCutWindowNode {
    QString role;
    QString subrole;
    QString title;
    QString value;
    QString description;
    QString help;
    QString identifier;
    std::vector<FinalCutWindowNode> children;
    // On-screen rectangle "x y width height" in points; empty when the element has none.
    QString frame;
    bool selected = false;
};

// One clip of the open project's primary storyline, in seconds from the project's start.
struct FinalCutTimelineClip {
    QString name;
    double offsetSeconds = 0;
    double durationSeconds = 0;
    bool operator==(const FinalCutTimelineClip &) const = default;
};

// What the running Final Cut stand-in shows, published in its state file for the panel's host
// interface, open-library discovery and the Accessibility stand-in: the open libraries, the
// active library, event and project, the playhead, the selected clips, and the window tree.
struct FinalCutHostState {
    qint64 pid = 0;
    QString hostName = QStringLiteral("Final Cut Pro");
    QString hostVersion = QStringLiteral("12.0"); // as the stand-in application tree's Info.plist says
    QString bundleIdentifier = QStringLiteral("com.apple.FinalCut");
    QStringList openLibraries;
    QString libraryPath;  // empty: no library is active
    QString libraryName;
    QString eventName;
    QString eventUID;
    QString projectName;  // empty: no timeline is open
    QString projectUID;
    double sequenceDurationSeconds = 0;
    double playheadSeconds = 0;
    QStringList selectedClips;
    std::vector<FinalCutTimelineClip> timelineClips;  // the open project's storyline, in order
    std::optional<FinalCutWindowNode> mainWindow;
    // Window geometry, "x y width height" in Accessibility coordinates (origin at the top-left of
    // the primary display, y downward). Final Cut's main window never gets narrower than its
    // minimum; the panel's window exists only while the panel is shown (a frame is set).
    QString mainWindowFrame = QStringLiteral("0 25 1440 875");
    double mainWindowMinimumWidth = 1000;
    QString extensionWindowFrame;
    // The primary display the windows are on.
    QString displayFrame = QStringLiteral("0 0 1440 900");

    QByteArray toJson() const;
    // Absent for bytes that are not a state document.
    static std::optional<FinalCutHostState> fromJson(const QByteArray &bytes);

    // The state folder: $QUORVEL_FCP_STANDIN_DIR, else "quorvel-finalcut" in the short runtime
    // folder of Paths::socketRuntimeDirectory().
    static QString stateDirectory();
    static QString statePath(const QString &directory = stateDirectory());
    static QString controlSocketPath(const QString &directory = stateDirectory());

    // Reads the state file; absent when there is none (the stand-in is not running) or it
    // cannot be read. Never throws.
    static std::optional<FinalCutHostState> read(const QString &path = statePath());
    // Writes it atomically under its lock. Throws FileSystemError.
    void write(const QString &path = statePath()) const;
};

// The window tree of the main window for a state: the toolbar's project button and project
// info (the duration as a timecode) and the timeline area, when a project is open. The timeline
// area spans the project's length over a fixed width and holds one layout item per storyline
// clip, placed by its offset and duration, selected when its name is among the selected clips.
FinalCutWindowNode finalCutMainWindow(const FinalCutHostState &state, int framesPerSecond = 25);

// The panel's window, titled after the product; absent while the panel is not shown.
std::optional<FinalCutWindowNode> finalCutExtensionWindow(const FinalCutHostState &state);

// "x y width height" read back; absent unless four finite numbers.
std::optional<std::array<double, 4>> parseWindowFrame(const QString &frame);
QString windowFrameText(double x, double y, double width, double height);

} // namespace quorvel
