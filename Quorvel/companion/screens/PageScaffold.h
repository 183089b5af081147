#pragma once

#include "shared/ui-kit/Theme.h"

#include <QColor>
#include <QLabel>
#include <QScrollArea>

class QVBoxLayout;

namespace quorvel {

// A page of the companion window: a scrolling column with the page margins, content added top
// to bottom 24 apart and a stretch below it, at most maximumWidth wide at the leading edge.
class PageScaffold : public QScrollArea {
    Q_OBJECT
public:
    // The widest a page is laid out, its padding included.
    static constexpr int maximumWidth = 1240;

    explicit PageScaffold(QWidget *parent = nullptr);

    void addContent(QWidget *widget);
    // Adds a block that takes the height left below the others, so that the page fills the
    // window instead of ending below its content (a block that scrolls on its own).
    void addFillingContent(QWidget *widget);
    // Removes everything added so far, for pages that rebuild from their model.
    void clearContent();

private:
    QVBoxLayout *m_column;
};

// A label that shows its text as plain text (never rich text: names and log lines come from
// files anyone may have written), in a font and colour of the theme.
QLabel *plainLabel(const QString &text, const Theme::FontToken &font, QRgb colour, QWidget *parent = nullptr);
// The same, its text wrapping to as many lines as it needs and a word wider than the line inside
// itself, so nothing of it is ever cut.
QLabel *wrappingLabel(const QString &text, const Theme::FontToken &font, QRgb colour, QWidget *parent = nullptr);
// The same look given to a label of another kind; gives the label.
QLabel *stylePlainLabel(QLabel *label, const QString &text, const Theme::FontToken &font, QRgb colour);

// Rows stacked without spacing, a hairline before every row but the first.
QWidget *dividedRows(const QList<QWidget *> &rows);

// The small indeterminate progress indicator of the pages: the kit's turning spinner.
QWidget *smallProgressIndicator();

// A small busy indicator beside a line of text, padded above and below.
QWidget *busyRow(const QString &text, const Theme::FontToken &font, QRgb colour, int verticalPadding);

// A grouped form's section `box` with its footer's words set below the box, not inside it.
QWidget *sectionWithFooter(QWidget *box, const QString &footer);

// A rounded panel tinted from the leading edge to the centre, with a border. On the surface colour
// when `onSurface`; otherwise the page shows through past the tint.
void paintTintedPanel(QWidget &widget, QColor tint, QColor border, bool onSurface = true);

} // namespace quorvel
