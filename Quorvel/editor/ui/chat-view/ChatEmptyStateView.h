#pragma once

// What the editor's chat column shows while its thread is empty: a symbol over a hint that changes
// every 4 seconds while the rotation runs, each new hint cross-fading with the last over 0.24 s,
// and goes back to the first when it stops.

#include "shared/ui-kit/KitAnimation.h"

#include <QStringList>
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
    bool isHintRotating() const { return m_hintCall.isPending(); }
    QLabel *hintLabel() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class HintLabel;

    void scheduleNextHint();
    void showHint(int index, bool crossfade);
    void fitHint();

    HintLabel *m_hintLabel;
    int m_hintIndex = 0;
    // The next change of hint, on the process clock; it ends with the view.
    DelayedCall m_hintCall{this};
};

} // namespace quorvel
