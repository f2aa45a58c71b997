// The buttons and menu items that run one line of command text on the
// selected rows, and the active action group.
#include "quickedit/quickeditwidget.h"

#include <QAction>

#include "foundation/options.h"

// Turns a button press into one line of command text and hands it, with a title, to run(), which
// returns once the selected rows are done. Some handlers pass fixed text, while the crop-edge ones
// build theirs with adjust() from a pattern of four changes in the order left, top, right, bottom.
// The conversion menu takes its text from the chosen item, and the action group takes its text
// from the options. The handlers do not test the selection themselves; refresh_states() decides
// which tools can be pressed.
void QuickEditWidget::on_btn_rotateleft_clicked()
{
    run("Rotating", "rotate -90");
}

void QuickEditWidget::on_btn_rotateright_clicked()
{
    run("Rotating", "rotate 90");
}

void QuickEditWidget::on_btn_fliphorizontal_clicked()
{
    run("Flipping Horizontally", "flip horizontal");
}

void QuickEditWidget::on_btn_flipvertical_clicked()
{
    run("Flipping Vertically", "flip vertical");
}

void QuickEditWidget::on_btn_applycrop_clicked()
{
    run("Applying Crop", "apply_crop");
}

void QuickEditWidget::on_btn_restore_clicked()
{
    run("Restoring From Originals", "restore");
}

void QuickEditWidget::on_btn_resize_clicked()
{
    run("Resizing", "resize");
}

// The new crop starts at the top left corner and spans the full width and height, so it covers the
// whole picture until its edges are moved.
void QuickEditWidget::on_btn_addcrop_clicked()
{
    run("Adding Crop", "set_crop 0;0;100%;100%");
}

void QuickEditWidget::on_btn_removecrop_clicked()
{
    run("Removing Crop", "remove_crop");
}

// Left and top get negative steps, right and bottom positive ones, so the edges move outward. With
// h = 10 and v = 5 the pattern becomes -10;-5;10;5, which asks for 20 more in width and 10 more in
// height.
void QuickEditWidget::on_btn_grow_clicked()
{
    run("Growing Crop", adjust("-h;-v;h;v"));
}

void QuickEditWidget::on_btn_shrink_clicked()
{
    run("Shrinking Crop", adjust("h;v;-h;-v"));
}

// North is the top edge, the second value; y grows downwards, so moving up takes the negative
// step.
void QuickEditWidget::on_btn_northup_clicked()
{
    run("Adjusting Crop", adjust("0;-v;0;0"));
}

void QuickEditWidget::on_btn_northdown_clicked()
{
    run("Adjusting Crop", adjust("0;v;0;0"));
}

void QuickEditWidget::on_btn_southup_clicked()
{
    run("Adjusting Crop", adjust("0;0;0;-v"));
}

void QuickEditWidget::on_btn_southdown_clicked()
{
    run("Adjusting Crop", adjust("0;0;0;v"));
}

void QuickEditWidget::on_btn_eastleft_clicked()
{
    run("Adjusting Crop", adjust("0;0;-h;0"));
}

void QuickEditWidget::on_btn_eastright_clicked()
{
    run("Adjusting Crop", adjust("0;0;h;0"));
}

void QuickEditWidget::on_btn_westleft_clicked()
{
    run("Adjusting Crop", adjust("-h;0;0;0"));
}

void QuickEditWidget::on_btn_westright_clicked()
{
    run("Adjusting Crop", adjust("h;0;0;0"));
}

// Top and bottom get the same change, which shifts the crop and keeps its height.
void QuickEditWidget::on_btn_northmove_clicked()
{
    run("Adjusting Crop", adjust("0;-v;0;-v"));
}

void QuickEditWidget::on_btn_southmove_clicked()
{
    run("Adjusting Crop", adjust("0;v;0;v"));
}

void QuickEditWidget::on_btn_eastmove_clicked()
{
    run("Adjusting Crop", adjust("h;0;h;0"));
}

void QuickEditWidget::on_btn_westmove_clicked()
{
    run("Adjusting Crop", adjust("-h;0;-h;0"));
}

void QuickEditWidget::on_btn_cropfixed_clicked()
{
    run("Applying Fixed Crop", "fixed_crop");
}

void QuickEditWidget::on_btn_croptrim_clicked()
{
    run("Trimming Crop", "trim_crop");
}

void QuickEditWidget::on_btn_cropreshape_clicked()
{
    run("Reshaping Crop", "reshape_crop");
}

void QuickEditWidget::on_btn_autolight_clicked()
{
    run("Detecting Light Colored Margins", "detect_crop light");
}

void QuickEditWidget::on_btn_autodark_clicked()
{
    run("Detecting Dark Colored Margins", "detect_crop dark");
}

void QuickEditWidget::on_btn_autodocument_clicked()
{
    run("Detecting Document Crops", "detect_crop document");
}

void QuickEditWidget::on_btn_frame_clicked()
{
    run("Adding Frame", "frame");
}

void QuickEditWidget::on_btn_caption_clicked()
{
    run("Adding Caption", "caption");
}

void QuickEditWidget::on_btn_fill_clicked()
{
    run("Filling Crop", "fill");
}

void QuickEditWidget::on_btn_correcttilt_clicked()
{
    run("Correcting Tilt", "untilt");
}

void QuickEditWidget::on_btn_colornegate_clicked()
{
    run("Negating Colors", "recolor negate");
}

void QuickEditWidget::on_btn_rgbnormalize_clicked()
{
    run("Recoloring", "recolor normalize");
}

void QuickEditWidget::on_btn_dotclean_clicked()
{
}

void QuickEditWidget::slot_convert()
{
    // sender() is set only while a signal is being delivered, so a direct call of this slot ends
    // at the null test.
    const QAction* action = qobject_cast<QAction*>(sender());
    if (action == nullptr)
        return;
    // The menu text is part of the command: an item "A B" runs "convert A_B". Rewording an item
    // therefore changes what is run.
    QString text = action->text();
    text.replace(' ', '_');
    run("Converting", "convert " + text);
}

void QuickEditWidget::on_btn_group_clicked()
{
    // The index picks the option key as well as the title: 3 runs the text stored under
    // group_action3.
    const int group = options["group_index"];
    run(QString("Running Action Group %1").arg(group),
        options.sval(QString("group_action%1").arg(group)));
}
