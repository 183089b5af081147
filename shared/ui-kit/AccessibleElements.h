#pragma once

class QWidget;

namespace quorvel {

// Takes a widget, with all it holds, out of what assistive technology reads: a symbol that only
// decorates what stands beside it, a shape behind content that is read on its own.
void hideFromAccessibility(QWidget *widget);

// Makes a widget one element for assistive technology, read as its accessible name; the labels
// inside it are not read again one by one.
void readAsOneElement(QWidget *widget);

} // namespace quorvel
