#pragma once

#include "Quorvel/editor/services/generate/GenerateRecords.h"

#include <QColor>
#include <QString>
#include <QWidget>

namespace quorvel {

// The header pill of a generation variant: its text and colour for a job's status. Waiting and
// running background jobs say so ("Queued (Background)"); ended jobs never do.
struct GenerateStatusLabel {
    QString text;
    QColor color;
    bool operator==(const GenerateStatusLabel &) const = default;
};
GenerateStatusLabel generateStatusLabel(GenerateJobStatus status, bool isBackground);

// A small rounded pill: the text in the colour over the colour at 0.12 opacity.
class GenerateStatusPill : public QWidget {
    Q_OBJECT

public:
    static constexpr int horizontalPadding = 8;
    static constexpr int verticalPadding = 4;
    static constexpr double cornerRadius = 8;

    GenerateStatusPill(QString text, QColor color, QWidget *parent = nullptr);
    explicit GenerateStatusPill(const GenerateStatusLabel &label, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    const QColor &color() const { return m_color; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
};

} // namespace quorvel
