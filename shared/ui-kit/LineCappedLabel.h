#pragma once

#include <QLabel>

namespace quorvel {

// A wrapped plain-text label that shows at most a number of lines at its width: a longer text
// keeps its first lines whole and ends the last one with "…". The whole text stays readable
// through `fullText()`. With one line it is the single truncated line of a text that must not
// wrap: a name in a row, which gives up width to its neighbours rather than pushing them out.
class LineCappedLabel : public QLabel {
    Q_OBJECT
public:
    LineCappedLabel(const QString &text, int maximumLines, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_fullText; }
    int maximumLines() const { return m_maximumLines; }
    // The height of the capped text at `width`, never of more lines than the cap.
    int heightForWidth(int width) const override;
    // Never taller than the cap's lines, whatever width the label is laid out at.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The text as shown at `width` points of line.
    QString cappedText(int width) const;
    void refreshShownText();
    int cappedHeight() const;

    QString m_fullText;
    int m_maximumLines;
};

} // namespace quorvel
