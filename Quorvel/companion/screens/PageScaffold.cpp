#include "Quorvel/companion/screens/PageScaffold.h"

#include <QVBoxLayout>

namespace quorvel {

PageScaffold::PageScaffold(QWidget *parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, Theme::color(Theme::Colors::background));
    content->setPalette(palette);
    m_column = new QVBoxLayout(content);
    const int margin = int(Theme::Spacing::page);
    m_column->setContentsMargins(margin, margin, margin, margin);
    m_column->setSpacing(int(Theme::Spacing::xl));
    m_column->addStretch(1);
    setWidget(content);
}

void PageScaffold::addContent(QWidget *widget) { m_column->insertWidget(m_column->count() - 1, widget); }

void PageScaffold::clearContent()
{
    while (m_column->count() > 1) {
        QLayoutItem *item = m_column->takeAt(0);
        // Detached now, deleted later: the press that asked for the rebuild may still be on
        // the stack of one of these widgets.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

QLabel *plainLabel(const QString &text, const Theme::FontToken &font, QRgb colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(Theme::font(font));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::color(colour));
    label->setPalette(palette);
    // Inside a button a label would otherwise take the button's text role.
    label->setForegroundRole(QPalette::WindowText);
    return label;
}

} // namespace quorvel
