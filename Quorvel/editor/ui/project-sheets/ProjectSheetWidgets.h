#pragma once

#include <optional>

// The pieces the project sheets share: their labels and buttons, the draft's information row
// and the trimming of typed names.

#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TextStyles.h"
#include "shared/ui-kit/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QString>

namespace quorvel::ProjectSheetWidgets {

// A text in one of the platform's text styles (its size in pixels; the style's weight unless one
// is given), in the primary label colour unless another is given.
QLabel *label(const QString &text, TextStyle style, const QColor &color = SystemColors::primaryText(),
              std::optional<QFont::Weight> weight = std::nullopt);
// A symbol or text at a font size of its own.
QLabel *label(const QString &text, const Theme::FontToken &font, const QColor &color = SystemColors::primaryText());
inline QColor secondary() { return SystemColors::secondaryText(); }
inline QColor errorRed() { return SystemColors::red(); }
// A push button; `isDefault` answers Return, the other buttons Escape where the sheet says so.
QPushButton *button(const QString &title, bool isDefault = false);
// A sheet's background and minimum width.
void styleSheetWindow(QWidget *sheet, int minimumWidth);
// The sheet's column: 24 points of padding, 20 between its parts.
QVBoxLayout *sheetColumn(QWidget *sheet);
// A bold title over a secondary line, and the close button at the top right, its symbol at
// this size in the secondary colour.
inline constexpr int closeSymbolPixelSize = 16;
// The platform's small indeterminate spinner.
inline constexpr int smallSpinnerDiameter = 16;
QHBoxLayout *titledHeader(const QString &title, const QString &subtitle, QPushButton *closeButton);
// The platform's linear progress bar: a thin rounded track, its done part in the accent colour.
inline constexpr int progressBarHeight = 6;
void styleLinearProgress(QProgressBar *bar);
// Escape without modifiers, which closes or cancels a sheet.
bool isPlainEscape(const QKeyEvent *event);

// "Duration: 12.3s", whatever the locale.
QString durationText(double seconds);
// "1920×1080 @ 30fps".
QString formatText(qint64 width, qint64 height, qint64 fps);
// Trimmed of white space and line breaks at both ends.
QString trimmedName(const QString &text);

} // namespace quorvel::ProjectSheetWidgets
