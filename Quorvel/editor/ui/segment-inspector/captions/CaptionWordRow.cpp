/*
 * Lays out the card of one word and ties its fields to the owner's copy through the binding.
 * Typing in the text field writes on each keystroke, while the two times are written by
 * commitTime() once editing finishes. Each write fetches the current word first and changes a
 * single member, so the others keep what the owner last gave them. refresh() carries values the
 * other way, into fields without the focus.
 */
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionWordRow.h"

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorTextField.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

namespace {

QLabel *wordCardLabel(const QString &title, QWidget *parent)
{
    return InspectorRows::inspectorLabel(title, 120, parent);
}

QString wordTimeText(double seconds)
{
    return QLocale().toString(seconds, 'f', 3);
}

} // namespace

CaptionWordRow::CaptionWordRow(Binding word, std::function<void()> removeAction, QColor cardColor, QWidget *parent)
    : QWidget(parent)
    , m_word(std::move(word))
    , m_removeAction(std::move(removeAction))
    , m_cardColor(cardColor)
{
    setObjectName(QStringLiteral("CaptionWordRow"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto *textColumn = new QVBoxLayout;
    textColumn->setSpacing(4);
    auto *head = new QHBoxLayout;
    head->addWidget(wordCardLabel(QStringLiteral("Text"), this));
    head->addStretch(1);
    m_remove = new QToolButton(this);
    m_remove->setObjectName(QStringLiteral("removeWord"));
    m_remove->setText(symbolGlyph(QStringLiteral("trash")));
    m_remove->setAutoRaise(true);
    // A destructive borderless button: the trash symbol in red.
    QPalette removeInk = m_remove->palette();
    // The disabled group keeps its own colour, so the button still looks inactive when the card is
    // disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        removeInk.setColor(group, QPalette::ButtonText, SystemColors::red());
    m_remove->setPalette(removeInk);
    head->addWidget(m_remove);
    textColumn->addLayout(head);
    m_text = new QLineEdit(this);
    m_text->setPlaceholderText(QStringLiteral("Text"));
    textColumn->addWidget(m_text);
    column->addLayout(textColumn);
    auto *times = new QHBoxLayout;
    times->setSpacing(16);
    // The field comes in as a reference to the member pointer, which lets one lambda create both
    // m_start and m_end.
    auto timeColumn = [&](const QString &title, QLineEdit *&field) {
        auto *stack = new QVBoxLayout;
        stack->setSpacing(4);
        stack->addWidget(wordCardLabel(title, this));
        field = new QLineEdit(this);
        field->setPlaceholderText(title);
        field->setFixedWidth(120);
        stack->addWidget(field);
        times->addLayout(stack);
    };
    timeColumn(QStringLiteral("Start"), m_start);
    timeColumn(QStringLiteral("End"), m_end);
    times->addStretch(1);
    column->addLayout(times);
    for (QLineEdit *field : {m_text, m_start, m_end})
        InspectorTextField::attach(field);

    connect(m_remove, &QToolButton::clicked, this, [this] {
        if (m_removeAction)
            m_removeAction();
    });
    // textEdited comes from the user's typing and not from setText(), so refresh() can fill the
    // field without writing the word back.
    connect(m_text, &QLineEdit::textEdited, this, [this](const QString &text) {
        CaptionWordEditor word = m_word.get();
        word.text = text;
        m_word.set(word);
    });
    connect(m_start, &QLineEdit::editingFinished, this, [this] { commitTime(m_start, true); });
    connect(m_end, &QLineEdit::editingFinished, this, [this] { commitTime(m_end, false); });
    refresh();
}

CaptionWordRow::~CaptionWordRow()
{
    // A field that has the focus loses it as the row's children go, and says its editing has
    // finished: the row, half gone by then, no longer hears its fields.
    for (QLineEdit *field : {m_text, m_start, m_end})
        field->disconnect(this);
}

// Text that is no number leaves the word alone and the field returns to the bound time: with a
// start of 1.25, typing abc brings back 1.250.
void CaptionWordRow::commitTime(QLineEdit *field, bool isStart)
{
    bool ok = false;
    const double value = QLocale().toDouble(field->text().trimmed(), &ok);
    CaptionWordEditor word = m_word.get();
    // A locale can parse infinity or not-a-number successfully, so ok alone does not keep them out
    // of the word.
    if (ok && std::isfinite(value)) {
        (isStart ? word.start : word.end) = value;
        m_word.set(word);
    }
    field->setText(wordTimeText(isStart ? word.start : word.end));
}

void CaptionWordRow::refresh()
{
    const CaptionWordEditor word = m_word.get();
    // Setting equal text again would still move the cursor and drop the undo history.
    if (!m_text->hasFocus() && m_text->text() != word.text)
        m_text->setText(word.text);
    if (!m_start->hasFocus())
        m_start->setText(wordTimeText(word.start));
    if (!m_end->hasFocus())
        m_end->setText(wordTimeText(word.end));
}

void CaptionWordRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The half pixel inset puts the 1 wide outline on pixel centres and keeps it from being cut at
    // the widget's edge.
    card.addPath(continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10));
    painter.fillPath(card, m_cardColor);
    QColor outline = SystemColors::accent();
    outline.setAlphaF(0.3f);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(card);
}

} // namespace quorvel
