#pragma once

#include <QLabel>
#include <QStringList>

namespace quorvel {

// How a shrinking label fits its words: at most `maximumLines` lines, the font shrinking from
// `fullPixelSize` toward `smallestScale` of it (kept whole in pixels) before the last line is cut
// with an ellipsis, so no line is ever cut through its glyphs.
struct FCPShrinkingLabelFit {
    int fullPixelSize = 0;
    double smallestScale = 1;
    int maximumLines = 1;
    // Whether a word wider than the label breaks where it must; otherwise words are never broken
    // and a text holding one is shown on a single line cut to an ellipsis.
    bool breaksWords = true;
};

// A plain-text label that keeps the whole of its text and shows what fits its width by `fit`;
// as tall as the lines it shows at a width.
class FCPShrinkingLabel : public QLabel {
public:
    FCPShrinkingLabel(QString text, FCPShrinkingLabelFit fit);

    QString fullText() const { return m_full; }
    void setFullText(const QString &text);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Fitted {
        QFont font;
        QStringList lines;
        int naturalWidth = 0;
    };

    Fitted fitAt(int width) const;
    void fit();

    QString m_full;
    FCPShrinkingLabelFit m_fit;
};

} // namespace quorvel
