#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractScrollArea;
class QScrollArea;

namespace quorvel {

// Placed inside a transcript's scrolled content, it finds the scroll area around it and reports
// how far the visible part is from the end of the content, in points, each time that distance
// rounded to one decimal changes: on scrolling and on the content growing or shrinking. It holds
// the scroll area and the content weakly and polls nothing.
class ChatScrollBottomObserver : public QWidget {
    Q_OBJECT
public:
    explicit ChatScrollBottomObserver(std::function<void(double)> onDistanceToBottomChange = {}, QWidget *parent = nullptr);
    ~ChatScrollBottomObserver() override;

    // Replaces the callback and looks for the scroll area again.
    void setOnDistanceToBottomChange(std::function<void(double)> callback);
    // Finds the enclosing scroll area and, when there is one, watches it and reports at once.
    void attachToEnclosingScrollView();
    // The last distance reported, rounded to one decimal; none before the first.
    std::optional<double> lastReportedDistanceToBottom() const { return m_lastReported; }

    // The distance of a visible band [visibleTop, visibleTop + visibleHeight) from the end of a
    // document `documentHeight` high, with the scroller's position and knob proportion when a
    // scroller shows: the larger of the geometric distance and the scroller's.
    static double distanceToBottom(double documentHeight, double visibleTop, double visibleHeight,
                                   std::optional<std::pair<double, double>> scrollerValueAndKnob);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QScrollArea *enclosingScrollArea() const;
    void observeScrollArea(QScrollArea *area);
    void observeDocument(QScrollArea *area);
    void reportDistanceToBottom();
    void stopObserving();

    std::function<void(double)> m_onDistanceToBottomChange;
    QPointer<QScrollArea> m_observedArea;
    QPointer<QWidget> m_observedDocument;
    QList<QMetaObject::Connection> m_areaConnections;
    std::optional<double> m_lastReported;
};

// Keeps a scroll area at its end while it is enabled: it starts there, and content that grows
// while the view is at its end keeps the end in view. Disabled, the area scrolls as it would
// without it.
class ChatAutoScrollBottomAnchor : public QObject {
    Q_OBJECT
public:
    ChatAutoScrollBottomAnchor(QAbstractScrollArea *area, bool enabled);

    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

private:
    QPointer<QAbstractScrollArea> m_area;
    bool m_enabled = false;
    bool m_wasAtEnd = true;
};

} // namespace quorvel
