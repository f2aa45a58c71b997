#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "app/table.h"
#include "dialogs/cropdialog.h"
#include "foundation/options.h"
#include "tests/fixtures/modalanswer.h"
#include "tests/fixtures/resetglobals.h"
#include "tests/fixtures/windowstandin.h"

namespace {

// The order is fixed: the expected lists below name eight texts in this order, and index 1 is used
// as the largest crop width.
const char* const VALUE_BUTTONS[] = {"btn_minwcrop",  "btn_maxwcrop",  "btn_minhcrop",
                                     "btn_maxhcrop",  "btn_minwimage", "btn_maxwimage",
                                     "btn_minhimage", "btn_maxhimage"};

QStringList figures(CropDialog& dialog)
{
    QStringList texts;
    for (const char* name : VALUE_BUTTONS)
        texts.append(dialog.findChild<QToolButton*>(name)->text());
    return texts;
}

// QVERIFY leaves the enclosing function on failure and so needs a void one. add_row returns an int
// and can't hold the check itself.
void write_image(const QString& path, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::gray);
    // The format is named so that it doesn't depend on the path's suffix, as the path may be a
    // working copy's.
    QVERIFY(image.save(path, "PNG"));
}

} // namespace

// Smallest and largest crop and image sizes over the file table's rows.
class TestCropDialog : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QWidget* window = nullptr;
    std::unique_ptr<WindowStandIn> main_window;
    Table* table = nullptr;

    // A width of 0 adds the row without writing a file, which is how rows 3 and 4 come about.
    int add_row(const QString& name, int w, int h, const QString& crop)
    {
        const QString source = dir.filePath(name);
        if (w > 0)
            write_image(source, w, h);
        return table->new_row(source, table->get_id(), crop);
    }

private slots:
    void init()
    {
        reset_globals();
        options.set("workspace_folder", dir.path());
        window = new QWidget;
        main_window = std::make_unique<WindowStandIn>(window);
        table = new Table(window);
        table->setup();
        table->setSelectionMode(QAbstractItemView::ExtendedSelection);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        set_view_globals(table);
        // Row 0: a crop, its working copy replaces the source's size.
        add_row("a.png", 400, 300, "10;20;300;200");
        write_image(table->target(0), 120, 90);
        // Row 1: no crop, no working copy.
        add_row("b.png", 640, 480, "");
        // Row 2: a crop of 0 x 0, which is no crop.
        add_row("c.png", 50, 60, "5;5;0;0");
        // Row 3: a crop, neither a source nor a working copy on disk.
        add_row("missing.png", 0, 0, "0;0;1000;30.9");
        // Row 4: a file that is no image.
        const int row = add_row("notes.png", 0, 0, "");
        // QFile closes when it goes out of scope at the end of init, so the text is on disk before
        // a test reads it.
        QFile notes(table->source(row));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("not an image");
    }

    void cleanup()
    {
        clear_view_globals();
        main_window.reset();
        delete window;
        // The QTemporaryDir lives as long as the test object, so the folder has to be recreated
        // after removal. Files left behind, such as row 0's working copy, would otherwise reach
        // the next run.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }

    void figures_over_the_selected_or_all_rows_data()
    {
        QTest::addColumn<QVector<int>>("selected");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QStringList>("expected");
        // Crop widths 300 and 1000 come from rows 0 and 3, and height 30 from "30.9" with its
        // fraction dropped. Image sizes come from rows 1 and 2. Row 0 lies in between with either
        // 120 x 90 or 400 x 300, so the next case is needed to tell working copy from source.
        QTest::newRow("all rows") << QVector<int>{} << true
                                  << QStringList{"300", "1000", "30", "200", "50", "640", "60", "480"};
        QTest::newRow("working copy before source")
            << QVector<int>{0} << false << QStringList{"300", "300", "200", "200", "120", "120", "90", "90"};
        QTest::newRow("missing files count for the crop only")
            << QVector<int>{3} << false << QStringList{"1000", "1000", "30", "30", "", "", "", ""};
        // If row 2's 0 x 0 crop counted, the smallest crop width would be 0 instead of empty.
        QTest::newRow("no crop counts for the image only")
            << QVector<int>{1, 2} << false << QStringList{"", "", "", "", "50", "640", "60", "480"};
        // An empty selection gives empty texts; it does not fall back to all rows.
        QTest::newRow("nothing selected") << QVector<int>{} << false
                                          << QStringList{"", "", "", "", "", "", "", ""};
    }

    void figures_over_the_selected_or_all_rows()
    {
        QFETCH(QVector<int>, selected);
        QFETCH(bool, all);
        QFETCH(QStringList, expected);
        // The selection is made before the dialog exists, because the dialog starts on "selected"
        // and its first figures are read without a further click.
        table->select_rows(selected);
        CropDialog dialog;
        QVERIFY(dialog.findChild<QRadioButton*>("rad_selected")->isChecked());
        if (all)
            dialog.findChild<QRadioButton*>("rad_all")->click();
        QCOMPARE(figures(dialog), expected);
    }

    void switching_between_all_and_selected_recomputes_at_once()
    {
        table->select_rows({0});
        CropDialog dialog;
        dialog.findChild<QRadioButton*>("rad_all")->click();
        QCOMPARE(figures(dialog).at(1), QString("1000"));
        dialog.findChild<QRadioButton*>("rad_selected")->click();
        QCOMPARE(figures(dialog).at(1), QString("300"));
    }

    void an_empty_table_shows_no_figures()
    {
        table->setRowCount(0);
        CropDialog dialog;
        dialog.findChild<QRadioButton*>("rad_all")->click();
        // Joining with nothing between the texts checks all eight at once: a single figure would
        // make the result non-empty.
        QCOMPARE(figures(dialog).join(""), QString());
    }

    void a_null_parent_means_the_main_window()
    {
        // Being on the stack, the dialog is gone before cleanup deletes window, its parent.
        CropDialog dialog;
        QCOMPARE(dialog.parentWidget(), window);
        QCOMPARE(dialog.windowTitle(), QString("Statistics"));
    }

    void a_clicked_value_is_returned_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::newRow("pick mode") << false;
        QTest::newRow("copy mode") << true;
    }

    void a_clicked_value_is_returned()
    {
        QFETCH(bool, copy);
        QApplication::clipboard()->setText("before");
        table->select_rows({0});
        CropDialog dialog;
        QString message, close;
        // Must come before execute(), which returns only once the dialog is closed. The texts are
        // read while it is open and compared afterwards.
        ModalAnswer::next([&](QWidget* modal) {
            message = modal->findChild<QLabel*>("lbl_message")->text();
            close = modal->findChild<QPushButton*>("btn_close")->text();
            modal->findChild<QToolButton*>("btn_maxhcrop")->click();
        });
        // 200 is the height in row 0's crop "10;20;300;200". Both modes return it, but only copy
        // mode replaces "before" on the clipboard.
        QCOMPARE(dialog.execute(copy), 200);
        QCOMPARE(QApplication::clipboard()->text(), QString(copy ? "200" : "before"));
        QCOMPARE(message, QString(copy ? "Click on a value to copy it to the clipboard."
                                       : "Click on a value to select it."));
        QCOMPARE(close, QString(copy ? "Close" : "Cancel"));
    }

    void the_message_fits_above_close_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::newRow("pick mode") << false;
        QTest::newRow("copy mode") << true;
    }

    // Each message is shown whole above Close: a longer one makes the
    // dialog taller, never wider.
    void the_message_fits_above_close()
    {
        QFETCH(bool, copy);
        CropDialog dialog;
        // Taken before execute() so that a dialog widened for its message shows up as a
        // difference.
        const int width = dialog.width();
        // The -1 fails the width comparison if the answer never ran, before the other checks could
        // pass on their starting values.
        int shown_width = -1;
        QRect message;
        int needed = -1;
        int close_top = -1;
        ModalAnswer::next([&](QWidget* modal) {
            auto* label = modal->findChild<QLabel*>("lbl_message");
            shown_width = modal->width();
            message = label->geometry();
            needed = label->heightForWidth(label->width());
            close_top = modal->findChild<QPushButton*>("btn_close")->geometry().top();
            static_cast<QDialog*>(modal)->reject();
        });
        dialog.execute(copy);
        QCOMPARE(shown_width, width);
        QVERIFY2(message.height() >= needed,
                 qPrintable(QString("%1 of %2 pixels shown").arg(message.height()).arg(needed)));
        // QRect's bottom is the last row inside it, so a label ending at 99 and a button starting
        // at 100 pass.
        QVERIFY(message.bottom() < close_top);
    }

    void an_empty_value_gives_none_and_copies_the_empty_text()
    {
        QApplication::clipboard()->setText("before");
        CropDialog dialog;
        // No row is selected, so the clicked button is empty. The click still counts as a choice:
        // it closes the dialog and overwrites the clipboard, unlike Close or Escape.
        ModalAnswer::next([](QWidget* modal) { modal->findChild<QToolButton*>("btn_minwcrop")->click(); });
        QCOMPARE(dialog.execute(true), CropDialog::NONE);
        QCOMPARE(CropDialog::NONE, 1000000000);
        QVERIFY(QApplication::clipboard()->text().isEmpty());
    }

    void closing_without_a_value_gives_none_and_leaves_the_clipboard_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::addColumn<bool>("escape");
        QTest::newRow("Close, copy mode") << true << false;
        QTest::newRow("Escape, copy mode") << true << true;
        QTest::newRow("Cancel, pick mode") << false << false;
        QTest::newRow("Escape, pick mode") << false << true;
    }

    void closing_without_a_value_gives_none_and_leaves_the_clipboard()
    {
        QFETCH(bool, copy);
        QFETCH(bool, escape);
        QApplication::clipboard()->setText("before");
        // With row 0 selected there are values to pick, so NONE can only result from the way of
        // closing.
        table->select_rows({0});
        CropDialog dialog;
        ModalAnswer::next([escape](QWidget* modal) {
            if (escape)
                QTest::keyClick(modal, Qt::Key_Escape);
            else
                modal->findChild<QPushButton*>("btn_close")->click();
        });
        QCOMPARE(dialog.execute(copy), CropDialog::NONE);
        QCOMPARE(QApplication::clipboard()->text(), QString("before"));
    }
};

// Widgets and the clipboard need a QApplication, which this macro creates.
QTEST_MAIN(TestCropDialog)
#include "tst_cropdialog.moc"
