/*
 * Carries a snapshot of the host between processes as a JSON state file, and derives window trees
 * from that snapshot. write() serialises through toJson(), and read() goes back through
 * fromJson(), which fills missing fields with empty, zero or default values. The tree builders at
 * the end take a state and return fresh nodes without changing it; the main window tree they make
 * can be stored in the state's mainWindow and then travels in the same file. Rectangles move
 * through all of this as text, written by windowFrameText() and read back by parseWindowFrame().
 */
#include "platform/finalcut/FinalCutHostState.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/NumberParsing.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <cmath>

namespace quorvel {

namespace {

using nlohmann::json;

constexpr qint64 maximumStateBytes = 4 * 1024 * 1024;

std::string utf8(const QString &text) { return text.toStdString(); }

// A missing key and a value of another type both give an empty string. The type test must come
// before get<std::string>(), which throws on a non-string.
QString text(const json &object, const char *key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Same leniency as text(): a missing or non-numeric value counts as 0.0, so a clip with a damaged
// offset is kept and starts at zero.
double jsonNumber(const json &object, const char *key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

// The timeline area's place on screen: the project's whole length spans its width.
constexpr double timelineX = 0, timelineY = 600, timelineWidth = 1000, timelineHeight = 120;

// Maps seconds to points in proportion to the sequence length. In a 10 s sequence, a clip at 2.5 s
// lasting 5 s gets x = 1000 * 2.5 / 10 = 250 and width = 1000 * 5 / 10 = 500, at y 620 with height
// 40.
FinalCutWindowNode timelineArea(const FinalCutHostState &state)
{
    FinalCutWindowNode area{QStringLiteral("AXLayoutArea"), QStringLiteral("AXTimeline"), {}, {},
                            QStringLiteral("Timeline"), {}, QStringLiteral("editor/timeline"), {}};
    area.frame = windowFrameText(timelineX, timelineY, timelineWidth, timelineHeight);
    const double length = state.sequenceDurationSeconds;
    for (const auto &clip : state.timelineClips) {
        FinalCutWindowNode item{QStringLiteral("AXLayoutItem"), {}, clip.name, {}, {}, {}, {}, {}};
        // With a zero length there is no scale to divide by, so the item is still listed but its
        // frame stays empty, which means that it has no place on screen.
        if (length > 0)
            item.frame = windowFrameText(timelineX + timelineWidth * clip.offsetSeconds / length, timelineY + 20,
                                   timelineWidth * clip.durationSeconds / length, 40);
        // Selection is matched by name, so clips that share a selected name are all marked as
        // selected.
        item.selected = state.selectedClips.contains(clip.name);
        area.children.push_back(std::move(item));
    }
    return area;
}

// Converts the tree depth first. The children array is written even when empty, while frame and
// selected are left out at their defaults; nodeFrom() restores those defaults when the keys are
// missing.
json nodeJson(const FinalCutWindowNode &node)
{
    json object = {{"role", utf8(node.role)}, {"subrole", utf8(node.subrole)}, {"title", utf8(node.title)},
                   {"value", utf8(node.value)}, {"description", utf8(node.description)}, {"help", utf8(node.help)},
                   {"identifier", utf8(node.identifier)}};
    json children = json::array();
    for (const auto &child : node.children)
        children.push_back(nodeJson(child));
    object["children"] = children;
    if (!node.frame.isEmpty())
        object["frame"] = utf8(node.frame);
    if (node.selected)
        object["selected"] = true;
    return object;
}

// Inverse of nodeJson(), tolerant of bad input: children that are not objects are skipped, and
// unreadable fields become empty. The caller starts at depth 0. A node at depth 64 is kept but its
// own children are dropped, which bounds the recursion at 65 levels whatever the file contains.
FinalCutWindowNode nodeFrom(const json &object, int depth)
{
    FinalCutWindowNode node{text(object, "role"), text(object, "subrole"), text(object, "title"), text(object, "value"),
                            text(object, "description"), text(object, "help"), text(object, "identifier"), {}};
    auto children = object.find("children");
    if (depth < 64 && children != object.end() && children->is_array())
        for (const auto &child : *children)
            if (child.is_object())
                node.children.push_back(nodeFrom(child, depth + 1));
    node.frame = text(object, "frame");
    auto selected = object.find("selected");
    // Checking for a boolean first keeps get<bool>() from throwing on a value such as 1 or "true".
    node.selected = selected != object.end() && selected->is_boolean() && selected->get<bool>();
    return node;
}

// Rounds to whole frames first and then splits the count, so the frame field carries into the
// seconds correctly. At 25 fps, 3661.5 s is 91537.5 frames, rounded to 91538; that is 3661 s and
// 13 frames, giving 01:01:01:13.
QString timecode(double seconds, int framesPerSecond)
{
    const auto frames = static_cast<long long>(std::llround(seconds * framesPerSecond));
    // Keeps the divisor above zero. A rate of 0 has already made the frame count 0, so the result
    // is then 00:00:00:00.
    const long long fps = framesPerSecond > 0 ? framesPerSecond : 25;
    const long long totalSeconds = frames / fps;
    return QString::asprintf("%02lld:%02lld:%02lld:%02lld", totalSeconds / 3600, (totalSeconds / 60) % 60,
                             totalSeconds % 60, frames % fps);
}

} // namespace

// The keys here must stay in step with those that fromJson() looks up: a key renamed on one side
// alone is not reported, it just reads back as an empty or default value.
QByteArray FinalCutHostState::toJson() const
{
    json libraries = json::array();
    for (const QString &path : openLibraries)
        libraries.push_back(utf8(path));
    json selection = json::array();
    for (const QString &clip : selectedClips)
        selection.push_back(utf8(clip));
    json timeline = json::array();
    for (const auto &clip : timelineClips)
        timeline.push_back({{"name", utf8(clip.name)}, {"offset", clip.offsetSeconds}, {"duration", clip.durationSeconds}});
    json object = {{"pid", pid},
                   {"hostName", utf8(hostName)},
                   {"hostVersion", utf8(hostVersion)},
                   {"bundleIdentifier", utf8(bundleIdentifier)},
                   {"openLibraries", libraries},
                   {"libraryPath", utf8(libraryPath)},
                   {"libraryName", utf8(libraryName)},
                   {"eventName", utf8(eventName)},
                   {"eventUID", utf8(eventUID)},
                   {"projectName", utf8(projectName)},
                   {"projectUID", utf8(projectUID)},
                   {"sequenceDurationSeconds", sequenceDurationSeconds},
                   {"playheadSeconds", playheadSeconds},
                   {"selectedClips", selection},
                   {"timelineClips", timeline}};
    // An unset tree leaves the key out instead of writing null, and fromJson() then leaves
    // mainWindow unset too.
    if (mainWindow)
        object["mainWindow"] = nodeJson(*mainWindow);
    object["mainWindowFrame"] = utf8(mainWindowFrame);
    object["mainWindowMinimumWidth"] = mainWindowMinimumWidth;
    object["extensionWindowFrame"] = utf8(extensionWindowFrame);
    object["displayFrame"] = utf8(displayFrame);
    return QByteArray::fromStdString(object.dump(2)) + '\n';
}

// Unknown keys are ignored, and list entries of the wrong type are skipped one by one, so the
// remaining entries survive. Optional numbers are assigned only when present, which keeps the
// member defaults otherwise.
std::optional<FinalCutHostState> FinalCutHostState::fromJson(const QByteArray &bytes)
{
    // The last argument turns parse exceptions off. Malformed or empty input gives a discarded
    // value, which is not an object and so ends at the test below.
    const json object = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    FinalCutHostState state;
    state.pid = object.value("pid", qint64(0));
    state.hostName = text(object, "hostName");
    state.hostVersion = text(object, "hostVersion");
    state.bundleIdentifier = text(object, "bundleIdentifier");
    if (auto it = object.find("openLibraries"); it != object.end() && it->is_array())
        for (const auto &path : *it)
            if (path.is_string())
                state.openLibraries << QString::fromStdString(path.get<std::string>());
    state.libraryPath = text(object, "libraryPath");
    state.libraryName = text(object, "libraryName");
    state.eventName = text(object, "eventName");
    state.eventUID = text(object, "eventUID");
    state.projectName = text(object, "projectName");
    state.projectUID = text(object, "projectUID");
    if (auto it = object.find("sequenceDurationSeconds"); it != object.end() && it->is_number())
        state.sequenceDurationSeconds = it->get<double>();
    if (auto it = object.find("playheadSeconds"); it != object.end() && it->is_number())
        state.playheadSeconds = it->get<double>();
    if (auto it = object.find("selectedClips"); it != object.end() && it->is_array())
        for (const auto &clip : *it)
            if (clip.is_string())
                state.selectedClips << QString::fromStdString(clip.get<std::string>());
    if (auto it = object.find("timelineClips"); it != object.end() && it->is_array())
        for (const auto &clip : *it)
            if (clip.is_object())
                state.timelineClips.push_back({text(clip, "name"), jsonNumber(clip, "offset"), jsonNumber(clip, "duration")});
    if (auto it = object.find("mainWindow"); it != object.end() && it->is_object())
        state.mainWindow = nodeFrom(*it, 0);
    // This field has a non-empty default, so it is replaced only when the document holds a string;
    // calling text() unconditionally would wipe the default geometry with an empty frame. The
    // minimum width and displayFrame are guarded for the same reason.
    if (auto it = object.find("mainWindowFrame"); it != object.end() && it->is_string())
        state.mainWindowFrame = text(object, "mainWindowFrame");
    if (auto it = object.find("mainWindowMinimumWidth"); it != object.end() && it->is_number())
        state.mainWindowMinimumWidth = it->get<double>();
    // No guard is needed here, because an empty frame is itself the meaningful default: the panel
    // is not shown.
    state.extensionWindowFrame = text(object, "extensionWindowFrame");
    if (auto it = object.find("displayFrame"); it != object.end() && it->is_string())
        state.displayFrame = text(object, "displayFrame");
    return state;
}

// The environment setting moves the state file and the control socket together, since the default
// arguments of statePath() and controlSocketPath() both start from this folder.
QString FinalCutHostState::stateDirectory()
{
    const QString configured = PlatformPaths::environmentPath("QUORVEL_FCP_STANDIN_DIR");
    if (!configured.isEmpty())
        return configured;
    return Paths::socketRuntimeDirectory() + QStringLiteral("/quorvel-finalcut");
}

QString FinalCutHostState::statePath(const QString &directory)
{
    return directory + QStringLiteral("/state.json");
}

QString FinalCutHostState::controlSocketPath(const QString &directory)
{
    return directory + QStringLiteral("/control.sock");
}

// A file that cannot be read and one that does not hold a JSON object give the same empty result,
// so callers cannot tell the two apart.
std::optional<FinalCutHostState> FinalCutHostState::read(const QString &path)
{
    try {
        return fromJson(BoundedFile::read(path, maximumStateBytes));
    } catch (const FileSystemError &) {
        return std::nullopt;
    }
}

void FinalCutHostState::write(const QString &path) const
{
    AtomicFile::writeLocked(path, toJson(), AtomicFile::secretMode);
}

// Builds the tree from the inside out. push_back() copies a node with its children, so each node
// must be complete before it is added to its parent; a child added to the toolbar after it went
// into the container would not show up in the window.
FinalCutWindowNode finalCutMainWindow(const FinalCutHostState &state, int framesPerSecond)
{
    FinalCutWindowNode window{QStringLiteral("AXWindow"), QStringLiteral("AXStandardWindow"), state.libraryName.isEmpty()
                                  ? QStringLiteral("Final Cut Pro") : state.libraryName, {}, {}, {}, {}, {}};
    FinalCutWindowNode browser{QStringLiteral("AXGroup"), {}, {}, {}, QStringLiteral("Browser"), {}, QStringLiteral("browser"), {}};
    // The selected clips are the browser's whole content here, each with its name as both title
    // and value.
    for (const QString &clip : state.selectedClips)
        browser.children.push_back({QStringLiteral("AXStaticText"), {}, clip, clip, {}, {}, {}, {}});
    window.frame = state.mainWindowFrame;
    window.children.push_back(browser);
    // An empty project name means that no timeline is open, and the whole timeline container is
    // then left out, not shown empty.
    if (!state.projectName.isEmpty()) {
        FinalCutWindowNode container{QStringLiteral("AXGroup"), {}, {}, {}, {}, {}, QStringLiteral("editor/timelineContainer"), {}};
        FinalCutWindowNode toolbar{QStringLiteral("AXToolbar"), {}, {}, {}, {}, {}, QStringLiteral("editor/timelineContainer/toolbar"), {}};
        toolbar.children.push_back({QStringLiteral("AXPopUpButton"), {}, state.projectName, {}, {}, {},
                                    QStringLiteral("editor/timelineContainer/toolbar/projectNamePopUpButton"), {}});
        // The project button carries its text in the title, but the duration goes into the value,
        // with "ProjectInfo" as the description.
        toolbar.children.push_back({QStringLiteral("AXStaticText"), {}, {}, timecode(state.sequenceDurationSeconds, framesPerSecond),
                                    QStringLiteral("ProjectInfo"), {}, QStringLiteral("editor/timelineContainer/toolbar/projectInfo"), {}});
        container.children.push_back(toolbar);
        container.children.push_back(timelineArea(state));
        window.children.push_back(container);
    }
    return window;
}

std::optional<FinalCutWindowNode> finalCutExtensionWindow(const FinalCutHostState &state)
{
    if (state.extensionWindowFrame.isEmpty())
        return std::nullopt;
    FinalCutWindowNode window{QStringLiteral("AXWindow"), QStringLiteral("AXFloatingWindow"), QStringLiteral("Quorvel"),
                              {}, {}, {}, QStringLiteral("quorvel-final-cut-extension"), {}};
    window.frame = state.extensionWindowFrame;
    return window;
}

// Splits on spaces and ignores repeated ones, so "0 25  1440 875" gives 0, 25, 1440 and 875. Three
// or five numbers are rejected. Negative numbers pass, so callers must not assume that a width or
// height is positive.
std::optional<std::array<double, 4>> parseWindowFrame(const QString &frame)
{
    const QStringList parts = frame.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return std::nullopt;
    std::array<double, 4> values{};
    for (int i = 0; i < 4; ++i) {
        const auto value = parseCLocaleDouble(parts.at(i));
        // Infinity and NaN are refused here, so callers can calculate with the four values without
        // testing them again.
        if (!value || !std::isfinite(*value))
            return std::nullopt;
        values[size_t(i)] = *value;
    }
    return values;
}

// The order and the space separators are what parseWindowFrame() expects; change both together.
QString windowFrameText(double x, double y, double width, double height)
{
    return QStringLiteral("%1 %2 %3 %4").arg(formatShortest(x), formatShortest(y), formatShortest(width), formatShortest(height));
}

} // namespace quorvel
