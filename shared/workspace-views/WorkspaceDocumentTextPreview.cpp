/*
 * Shows one document under a fixed header, in a body that is replaced whenever the load state
 * changes. The constructor builds the header, shows the loading body and starts a task that awaits
 * the caller's loader. The result arrives through setLoadState, which discards the old body and
 * has makeBody build the one for the new state. loadText is the reading side: it turns a path and
 * a limit into a loaded, too-large or failed state and touches no member of the widget.
 */
#include "shared/workspace-views/WorkspaceDocumentTextPreview.h"

#include "shared/workspace-views/WorkspaceDocumentTreeView.h"
#include "shared/workspace-views/WorkspaceViewsStyle.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/Theme.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

namespace State = WorkspaceDocumentTextPreviewState;
namespace Style = WorkspaceViewsStyle;

namespace {

// The stretch added here and the one each caller adds last share the spare height, which centres
// the rows between them. Without the closing stretch the rows would sink to the bottom. The holder
// has no parent until setLoadState puts it into the layout.
QWidget *centredColumn(QVBoxLayout *&column)
{
    auto *holder = new QWidget;
    column = new QVBoxLayout(holder);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    column->addStretch(1);
    return holder;
}

QLabel *centred(QLabel *label)
{
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// A value in the locale's digits and separators, without trailing zero decimals ("1.5", "1,5").
QString trimmedDecimal(double value, int decimals, const QLocale &locale)
{
    QString text = locale.toString(value, 'f', decimals);
    const QString point = locale.decimalPoint();
    // Zeros are cut only when there is a decimal point, so "10" without decimals cannot shrink to
    // "1". "2.0" loses its zero and then the bare point, while "1.25" stays. The digit and the
    // point are strings in Qt 6, so their own sizes are chopped.
    if (decimals > 0 && text.contains(point)) {
        while (text.endsWith(locale.zeroDigit()))
            text.chop(locale.zeroDigit().size());
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

} // namespace

WorkspaceDocumentTextPreview::WorkspaceDocumentTextPreview(WorkspaceDocumentItem item, qint64 byteLimit, Loader loader,
                                                           std::function<void()> openInDefaultApp,
                                                           WorkspaceDocumentPreviewPresentation presentation,
                                                           QWidget *parent)
    : QWidget(parent)
    , m_item(std::move(item))
    , m_byteLimit(byteLimit)
    , m_openInDefaultApp(std::move(openInDefaultApp))
    , m_presentation(std::move(presentation))
{
    setMinimumSize(560, 420);
    // A plain child widget does not paint its palette's Window colour unless it is told to fill
    // its background.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::color(Theme::Colors::backgroundRaised));
    setPalette(palette);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 14);
    header->setSpacing(8);
    header->addWidget(Style::label(symbolGlyph(documentPreviewSymbol(m_item)), 15, QFont::Normal, Style::secondary()));
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    QLabel *name = Style::oneLineLabel(m_item.displayName, TextStyle::headline, Style::primary());
    name->setObjectName(QStringLiteral("previewName"));
    names->addWidget(name);
    QLabel *path = Style::label(m_item.relativePath, TextStyle::caption, Style::secondary());
    path->setObjectName(QStringLiteral("previewPath"));
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    names->addWidget(path);
    header->addLayout(names, 1);
    column->addLayout(header);
    column->addWidget(new HairlineDivider(QColor(255, 255, 255, 26)));
    // The loading body has to be in place before the task starts. Were it set afterwards, a loader
    // that finishes without suspending would have its result covered by the spinner.
    setLoadState(State::Loading{});
    m_tasks.start([this, loader = std::move(loader)] { return load(loader); });
}

// The loader is taken by value so that the coroutine keeps its own copy across the await, whatever
// becomes of the lambda that started it.
QCoro::Task<> WorkspaceDocumentTextPreview::load(Loader loader)
{
    // The read goes through the caller's loader and reads nothing of the preview: closing the
    // preview stops the wait, not the read.
    auto reading = unlessCancelled(loader(m_byteLimit), m_tasks.token());
    WorkspaceDocumentLoadState state = co_await std::move(reading);
    setLoadState(std::move(state));
}

QString WorkspaceDocumentTextPreview::shownText() const { return m_shownText; }

void WorkspaceDocumentTextPreview::setLoadState(WorkspaceDocumentLoadState state)
{
    // Stored before makeBody runs, since that reads the state from the member and not from an
    // argument.
    m_loadState = std::move(state);
    if (m_body) {
        // deleteLater() leaves the old body alive until the event loop gets to it; hiding it at
        // once keeps it from showing beside the new one and from taking room in the layout.
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = makeBody();
    layout()->addWidget(m_body);
    // The cast relies on the constructor having installed a QVBoxLayout. The stretch gives the
    // body the height the header leaves over.
    static_cast<QVBoxLayout *>(layout())->setStretchFactor(m_body, 1);
}

// Builds the widget for the current state and on each path also sets m_shownText, so shownText()
// follows the state: empty while loading, otherwise the size notice, the failure or the document
// itself.
QWidget *WorkspaceDocumentTextPreview::makeBody()
{
    QVBoxLayout *column = nullptr;
    if (std::holds_alternative<State::Loading>(m_loadState)) {
        // The platform's regular spinner alone, centred in all the room below the header.
        auto *body = new QWidget;
        body->setObjectName(QStringLiteral("previewLoading"));
        auto *centre = new QVBoxLayout(body);
        centre->setContentsMargins(0, 0, 0, 0);
        centre->addWidget(new SpinnerView(32, Style::secondary()), 0, Qt::AlignCenter);
        m_shownText.clear();
        return body;
    }
    // Shared by the too-large and failed bodies. The click handler holds its own copy of the
    // callback and so needs nothing from the preview.
    const auto openButton = [this](AppButtonKind kind) {
        return new AppButton(QStringLiteral("Open in Default App"), QStringLiteral("arrow.up.forward.app"), kind,
                             AppButtonSize::small, false, [open = m_openInDefaultApp] {
                                 // Calling an empty std::function throws, so without a callback
                                 // the button does nothing.
                                 if (open)
                                     open();
                             });
    };
    if (const auto *large = std::get_if<State::TooLarge>(&m_loadState)) {
        QWidget *body = centredColumn(column);
        column->addWidget(centred(Style::label(QStringLiteral("Preview is size-capped"), TextStyle::headline, Style::primary())));
        // With English separators, 3,400,000 bytes against a limit of 2,000,000 read "3.4 MB
        // document; preview limit is 2 MB."
        m_shownText = byteCountText(large->size) + QStringLiteral(" document; preview limit is ") +
                      byteCountText(m_byteLimit) + QLatin1Char('.');
        column->addWidget(centred(Style::label(m_shownText, TextStyle::caption, Style::secondary())));
        column->addWidget(openButton(AppButtonKind::primary), 0, Qt::AlignHCenter);
        column->addStretch(1);
        return body;
    }
    if (const auto *failed = std::get_if<State::Failed>(&m_loadState)) {
        QWidget *body = centredColumn(column);
        column->addWidget(centred(Style::label(symbolGlyph(QStringLiteral("exclamationmark.triangle")), 22, QFont::Medium,
                                               Style::secondary())));
        // The presentation may reword the failure; without such a function the loader's text is
        // shown unchanged.
        m_shownText = m_presentation.failureText ? m_presentation.failureText(failed->text) : failed->text;
        QLabel *message = centred(Style::label(m_shownText, TextStyle::subheadline, Style::secondary()));
        message->setObjectName(QStringLiteral("previewFailure"));
        column->addWidget(message);
        column->addWidget(openButton(AppButtonKind::secondary), 0, Qt::AlignHCenter);
        column->addStretch(1);
        return body;
    }
    // Loaded is what remains after the three branches above. A further state needs a branch of its
    // own before this line, because std::get throws when the variant holds something else.
    const QString &text = std::get<State::Loaded>(m_loadState).text;
    m_shownText = text;
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the holder follow the viewport's width, which the word wrap below depends on.
    scroll->setWidgetResizable(true);
    // A bar that is always there keeps the wrapping width the same for short and long documents.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *holder = new QWidget;
    auto *content = new QVBoxLayout(holder);
    content->setContentsMargins(14, 14, 14, 14);
    // Both conditions matter: a markdown file without a supplied renderer is shown as its source
    // text.
    if (m_item.fileKind == WorkspaceDocumentFileKind::markdown && m_presentation.markdownView) {
        content->addWidget(m_presentation.markdownView(text));
    } else {
        // Workspace files may have been written by an agent: plain text, never markup.
        QLabel *plain = Style::label(text, 12, QFont::Normal, Style::primary());
        QFont mono = plain->font();
        mono.setFamily(QStringLiteral("monospace"));
        // The hint lets Qt pick another fixed-width font where no family called "monospace" is
        // found.
        mono.setStyleHint(QFont::Monospace);
        plain->setFont(mono);
        plain->setObjectName(QStringLiteral("previewText"));
        plain->setTextInteractionFlags(Qt::TextSelectableByMouse);
        plain->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        plain->setWordWrap(true);
        content->addWidget(plain);
    }
    // Takes up the spare height so that a short document stays at the top.
    content->addStretch(1);
    scroll->setWidget(holder);
    return scroll;
}

WorkspaceDocumentLoadState WorkspaceDocumentTextPreview::loadText(const QString &path, qint64 expectedSize, qint64 byteLimit)
{
    const QFileInfo info(path);
    // The size on record decides first, so that a document over the limit is never read. A
    // file that is gone has no record at all: the read below fails with its reason, whatever
    // size the scan once found.
    if (info.exists()) {
        // Something that exists but is not a regular file is judged by the size the caller
        // expected. The limit itself is allowed: with a limit of 1000, a size of 1000 goes on to
        // the read and 1001 does not.
        const qint64 size = info.isFile() ? info.size() : expectedSize;
        if (size > byteLimit)
            return State::TooLarge{size};
    }
    QByteArray bytes;
    try {
        // The limit is passed on because the file can still grow between the size check and the
        // read.
        bytes = BoundedFile::read(path, byteLimit);
    } catch (const FileSystemError &error) {
        // The size is looked up again for the message. Should the file have shrunk or vanished by
        // then, one byte over the limit is reported, so the size shown is never within the limit.
        if (error.kind() == FileSystemError::Kind::tooLarge) {
            // The file grew since: at least one byte more than the limit was found.
            return State::TooLarge{std::max(QFileInfo(path).size(), byteLimit + 1)};
        }
        return State::Failed{error.description()};
    }
    // Stateless treats the bytes as the whole text: a character cut off at the end counts as an
    // error instead of being held back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens in the conversion to QString. With `auto` here, hasError() would be
    // asked before anything had been decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return State::Failed{invalidUTF8Text};
    return State::Loaded{std::move(text)};
}

// Units are decimal, 1000 bytes to the KB. KB are whole numbers, MB have up to one decimal and GB
// up to two.
QString WorkspaceDocumentTextPreview::byteCountText(qint64 bytes, const QLocale &locale)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return locale.toString(bytes) + QStringLiteral(" bytes");
    const double value = double(bytes);
    // The bound lies where rounding would reach the next unit: 999,499 gives "999 KB", while
    // 999,500 would give "1000 KB" and so goes on to become "1 MB".
    if (value < 999500.0)
        return locale.toString(qint64(std::llround(value / 1e3))) + QStringLiteral(" KB");
    // The same rule for one decimal: 999,949,999 gives "999.9 MB", and 999,950,000 moves on to
    // become "1 GB".
    if (value < 999950000.0)
        return trimmedDecimal(value / 1e6, 1, locale) + QStringLiteral(" MB");
    return trimmedDecimal(value / 1e9, 2, locale) + QStringLiteral(" GB");
}

} // namespace quorvel
