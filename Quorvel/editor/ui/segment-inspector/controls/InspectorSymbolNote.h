#pragma once

#include <QLabel>

namespace quorvel {

// A note that stands where a list has nothing to show yet: a symbol and a line of text in the
// callout font and the secondary colour, 12 points in from the sides and 8 from top and bottom of
// a faint rounded plate (white at 4 %, radius 8).
class InspectorSymbolNote : public QLabel {
    Q_OBJECT
public:
    InspectorSymbolNote(const QString &symbolName, const QString &text = QString(), QWidget *parent = nullptr);

    void setNote(const QString &text);
    QString note() const { return m_note; }
    QString symbolName() const { return m_symbolName; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbolName;
    QString m_note;
};

// A button title led by a symbol, as the kit draws symbols: "⊕  Add Word in Gap".
QString symbolTitle(const QString &symbolName, const QString &title);

} // namespace quorvel
