/*
 * Draws a round plus button whose menu adds local documents to the current project's workspace. A
 * click opens the menu, its actions open a file or folder dialog, and the dialog's answer goes to
 * importDocuments(), which starts runImport() in m_tasks. The copying happens on a blocking
 * executor, and its count or error line is handed to m_onImportFinished. The button is enabled
 * only while imports are allowed and the host has a current project.
 */
#include "Quorvel/editor/ui/workspace-files/AddFilesButton.h"

#include "Quorvel/editor/ui/workspace-files/WorkspaceFilesHost.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/FileSystemError.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/workspace/WorkspaceDocumentImportService.h"

#include <QFileDialog>
#include <QMenu>
#include <QPainter>

namespace quorvel {

namespace {

bool addFilesUnderTests() { return LaunchEnvironment::arguments().contains(QStringLiteral("--run-tests")); }

QString documentNameFilter()
{
    // Qt reads the patterns between the parentheses, separated by spaces: extensions "pdf" and
    // "txt" would give "Documents (*.pdf *.txt)".
    QStringList patterns;
    for (const QString &extension : WorkspaceDocumentImportService::supportedFileExtensions())
        patterns.append(QStringLiteral("*.") + extension);
    return QStringLiteral("Documents (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// The copying, off the main thread: the count copied or the failure's one line.
AddFilesButton::ImportResult copyDocuments(const QStringList &paths, const QString &workspace)
{
    // These two kinds of error become a result with a count of 0, so the awaiting coroutine gets
    // them as a value. Other exceptions pass through.
    try {
        return {int(WorkspaceDocumentImportService::importDocuments(paths, workspace).size()), std::nullopt};
    } catch (const WorkspaceDocumentImportService::ImportError &error) {
        return {0, error.description()};
    } catch (const FileSystemError &error) {
        return {0, error.description()};
    }
}

} // namespace

AddFilesButton::AddFilesButton(WorkspaceFilesHost *host, double buttonDiameter, double iconSize, QString helpText,
                               ImportFinished onImportFinished, QWidget *parent)
    : HoverTrackingButton(parent)
    , m_host(host)
    , m_iconSize(iconSize)
    , m_onImportFinished(std::move(onImportFinished))
    , m_menu(new QMenu(this))
{
    const int diameter = qRound(buttonDiameter);
    setFixedSize(diameter, diameter);
    // A click leaves the keyboard focus where it was, for example in a text field.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(helpText);
    hoverTooltip(this, helpText);
    connect(m_menu->addAction(symbolGlyph(QStringLiteral("doc")) + QStringLiteral(" Add Local Files")), &QAction::triggered,
            this, &AddFilesButton::chooseFiles);
    connect(m_menu->addAction(symbolGlyph(QStringLiteral("folder")) + QStringLiteral(" Add Local Folder")),
            &QAction::triggered, this, &AddFilesButton::chooseFolder);
    // Opens at the button's lower left corner. popup() returns at once, and the choice arrives
    // through the actions' signals.
    connect(this, &QAbstractButton::clicked, this, [this] { m_menu->popup(mapToGlobal(QPoint(0, height()))); });
    if (m_host)
        connect(m_host, &WorkspaceFilesHost::currentProjectChanged, this, &AddFilesButton::updateEnabled);
    // The signal above only reports later changes, so the starting state is set here. Without a
    // host the button stays disabled.
    updateEnabled();
}

void AddFilesButton::setImportEnabled(bool enabled)
{
    m_importEnabled = enabled;
    updateEnabled();
}

void AddFilesButton::updateEnabled()
{
    setEnabled(m_importEnabled && m_host && m_host->currentProjectID());
    update();
}

void AddFilesButton::chooseFiles()
{
    if (addFilesUnderTests()) {
        // Opens no dialog under tests. The empty list still runs the workspace check, so a missing
        // workspace is reported and otherwise nothing happens.
        importDocuments({});
        return;
    }
    auto *dialog = new QFileDialog(window(), QStringLiteral("Add Local Files"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(documentNameFilter());
    // Emitted only when the user accepts, so cancelling starts nothing. The dialog belongs to the
    // window and may outlive the button; having the button as context drops the connection with
    // it.
    connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList &files) { importDocuments(files); });
    dialog->open();
}

void AddFilesButton::chooseFolder()
{
    if (addFilesUnderTests()) {
        importDocuments({});
        return;
    }
    auto *dialog = new QFileDialog(window(), QStringLiteral("Add Local Folder"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // This mode gives a single folder, which is passed on as a list of one; the folder's contents
    // are not listed here.
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &folder) {
        if (!folder.isEmpty())
            importDocuments({folder});
    });
    dialog->open();
}

void AddFilesButton::importDocuments(const QStringList &paths)
{
    // Checked before the empty list, so that a missing workspace is reported even when no path was
    // given.
    const std::optional<QString> workspace = m_host ? m_host->currentProjectWorkspaceURL() : std::nullopt;
    if (!workspace) {
        if (m_onImportFinished)
            m_onImportFinished({0, WorkspaceDocumentImportService::ImportError::missingWorkspace().description()});
        return;
    }
    if (paths.isEmpty())
        return;
    // The workspace is fixed at this moment: switching projects during the copying does not
    // redirect it.
    m_tasks.start([this, paths, workspace = *workspace] { return runImport(paths, workspace); });
}

QCoro::Task<> AddFilesButton::runImport(QStringList paths, QString workspace)
{
    // The lambda takes copies and leaves the button alone, since it runs on another thread.
    auto copying = BlockingExecutor::shared().runBlocking([paths, workspace] { return copyDocuments(paths, workspace); },
                                                          m_tasks.token());
    const ImportResult result = co_await std::move(copying);
    // A cancelled import ends without a report, though some or all of its copying may already be
    // done.
    if (m_tasks.token().isCancelled())
        co_return;
    if (m_onImportFinished)
        m_onImportFinished(result);
}

void AddFilesButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(rect());
    // The system blue's own gradient, the same under the pointer: a plain button has no hover look.
    QLinearGradient fill(circle.topLeft(), circle.bottomLeft());
    fill.setColorAt(0, SystemColors::blue());
    // darker(116) divides the brightness by 1.16, so the circle gets slightly deeper towards its
    // bottom.
    fill.setColorAt(1, SystemColors::blue().darker(116));
    // Stays in force for the plus sign too, so a disabled button fades as a whole. This is why
    // updateEnabled() asks for a repaint.
    painter.setOpacity(isEnabled() ? 1.0 : 0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    QFont font = painter.font();
    // Sized in pixels, so the plus sign keeps its proportion to the fixed circle whatever the
    // font's point size.
    font.setPixelSize(qRound(m_iconSize));
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, symbolGlyph(QStringLiteral("plus")));
}

} // namespace quorvel
