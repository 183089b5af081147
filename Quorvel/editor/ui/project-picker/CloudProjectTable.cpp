/*
 * Builds the header and the rows of the cloud list from the same column widths, and paints each
 * row with its action button. The row owns the state: busy flag, action title, project and hover
 * progress. The button keeps only a pointer to its row and reads that state whenever it paints or
 * is pressed, so a change made through setState() reaches both. Hover runs in the opposite
 * direction, with the button reporting pointer events to the row, whose animated value then tints
 * both.
 */
#include "Quorvel/editor/ui/project-picker/CloudProjectTable.h"

#include "Quorvel/editor/ui/project-picker/PickerButtons.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerInventory.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerPainting.h"
#include "platform/foundation/LocaleDateText.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/LineCappedLabel.h"
#include "shared/ui-kit/Spinner.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

using namespace PickerPainting;
namespace Columns = CloudProjectTableColumns;

namespace {

// The local-presence capsule of a row.
class LocalPresenceCapsule : public QWidget {
public:
    LocalPresenceCapsule(bool linked, QWidget *parent) : QWidget(parent), m_linked(linked)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Padding of 8 at each side and 4 above and below; the extra pixel of width makes up for
    // toSize() rounding down. A 60.3 wide label gives 76.3, then 76, then 77. Painting uses the
    // same label(), so size and content agree.
    QSize sizeHint() const override { return (label().size() + QSizeF(16, 8)).toSize() + QSize(1, 0); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        // A radius of half the height turns both ends into half circles.
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.fillPath(capsule, m_linked ? green(0.15) : white(0.08));
        label().paint(painter, rect(), m_linked ? green(0.85) : white(0.5));
    }

private:
    // The symbol semibold, the word medium, both at 11.
    PickerButtonLabel label() const
    {
        PickerButtonLabel label = m_linked ? PickerButtonLabel{QStringLiteral("checkmark.circle.fill"), 11, QStringLiteral("Found"),
                                                               11, QFont::Medium, 4}
                                           : PickerButtonLabel{QStringLiteral("xmark.circle.fill"), 11,
                                                               QStringLiteral("Not Found"), 11, QFont::Medium, 4};
        label.symbolWeight = QFont::DemiBold;
        return label;
    }
    bool m_linked;
};

QHBoxLayout *columnRow(QWidget *owner)
{
    auto *row = new QHBoxLayout(owner);
    row->setSpacing(Columns::spacing);
    return row;
}

// Wraps the content in a cell of exactly `width`, so a column keeps its place whatever its text.
// The cell starts without a parent and gets one when the caller adds it to a row layout.
QWidget *fixedColumn(QWidget *content, int width, Qt::Alignment alignment)
{
    auto *cell = new QWidget;
    cell->setFixedWidth(width);
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content, 0, alignment | Qt::AlignVCenter);
    // The stretch takes the rest of the cell and holds the content at the left. Centred content
    // goes without it: the 110 wide button in its 120 column has 5 on either side.
    if (alignment & Qt::AlignLeft)
        layout->addStretch(1);
    return cell;
}

} // namespace

CloudProjectTableHeader::CloudProjectTableHeader(QWidget *parent) : QWidget(parent)
{
    auto *row = columnRow(this);
    // The same side padding as the rows; with the shared widths and spacing this puts each title
    // above its column.
    row->setContentsMargins(Columns::horizontalPadding, 0, Columns::horizontalPadding, 8);
    const auto title = [](const QString &text) { return pickerLabel(text, 12, QFont::DemiBold, white(0.55)); };
    row->addWidget(title(QStringLiteral("Project")), 1);
    row->addWidget(fixedColumn(title(QStringLiteral("Updated")), Columns::updatedWidth, Qt::AlignLeft));
    row->addWidget(fixedColumn(title(QStringLiteral("Local")), Columns::localWidth, Qt::AlignLeft));
    row->addWidget(fixedColumn(title(QStringLiteral("Action")), Columns::actionWidth, Qt::AlignHCenter));
}

QStringList CloudProjectTableHeader::columnTitles() const
{
    QStringList titles;
    // The search is recursive, since three of the titles sit inside cells, and returns them in the
    // order they were added.
    for (const QLabel *label : findChildren<QLabel *>())
        titles.append(label->text());
    return titles;
}

CloudProjectTableRow::CloudProjectTableRow(ProjectPicker::CloudProjectRow row, bool isBusy, QString actionTitle,
                                           std::function<void()> onPrimaryAction, QWidget *parent)
    : QWidget(parent), m_row(std::move(row)), m_busy(isBusy), m_actionTitle(std::move(actionTitle)),
      m_hoverFrames(new FrameTicker(this, [this] { return !m_hover.isSettled(); }))
{
    // Hover is tracked in event(), and the ticker made above runs on whether m_hover is still
    // moving.
    setAttribute(Qt::WA_Hover);
    auto *layout = columnRow(this);
    layout->setContentsMargins(Columns::horizontalPadding, 14, Columns::horizontalPadding, 14);

    auto *nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(4);
    // The name and the identifier take one line each, a long one ending in "…".
    const auto oneLine = [](const QString &text, double pointSize, QFont::Weight weight, const QColor &colour) {
        auto *label = new LineCappedLabel(text, 1);
        label->setFont(pickerFont(pointSize, weight));
        setLabelColor(label, colour);
        return label;
    };
    auto *name = oneLine(m_row.displayName(), 14, QFont::DemiBold, Qt::white);
    name->setObjectName(QStringLiteral("name"));
    nameBlock->addWidget(name);
    // A project without an identifier gets a name block of one line.
    if (m_row.cloudProject.projectID) {
        auto *identifier = oneLine(*m_row.cloudProject.projectID, 11, QFont::Normal, white(0.45));
        identifier->setObjectName(QStringLiteral("identifier"));
        // Keeps a full line of height for the identifier when the layout is tight.
        identifier->setMinimumHeight(QFontMetrics(identifier->font()).height());
        nameBlock->addWidget(identifier);
    }
    // The labels get the row as their parent here, because nameBlock belonged to no widget until
    // now.
    layout->addLayout(nameBlock, 1);
    auto *updated = pickerLabel(updatedLabel(m_row.cloudProject.updatedAt), 13, QFont::Normal, white(0.72));
    updated->setObjectName(QStringLiteral("updated"));
    layout->addWidget(fixedColumn(updated, Columns::updatedWidth, Qt::AlignLeft));
    layout->addWidget(fixedColumn(new LocalPresenceCapsule(m_row.isLinked(), nullptr), Columns::localWidth, Qt::AlignLeft));
    // The button reads the row's busy state, title and link state, so those members are set before
    // it is made.
    m_action = new CloudRowActionButton(this, std::move(onPrimaryAction));
    layout->addWidget(fixedColumn(m_action, Columns::actionWidth, Qt::AlignHCenter));
    showBusy();
    m_action->showBusy();
}

// Qt deletes the old effect when it is replaced or cleared. An effect already in place is kept, so
// being set busy twice does not build a second one.
void CloudProjectTableRow::showBusy()
{
    // Busy, the whole row is dimmed: its texts, capsule and button with its ground.
    if (!m_busy) {
        setGraphicsEffect(nullptr);
    } else if (!graphicsEffect()) {
        auto *dimmed = new QGraphicsOpacityEffect(this);
        dimmed->setOpacity(busyOpacity);
        setGraphicsEffect(dimmed);
    }
}

// The text is parsed by cloudUpdateDate(), which takes a record, so a temporary one carries it. If
// no date comes back, the label is "Unknown".
QString CloudProjectTableRow::updatedLabel(const std::optional<QString> &updatedAt, const QDateTime &now)
{
    CloudProjectRecord record;
    record.updatedAt = updatedAt;
    const std::optional<QDateTime> date = ProjectPicker::cloudUpdateDate(record);
    return date ? relativeTimeText(*date, now) : QStringLiteral("Unknown");
}

void CloudProjectTableRow::setState(bool isBusy, QString actionTitle)
{
    // Both members are stored first, because the two showBusy() calls and the repaint read them.
    m_busy = isBusy;
    m_actionTitle = std::move(actionTitle);
    showBusy();
    m_action->showBusy();
    QWidget::update();
}

void CloudProjectTableRow::setHoverFromEvent(bool inside)
{
    // A busy row takes no highlight; it keeps one it had until the next pointer event.
    const bool hovering = inside && !m_busy;
    // Only a real change starts the animation; a repeated event with the same result would
    // otherwise restart it.
    if (hovering != m_hovering) {
        m_hovering = hovering;
        transition(m_hover, hovering ? 1.0 : 0.0, KitTiming{KitCurve::easeOut, 0.15});
        m_hoverFrames->kick();
    }
    // Repaints the button along with the row, as its fill depends on the same hover progress.
    QWidget::update();
}

bool CloudProjectTableRow::event(QEvent *event)
{
    if (event->type() == QEvent::Enter)
        setHoverFromEvent(true);
    else if (event->type() == QEvent::Leave)
        setHoverFromEvent(false);
    return QWidget::event(event);
}

void CloudProjectTableRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so the outline of width 1 lies wholly inside the widget.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addPath(continuousRoundedRect(shape, 14));
    const double hover = std::clamp(m_hover.value(), 0.0, 1.0);
    // Halfway through the hover the opacity is 0.045 + 0.035 × 0.5 = 0.0625.
    painter.fillPath(path, white(0.045 + (0.08 - 0.045) * hover));
    const QColor rest = white(0.08);
    const QColor lit = cyan(0.25);
    // Mixes each channel, opacity included, so the outline passes from faint white to cyan without
    // a jump.
    const auto lerp = [hover](float a, float b) { return float(a + (b - a) * hover); };
    painter.setPen(QPen(QColor::fromRgbF(lerp(rest.redF(), lit.redF()), lerp(rest.greenF(), lit.greenF()),
                                         lerp(rest.blueF(), lit.blueF()), lerp(rest.alphaF(), lit.alphaF())),
                        1));
    painter.drawPath(path);
}

CloudRowActionButton::CloudRowActionButton(CloudProjectTableRow *row, std::function<void()> action)
    : QWidget(row), m_row(row), m_action(std::move(action)),
      m_spinnerFrames(new FrameTicker(this, [this] { return m_row->isBusy(); }))
{
    setFixedSize(110, 32);
    setAttribute(Qt::WA_Hover);
}

// Called after the row's busy flag changes. Busy starts the spinner's frames; either way the
// repaint swaps symbol and spinner.
void CloudRowActionButton::showBusy()
{
    if (m_row->isBusy())
        m_spinnerFrames->kick();
    update();
}

// The busy check is made here, so it holds for calls from code as well as for the mouse.
void CloudRowActionButton::press()
{
    if (!m_row->isBusy() && m_action)
        m_action();
}

bool CloudRowActionButton::event(QEvent *event)
{
    // The button reports into the row's hover state with the row's rule.
    if (event->type() == QEvent::Enter)
        m_row->setHoverFromEvent(true);
    else if (event->type() == QEvent::Leave)
        m_row->setHoverFromEvent(false);
    return QWidget::event(event);
}

void CloudRowActionButton::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    // Acts on release inside the button, so dragging off before letting go cancels the press.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        press();
}

void CloudRowActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool busy = m_row->isBusy();
    QPainterPath path;
    path.addPath(continuousRoundedRect(QRectF(rect()), 10));
    // The row's highlight, wherever the pointer is inside it, makes the button full cyan, eased
    // with the row's fill.
    const double hover = std::clamp(m_row->hoverProgress(), 0.0, 1.0);
    // Cyan goes from 0.82 to 1, so 0.91 at half hover; a busy button ignores the hover.
    painter.fillPath(path, busy ? white(0.12) : cyan(0.82 + (1 - 0.82) * hover));

    QFont font = pickerFont(12, QFont::DemiBold);
    const QString &title = m_row->actionTitle();
    // The title has the button's width less the symbol's 12 and the 6 after it; it shrinks to
    // 0.85 of its size before it is cut.
    const double room = width() - 12 - 6;
    // A title 100 wide exceeds 92 and drops to int(10.2) = 10 pixels; only if it is still too wide
    // does the next step cut it.
    if (QFontMetricsF(font).horizontalAdvance(title) > room)
        font.setPixelSize(std::max(1, int(12 * 0.85)));
    const QString shown = QFontMetricsF(font).elidedText(title, Qt::ElideRight, room);
    // Measured on the text as shown, so symbol and title are centred as one group. A 60 wide text
    // makes 78, which puts the symbol at 16 and the text at 34.
    const double contentWidth = 12 + 6 + QFontMetricsF(font).horizontalAdvance(shown);
    const double left = (width() - contentWidth) / 2;
    const QRectF icon(left, (height() - 12) / 2.0, 12, 12);
    if (busy) {
        // The small turning spinner (16) at 0.65, in the symbol's 12 × 12 frame.
        const double side = 16 * 0.65;
        paintSpinner(painter, QRectF(icon.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), Qt::white, 1.5);
    } else {
        drawSymbol(painter, icon.adjusted(-2, -2, 2, 2),
                   m_row->row().isLinked() ? QStringLiteral("arrow.counterclockwise.circle.fill")
                                           : QStringLiteral("arrow.down.circle.fill"),
                   12, Qt::white);
    }
    painter.setPen(Qt::white);
    painter.setFont(font);
    painter.drawText(QRectF(left + 18, 0, width() - left - 18, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

} // namespace quorvel
