#include "Quorvel/editor/ui/project-sheets/ProjectSheetWidgets.h"

#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TextUtilities.h"

namespace quorvel::ProjectSheetWidgets {

QLabel *label(const QString &text, const Theme::FontToken &font, const QColor &color)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::font(font));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QPushButton *button(const QString &title, bool isDefault)
{
    auto *button = new QPushButton(title);
    button->setDefault(isDefault);
    button->setAutoDefault(isDefault);
    return button;
}

void styleSheetWindow(QWidget *sheet, int minimumWidth)
{
    sheet->setMinimumWidth(minimumWidth);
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
    titles->addWidget(label(title, {Theme::Fonts::title.size, QFont::Bold}));
    titles->addWidget(label(subtitle, Theme::Fonts::body, secondary()));
    header->addLayout(titles);
    header->addStretch(1);
    closeButton->setFlat(true);
    closeButton->setShortcut(QKeySequence(Qt::Key_Escape));
    header->addWidget(closeButton, 0, Qt::AlignTop);
    return header;
}

bool isPlainEscape(const QKeyEvent *event) { return event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier; }

QString durationText(double seconds) { return QStringLiteral("Duration: ") + formatFixed(seconds, 1) + QLatin1Char('s'); }

QString formatText(qint64 width, qint64 height, qint64 fps)
{
    return QString::number(width) + QChar(0x00D7) + QString::number(height) + QStringLiteral(" @ ") + QString::number(fps) +
           QStringLiteral("fps");
}

QString trimmedName(const QString &text) { return Text::trimmingWhitespaceAndNewlines(text); }

} // namespace quorvel::ProjectSheetWidgets
