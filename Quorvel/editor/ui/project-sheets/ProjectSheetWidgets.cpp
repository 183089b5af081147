/*
 * Makes the labels, buttons, header and progress bar that the project sheets share, and formats
 * their short texts. Nothing here keeps state: each function builds new objects, styles the widget
 * it is given or returns a value. Labels and buttons are created without a parent, so the caller
 * has to place them in a sheet's layout, which then gives them an owner.
 */
#include "Quorvel/editor/ui/project-sheets/ProjectSheetWidgets.h"

#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TextUtilities.h"

namespace quorvel::ProjectSheetWidgets {

namespace {

QLabel *labelIn(const QString &text, const QFont &font, const QColor &color)
{
    auto *label = new QLabel(text);
    // By default QLabel guesses whether a text is rich; fixing the format shows a project name
    // with angle brackets as it was typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

QLabel *label(const QString &text, TextStyle style, const QColor &color, std::optional<QFont::Weight> weight)
{
    return labelIn(text, textStyleFont(QFont(), style, weight), color);
}

QLabel *label(const QString &text, const Theme::FontToken &font, const QColor &color)
{
    return labelIn(text, Theme::font(font), color);
}

QPushButton *button(const QString &title, bool isDefault)
{
    auto *button = new QPushButton(title);
    button->setDefault(isDefault);
    // Switched along with the default flag, because inside a dialog an auto-default button takes
    // over Return when it gets the focus.
    button->setAutoDefault(isDefault);
    return button;
}

void styleSheetWindow(QWidget *sheet, int minimumWidth)
{
    sheet->setMinimumWidth(minimumWidth);
    // A plain child widget does not paint its Window colour by itself; without this the palette
    // set below would not show.
    sheet->setAutoFillBackground(true);
    QPalette palette = sheet->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.1f, 0.11f, 0.13f));
    sheet->setPalette(palette);
}

QVBoxLayout *sheetColumn(QWidget *sheet)
{
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);
    return column;
}

QHBoxLayout *titledHeader(const QString &title, const QString &subtitle, QPushButton *closeButton)
{
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(label(title, TextStyle::title2, SystemColors::primaryText(), QFont::Bold));
    // The subtitle takes the room the close button leaves and wraps there, never cut.
    QLabel *line = label(subtitle, TextStyle::body, secondary());
    line->setWordWrap(true);
    titles->addWidget(line);
    header->addLayout(titles, 1);
    closeButton->setFlat(true);
    // The plain style: its label alone, as wide as the label, so the subtitle keeps the room;
    // the symbol at 16 in the secondary colour.
    const QColor ink = secondary();
    closeButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 2px 4px;"
                                              " min-width: 0; color: rgba(%1,%2,%3,%4); }")
                                   .arg(ink.red())
                                   .arg(ink.green())
                                   .arg(ink.blue())
                                   .arg(ink.alpha()));
    QFont symbolFont = closeButton->font();
    symbolFont.setPixelSize(closeSymbolPixelSize);
    closeButton->setFont(symbolFont);
    // Makes Escape click the button, so a sheet using this header only has to connect clicked.
    // QPushButton replaces its shortcut whenever its text is set, so the text must be in place
    // before this call.
    closeButton->setShortcut(QKeySequence(Qt::Key_Escape));
    header->addWidget(closeButton, 0, Qt::AlignTop);
    return header;
}

void styleLinearProgress(QProgressBar *bar)
{
    const auto rgba = [](const QColor &colour) {
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(colour.alpha());
    };
    bar->setTextVisible(false);
    bar->setFixedHeight(progressBarHeight);
    // The radius is half the height, 6 / 2 = 3, which makes the ends round. The first argument
    // fills both places marked %1; the last two are then filled together.
    bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; border-radius: %1px; background: %2; }"
                                      " QProgressBar::chunk { border-radius: %1px; background: %3; }")
                           .arg(progressBarHeight / 2)
                           .arg(rgba(SystemColors::withOpacity(SystemColors::secondaryText(), 0.25)), rgba(SystemColors::accent())));
}

// Modifiers are compared exactly, so Shift+Escape does not count.
bool isPlainEscape(const QKeyEvent *event) { return event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier; }

QString durationText(double seconds) { return QStringLiteral("Duration: ") + formatFixed(seconds, 1) + QLatin1Char('s'); }

QString formatText(qint64 width, qint64 height, qint64 fps)
{
    // QString::number ignores the locale, so 1920 gets no thousands separator.
    return QString::number(width) + QChar(0x00D7) + QString::number(height) + QStringLiteral(" @ ") + QString::number(fps) +
           QStringLiteral("fps");
}

// Spaces inside the name stay, and a name of white space alone becomes empty.
QString trimmedName(const QString &text) { return Text::trimmingWhitespaceAndNewlines(text); }

} // namespace quorvel::ProjectSheetWidgets
