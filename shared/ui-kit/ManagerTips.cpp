/*
 * Remembers which one-time hints have been closed and builds the popover body that shows one. A
 * closed tip is noted twice: in a list in memory, which is asked first, and as a boolean in the
 * user defaults, which outlives the process. The presenter holds whether its tip is shown and
 * turns dismissals into invalidations. The popover body knows neither the presenter nor the store:
 * it lays out the tip and reports a click on its button through the callback it was given.
 */
#include "shared/ui-kit/ManagerTips.h"

#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TextStyles.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/LogSink.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// The platform's headline and subheadline text styles, as the kit draws them.
QFont headlineFont()
{
    return textStyleFont(QApplication::font(), TextStyle::headline);
}

QFont subheadlineFont()
{
    return textStyleFont(QApplication::font(), TextStyle::subheadline);
}

// Changes only the text colour in a copy of the label's palette, so its other colour roles stay as
// they were.
void styleText(QLabel *label, const QFont &font, const QColor &colour)
{
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// The id is the tip's lasting identity: statusReady() is stored as
// "ManagerTips.invalidated.StatusReadyTip". Changing an id or this prefix makes tips that users
// have already closed appear again.
QString storeKey(const ManagerTip &tip)
{
    return QStringLiteral("ManagerTips.invalidated.") + tip.id;
}

} // namespace

ManagerTip ManagerTip::statusReady()
{
    return {QStringLiteral("StatusReadyTip"), QStringLiteral("Is Quorvel ready?"),
            QStringLiteral("When all five are green, Quorvel is set up and you can edit in Final Cut Pro. If something "
                           "needs you, a fix appears right below."),
            QStringLiteral("checkmark.seal.fill")};
}

ManagerTip ManagerTip::workspaceAssets()
{
    return {QStringLiteral("WorkspaceAssetsTip"), QStringLiteral("Open any analyzed clip"),
            QStringLiteral("Expand this to play a clip in QuickTime, or open Quorvel's written summary of what's in it."),
            QStringLiteral("photo.stack.fill")};
}

ManagerTip ManagerTip::activityFeed()
{
    return {QStringLiteral("ActivityFeedTip"), QStringLiteral("Your recent activity"),
            QStringLiteral("A running feed of what Quorvel has been doing \u2014 chats, asset analysis, new workspaces, "
                           "and timeline proposals."),
            QStringLiteral("waveform.path.ecg")};
}

// A null store is accepted; closed tips are then remembered in memory only.
ManagerTips::ManagerTips(std::shared_ptr<UserDefaults> store) : m_store(std::move(store)) {}

ManagerTips &ManagerTips::configure()
{
    // Built on the first call and never deleted, so references to it stay valid until the process
    // ends. The exception is caught inside the initialiser: if it escaped, the static would stay
    // unset and the next call would try, and log, again.
    static ManagerTips *tips = [] {
        std::shared_ptr<UserDefaults> store;
        try {
            store = UserDefaults::standard();
        } catch (const std::exception &error) {
            LogSink::warning(QStringLiteral("ManagerTips"),
                             QStringLiteral("Tips.configure() failed: ") + QString::fromUtf8(error.what()));
        }
        return new ManagerTips(store);
    }();
    return *tips;
}

bool ManagerTips::shouldDisplay(const ManagerTip &tip) const
{
    // Asked before the store, so a tip closed in this run stays hidden even when there is no store
    // or writing to it failed.
    if (m_invalidatedThisRun.contains(tip.id))
        return false;
    return !(m_store && m_store->boolValue(storeKey(tip)));
}

void ManagerTips::invalidate(const ManagerTip &tip)
{
    // The note in memory comes before the write, so it holds whatever happens to the write. The
    // check keeps each id in the list once.
    if (!m_invalidatedThisRun.contains(tip.id))
        m_invalidatedThisRun.append(tip.id);
    if (!m_store)
        return;
    try {
        // Reached also for an id already in the list, so invalidating a tip again retries a write
        // that failed earlier.
        m_store->set(storeKey(tip), true);
    } catch (const FileSystemError &error) {
        LogSink::warning(QStringLiteral("ManagerTips"), QStringLiteral("Could not remember a closed tip: ") + error.description());
    }
}

void ManagerTipPresenter::setPresented(bool presented)
{
    // The check skips a tip that is already retired, as when the popover reports false after
    // close() has run. Presenting with true does not ask whether the tip may display; only
    // viewAppeared() does.
    if (!presented && m_tips.shouldDisplay(m_tip))
        m_tips.invalidate(m_tip);
    m_presented = presented;
}

void ManagerTipPresenter::close()
{
    m_tips.invalidate(m_tip);
    m_presented = false;
}

ManagerTipPopoverContent::ManagerTipPopoverContent(const ManagerTip &tip, std::function<void()> close, QWidget *parent)
    : ManagerTipPopoverContent(tip, std::move(close), Metrics{}, parent)
{
}

ManagerTipPopoverContent::ManagerTipPopoverContent(const ManagerTip &tip, std::function<void()> close,
                                                   const Metrics &metrics, QWidget *parent)
    : QWidget(parent)
{
    // Without a width the widget takes whatever its surroundings give it.
    if (metrics.width)
        setFixedWidth(*metrics.width);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(metrics.padding, metrics.padding, metrics.padding, metrics.padding);
    row->setSpacing(12);
    // A tip without an image leaves m_icon null, and the row then starts with the texts.
    if (tip.image) {
        auto *image = new QLabel(symbolGlyph(*tip.image));
        m_icon = image;
        image->setFixedSize(metrics.iconFrameLength, metrics.iconFrameLength);
        image->setAlignment(Qt::AlignCenter);
        QFont font = image->font();
        font.setPixelSize(22);
        styleText(image, font, SystemColors::accent());
        row->addWidget(image, 0, Qt::AlignTop);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(metrics.textSpacing);
    auto *title = new QLabel(tip.title);
    // A QLabel otherwise guesses the format, and text that looks like HTML would be rendered as
    // rich text.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    styleText(title, headlineFont(), SystemColors::primaryText());
    texts->addWidget(title);
    if (tip.message) {
        auto *message = new QLabel(*tip.message);
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        styleText(message, subheadlineFont(), SystemColors::secondaryText());
        texts->addWidget(message);
    }
    texts->addStretch(1); // texts keep to the top; the row itself must fill, or wrapped texts lose height
    // The stretch gives the texts all the width that the fixed-size parts leave: at the default
    // sizes 320 - 2 * 14 - 28 - 22 = 242 pixels for the texts and the gaps.
    row->addLayout(texts, 1);
    addMinimumSpace(row, 4);
    auto *dismiss = new QToolButton;
    dismiss->setText(symbolGlyph(QStringLiteral("xmark")));
    dismiss->setAutoRaise(true);
    QFont closeFont = dismiss->font();
    closeFont.setPixelSize(10);
    closeFont.setWeight(QFont::DemiBold);
    dismiss->setFont(closeFont);
    QPalette closePalette = dismiss->palette();
    closePalette.setColor(QPalette::ButtonText, SystemColors::secondaryText());
    dismiss->setPalette(closePalette);
    m_close = dismiss;
    dismiss->setFixedSize(metrics.closeButtonLength, metrics.closeButtonLength);
    dismiss->setToolTip(QStringLiteral("Dismiss tip"));
    dismiss->setAccessibleName(QStringLiteral("Dismiss tip"));
    // With this widget as context the connection ends when the widget is destroyed. The callback
    // may be empty, and calling an empty std::function throws, hence the test. The click hides
    // nothing by itself; that is left to the callback.
    connect(dismiss, &QToolButton::clicked, this, [close = std::move(close)] {
        if (close)
            close();
    });
    row->addWidget(dismiss, 0, Qt::AlignTop);
    // At a fixed width the wrapped texts decide the height, which never goes below theirs.
    if (metrics.width)
        setMinimumHeight(row->heightForWidth(*metrics.width));
}

} // namespace quorvel
