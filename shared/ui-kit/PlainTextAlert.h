#pragma once

class QMessageBox;

namespace quorvel {

// Shows an alert's text and informative text as written. Alerts carry file names, agent text and
// peers' error strings, which must never be read as markup; Qt's own text format reaches only the
// main text, so call this after the informative text is set.
void showAsPlainText(QMessageBox &box);

} // namespace quorvel
