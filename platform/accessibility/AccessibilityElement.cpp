#include "platform/accessibility/AccessibilityElement.h"

#include "platform/accessibility/RunningApplication.h"
#include "platform/finalcut/FinalCutHostState.h"
#include "platform/finalcut/StandinCommands.h"
#include "platform/foundation/NumberFormat.h"

#include <QFile>
#include <QJsonObject>

#include <algorithm>

#include <cerrno>
#include <csignal>

namespace quorvel {

// Elements hold it through a pointer to const, so the windows and child lists inside never move
// and node pointers into them stay valid. The main window lives inside the state, the extension
// window beside it.
struct AccessibilityElement::Snapshot {
    std::optional<FinalCutHostState> state;  // present only for a live application
    std::optional<FinalCutWindowNode> extensionWindow;
};

namespace {

const QString roleAttribute = QStringLiteral("AXRole");
const QString childrenAttribute = QStringLiteral("AXChildren");

// The text attributes of a window-tree element, in the order attributeNames() lists them.
const std::pair<const char *, QString FinalCutWindowNode::*> nodeTextAttributes[] = {
    {"AXRole", &FinalCutWindowNode::role},
    {"AXSubrole", &FinalCutWindowNode::subrole},
    {"AXTitle", &FinalCutWindowNode::title},
    {"AXValue", &FinalCutWindowNode::value},
    {"AXDescription", &FinalCutWindowNode::description},
    {"AXHelp", &FinalCutWindowNode::help},
    {"AXIdentifier", &FinalCutWindowNode::identifier},
};

// An empty field becomes an empty value, so a caller cannot tell it from a missing attribute.
AccessibilityValue textValue(const QString &text)
{
    return text.isEmpty() ? AccessibilityValue{} : AccessibilityValue{text};
}

} // namespace

// The node is borrowed and has to lie inside the snapshot passed with it, since the snapshot is
// what keeps it alive.
AccessibilityElement::AccessibilityElement(Kind kind, std::shared_ptr<const Snapshot> snapshot, const FinalCutWindowNode *node)
    : m_kind(kind), m_snapshot(std::move(snapshot)), m_node(node)
{
}

AccessibilityElement AccessibilityElement::systemWide()
{
    // The snapshot is empty rather than null, so the methods can look into it without a pointer
    // test.
    return {Kind::systemWide, std::make_shared<const Snapshot>(), nullptr};
}

AccessibilityElement AccessibilityElement::application(qint64 processIdentifier)
{
    auto snapshot = std::make_shared<Snapshot>();
    auto state = FinalCutHostState::read();
    if (state && state->pid == processIdentifier && isProcessAlive(processIdentifier)) {
        // Has to come before the next line, which moves the contents out of the state.
        snapshot->extensionWindow = finalCutExtensionWindow(*state);
        snapshot->state = std::move(state);
    }
    return {Kind::application, std::move(snapshot), nullptr};
}

bool AccessibilityElement::isProcessAlive(qint64 processIdentifier)
{
    // kill() gives zero and negative numbers a meaning of their own: 0 addresses the caller's
    // process group and -1 all processes it may signal. Without this test they could pass for a
    // live process.
    if (processIdentifier <= 0)
        return false;
    // Signal 0 delivers nothing and only tests for existence. EPERM still means that the process
    // exists, under another user.
    if (::kill(static_cast<pid_t>(processIdentifier), 0) != 0 && errno != EPERM)
        return false;
    // An ended process that its parent has not yet reaped still answers kill(); its state in
    // /proc ("Z") tells it apart. The state follows the name in parentheses, which may itself
    // hold parentheses, so it is read after the last one.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(processIdentifier));
    // With no stat entry to read, the answer from kill() stands.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.read(4096);
    const qsizetype nameEnd = line.lastIndexOf(')');
    // For "4242 (my) app) S 1" the last parenthesis is at index 13, so the state letter is read at
    // 15: "S", alive. A line without a parenthesis also counts as alive.
    return nameEnd < 0 || line.mid(nameEnd + 2, 1) != "Z";
}

// Unknown attributes give an empty value for each kind, never an error; copyAttributeValue() adds
// the error code for an application that is gone.
AccessibilityValue AccessibilityElement::attributeValue(const QString &attribute) const
{
    switch (m_kind) {
    case Kind::systemWide:
        if (attribute == roleAttribute)
            return {QStringLiteral("AXSystemWide")};
        if (attribute == QLatin1String("AXFocusedApplication")) {
            // Looked up at every query, so the focused application comes with a new snapshot and
            // does not compare equal to one fetched earlier.
            const auto running = RunningApplication::all();
            if (!running.empty())
                return {application(running.front().processIdentifier)};
        }
        return {};
    case Kind::application: {
        const auto &state = m_snapshot->state;
        if (!state)
            return {};
        if (attribute == roleAttribute)
            return {QStringLiteral("AXApplication")};
        if (attribute == QLatin1String("AXTitle"))
            return textValue(state->hostName);
        if (attribute == QLatin1String("AXIdentifier"))
            return textValue(state->bundleIdentifier);
        // Without a main window the list of windows is empty too, even if there is an extension
        // window.
        if (!state->mainWindow)
            return {};
        // The stand-in shows one window, which is both the main and the focused window.
        const AccessibilityElement window(Kind::node, m_snapshot, &*state->mainWindow);
        if (attribute == QLatin1String("AXMainWindow") || attribute == QLatin1String("AXFocusedWindow"))
            return {window};
        if (attribute == QLatin1String("AXWindows") || attribute == childrenAttribute) {
            // The main window always comes first, the extension window second.
            std::vector<AccessibilityElement> windows{window};
            if (m_snapshot->extensionWindow)
                windows.push_back(AccessibilityElement(Kind::node, m_snapshot, &*m_snapshot->extensionWindow));
            return {std::move(windows)};
        }
        return {};
    }
    case Kind::node:
        for (const auto &[name, field] : nodeTextAttributes)
            if (attribute == QLatin1String(name))
                return textValue(m_node->*field);
        if (attribute == QLatin1String("AXFrame"))
            return textValue(m_node->frame);
        if (attribute == QLatin1String("AXPosition") || attribute == QLatin1String("AXSize")) {
            // The two windows can move after the snapshot, so their frame is read live; other
            // nodes use the stored one. A frame of 100, 50, 800, 600 gives the position (100, 50)
            // and the size 800 by 600.
            const auto frame = windowName().isEmpty() ? parseWindowFrame(m_node->frame) : liveWindowFrame();
            if (!frame)
                return {};
            if (attribute == QLatin1String("AXPosition"))
                return {QPointF((*frame)[0], (*frame)[1])};
            return {QSizeF((*frame)[2], (*frame)[3])};
        }
        if (attribute == QLatin1String("AXSelected"))
            return {m_node->selected ? 1.0 : 0.0};
        if (attribute == childrenAttribute) {
            std::vector<AccessibilityElement> children;
            children.reserve(m_node->children.size());
            // The loop has to bind by reference: the address taken must be that of the node in the
            // snapshot, not of a local copy.
            for (const auto &child : m_node->children)
                children.push_back(AccessibilityElement(Kind::node, m_snapshot, &child));
            return {std::move(children)};
        }
        return {};
    }
    return {};
}

// Lists the names attributeValue() answers for each kind, so the two have to change together. A
// listed name can still have an empty value, such as a title that is not set.
QStringList AccessibilityElement::attributeNames() const
{
    switch (m_kind) {
    case Kind::systemWide:
        return {roleAttribute, QStringLiteral("AXFocusedApplication")};
    case Kind::application:
        if (!m_snapshot->state)
            return {};
        return {roleAttribute, QStringLiteral("AXTitle"), QStringLiteral("AXIdentifier"), QStringLiteral("AXMainWindow"),
                QStringLiteral("AXFocusedWindow"), QStringLiteral("AXWindows"), childrenAttribute};
    case Kind::node: {
        QStringList names;
        for (const auto &entry : nodeTextAttributes)
            names << QLatin1String(entry.first);
        names << QStringLiteral("AXFrame") << QStringLiteral("AXPosition") << QStringLiteral("AXSize")
              << QStringLiteral("AXSelected") << childrenAttribute;
        return names;
    }
    }
    return {};
}

int AccessibilityElement::copyAttributeValue(const QString &attribute, AccessibilityValue &value) const
{
    // On this path the caller's value is left as it was. Nodes need no such test, because they are
    // only made from a snapshot that has a state.
    if (m_kind == Kind::application && !m_snapshot->state)
        return errorInvalidElement;
    value = attributeValue(attribute);
    return 0;
}

// Recognises a window by its address in the snapshot, not by role or title, so a child that looks
// like a window still gives an empty name.
QString AccessibilityElement::windowName() const
{
    if (m_kind != Kind::node || !m_snapshot->state)
        return {};
    if (m_snapshot->state->mainWindow && m_node == &*m_snapshot->state->mainWindow)
        return QStringLiteral("main");
    if (m_snapshot->extensionWindow && m_node == &*m_snapshot->extensionWindow)
        return QStringLiteral("extension");
    return {};
}

// Call it only when windowName() is not empty, which also guarantees the state dereferenced here.
// If another process has since published the state, there is no frame to report.
std::optional<std::array<double, 4>> AccessibilityElement::liveWindowFrame() const
{
    const auto state = FinalCutHostState::read();
    if (!state || state->pid != m_snapshot->state->pid)
        return std::nullopt;
    return parseWindowFrame(windowName() == QLatin1String("main") ? state->mainWindowFrame : state->extensionWindowFrame);
}

int AccessibilityElement::setAttributeValue(const QString &attribute, const AccessibilityValue &value) const
{
    const QString window = windowName();
    if (window.isEmpty() || (attribute != QLatin1String("AXPosition") && attribute != QLatin1String("AXSize")))
        return errorAttributeUnsupported;
    QPointF pair;
    // The type of the value has to fit the attribute: a size given for "AXPosition" is an illegal
    // argument. Both kinds travel onwards as a plain pair of numbers.
    if (attribute == QLatin1String("AXPosition") && value.point())
        pair = *value.point();
    else if (attribute == QLatin1String("AXSize") && value.size())
        pair = QPointF(value.size()->width(), value.size()->height());
    else
        return errorIllegalArgument;
    // Here the messaging timeout does limit the wait. Unset (0) gives 6000 ms, 2.5 gives 2500,
    // 0.01 is raised to 100 and 30 is cut to 6000.
    const int timeoutMs = int(std::clamp(m_messagingTimeout > 0 ? m_messagingTimeout : 6.0, 0.1, 6.0) * 1000);
    const QJsonObject answer = StandinCommands::send(
        FinalCutHostState::controlSocketPath(),
        {{"command", "setWindowFrame"}, {"window", window}, {"attribute", attribute}, {"first", pair.x()}, {"second", pair.y()}},
        timeoutMs);
    // An answer without a boolean "ok" counts as a failure.
    return answer.value("ok").toBool() ? 0 : errorCannotComplete;
}

std::optional<double> AccessibilityElement::primaryDisplayHeight()
{
    const auto state = FinalCutHostState::read();
    const auto frame = state ? parseWindowFrame(state->displayFrame) : std::nullopt;
    // A display away from the origin is not taken for the primary one: 0, 0, 1920, 1080 gives
    // 1080, while 1920, 0, 1920, 1080 gives nothing.
    if (!frame || (*frame)[0] != 0 || (*frame)[1] != 0)
        return std::nullopt;
    return (*frame)[3];
}

// Two separate calls to application() give unequal elements even for one process, since each makes
// its own snapshot; copies of an element stay equal. The messaging timeout plays no part.
bool AccessibilityElement::operator==(const AccessibilityElement &other) const
{
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Kind::systemWide:
        return true;
    case Kind::application:
        return m_snapshot == other.m_snapshot;
    case Kind::node:
        return m_node == other.m_node;
    }
    return false;
}

QString AccessibilityValue::text() const
{
    if (const auto *string = std::get_if<QString>(&value))
        return *string;
    if (const auto *number = std::get_if<double>(&value))
        return formatShortest(*number);
    return {};
}

std::optional<QPointF> AccessibilityValue::point() const
{
    if (const auto *point = std::get_if<QPointF>(&value))
        return *point;
    return std::nullopt;
}

std::optional<QSizeF> AccessibilityValue::size() const
{
    if (const auto *size = std::get_if<QSizeF>(&value))
        return *size;
    return std::nullopt;
}

// A single element is not wrapped into a list and gives an empty one. The copies share ownership
// of the snapshot, so they may outlive this value.
std::vector<AccessibilityElement> AccessibilityValue::elements() const
{
    if (const auto *list = std::get_if<std::vector<AccessibilityElement>>(&value))
        return *list;
    return {};
}

} // namespace quorvel
