#pragma once

// What the editor's chat column shows while its thread is empty: a symbol over a hint that changes
// every 4 seconds while the rotation runs, and goes back to the first when it stops.

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>

class QLabel;

namespace quorvel {

class ChatEmptyStateView : public QWidget {
    Q_OBJECT
public:
    static inline const QStringList hints{
        QStringLiteral("Type @selected to reference the current selection"),
        QStringLiteral("Type @playhead to insert the current time"),
        QStringLiteral("Ask me to modify, add, or remove clips"),
        QStringLiteral("Try: \"Make this clip 2 seconds shorter\""),
    };
    static constexpr int padding = 12;
    static constexpr int minimumHeight = 320;
    static constexpr int hintWidth = 220;
    static constexpr std::chrono::milliseconds hintPeriod{4000};

    explicit ChatEmptyStateView(QWidget *parent = nullptr);

    // Started while the thread is empty, else stopped with the hint back at the first.
    void updateHintRotation(bool active);
    int hintIndex() const { return m_hintIndex; }
    bool isHintRotating() const { return m_hintTimer.isActive(); }
    QLabel *hintLabel() const { return m_hintLabel; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showHint(int index);
    void fitHint();

    QLabel *m_hintLabel;
    int m_hintIndex = 0;
    // A repeating timer the view owns, so nothing of it outlives the view.
    QTimer m_hintTimer;
};

} // namespace quorvel
