#pragma once

#include <QLabel>

namespace quorvel {

// A wrapped plain-text label that shows at most a number of lines at its width: a longer text
// keeps its first lines whole and ends the last one with "…". The whole text stays readable
// through `fullText()`.
class LineCappedLabel : public QLabel {
    Q_OBJECT
public:
    LineCappedLabel(const QString &text, int maximumLines, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_fullText; }
    int maximumLines() const { return m_maximumLines; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The text as shown at `width` points of line.
    QString cappedText(int width) const;
    void refreshShownText();

    QString m_fullText;
    int m_maximumLines;
};

} // namespace quorvel
