#pragma once

#include "shared/ui-kit/KitAnimation.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace quorvel {

// A short text that changes like a counter rolling upwards: the old text rises out of its place
// and fades while the new one rises into it from below and appears. The move runs on the process
// clock with the timing given; the owner repaints while it is not settled.
class NumericTextTransition {
public:
    struct Look {
        QString text;
        QFont font;
        QColor color;
        bool operator==(const Look &) const = default;
    };

    explicit NumericTextTransition(KitTiming timing) : m_timing(timing) {}

    // A look other than the current one starts a move from the current; the first look shows at
    // once. Answers whether a move started.
    bool setLook(const Look &look);
    const Look &look() const { return m_current; }
    // How far the move has come: 0 at its start, 1 once settled (a spring may pass 1 on the way).
    double progress() const { return m_progress.value(); }
    bool isSettled() const { return m_progress.isSettled(); }

    // Draws the texts centred in `rect`, each in its own font and colour.
    void paint(QPainter &painter, const QRectF &rect) const;

private:
    KitTiming m_timing;
    std::optional<Look> m_previous;
    Look m_current;
    bool m_hasLook = false;
    AnimatedValue m_progress{1};
};

} // namespace quorvel
