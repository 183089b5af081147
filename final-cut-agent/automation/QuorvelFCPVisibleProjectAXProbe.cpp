/*
 * Checks Accessibility permission, then looks for a running Final Cut process, then copies its
 * main and focused windows into flat node lists and judges each list on its own. A check that
 * fails ends the probe with its own status and confidence. The tree walk is bounded by depth, node
 * count and time, so a large or slow window yields a partial list instead of a long wait. Judging
 * works on the copied lists alone and sends no further messages to Final Cut. When both windows
 * give an answer, a titled one with a timeline area wins.
 */
#include "final-cut-agent/automation/QuorvelFCPVisibleProjectAXProbe.h"

#include "platform/accessibility/AccessibilityElement.h"
#include "platform/accessibility/AccessibilityTrust.h"
#include "platform/accessibility/RunningApplication.h"
#include "platform/foundation/NumberParsing.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/protocol/FinalCutIdentifiers.h"

#include <QRegularExpression>

#include <algorithm>
#include <chrono>

namespace quorvel::QuorvelFCPVisibleProjectAXProbe {

namespace {

using Reply = QuorvelFinalCutVisibleProjectAXProbeReply;
using Confidence = Reply::Confidence;
using Clock = std::chrono::steady_clock;

constexpr double messagingTimeoutSeconds = 0.5;
// Counted per window from the start of its walk, so two distinct windows can take about twice
// this. The clock is looked at between nodes, so the reads for one node can still run past it.
constexpr auto windowDeadline = std::chrono::seconds(2);
constexpr int nodeBudget = 20000;
constexpr int maximumDepth = 20;

const QString projectButtonIdentifier = QStringLiteral("editor/timelineContainer/toolbar/projectNamePopUpButton");
const QString projectInfoIdentifier = QStringLiteral("editor/timelineContainer/toolbar/projectInfo");

Reply failure(const QString &status, bool trusted, bool running, Confidence confidence)
{
    Reply answer;
    answer.success = false;
    answer.statusText = status;
    answer.accessibilityTrusted = trusted;
    answer.finalCutRunning = running;
    answer.probeVersion = 1;
    answer.confidence = confidence;
    return answer;
}

bool isTimelineArea(const AXNode &node)
{
    return node.role == QLatin1String("AXLayoutArea") && node.subrole == QLatin1String("AXTimeline");
}

QString attributeText(const AccessibilityElement &element, const char *attribute)
{
    return element.attributeValue(QLatin1String(attribute)).text();
}

// The limits and the result of one window's walk, passed by reference so that the whole recursion
// draws on the same budget and deadline.
struct Walk {
    Clock::time_point deadline;
    int budget = nodeBudget;
    std::vector<AXNode> nodes;
};

// Appends the element and then its descendants, depth first, which puts a parent ahead of its
// children in the list.
void collectNodes(const AccessibilityElement &element, const QString &path, int depth, Walk &walk)
{
    // Hitting a limit is not an error: the nodes gathered so far stay and the walk unwinds. The
    // window itself has depth 0, so depths 0 to 20 are read.
    if (depth > maximumDepth || walk.budget <= 0 || Clock::now() >= walk.deadline)
        return;
    --walk.budget;
    AXNode node{path,
                attributeText(element, "AXRole"),
                attributeText(element, "AXSubrole"),
                attributeText(element, "AXTitle"),
                attributeText(element, "AXValue"),
                attributeText(element, "AXDescription"),
                attributeText(element, "AXHelp"),
                attributeText(element, "AXIdentifier")};
    // Worked out before the move below, which empties the node's strings.
    const bool timeline = isTimelineArea(node);
    walk.nodes.push_back(std::move(node));
    // The timeline's contents can be huge and say nothing about which project is shown.
    if (timeline)
        return;
    const auto children = element.attributeValue(QStringLiteral("AXChildren")).elements();
    for (std::size_t index = 0; index < children.size(); ++index) {
        // Ends the loop over a long child list at once, rather than building a path and making a
        // call for each remaining sibling.
        if (Clock::now() >= walk.deadline)
            break;
        // Child indexes start at 0, so "mainWindow/0/3" is the fourth child of the main window's
        // first child.
        collectNodes(children[index], path + QLatin1Char('/') + QString::number(index), depth + 1, walk);
    }
}

std::optional<RunningApplication> findFinalCutApplication()
{
    std::vector<RunningApplication> candidates;
    for (const auto &application : RunningApplication::all())
        if (FinalCutBundleIdentifier::all().contains(application.bundleIdentifier))
            candidates.push_back(application);
    if (candidates.empty())
        return std::nullopt;
    // With several matching processes the lowest process identifier wins, so the choice does not
    // depend on the order in which they are listed. The empty case has to be gone by now, because
    // the result is dereferenced.
    return *std::min_element(candidates.begin(), candidates.end(), [](const auto &a, const auto &b) {
        return a.processIdentifier < b.processIdentifier;
    });
}

// The system settings pane has no counterpart here; the request is never accepted, so the
// plain permission message stands.
bool openAccessibilitySettings() { return false; }

// Gives the earliest match in visiting order, or null. The pointer leads into the snapshot's own
// list, so it holds only as long as that list lives unchanged.
const AXNode *firstNode(const WindowSnapshot &snapshot, const std::function<bool(const AXNode &)> &matches)
{
    const auto found = std::find_if(snapshot.nodes.begin(), snapshot.nodes.end(), matches);
    return found == snapshot.nodes.end() ? nullptr : &*found;
}

// The order of the arguments is the order of preference. The text comes back trimmed, and nothing
// comes back when all of them are blank.
std::optional<QString> firstNonBlank(std::initializer_list<QString> texts)
{
    for (const QString &text : texts) {
        const QString trimmed = Text::trimmingWhitespaceAndNewlines(text);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

} // namespace

// Reads a timecode whose last field may count frames. A semicolon anywhere in the text selects
// 29.97 frames per second, otherwise 30 is used.
std::optional<double> parseDuration(const QString &projectInfoText)
{
    const QString text = Text::trimmingWhitespaceAndNewlines(projectInfoText);
    const double rate = text.contains(QLatin1Char(';')) ? 29.97 : 30.0;
    std::vector<double> numbers;
    static const QRegularExpression separators(QStringLiteral("[:;]"));
    // Pieces that do not parse as a number are dropped before counting, so the count of numbers,
    // not of separators, picks the layout below.
    for (const QString &piece : text.split(separators))
        if (const auto number = parseDecimalDouble(piece))
            numbers.push_back(*number);
    // "01:02:03:15" gives 3600 + 120 + 3 + 15/30 = 3723.5 seconds, and "02:03:15" gives 120 + 3 +
    // 0.5 = 123.5. Two numbers are minutes and seconds without frames, so "02:03" gives 123. Other
    // counts give no duration.
    switch (numbers.size()) {
    case 4:
        return numbers[0] * 3600 + numbers[1] * 60 + numbers[2] + numbers[3] / rate;
    case 3:
        return numbers[0] * 60 + numbers[1] + numbers[2] / rate;
    case 2:
        return numbers[0] * 60 + numbers[1];
    default:
        return std::nullopt;
    }
}

std::vector<WindowSnapshot> windowSnapshots(const AccessibilityElement &application)
{
    std::vector<WindowSnapshot> snapshots;
    std::vector<AccessibilityElement> read;
    const std::pair<const char *, const char *> candidates[] = {{"mainWindow", "AXMainWindow"},
                                                                {"focusedWindow", "AXFocusedWindow"}};
    for (const auto &[sourceName, attribute] : candidates) {
        const AccessibilityValue value = application.attributeValue(QLatin1String(attribute));
        const AccessibilityElement *window = value.element();
        // Often one window is both main and focused. It is then walked once and reported as
        // "mainWindow", the first of the two candidates.
        if (!window || std::find(read.begin(), read.end(), *window) != read.end())
            continue;
        read.push_back(*window);
        // The pointer leads to a const element inside the value, so the timeout is set on a copy.
        AccessibilityElement element = *window;
        element.setMessagingTimeout(messagingTimeoutSeconds);
        Walk walk{Clock::now() + windowDeadline};
        collectNodes(element, QLatin1String(sourceName), 0, walk);
        snapshots.push_back({QLatin1String(sourceName), std::move(walk.nodes)});
    }
    return snapshots;
}

// Turns one snapshot into a successful reply, even when no project was found in it: the confidence
// and the status text carry that result.
Reply reply(const WindowSnapshot &snapshot)
{
    const AXNode *button = firstNode(snapshot, [](const AXNode &node) { return node.identifier == projectButtonIdentifier; });
    // Either mark is enough, and the first node in visiting order that bears one of them is taken.
    const AXNode *info = firstNode(snapshot, [](const AXNode &node) {
        return node.identifier == projectInfoIdentifier || node.description == QLatin1String("ProjectInfo");
    });
    const bool timelineArea = firstNode(snapshot, isTimelineArea) != nullptr;

    Reply answer;
    answer.success = true;
    answer.accessibilityTrusted = true;
    answer.finalCutRunning = true;
    answer.timelineAreaPresent = timelineArea;
    answer.sourceWindow = snapshot.sourceWindow;
    answer.probeVersion = 1;
    if (button) {
        // The button's title is preferred, while the info text below starts from the node's value.
        answer.projectTitle = firstNonBlank({button->title, button->help, button->value});
        answer.projectButtonIdentifier = button->identifier;
        answer.projectButtonPath = button->path;
    }
    if (info) {
        answer.projectInfoText = firstNonBlank({info->value, info->title, info->help});
        answer.projectInfoIdentifier = info->identifier;
        answer.projectInfoPath = info->path;
    }
    if (answer.projectInfoText)
        answer.parsedDurationSeconds = parseDuration(*answer.projectInfoText);

    // Without a title the confidence is the same whether or not a timeline area exists; only the
    // status text tells the two apart. A duration parsed above stays in the reply.
    if (!answer.projectTitle) {
        answer.confidence = Confidence::noVisibleTimeline;
        answer.statusText = timelineArea ? QStringLiteral("Final Cut exposes a timeline area, but no project title.")
                                         : QStringLiteral("Final Cut exposes no visible project timeline.");
        return answer;
    }
    // A duration of zero stays in the reply but does not raise the confidence.
    const bool hasDuration = answer.parsedDurationSeconds && *answer.parsedDurationSeconds > 0;
    if (hasDuration)
        answer.confidence = timelineArea ? Confidence::titleTimelineAndDuration : Confidence::titleAndDuration;
    else
        answer.confidence = timelineArea ? Confidence::titleAndTimeline : Confidence::titleOnly;
    answer.statusText = QStringLiteral("Visible Final Cut project candidate: ") + *answer.projectTitle + QLatin1Char('.');
    return answer;
}

// The order of the checks matters: permission comes first because the window reads depend on it,
// and each failure reports the checks passed before it.
Reply probe(bool prompt, bool openSettingsIfUntrusted)
{
    if (!AccessibilityTrust::system()->isProcessTrusted(prompt)) {
        const QString status = openSettingsIfUntrusted && openAccessibilitySettings()
            ? QStringLiteral("Quorvel opened Accessibility settings. Enable Quorvel Final Cut Agent to detect the visible Final Cut project.")
            : QStringLiteral("Accessibility permission is not granted for the Final Cut agent broker.");
        return failure(status, false, false, Confidence::permissionMissing);
    }
    const auto finalCut = findFinalCutApplication();
    if (!finalCut)
        return failure(QStringLiteral("Final Cut Pro is not running."), true, false, Confidence::finalCutNotRunning);
    AccessibilityElement application = AccessibilityElement::application(finalCut->processIdentifier);
    application.setMessagingTimeout(messagingTimeoutSeconds);
    const auto snapshots = windowSnapshots(application);
    if (snapshots.empty())
        return failure(QStringLiteral("Final Cut Pro is running, but no Accessibility window tree was readable."), true, true,
                       Confidence::unavailable);
    std::vector<Reply> answers;
    // Replies keep the order of the snapshots, main window before focused window, and the choices
    // below rely on that order.
    for (const auto &snapshot : snapshots)
        answers.push_back(reply(snapshot));
    const auto titled = [](const Reply &answer) { return answer.projectTitle && !answer.projectTitle->isEmpty(); };
    // If the main window has a title but no timeline area and the focused window has both, the
    // focused window's reply is returned. A title alone is the second choice.
    for (const auto &answer : answers)
        if (titled(answer) && answer.timelineAreaPresent)
            return answer;
    for (const auto &answer : answers)
        if (titled(answer))
            return answer;
    // No window had a title, so the first reply explains why. It exists because an empty snapshot
    // list has already returned.
    return answers.front();
}

} // namespace quorvel::QuorvelFCPVisibleProjectAXProbe
