/*
 * Paints on a QImage in place: a three-band border around it, a text caption over it, or a filled
 * rectangle in it. Each operation refuses a null image, opens a Painter and fails if that is not
 * active or does not end well. Settings come from the shared options, which captioning also writes
 * to.
 */
#include "engine/xform.h"

#include <algorithm>
#include <climits>
#include <utility>

#include <QColorSpace>
#include <QDate>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include "engine/painter.h"
#include "foundation/options.h"
#include "foundation/utility.h"

namespace {

// The counter's range, as the options page edits it; a counter at its
// largest value stays there.
constexpr qint64 largest_caption_counter = 9999999;

// caption_text with its placeholders replaced; takes the counter and
// advances it.
QString caption_text(const QString& source)
{
    const QDate today = QDate::currentDate();
    const QFileInfo file(source);
    // A hand-edited settings file may hold any number: it is read into the
    // range, and the next one is counted in 64 bits.
    const qint64 counter =
        std::clamp<qint64>(options["caption_counter"], 0, largest_caption_counter);
    // The caption gets the value from before this step: with 7 stored, %C becomes 7 and 8 is
    // saved.
    options.set("caption_counter", int(std::min(counter + 1, largest_caption_counter)));
    QString text = options.sval("caption_text");
    text.replace("%Y", today.toString("yyyy"));
    text.replace("%M", today.toString("MM"));
    text.replace("%D", today.toString("dd"));
    // For "a.tar.gz" the complete base name is "a.tar" and the suffix "gz".
    text.replace("%N", file.completeBaseName());
    text.replace("%E", file.suffix());
    text.replace("%C", QString::number(counter));
    return text;
}

QFont caption_font()
{
    QFont font(options.sval("caption_fontname"));
    font.setPixelSize(std::max(1, options["caption_fontheight"]));
    // 1 is bold, 2 italic, 3 both; other numbers set neither.
    const int style = options["caption_fontstyle"];
    font.setBold(style == 1 || style == 3);
    font.setItalic(style == 2 || style == 3);
    return font;
}

// Gives the top-left corner of the text box: 0 to 2 run along the top, 3 is the centre, 4 to 6 run
// along the bottom. The margin does not count on a centred axis. With align 6 and margin 10, a
// 200x30 text in an 800x600 image lands at (590, 560).
QPoint caption_position(int align, const QSize& image, const QSize& text, int margin)
{
    const double W = image.width(), H = image.height(), tw = text.width(), th = text.height();
    const double g = margin;
    switch (align) {
    case 0: return QPoint(int(g), int(g));
    case 1: return QPoint(int((W - tw) / 2), int(g));
    case 2: return QPoint(int(W - tw - g), int(g));
    case 3: return QPoint(int((W - tw) / 2), int((H - th) / 2));
    case 4: return QPoint(int(g), int(H - th - g));
    case 5: return QPoint(int((W - tw) / 2), int(H - th - g));
    case 6: return QPoint(int(W - tw - g), int(H - th - g));
    default: return QPoint(0, 0);
    }
}

} // namespace

namespace Xform {

bool frame(QImage& image)
{
    if (image.isNull())
        return false;
    const int outer = std::max(0, options["frame_outer_width"]);
    const int middle = std::max(0, options["frame_middle_width"]);
    const int inner = std::max(0, options["frame_inner_width"]);
    // Summed in 64 bits because large widths would overflow an int; the size is checked against
    // INT_MAX before it is narrowed.
    const qint64 t = qint64(outer) + middle + inner;
    const qint64 width = image.width() + 2 * t;
    const qint64 height = image.height() + 2 * t;
    if (width > INT_MAX || height > INT_MAX || !Painter::fits(QSize(int(width), int(height)), 24))
        return false;

    // Holds the original pixels while image becomes the larger canvas.
    const QImage picture = image;
    Painter painter(&image, QSize(int(width), int(height)));
    if (!painter.is_active())
        return false;
    // With a 1-pixel pen the outline of this rectangle is the outermost
    // ring of pixels.
    QRect ring(0, 0, int(width) - 1, int(height) - 1);
    const std::pair<int, const char*> bands[] = {{outer, "frame_outer_color"},
                                                 {middle, "frame_middle_color"},
                                                 {inner, "frame_inner_color"}};
    // The ring shrinks by one pixel per side after each outline and carries on into the next band.
    // Widths 2, 0 and 1 draw three rings, so the picture goes at (3, 3).
    for (const auto& band : bands) {
        painter->setPen(options.cval(band.second));
        for (int i = 0; i < band.first; ++i) {
            painter->drawRect(ring);
            ring.adjust(1, 1, -1, -1);
        }
    }
    painter->drawImage(int(t), int(t), picture);
    if (!painter.end())
        return false;
    // The new canvas comes without the picture's colour space.
    image.setColorSpace(picture.colorSpace());
    return true;
}

bool caption(QImage& image, const QString& source)
{
    if (image.isNull())
        return false;
    const QString text = caption_text(source);
    Painter painter(&image);
    if (!painter.is_active())
        return false;
    const QFont font = caption_font();
    painter->setFont(font);
    if (options["caption_colortype"] == 0) {
        QColor colour = options.cval("caption_color");
        // 100 gives alpha 255, fully opaque; 50 gives 127, as the fraction is cut off.
        const double opacity = options.dval("caption_transparency") / 100.0 * 255.0;
        colour.setAlpha(int(std::max(0.0, std::min(255.0, opacity))));
        painter->setPen(colour);
    } else {
        // Exclusion with white inverts the pixels beneath, so no caption colour is read here.
        painter->setPen(Qt::white);
        painter->setCompositionMode(QPainter::CompositionMode_Exclusion);
    }
    // Measured with the font and flags used for drawing, so the box matches the text.
    const QSize size = QFontMetrics(font).size(0, text);
    const QPoint at = caption_position(options["caption_align"], image.size(), size,
                                       options["caption_margin"]);
    painter->drawText(QRect(at, size), 0, text);
    return painter.end();
}

bool fill(QImage& image, const QString& crop)
{
    const QRect rect = string_to_rect(crop);
    // An empty rectangle counts as failure and leaves the image untouched.
    if (image.isNull() || rect.width() < 1 || rect.height() < 1)
        return false;
    Painter painter(&image);
    if (!painter.is_active())
        return false;
    painter->fillRect(rect, options.cval("general_fillcolor"));
    return painter.end();
}

} // namespace Xform
