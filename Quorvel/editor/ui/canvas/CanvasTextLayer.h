#pragma once

#include "shared/timeline-model/SegmentModel.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QWidget>

#include <optional>

namespace quorvel {

struct ColouredTextRun;

// A text (or caption) box on the editing canvas: the label in the segment's font, outline and
// glow, padded and aligned inside the layer's display frame over its optional background box,
// with the thin blue box border (thicker while selected), rotated about the frame's centre. The
// letters are drawn opaque: the transform's opacity reaches only their outline and glow. The
// widget covers the whole canvas.
class CanvasTextLayer : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        SegmentModel segment;
        SegmentTransformModel transform;
        bool isSelected = false;
        // Words in their colours; one run of the label for a text segment.
        QList<ColouredTextRun> runs;
        QRectF displayFrame;
        // The font size, name and border width the canvas geometry gave, already scaled.
        double fontSize = 0;
        std::optional<QString> fontName;
        double borderWidth = 0;
        QSizeF draftSize;
        QSizeF canvasSize;
        double cornerRadius = 0;
        // A text's alignment, weight and background come from its segment, a caption's from its
        // live text.
        Qt::Alignment alignment = Qt::AlignHCenter;
        QFont::Weight fontWeight = QFont::DemiBold;
        std::optional<QColor> background;
        // The whole layer's opacity (its opacity fades at the playhead).
        double opacity = 1;
    };

    // What a text segment shows: its text trimmed (wrapped into its box), "Text" when that is
    // empty; another type shows its untrimmed text unless blank, else "Caption" or "Text".
    static QString textLabel(const SegmentModel &segment);
    // The segment's font colour, white when it has none or it does not read.
    static QColor fontColour(const SegmentModel &segment);
    // The background box's colour; none without a positive background opacity.
    static std::optional<QColor> textBackgroundColor(const SegmentModel &segment);

    explicit CanvasTextLayer(QWidget *parent = nullptr);
    ~CanvasTextLayer() override;

    void setInputs(const Inputs &inputs);
    const Inputs &inputs() const { return m_inputs; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Inputs m_inputs;
};

} // namespace quorvel
