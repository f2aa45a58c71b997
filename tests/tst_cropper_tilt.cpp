#include <cmath>

#include <QFile>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/cropper.h"
#include "engine/xform.h"
#include "foundation/options.h"

namespace {

const QRgb background = qRgb(40, 40, 40);
const QRgb photo = qRgb(210, 200, 190);

// A light photo of 360 x 260 on a dark scan of 400 x 300, turned clockwise
// on screen by degrees about its centre, which lies at centre.
QImage scan(double degrees, const QPointF& centre = QPointF(200, 150))
{
    QImage image(400, 300, QImage::Format_RGB888);
    image.fill(background);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(centre);
    p.rotate(degrees);
    p.fillRect(QRectF(-180, -130, 360, 260), QColor(photo));
    p.fillRect(QRectF(-40, -30, 80, 60), QColor(90, 60, 30));
    return image;
}

int colour_distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

} // namespace

class TestCropperTilt : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    Cropper job;

    void use(const QImage& image)
    {
        QFile::remove(dir.filePath("work"));
        QVERIFY(image.save(dir.filePath("scan.png")));
        job = Cropper();
        job.source = dir.filePath("scan.png");
        job.target = dir.filePath("work");
    }

    QImage result() const { return QImage(dir.filePath("work")); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir.isValid());
    }

    void init()
    {
        options.initialize();
        options.set("general_fillcolor", "#00ff00");
    }

    void detects_turned_photos_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::newRow("clockwise 3") << 3.0;
        QTest::newRow("counter-clockwise 3") << -3.0;
        QTest::newRow("level") << 0.0;
        QTest::newRow("clockwise 12") << 12.0;
    }

    void detects_turned_photos()
    {
        QFETCH(double, degrees);
        use(scan(degrees, QPointF(200, 150)));
        if (degrees == 12.0) // needs room: a smaller photo turned further
            use([] {
                QImage image(400, 300, QImage::Format_RGB888);
                image.fill(background);
                QPainter p(&image);
                p.setRenderHint(QPainter::Antialiasing);
                p.translate(200, 150);
                p.rotate(12);
                p.fillRect(QRectF(-160, -100, 320, 200), QColor(photo));
                return image;
            }());
        double cx = 0, cy = 0, w = 0, h = 0;
        const double tilt = job.detect_tilt(cx, cy, w, h);
        QVERIFY2(std::abs(tilt - degrees) <= 0.5, qPrintable(QString::number(tilt)));
        QVERIFY(std::abs(cx - 199.5) <= 2 && std::abs(cy - 149.5) <= 2);
        const QSizeF size = degrees == 12.0 ? QSizeF(320, 200) : QSizeF(360, 260);
        QVERIFY2(std::abs(w - size.width()) <= 3 && std::abs(h - size.height()) <= 3,
                 qPrintable(QString("%1 x %2").arg(w).arg(h)));
    }

    void untilt_levels_and_cuts_out_the_photo_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::addColumn<QPointF>("centre");
        QTest::newRow("clockwise 3") << 3.0 << QPointF(200, 150);
        QTest::newRow("counter-clockwise 3 off centre") << -3.0 << QPointF(195, 153);
    }

    void untilt_levels_and_cuts_out_the_photo()
    {
        QFETCH(double, degrees);
        QFETCH(QPointF, centre);
        use(scan(degrees, centre));
        job.untilt();
        const QImage out = result();
        QVERIFY(!out.isNull());
        QVERIFY2(std::abs(out.width() - 360) <= 3 && std::abs(out.height() - 260) <= 3,
                 qPrintable(QString("%1 x %2").arg(out.width()).arg(out.height())));
        // Level edges: every pixel three in from the cut lies on the photo.
        for (int x = 3; x < out.width() - 3; ++x) {
            QVERIFY(colour_distance(out.pixel(x, 3), photo) < 30);
            QVERIFY(colour_distance(out.pixel(x, out.height() - 4), photo) < 30);
        }
        for (int y = 3; y < out.height() - 3; ++y) {
            QVERIFY(colour_distance(out.pixel(3, y), photo) < 30);
            QVERIFY(colour_distance(out.pixel(out.width() - 4, y), photo) < 30);
        }
        QCOMPARE(job.crop, QString());
    }

    void untilt_without_cut_only_rotates()
    {
        options.set("auto_untiltcrop", 0);
        const QImage original = scan(3.0);
        use(original);
        double cx, cy, w, h;
        const double tilt = job.detect_tilt(cx, cy, w, h);
        job.untilt();
        const QImage out = result();
        QCOMPARE(out.size(), Xform::xformed_size(original, QTransform().rotate(-tilt), Qt::FastTransformation));
        QCOMPARE(out.pixel(0, 0), qRgb(0, 255, 0));
    }

    void untilt_without_photo_leaves_the_image_data()
    {
        QTest::addColumn<QImage>("image");
        QImage blank(400, 300, QImage::Format_RGB888);
        blank.fill(background);
        QTest::newRow("no edges") << blank;
        QImage tiny(6, 6, QImage::Format_RGB888);
        tiny.fill(photo);
        QTest::newRow("tiny") << tiny;
    }

    void untilt_without_photo_leaves_the_image()
    {
        QFETCH(QImage, image);
        use(image);
        double cx = 0, cy = 0, w = 0, h = 0;
        QCOMPARE(job.detect_tilt(cx, cy, w, h), 0.0);
        QCOMPARE(w, double(image.width()));
        QCOMPARE(h, double(image.height()));
        QCOMPARE(cx, image.width() / 2.0);
        job.untilt();
        QVERIFY(!QFile::exists(dir.filePath("work")));
    }

    void grey_scan_stays_grey()
    {
        use(Xform::to_gray8(scan(-3.0)));
        job.untilt();
        const QImage out = result();
        QVERIFY(out.format() == QImage::Format_Indexed8 || out.format() == QImage::Format_Grayscale8);
        QVERIFY(out.isGrayscale());
    }
};

QTEST_MAIN(TestCropperTilt)
#include "tst_cropper_tilt.moc"
