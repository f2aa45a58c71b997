/*
 * Counts the canvas image into four histograms and shows each as a coloured plot. The constructor
 * fetches the image once, then compute_histograms tallies it in bands of rows, adds the bands
 * together and draws the plots to a common level. After that the event filter on the plot labels
 * only turns pointer positions into bin numbers.
 */
#include "dialogs/histogramdialog.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <QEvent>
#include <QMouseEvent>

#include "dialogs/canvaspreview.h"
#include "dialogs/dialogflags.h"
#include "dialogs/placement.h"
#include "engine/grey.h"
#include "engine/rowbands.h"
#include "widgets/waitcursor.h"
#include "ui_histogramdialog.h"

namespace {

// Bins of one band of rows; 32 bits hold the counts of any QImage.
struct Tallies {
    quint32 grey[256];
    quint32 r[256];
    quint32 g[256];
    quint32 b[256];

    Tallies()
    {
        // Clearing the whole object this way is valid only while it holds nothing but plain
        // integer arrays.
        std::memset(this, 0, sizeof(Tallies));
    }

    void add_rows(const QImage& image, int y0, int y1)
    {
        const int width = image.width();
        for (int y = y0; y < y1; ++y) {
            // The row start is fetched anew each time because QImage pads rows to 4 bytes: 5
            // pixels take 15 bytes but the row takes 16. The step of 3 relies on the RGB888
            // layout.
            const uchar* p = image.constScanLine(y);
            for (int x = 0; x < width; ++x, p += 3) {
                ++grey[Grey::table(p[0], p[1], p[2])];
                ++r[p[0]];
                ++g[p[1]];
                ++b[p[2]];
            }
        }
    }
};

void add_to(Histogram& histogram, const quint32* bins)
{
    for (int v = 0; v < 256; ++v)
        histogram.bins[v] += bins[v];
}

} // namespace

QImage gray_to_rgb_image(const Image& image)
{
    if (image.is_empty())
        return QImage();
    QImage rgb(image.width, image.height, QImage::Format_RGB888);
    for (int y = 0; y < image.height; ++y) {
        const uchar* in = image.pointer(0, y);
        uchar* out = rgb.scanLine(y);
        for (int x = 0; x < image.width; ++x, out += 3)
            out[0] = out[1] = out[2] = in[x];
    }
    return rgb;
}

QPixmap colored_plot_pixmap(const Image& plot, const QColor& colour)
{
    // The flags ask for no dithering, which would scatter stray pixels over the plot.
    QImage indexed = gray_to_rgb_image(plot).convertToFormat(QImage::Format_Indexed8,
                                                             Qt::ThresholdDither | Qt::AvoidDither);
    QVector<QRgb> table = indexed.colorTable();
    // Entries added here are 0, which differs from opaque black, so the loop colours them too; no
    // pixel refers to them.
    table.resize(256);
    for (QRgb& entry : table) {
        // Every level other than black gets the full colour, so shades of grey in the plot are not
        // kept apart.
        if (entry != qRgb(0, 0, 0))
            entry = colour.rgb();
    }
    indexed.setColorTable(table);
    // Scaling after the recolouring lets the smoothing blend the colour with black. The 256
    // columns of a plot keep their width, so one pixel across stays one bin.
    return QPixmap::fromImage(indexed).scaled(256, 72, Qt::IgnoreAspectRatio,
                                              Qt::SmoothTransformation);
}

HistogramDialog::HistogramDialog(QWidget* parent)
    : QDialog(parent, dialog_window_flags()), ui(new Ui::HistogramDialog)
{
    ui->setupUi(this);
    image = canvas_image_rgb888();
    for (QLabel* plot : {ui->lbl_red, ui->lbl_green, ui->lbl_blue, ui->lbl_gray}) {
        // Without tracking, move events would arrive only while a mouse button is held.
        plot->setMouseTracking(true);
        plot->installEventFilter(this);
    }
    // Needs both the image and the labels made by setupUi.
    compute_histograms();
    connect(ui->btn_ok, &QPushButton::clicked, this, &QDialog::accept);
    place_beside_file_table(this);
    setFixedSize(size());
}

HistogramDialog::~HistogramDialog()
{
    delete ui;
}

void HistogramDialog::compute_histograms()
{
    // Each call counts the image afresh.
    luminance = red = green = blue = Histogram();
    if (!image.isNull()) {
        WaitCursor wait;
        const int bands = row_bands(image.height(), image.width());
        // Each band counts into its own element, so bands share no counters and need no locking;
        // they are summed once all are done.
        std::vector<Tallies> tallies(size_t(std::max(bands, 1)));
        for_row_bands(0, image.height(), bands, [&](int band, int y0, int y1) {
            tallies[size_t(band)].add_rows(image, y0, y1);
        });
        for (const Tallies& t : tallies) {
            add_to(luminance, t.grey);
            add_to(red, t.r);
            add_to(green, t.g);
            add_to(blue, t.b);
        }
    }
    // A null image skips the counting but still reaches this point, so the labels get plots of the
    // empty histograms.
    const qint64 level = std::max({luminance.max_level(), red.max_level(), green.max_level(),
                                   blue.max_level()});
    ui->lbl_gray->setPixmap(colored_plot_pixmap(luminance.plot(level), QColor(220, 220, 220)));
    ui->lbl_red->setPixmap(colored_plot_pixmap(red.plot(level), QColor(255, 0, 0)));
    ui->lbl_green->setPixmap(colored_plot_pixmap(green.plot(level), QColor(0, 255, 0)));
    ui->lbl_blue->setPixmap(colored_plot_pixmap(blue.plot(level), QColor(0, 0, 255)));
}

const Histogram& HistogramDialog::histogram(Channel channel) const
{
    switch (channel) {
    case Red:
        return red;
    case Green:
        return green;
    case Blue:
        return blue;
    // Luminance and any value outside the enumeration end here.
    default:
        return luminance;
    }
}

bool HistogramDialog::eventFilter(QObject* watched, QEvent* event)
{
    const bool is_plot = watched == ui->lbl_gray || watched == ui->lbl_red
                         || watched == ui->lbl_green || watched == ui->lbl_blue;
    if (is_plot && event->type() == QEvent::MouseMove) {
        const int x = static_cast<QMouseEvent*>(event)->pos().x();
        // While a button is held the pointer can leave the label and still send moves, so x = -4
        // reads as 0 and x = 300 as 255.
        ui->lbl->setText(QString("Index: %1").arg(std::clamp(x, 0, 255)));
        return true;
    }
    if (is_plot && event->type() == QEvent::Leave) {
        ui->lbl->clear();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
