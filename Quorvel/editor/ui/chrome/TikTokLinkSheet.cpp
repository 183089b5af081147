/*
 * Builds a fixed sheet in the constructor and sends both ways of closing it through one method,
 * which writes false to the presenter's binding. The sheet neither hides nor deletes itself;
 * taking it off the screen is left to whoever holds the flag.
 */
#include "Quorvel/editor/ui/chrome/TikTokLinkSheet.h"

#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TextStyles.h"
#include "shared/ui-kit/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

TikTokLinkSheet::TikTokLinkSheet(Binding<bool> isPresented, QWidget *parent)
    : QWidget(parent)
    , m_isPresented(std::move(isPresented))
    , m_closeButton(new QPushButton(QStringLiteral("Close"), this))
{
    using namespace Theme;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("TikTok Account"), this);
    title->setFont(textStyleFont(title->font(), TextStyle::title2, QFont::DemiBold));
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch();
    header->addWidget(m_closeButton, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto *notice = new QLabel(QStringLiteral("Export draft to TikTok coming soon!"), this);
    notice->setFont(textStyleFont(notice->font(), TextStyle::headline));
    QPalette palette = notice->palette();
    palette.setColor(QPalette::WindowText, SystemColors::secondaryText());
    notice->setPalette(palette);
    column->addWidget(notice);

    setFixedWidth(420);
    // Lets the sheet itself hold the keyboard focus, by click or Tab, so that key presses can
    // reach keyPressEvent even when no child has it.
    setFocusPolicy(Qt::StrongFocus);
    connect(m_closeButton, &QAbstractButton::clicked, this, &TikTokLinkSheet::dismiss);
}

void TikTokLinkSheet::dismiss()
{
    // A binding without a setter turns closing into a no-op.
    if (m_isPresented.set)
        m_isPresented.set(false);
}

void TikTokLinkSheet::keyPressEvent(QKeyEvent *event)
{
    // The cancel action, as in every sheet: Escape closes it like "Close".
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        dismiss();
        // Returning without the base call leaves the event accepted, so this Escape does not
        // travel on to the parent widget.
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace quorvel
