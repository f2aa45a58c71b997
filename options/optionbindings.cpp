/*
 * Holds two constant tables that drive the options dialog, so that an option or a show/hide
 * dependency is a row of data and not code in the dialog. The first table pairs option keys with
 * widget names and is walked once, when the dialog is built. The second tells which widgets are
 * shown for which state of a combo box or check box and is walked again on each pass of the
 * dialog's visibility step. Both refer to widgets by object name alone, so a name here must match
 * the one in the page's form exactly.
 */
#include "options/optionbindings.h"

namespace {

// The mask for a ticked check box: the dialog reads a tick as state 1, so bit 1 is tested and the
// value is 2. An unticked box is state 0, whose bit is clear here, so the widgets are hidden.
const unsigned TICKED = 1u << 1;

} // namespace

// The dialog finds each widget by name among its children and skips a row whose widget is not
// found, so a misspelt name gives no error: the option is just not edited. A row may name a
// RichSpin, as "trim_minx" does with spn_trimxmin; the dialog then binds the box that its spin()
// returns. The list's own "last_page" is bound by the dialog itself and has no row here.
const QVector<OptionBinding>& option_bindings()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference. The rows store bare pointers, which stay valid because they point to string
    // literals.
    static const QVector<OptionBinding> bindings = {
        // General
        {"general_fillcolor", "btn_fillcolor"},
        {"general_padcolor", "cmb_padcolor"},
        {"general_timeout", "spn_timeout"},
        {"general_jpegquality", "spn_jpegquality"},
        {"general_tiffcompression", "cmb_tiffcompression"},
        {"metadata_transform", "chk_metadatatransform"},
        {"metadata_copy", "chk_metadatacopy"},
        {"workspace_folder", "txt_workspace"},
        {"workspace_format", "cmb_workspaceformat"},
        // Display
        {"general_zoomtype", "cmb_zoomtype"},
        {"display_pickerformat", "cmb_pickerformat"},
        {"display_filter", "chk_showfilefilter"},
        {"display_fullpath", "chk_showfullpath"},
        {"display_scrollbars", "chk_showscrollbars"},
        {"display_autodark", "chk_showautodark"},
        {"display_autolight", "chk_showautolight"},
        {"display_autodocument", "chk_showautodocument"},
        {"display_mouseiterate", "chk_mouseiterate"},
        // Integration
        {"general_externalfolder", "txt_external"},
        {"general_externalcheck", "chk_externalcheck"},
        {"tool_enabled", "chk_tool"},
        {"tool_folder", "txt_toolfolder"},
        {"tool_command", "txt_toolcommand"},
        {"tool_arguments", "txt_toolarguments"},
        // Fixed Crop
        {"crop_align", "cmb_cropalign"},
        {"crop_x", "spn_cropx"},
        {"crop_y", "spn_cropy"},
        {"crop_type", "cmb_croptype"},
        {"crop_waspect", "spn_cropwaspect"},
        {"crop_haspect", "spn_crophaspect"},
        {"crop_width", "spn_cropwidth"},
        {"crop_height", "spn_cropheight"},
        // Memorized Crops
        {"crop_alignmemorized", "cmb_alignmemorized"},
        // Adjust Crop
        {"adjust_horizontalstep", "spn_adjusthstep"},
        {"adjust_verticalstep", "spn_adjustvstep"},
        // Trim Crop
        {"trim_type", "cmb_trim"},
        {"trim_width", "spn_trimwidth"},
        {"trim_height", "spn_trimheight"},
        {"trim_anchor", "cmb_trimanchor"},
        {"trim_minx", "spn_trimxmin"},
        {"trim_maxx", "spn_trimxmax"},
        {"trim_miny", "spn_trimymin"},
        {"trim_maxy", "spn_trimymax"},
        // Reshape Crop
        {"reshape_type", "cmb_reshapetype"},
        {"reshape_waspect", "spn_reshapewaspect"},
        {"reshape_haspect", "spn_reshapehaspect"},
        // Auto Detect Crop
        {"auto_fixed", "chk_autofixed"},
        {"auto_width", "spn_autowidth"},
        {"auto_height", "spn_autoheight"},
        {"auto_anchor", "cmb_autoanchor"},
        {"auto_limit", "chk_autolimit"},
        {"auto_depth", "spn_autodepth"},
        {"auto_adjust", "chk_autoadjust"},
        {"auto_horizontaladjust", "spn_autohorcor"},
        {"auto_verticaladjust", "spn_autovercor"},
        {"auto_reshape", "chk_autoreshape"},
        {"auto_strength", "spn_autostrength"},
        {"auto_slide", "chk_autoslide"},
        {"auto_untiltcrop", "chk_autountiltcrop"},
        {"auto_modulo", "spn_automodulo"},
        // Resize Image
        {"resize_type", "cmb_resizetype"},
        {"resize_width", "spn_resizewidth"},
        {"resize_height", "spn_resizeheight"},
        {"resize_value", "spn_resizevalue"},
        {"resize_preserveaspect", "chk_resizeaspect"},
        // Recolor
        {"color_saturation", "spn_colorsaturate"},
        {"color_brightness", "spn_colorbright"},
        {"color_contrast", "spn_colorcontrast"},
        {"color_shadows", "spn_colorshadow"},
        {"color_highlights", "spn_colorhighlight"},
        {"color_strength", "spn_colorclip"},
        {"color_blocksize", "spn_colorblocksize"},
        {"color_black", "spn_colorblack"},
        {"color_white", "spn_colorwhite"},
        // Frame
        {"frame_outer_color", "btn_outercolor"},
        {"frame_middle_color", "btn_middlecolor"},
        {"frame_inner_color", "btn_innercolor"},
        {"frame_outer_width", "spn_outerwidth"},
        {"frame_middle_width", "spn_middlewidth"},
        {"frame_inner_width", "spn_innerwidth"},
        // Caption
        {"caption_text", "txt_captiontext"},
        {"caption_counter", "spn_captioncounter"},
        {"caption_colortype", "cmb_captioncolor"},
        {"caption_color", "btn_captioncolor"},
        {"caption_transparency", "spn_captiontransparency"},
        {"caption_align", "cmb_captionalign"},
        {"caption_margin", "spn_captionmargin"},
        {"caption_fontname", "cmb_captionfontname"},
        {"caption_fontheight", "spn_captionfontheight"},
        {"caption_fontstyle", "cmb_captionfontstyle"},
        // Dust Cleaner
        {"dust_strength", "sld_duststrength"},
        {"dust_type", "cmb_dusttype"},
        {"dust_outputmask", "cmb_dustmask"},
        {"dust_touchsize", "spn_touchsize"},
    };
    return bindings;
}

// Masks combine by or: for cmb_resizetype, index 0 shows the width, index 1 the height, and index
// 2 both together with the aspect box. The mask ~0u << 3 has bits 3 and up set, so it covers every
// later index up to 31. A combo box without a selection has index -1, which matches no mask and
// hides the widgets.
const QVector<VisibilityRule>& visibility_rules()
{
    // The widget lists are split at the commas and not trimmed, so a space after a comma would
    // make that name unfindable. Each widget stands in one rule only; the rules are applied in
    // turn, so with two rules for the same widget the later one would win.
    static const QVector<VisibilityRule> rules = {
        // Fixed Crop
        {"cmb_cropalign", 1u << 0, "lbl_cropx,spn_cropx,lbl_cropy,spn_cropy"},
        {"cmb_croptype", 1u << 1 | 1u << 2, "spn_cropwaspect,spn_crophaspect"},
        {"cmb_croptype", 1u << 0, "lbl_cropwidth,spn_cropwidth,lbl_cropheight,spn_cropheight"},
        // Resize Image
        {"cmb_resizetype", 1u << 0 | 1u << 2, "lbl_resizewidth,spn_resizewidth"},
        {"cmb_resizetype", 1u << 1 | 1u << 2, "lbl_resizeheight,spn_resizeheight"},
        {"cmb_resizetype", ~0u << 3, "spn_resizevalue"},
        {"cmb_resizetype", 1u << 2, "chk_resizeaspect"},
        // Trim Crop
        {"cmb_trim", 1u << 0, "frm_trimsize"},
        {"cmb_trim", 1u << 1, "frm_trimcoords"},
        // Auto Detect Crop
        {"chk_autofixed", TICKED, "frm_autofixed"},
        {"chk_autolimit", TICKED, "frm_autolimit"},
        {"chk_autoadjust", TICKED, "frm_autoadjust"},
        {"chk_autoreshape", TICKED, "frm_autoreshape"},
        // Caption
        {"cmb_captioncolor", 1u << 0, "btn_captioncolor"},
    };
    return rules;
}
