#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace quorvel {

struct FinalCutHostState;
struct FinalCutWindowNode;
struct AccessibilityValue;

// One Accessibility element, the stand-in for AXUIElementRef: the system-wide element, an
// application, or one element of the Final Cut stand-in's window tree. An application element
// reads the stand-in's state file once, when it is made; the elements below it share that
// snapshot, so one walk sees one consistent tree even while the stand-in publishes a new one.
class AccessibilityElement {
public:
    static AccessibilityElement systemWide();
    // The application with this process identifier. When the state file is missing, broken,
    // names another process or a process that has ended, the element exposes no attributes.
    static AccessibilityElement application(qint64 processIdentifier);

    // The value of an attribute ("AXRole", "AXTitle", "AXChildren", "AXMainWindow", ...): empty
    // when the element has no such attribute.
    AccessibilityValue attributeValue(const QString &attribute) const;
    QStringList attributeNames() const;
    // AXUIElementCopyAttributeValue: 0, or an Accessibility error code (invalidElement for an
    // application that is gone). A missing attribute gives 0 and an empty value.
    int copyAttributeValue(const QString &attribute, AccessibilityValue &value) const;
    // AXUIElementSetAttributeValue: a window's "AXPosition" (a point) or "AXSize" (a size), asked
    // of the running stand-in, which keeps the window within its limits. 0, or an error code.
    int setAttributeValue(const QString &attribute, const AccessibilityValue &value) const;

    // The height of the primary display (the screen whose origin is 0, 0); absent without one.
    static std::optional<double> primaryDisplayHeight();

    // The Accessibility error codes this stand-in answers with.
    static constexpr int errorFailure = -25200;
    static constexpr int errorIllegalArgument = -25201;
    static constexpr int errorInvalidElement = -25202;
    static constexpr int errorCannotComplete = -25204;
    static constexpr int errorAttributeUnsupported = -25205;

    // Accessibility calls here read a snapshot in memory and never wait, so the timeout only
    // records what a caller asked for.
    void setMessagingTimeout(double seconds) { m_messagingTimeout = seconds; }
    double messagingTimeout() const { return m_messagingTimeout; }

    // Element equality, as CFEqual on two references: the same element of the same snapshot.
    bool operator==(const AccessibilityElement &other) const;

    static bool isProcessAlive(qint64 processIdentifier);

private:
    enum class Kind { systemWide, application, node };
    struct Snapshot;

    AccessibilityElement(Kind kind, std::shared_ptr<const Snapshot> snapshot, const FinalCutWindowNode *node);
    // "main" or "extension" for the two windows, empty for any other element.
    QString windowName() const;
    // A window's live frame: geometry changes after the snapshot was taken.
    std::optional<std::array<double, 4>> liveWindowFrame() const;

    Kind m_kind;
    std::shared_ptr<const Snapshot> m_snapshot;
    const FinalCutWindowNode *m_node = nullptr;
    double m_messagingTimeout = 0;
};

// An attribute's value: nothing, text, a number, one element, a list of elements, a point or a size.
struct AccessibilityValue {
    std::variant<std::monostate, QString, double, AccessibilityElement, std::vector<AccessibilityElement>, QPointF, QSizeF>
        value;

    bool isEmpty() const { return std::holds_alternative<std::monostate>(value); }
    // Text as it is and numbers in their decimal form; empty for anything else.
    QString text() const;
    const AccessibilityElement *element() const { return std::get_if<AccessibilityElement>(&value); }
    std::vector<AccessibilityElement> elements() const;
    std::optional<QPointF> point() const;
    std::optional<QSizeF> size() const;
};

} // namespace quorvel
