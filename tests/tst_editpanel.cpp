/*
 * Checks that crop changes travel both ways between canvas, panel and table. Each test gets a
 * table with one selected row, a canvas with a picture and a panel, created in that order with the
 * view globals set before the panel. Dragging the crop item must update the spin boxes and the
 * row's crop state, and setting a spin box must move the crop and rewrite the row's rect.
 */
#include <QtTest>

#include <QTemporaryDir>

#include "app/canvas.h"
#include "app/editpanel.h"
#include "app/rubberrect.h"
#include "app/table.h"
#include "foundation/options.h"
#include "quickedit/quickeditwidget.h"
#include "tests/fixtures/resetglobals.h"

// The least panel: it registers itself for the views, mirrors the canvas's
// crop in its spin boxes and moves the crop when one is typed into.
class TestEditPanel : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    Table* table = nullptr;
    Canvas* canvas = nullptr;
    QuickEditWidget* panel = nullptr;

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        reset_globals();
        options.set("workspace_folder", dir.path());
        table = new Table;
        table->setup();
        table->new_row(dir.filePath("a.png"), "00000001", "");
        table->select_row(0);
        canvas = new Canvas;
        set_view_globals(table, canvas);
        QImage picture(200, 100, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        canvas->set_image(picture);
        panel = new QuickEditWidget;
    }

    void cleanup()
    {
        delete panel;
        delete canvas;
        delete table;
        clear_view_globals();
    }

    void registers_for_the_views()
    {
        // QCOMPARE needs both sides to have the same type, hence the casts to the base class.
        QCOMPARE(edit_panel, static_cast<EditPanel*>(panel));
        QCOMPARE(edit_panel->picker(), static_cast<QAbstractButton*>(panel->ui.btn_pick));
        delete panel;
        // Keeps cleanup() from deleting the panel a second time; deleting null does nothing.
        panel = nullptr;
        QCOMPARE(edit_panel, static_cast<EditPanel*>(nullptr));
    }

    void spin_boxes_follow_the_crop_and_move_it()
    {
        canvas->crop_item()->show();
        canvas->crop_item()->setRect(10, 20, 60, 40);
        // The crop's last pixel is (10+60-1, 20+40-1) = (69, 59), so the press grabs its bottom
        // right corner. Moving by (10, 5) then grows 60x40 to 70x45.
        QVERIFY(canvas->crop_item()->process(QPoint(69, 59), Qt::LeftButton, QEvent::MouseButtonPress));
        QVERIFY(canvas->crop_item()->process(QPoint(79, 64), Qt::LeftButton, QEvent::MouseMove));
        QCOMPARE(panel->ui.spn_w->value(), 70);
        QCOMPARE(panel->ui.spn_h->value(), 45);
        QCOMPARE(panel->ui.spn_w->toolTip(), QString("X2 : 79"));
        QCOMPARE(table->crop_state(0), QString("2"));

        // Puts the state back to 1, so that the "2" checked at the end must come from the spin
        // box.
        table->set_crop_state(0, 1);
        table->set_rect(0, "10;20;70;45", 1);
        // A spin box signals only a changed value; 15 differs from the crop's x of 10.
        panel->ui.spn_x->setValue(15);
        QCOMPARE(canvas->get_crop(), QRect(15, 20, 70, 45));
        QCOMPARE(table->rect(0), QString("15;20;70;45"));
        QCOMPARE(table->crop_state(0), QString("2"));
    }

    void empty_crop_shows_the_least_values()
    {
        panel->update_spinners();
        QCOMPARE(panel->ui.spn_x->value(), 0);
        QCOMPARE(panel->ui.spn_w->value(), 8);
        // The tooltip follows the real crop, 0+0-1 = -1, not the 8 that the width box shows as its
        // minimum.
        QCOMPARE(panel->ui.spn_w->toolTip(), QString("X2 : -1"));
        // Showing the minimum must not write a rect into the row.
        QCOMPARE(table->rect(0), QString());
    }
};

QTEST_MAIN(TestEditPanel)
#include "tst_editpanel.moc"
