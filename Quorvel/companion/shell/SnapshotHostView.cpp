/*
 * Renders the companion's pages to PNG files without showing them, then ends the process. The
 * first show of the placeholder starts a short timer; its handler walks the page list, builds each
 * page on a fresh state, draws it into an image and writes that to the output folder. Outcomes are
 * reported on stderr, one line per page, and a page that fails in one of the handled ways does not
 * stop those after it.
 */
#include "Quorvel/companion/shell/SnapshotHostView.h"

#include "Quorvel/companion/screens/PageScaffold.h"
#include "Quorvel/companion/shell/CompanionPages.h"
#include "Quorvel/companion/state/AppState.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "shared/ui-kit/Theme.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

namespace quorvel {

namespace {

// The name is the stem of the image file and appears in the report lines; the item decides which
// page is built.
struct SnapshotPage {
    const char *name;
    NavItem item;
};

const QList<SnapshotPage> &pages()
{
    using Page = NavItem::Page;
    // Built on the first call and not during static initialisation. The name "page_settings" is
    // also compared in renderAllPages, so the two must change together.
    static const QList<SnapshotPage> list{
        {"page_home", NavItem::of(Page::home)},          {"page_status", NavItem::of(Page::status)},
        {"page_agents", NavItem::of(Page::agents)},      {"page_activity", NavItem::of(Page::activity)},
        {"page_workspace", NavItem::workspace(QStringLiteral("preview"))},
        {"page_account", NavItem::of(Page::account)},    {"page_settings", NavItem::of(Page::settings)},
        {"page_help", NavItem::of(Page::help)},
    };
    return list;
}

void report(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    // Flushed line by line, so that someone reading the stream sees each result as it happens.
    std::fflush(stderr);
}

// The height the page's content asks for at this width.
int naturalHeight(QWidget &page, int width)
{
    // Picks what to measure: the widget inside a PageScaffold, else the page itself if it has a
    // layout. With neither, the page's own size hint has to do.
    QWidget *content = page.layout() ? &page : nullptr;
    if (auto *scaffold = qobject_cast<PageScaffold *>(&page))
        content = scaffold->widget();
    if (!content)
        return page.sizeHint().height();
    // Wrapped text gets taller as it gets narrower, so the height is asked for at the given width;
    // the plain hint would assume a width of its own. The minimum keeps the result from cutting
    // content off.
    if (content->hasHeightForWidth())
        return std::max(content->heightForWidth(width), content->minimumSizeHint().height());
    return content->sizeHint().height();
}

// Lets every nested layout take its size. Only layout requests are handled: any other event
// (a page's own first load, such as the activity scan) would rebuild the page mid-way, and a
// snapshot shows the page as built.
void settleLayouts()
{
    // Laying out one level can post new requests for another, so a single pass may leave nested
    // layouts unfinished.
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

} // namespace

SnapshotHostView::SnapshotHostView(QWidget *parent) : QWidget(parent)
{
    setFixedSize(420, 180);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::color(Theme::Colors::background));
    setPalette(palette);
    auto *column = new QVBoxLayout(this);
    auto *label = plainLabel(QStringLiteral("Rendering snapshots…"), Theme::Fonts::body, Theme::Colors::textSecondary);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
}

bool SnapshotHostView::isSnapshotMode(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("--snapshot"));
}

// "--snapshot out" gives "out"; with the flag as the last argument, or absent, the images go to
// the system's temporary folder.
QString SnapshotHostView::outputDirectory(const QStringList &arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--snapshot"));
    if (at >= 0 && at + 1 < arguments.size())
        return arguments.at(at + 1);
    return QDir::tempPath();
}

void SnapshotHostView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again; the pages are to be drawn once.
    if (m_started)
        return;
    m_started = true;
    // Later, so that the placeholder is on screen before the pages are drawn.
    QTimer::singleShot(150, this, [] {
        renderAllPages(outputDirectory(QCoreApplication::arguments()));
        // The code is 0 even if some page failed; the report lines carry the outcome.
        QCoreApplication::exit(0);
    });
}

void SnapshotHostView::renderAllPages(const QString &folder)
{
    for (const SnapshotPage &entry : pages()) {
        // Each page gets a state of its own that nothing refreshes: the images show the
        // screens as they are right after launch.
        AppState app;
        // Declared after the state and so destroyed before it, as the page was built on that
        // state.
        std::unique_ptr<QWidget> page(makeCompanionPage(entry.item, app, false));
        const QString name = QString::fromLatin1(entry.name);
        // The settings page is drawn at a fixed height; the others pass nullopt and are measured.
        const std::optional<int> height = name == QLatin1String("page_settings") ? std::optional(settingsHeight) : std::nullopt;
        writeSnapshot(renderPage(*page, height), name, folder);
    }
}

std::optional<QImage> SnapshotHostView::renderPage(QWidget &page, std::optional<int> height)
{
    // show() then takes the page through its normal set-up and layout, but no window appears.
    page.setAttribute(Qt::WA_DontShowOnScreen);
    // The width must be final before measuring, since the height depends on it; the 100 is only a
    // start.
    page.resize(pageWidth, 100);
    page.show();
    settleLayouts();
    const int pageHeight = height.value_or(naturalHeight(page, pageWidth));
    if (pageHeight <= 0)
        return std::nullopt;
    page.resize(pageWidth, pageHeight);
    settleLayouts();
    // The image holds scale times as many pixels each way, while the device pixel ratio set below
    // lets the painter go on in page coordinates. At a scale of 2, a page of 800 by 600 would fill
    // 1600 by 1200 pixels.
    QImage image(QSize(pageWidth, pageHeight) * scale, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.setDevicePixelRatio(scale);
    // DrawChildren alone leaves out the page's own background, so the image gets it here.
    image.fill(Theme::color(Theme::Colors::background));
    QPainter painter(&image);
    page.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    // The painter must let go of the image before the image is returned.
    painter.end();
    page.hide();
    return image;
}

void SnapshotHostView::writeSnapshot(const std::optional<QImage> &image, const QString &name, const QString &folder)
{
    // Encoding goes to memory first, so a failure there touches no file. An empty array stands for
    // both a missing image and a failed encoding.
    QByteArray png;
    if (image) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image->save(&buffer, "PNG"))
            png.clear();
    }
    if (png.isEmpty()) {
        report(QStringLiteral("snapshot failed: ") + name);
        return;
    }
    const QString fileName = name + QStringLiteral(".png");
    try {
        // Done anew for each encoded image, so a folder that cannot be made yields a line for each
        // of them.
        FileOps::makeFolders(folder);
    } catch (const FileSystemError &error) {
        // The system's own reason ("Not a directory") says what is in the way.
        report(QStringLiteral("snapshot write failed: ") + name + QStringLiteral(": The folder “") + folder
               + QStringLiteral("” couldn’t be created: ") + QString::fromLocal8Bit(std::strerror(error.errorNumber()))
               + QLatin1Char('.'));
        return;
    }
    try {
        AtomicFile::write(QDir(folder).filePath(fileName), png);
    } catch (const FileSystemError &error) {
        report(QStringLiteral("snapshot write failed: ") + name + QStringLiteral(": ") + error.description());
        return;
    }
    report(QStringLiteral("wrote ") + fileName);
}

} // namespace quorvel
