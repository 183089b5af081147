#pragma once

#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quorvel {

// A scroll position of the timeline area as observable state, with two hooks through which
// anyone holding it asks the attached scroll view to scroll. Requests move the view (clamped to
// what can be scrolled); the user's scrolling is reported back; a scroll made for a request is
// never reported, so a request does not echo into the state.
class TimelineScrollState : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    double horizontal() const { return m_horizontal; }
    void setHorizontal(double offset);
    double vertical() const { return m_vertical; }
    void setVertical(double offset);

    std::function<void(double)> horizontalRequest;
    std::function<void(double)> verticalRequest;

signals:
    void horizontalChanged(double offset);
    void verticalChanged(double offset);

private:
    double m_horizontal = 0;
    double m_vertical = 0;
};

// A state with the scrollable ranges of both axes.
struct TimelineScrollBridge {
    std::shared_ptr<TimelineScrollState> state;
    std::pair<double, double> horizontalRange{0, 0};
    std::pair<double, double> verticalRange{0, 0};
};

enum class ScrollAxis { horizontal, vertical };

// The content view inside the scroll views, origin top-left (as every Qt widget already is).
class FlippedView : public QWidget {
public:
    using QWidget::QWidget;
};

// The two-axis scroll view: answers the state's requests and reports the user's scrolling to it.
struct CanvasScrollViewRepresentable {
    class Coordinator : public QObject {
    public:
        // Builds the content once and claims the state's request hooks (the last coordinator
        // made for a state serves it); a request after the coordinator is gone does nothing.
        Coordinator(std::shared_ptr<TimelineScrollState> scrollState, QSizeF contentSize,
                    std::function<QWidget *()> contentProvider);
        ~Coordinator() override;

        // Drives `scrollView` (held weakly), hosting the content in it at contentSize.
        void attach(QScrollArea *scrollView);
        // Moves the view to the offsets given, each clamped into what can be scrolled; within
        // 0.5 points on both axes nothing is touched.
        void applyScroll(std::optional<double> x, std::optional<double> y);
        // The view scrolled: the user's scrolls reach the state, the coordinator's own do not.
        void handleBoundsChange();

        std::shared_ptr<TimelineScrollState> scrollState;
        QSizeF contentSize;
        std::function<QWidget *()> contentProvider;
        QPointer<QWidget> hostingController;
        QPointer<QScrollArea> scrollView;
        bool isApplyingState = false;
    };
};

// The one-axis scroll view: reports the user's scrolling on its axis to a callback.
struct AxisScrollViewRepresentable {
    class Coordinator : public QObject {
    public:
        Coordinator(std::shared_ptr<TimelineScrollState> scrollState, ScrollAxis axis, QSizeF contentSize,
                    std::function<void(double)> onUserScroll, std::function<double()> targetOffset,
                    std::function<QWidget *()> contentProvider);
        ~Coordinator() override;

        void attach(QScrollArea *scrollView);
        void handleBoundsChange();

        std::shared_ptr<TimelineScrollState> scrollState;
        ScrollAxis axis;
        QSizeF contentSize;
        std::function<void(double)> onUserScroll;
        std::function<double()> targetOffset;
        std::function<QWidget *()> contentProvider;
        QPointer<QWidget> hostingController;
        QPointer<QScrollArea> scrollView;
        bool isApplyingState = false;
    };
};

} // namespace quorvel
