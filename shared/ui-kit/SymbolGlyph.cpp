/*
 * Turns symbol names into ordinary text characters, so icons can be drawn with any font that has
 * them and no image files are needed. One table holds every pairing; the lookup, the list of names
 * and the pixmap painter all go through it, so a new symbol needs only a new entry there. Widgets
 * that paint for themselves can take the glyph as text and draw it with their own font and pen,
 * while callers that need an image get one painted at the screen's pixel density.
 */
#include "shared/ui-kit/SymbolGlyph.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace quorvel {

namespace {

// Gives the one shared table, built on the first call and kept until the program ends. The
// language makes the first call of a local static safe against a second thread arriving at the
// same time, and nothing changes the table afterwards, so later reads need no lock.
const QHash<QString, QString> &glyphTable()
{
    // The key is the full symbol name, and variants are entries of their own: "star" gives an
    // outlined star and "star.fill" a solid one. Several names may share a character, as "film",
    // "film.stack" and "tray.full" do, so a glyph can't be turned back into its name. A value is a
    // string and not always one character: "textformat.abc" gives "abc". Keep each name to a
    // single entry, because a hash holds one value per key and a repeated name would leave only
    // one of its glyphs in use.
    static const QHash<QString, QString> glyphs{
        {QStringLiteral("plus"), QStringLiteral("+")},
        {QStringLiteral("xmark"), QStringLiteral("\u2715")},
        {QStringLiteral("checkmark"), QStringLiteral("\u2713")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("\u2714")},
        {QStringLiteral("circle"), QStringLiteral("\u25CB")},
        {QStringLiteral("info.circle.fill"), QStringLiteral("\u2139")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("\u26A0")},
        {QStringLiteral("xmark.octagon.fill"), QStringLiteral("\u2716")},
        {QStringLiteral("checkmark.seal.fill"), QStringLiteral("\u2714")},
        {QStringLiteral("photo.stack.fill"), QStringLiteral("\u25A3")},
        // The platform's logo has no character outside its own fonts: a filled circle stands in.
        {QStringLiteral("applelogo"), QStringLiteral("\u25CF")},
        {QStringLiteral("waveform.path.ecg"), QStringLiteral("\u223F")},
        {QStringLiteral("tray"), QStringLiteral("\u25AD")},
        // The panel's chrome.
        {QStringLiteral("books.vertical"), QStringLiteral("\u2161")},
        {QStringLiteral("tray.full"), QStringLiteral("\u25A4")},
        {QStringLiteral("folder"), QStringLiteral("\u25A1")},
        {QStringLiteral("bubble.left"), QStringLiteral("\u25AD")},
        // The feedback form's categories and a local project's badge.
        {QStringLiteral("ladybug"), QStringLiteral("\u2609")},
        {QStringLiteral("lightbulb"), QStringLiteral("\u263C")},
        {QStringLiteral("desktopcomputer"), QStringLiteral("\u25AD")},
        {QStringLiteral("bubble.left.and.text.bubble.right"), QStringLiteral("\u2637")},
        {QStringLiteral("play.circle"), QStringLiteral("\u25B6")},
        {QStringLiteral("clock"), QStringLiteral("\u25F7")},
        {QStringLiteral("clock.badge.questionmark"), QStringLiteral("?")},
        {QStringLiteral("cpu"), QStringLiteral("\u25A6")},
        {QStringLiteral("chevron.down"), QStringLiteral("\u2304")},
        {QStringLiteral("circle.fill"), QStringLiteral("\u25CF")},
        {QStringLiteral("person.crop.circle.fill"), QStringLiteral("\u263A")},
        {QStringLiteral("person.crop.circle.badge.exclamationmark"), QStringLiteral("!")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("\u21BB")},
        {QStringLiteral("arrow.up.forward.app"), QStringLiteral("\u2197")},
        {QStringLiteral("arrow.left.and.right"), QStringLiteral("\u2194")},
        {QStringLiteral("rectangle.portrait.and.arrow.right"), QStringLiteral("\u21E5")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("\u2716")},
        {QStringLiteral("film.stack"), QStringLiteral("\u25A4")},
        {QStringLiteral("pencil"), QStringLiteral("\u270E")},
        {QStringLiteral("bolt.fill"), QStringLiteral("\u26A1")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("\u2750")},
        {QStringLiteral("hand.thumbsup"), QStringLiteral("\u25B3")},
        {QStringLiteral("hand.thumbsup.fill"), QStringLiteral("\u25B2")},
        {QStringLiteral("hand.thumbsdown"), QStringLiteral("\u25BD")},
        {QStringLiteral("hand.thumbsdown.fill"), QStringLiteral("\u25BC")},
        {QStringLiteral("text.bubble"), QStringLiteral("\u2709")},
        {QStringLiteral("chevron.right"), QStringLiteral("\u203A")},
        {QStringLiteral("square"), QStringLiteral("\u2610")},
        {QStringLiteral("checkmark.square.fill"), QStringLiteral("\u2611")},
        {QStringLiteral("minus.circle.fill"), QStringLiteral("\u2296")},
        {QStringLiteral("circle.dashed"), QStringLiteral("\u25CC")},
        {QStringLiteral("brain"), QStringLiteral("\u2742")},
        // The panel's layout: accordions, overflow menu, dock and files pane.
        {QStringLiteral("ellipsis.circle"), QStringLiteral("\u22EF")},
        {QStringLiteral("rectangle.rightthird.inset.filled"), QStringLiteral("\u25E8")},
        {QStringLiteral("gearshape"), QStringLiteral("\u2699")},
        {QStringLiteral("trash"), QStringLiteral("\u232B")},
        {QStringLiteral("person.crop.circle"), QStringLiteral("\u25CE")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("\u26B2")},
        {QStringLiteral("sparkles"), QStringLiteral("\u2726")},
        {QStringLiteral("stopwatch"), QStringLiteral("\u25F7")},
        {QStringLiteral("wand.and.stars"), QStringLiteral("\u2726")},
        {QStringLiteral("stop.circle"), QStringLiteral("\u25A3")},
        {QStringLiteral("externaldrive.badge.exclamationmark"), QStringLiteral("\u26C1")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("\u26A0")},
        {QStringLiteral("doc"), QStringLiteral("\u25AF")},
        {QStringLiteral("film"), QStringLiteral("\u25A4")},
        // The composer, its mention list and the skills catalogue.
        {QStringLiteral("wand.and.rays"), QStringLiteral("\u2727")},
        {QStringLiteral("at"), QStringLiteral("@")},
        {QStringLiteral("arrow.up"), QStringLiteral("\u2191")},
        {QStringLiteral("stop.fill"), QStringLiteral("\u25A0")},
        {QStringLiteral("paperplane.fill"), QStringLiteral("\u27A4")},
        {QStringLiteral("doc.text"), QStringLiteral("\u2263")},
        {QStringLiteral("timeline.selection"), QStringLiteral("\u25AD")},
        {QStringLiteral("command"), QStringLiteral("\u2318")},
        {QStringLiteral("arrow.up.message.fill"), QStringLiteral("\u2191")},
        {QStringLiteral("scissors"), QStringLiteral("\u2702")},
        {QStringLiteral("square.stack.3d.up.fill"), QStringLiteral("\u25A5")},
        {QStringLiteral("doc.on.doc.fill"), QStringLiteral("\u25A3")},
        {QStringLiteral("globe"), QStringLiteral("\u25CD")},
        {QStringLiteral("doc.text.fill"), QStringLiteral("\u2261")},
        {QStringLiteral("arrow.down.circle.fill"), QStringLiteral("\u21E9")},
        {QStringLiteral("textformat.abc.dottedunderline"), QStringLiteral("A")},
        {QStringLiteral("rectangle.compress.vertical"), QStringLiteral("\u21D5")},
        {QStringLiteral("paintbrush.fill"), QStringLiteral("\u270E")},
        {QStringLiteral("music.note"), QStringLiteral("\u266A")},
        {QStringLiteral("mic.fill"), QStringLiteral("\u25C9")},
        {QStringLiteral("record.circle.fill"), QStringLiteral("\u25C9")},
        {QStringLiteral("pause.fill"), QStringLiteral("\u2016")},
        {QStringLiteral("pin.fill"), QStringLiteral("\u26B2")},
        // The panel's transcript: sign-in card, library rows, badges and the jump button.
        {QStringLiteral("books.vertical.fill"), QStringLiteral("\u2016")},
        {QStringLiteral("g.circle"), QStringLiteral("G")},
        {QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("\u2632")},
        {QStringLiteral("exclamationmark.circle"), QStringLiteral("\u2762")},
        {QStringLiteral("arrow.down"), QStringLiteral("\u2193")},
        // The editor's toolbars and toasts.
        {QStringLiteral("doc.badge.plus"), QStringLiteral("\u2295")},
        {QStringLiteral("tray.and.arrow.down"), QStringLiteral("\u21A7")},
        {QStringLiteral("icloud.and.arrow.up"), QStringLiteral("\u2601")},
        {QStringLiteral("checkmark.icloud.fill"), QStringLiteral("\u2714")},
        // The companion's navigation, status rows, remedies and settings.
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("\u27F3")},
        {QStringLiteral("arrow.up.forward"), QStringLiteral("\u2197")},
        {QStringLiteral("bolt.horizontal.fill"), QStringLiteral("\u26A1")},
        {QStringLiteral("bubble.left.and.bubble.right.fill"), QStringLiteral("\u2632")},
        {QStringLiteral("bubble.left.and.text.bubble.right.fill"), QStringLiteral("\u2637")},
        {QStringLiteral("bubble.left.fill"), QStringLiteral("\u25AC")},
        {QStringLiteral("chevron.compact.right"), QStringLiteral("\u203A")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("\u21BA")},
        {QStringLiteral("cpu.fill"), QStringLiteral("\u25A6")},
        {QStringLiteral("ellipsis.circle.fill"), QStringLiteral("\u22EF")},
        {QStringLiteral("film.fill"), QStringLiteral("\u25A4")},
        {QStringLiteral("film.stack.fill"), QStringLiteral("\u25A4")},
        {QStringLiteral("folder.badge.questionmark"), QStringLiteral("?")},
        {QStringLiteral("folder.fill"), QStringLiteral("\u25A0")},
        {QStringLiteral("folder.fill.badge.plus"), QStringLiteral("\u229E")},
        {QStringLiteral("gearshape.fill"), QStringLiteral("\u2699")},
        {QStringLiteral("house.fill"), QStringLiteral("\u2302")},
        {QStringLiteral("lock.fill"), QStringLiteral("\u26B7")},
        {QStringLiteral("lock.shield"), QStringLiteral("\u25C8")},
        {QStringLiteral("lock.shield.fill"), QStringLiteral("\u25C8")},
        {QStringLiteral("person.badge.key"), QStringLiteral("\u26B7")},
        {QStringLiteral("person.badge.key.fill"), QStringLiteral("\u26B7")},
        {QStringLiteral("play.fill"), QStringLiteral("\u25B6")},
        {QStringLiteral("puzzlepiece.extension.fill"), QStringLiteral("\u2756")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("?")},
        {QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("\u2261")},
        // The document kinds of the workspace files.
        {QStringLiteral("text.alignleft"), QStringLiteral("\u2263")},
        {QStringLiteral("doc.richtext"), QStringLiteral("\u25A4")},
        {QStringLiteral("rectangle.on.rectangle"), QStringLiteral("\u2750")},
        {QStringLiteral("tablecells"), QStringLiteral("\u229E")},
        {QStringLiteral("questionmark.circle.fill"), QStringLiteral("?")},
        {QStringLiteral("rectangle.3.group.fill"), QStringLiteral("\u25A5")},
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("\u2630")},
        {QStringLiteral("switch.2"), QStringLiteral("\u25D1")},
        {QStringLiteral("terminal.fill"), QStringLiteral("\u2328")},
        {QStringLiteral("wrench.and.screwdriver"), QStringLiteral("\u2692")},
        {QStringLiteral("wrench.and.screwdriver.fill"), QStringLiteral("\u2692")},
        {QStringLiteral("lifepreserver"), QStringLiteral("\u2295")},
        // The kinds of assets on chat chips.
        {QStringLiteral("waveform"), QStringLiteral("\u223F")},
        {QStringLiteral("photo"), QStringLiteral("\u25A6")},
        {QStringLiteral("textformat"), QStringLiteral("A")},
        {QStringLiteral("captions.bubble"), QStringLiteral("\u2637")},
        {QStringLiteral("doc.questionmark"), QStringLiteral("?")},
        // The assets panel's tiles, sort menu and previews.
        {QStringLiteral("star"), QStringLiteral("\u2606")},
        {QStringLiteral("star.fill"), QStringLiteral("\u2605")},
        {QStringLiteral("video.fill"), QStringLiteral("\u25B6")},
        {QStringLiteral("text.quote"), QStringLiteral("\u201C")},
        {QStringLiteral("captions.bubble.fill"), QStringLiteral("\u2637")},
        {QStringLiteral("text.bubble.fill"), QStringLiteral("\u2709")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("\u229E")},
        {QStringLiteral("textformat.abc"), QStringLiteral("abc")},
        {QStringLiteral("chevron.left"), QStringLiteral("\u2039")},
        {QStringLiteral("questionmark.diamond"), QStringLiteral("?")},
        {QStringLiteral("photo.on.rectangle"), QStringLiteral("\u25A8")},
        {QStringLiteral("photo.on.rectangle.angled"), QStringLiteral("\u25A8")},
        // The editor's transport, canvas, inspector and chat column, and the panel's dismiss buttons.
        {QStringLiteral("arrow.counterclockwise.circle.fill"), QStringLiteral("\u21BA")},
        {QStringLiteral("arrow.left.arrow.right"), QStringLiteral("\u21C4")},
        {QStringLiteral("arrow.right.doc.on.clipboard"), QStringLiteral("\u2750")},
        {QStringLiteral("arrow.uturn.backward.circle"), QStringLiteral("\u21B6")},
        {QStringLiteral("arrow.uturn.forward.circle"), QStringLiteral("\u21B7")},
        {QStringLiteral("backward.frame.fill"), QStringLiteral("\u25C1")},
        {QStringLiteral("forward.frame.fill"), QStringLiteral("\u25B7")},
        {QStringLiteral("gobackward"), QStringLiteral("\u21BA")},
        {QStringLiteral("brain.head.profile"), QStringLiteral("\u2742")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("\u25CF")},
        {QStringLiteral("checkmark.icloud"), QStringLiteral("\u2714")},
        {QStringLiteral("clock.badge.exclamationmark"), QStringLiteral("!")},
        {QStringLiteral("exclamationmark.bubble"), QStringLiteral("\u2762")},
        {QStringLiteral("face.smiling"), QStringLiteral("\u263A")},
        {QStringLiteral("hand.draw"), QStringLiteral("\u270E")},
        {QStringLiteral("icloud.fill"), QStringLiteral("\u2601")},
        {QStringLiteral("mic.circle"), QStringLiteral("\u25C9")},
        {QStringLiteral("minus.magnifyingglass"), QStringLiteral("\u2212")},
        {QStringLiteral("plus.magnifyingglass"), QStringLiteral("+")},
        {QStringLiteral("movieclapper.fill"), QStringLiteral("\u25A4")},
        {QStringLiteral("person.crop.circle.badge.xmark"), QStringLiteral("\u2716")},
        {QStringLiteral("play.rectangle"), QStringLiteral("\u25B6")},
        {QStringLiteral("plus.circle.fill"), QStringLiteral("\u2295")},
        {QStringLiteral("rectangle.ratio.16.to.9"), QStringLiteral("\u25AD")},
        {QStringLiteral("sparkles.rectangle.stack"), QStringLiteral("\u2726")},
        {QStringLiteral("sparkles.square.filled.on.square"), QStringLiteral("\u2726")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("\u21A7")},
        {QStringLiteral("square.and.arrow.up.on.square"), QStringLiteral("\u2191")},
        {QStringLiteral("square.stack.3d.down.right.fill"), QStringLiteral("\u25A5")},
        {QStringLiteral("wand.and.sparkles"), QStringLiteral("\u2727")},
        {QStringLiteral("xmark.circle"), QStringLiteral("\u2715")},
        {QStringLiteral("xmark.rectangle"), QStringLiteral("\u2715")},
        // The caption editors' notes and buttons.
        {QStringLiteral("square.on.square"), QStringLiteral("\u2750")},
        {QStringLiteral("rectangle.split.3x1"), QStringLiteral("\u25EB")},
        {QStringLiteral("text.word.spacing"), QStringLiteral("\u2423")},
    };
    // Returned by reference, so a lookup doesn't copy the table; the static storage keeps that
    // reference valid after the function returns.
    return glyphs;
}

} // namespace

// Gives the text to draw for a name and never an empty string, so a caller can draw the result
// without checking it. The name must match a key exactly, capitals included: "Plus" isn't found
// although "plus" is.
QString symbolGlyph(const QString &symbolName)
{
    // A name without an entry, the empty one included, comes out as a bullet, so a gap in the
    // table shows as a small dot in the interface instead of a blank. Nothing is stripped from the
    // name to find a near match: "trash.fill" gives the bullet even though "trash" has an entry.
    // No entry uses the bullet itself, so seeing it means the name is missing.
    return glyphTable().value(symbolName, QStringLiteral("\u2022"));
}

// Lists the names that symbolGlyph() answers with a glyph of their own, so a caller can tell
// whether a name would fall back to the bullet. The list is built anew on every call; keep it when
// checking many names.
QStringList knownSymbolNames()
{
    // A hash has no fixed order, so the names come in an arbitrary one that may differ between
    // runs. Sort them before showing or comparing them.
    return glyphTable().keys();
}

// Paints a symbol centred on a transparent square. `side` and `pixelSize` are both in logical
// pixels and independent of each other: the first sets the room, the second the size of the glyph
// in it. An unknown name still gives a picture, with the bullet on it. A side of zero gives a null
// pixmap. Each call paints afresh, so a caller that redraws often should keep the result.
QPixmap symbolPixmap(const QString &symbolName, int side, const QFont &font, int pixelSize, const QColor &colour)
{
    // The application's ratio is the highest among its screens, so the picture is sharp on the
    // densest one and is scaled down on the others. The fallback to 1.0 covers only this read: a
    // QPixmap needs a running QGuiApplication in any case.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // The store is sized in device pixels: a side of 16 at a ratio of 2 gives 32 by 32. With a
    // fractional ratio the product is rounded to whole pixels, so 18 at 1.25, which is 22.5,
    // becomes 23.
    QPixmap pixmap(QSize(side, side) * ratio);
    // This has to come before the painter is opened, since the painter takes its scale from the
    // pixmap at that point. From then on coordinates are logical, and a 16 by 16 rectangle covers
    // all 32 by 32 device pixels. Without it the glyph would fill only the top left quarter at a
    // ratio of 2.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined, so it is cleared before anything is drawn; the area
    // around the glyph then lets the background through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The caller's font is copied, which keeps its family and weight for the glyph while only the
    // size changes.
    QFont glyphFont = font;
    // A pixel size replaces whatever point size the font carried, so the glyph keeps its
    // proportion to `side` whatever the screen's dots per inch. It is scaled by the ratio like
    // every other length here: 12 at a ratio of 2 is drawn 24 device pixels high. It must be above
    // zero, as QFont ignores other values with a warning.
    glyphFont.setPixelSize(pixelSize);
    painter.setFont(glyphFont);
    // Text is drawn with the pen, not the brush, and an alpha in `colour` carries over to the
    // glyph.
    painter.setPen(colour);
    // The centring goes by the font's line height and the width of the text, not by the ink of the
    // glyph, so a character that sits high or low in its line looks slightly off centre. A glyph
    // larger than the square is cut off at its edges; leave some room between `pixelSize` and
    // `side`.
    painter.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, symbolGlyph(symbolName));
    // The ratio travels with the pixmap, so whoever draws it gets a picture `side` logical pixels
    // wide. Its width() still counts device pixels: 32 for a side of 16 at a ratio of 2.
    return pixmap;
}

} // namespace quorvel
