#pragma once

#include <QString>
#include <QStringList>

#include <memory>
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

    Kind m_kind;
    std::shared_ptr<const Snapshot> m_snapshot;
    const FinalCutWindowNode *m_node = nullptr;
    double m_messagingTimeout = 0;
};

// An attribute's value: nothing, text, a number, one element or a list of elements.
struct AccessibilityValue {
    std::variant<std::monostate, QString, double, AccessibilityElement, std::vector<AccessibilityElement>> value;

    bool isEmpty() const { return std::holds_alternative<std::monostate>(value); }
    // Text as it is and numbers in their decimal form; empty for anything else.
    QString text() const;
    const AccessibilityElement *element() const { return std::get_if<AccessibilityElement>(&value); }
    std::vector<AccessibilityElement> elements() const;
};

} // namespace quorvel
