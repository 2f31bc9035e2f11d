/*
 * Places a black gradient against one side of a target widget. overlap_fader_align_to aligns it at
 * once, then hooks the nearest ancestor that has a layout; that ancestor's next layout change
 * aligns the fader again and removes the hooks. layout_parent records where the hooks are and is
 * null when none are pending. Later moves of the target are not followed, so they need a call to
 * overlap_fader_realign.
 */
#include "applications/services/gui/modules/overlap_fader/overlap_fader.h"

#include "applications/services/gui/modules/widget/widget_i.h"
#include "lib/runtime/check/check.h"

struct OverlapFader {
    Widget base;
    // Not owned, and its deletion is not tracked: it must still exist whenever the fader is
    // realigned. Null until the first overlap_fader_align_to.
    Widget* target;
    lv_obj_t* layout_parent; // while a realignment after its layout is pending
    // The background style keeps a pointer to this, so it has to live as long as the fader.
    lv_grad_dsc_t gradient_dscriptor;
    uint8_t alignment; // lv_align_t
};

// start_opa belongs to the left or top edge, end_opa to the right or bottom one.
typedef struct {
    lv_align_t alignment;
    lv_grad_dir_t direction;
    lv_opa_t start_opa;
    lv_opa_t end_opa;
} OverlapFaderSideRow;

// Indexed by OverlapFaderSide: opaque next to the target, clear away from it.
static const OverlapFaderSideRow OVERLAP_FADER_SIDES[] = {
    {LV_ALIGN_OUT_LEFT_MID, LV_GRAD_DIR_HOR, LV_OPA_0, LV_OPA_COVER},
    {LV_ALIGN_OUT_RIGHT_MID, LV_GRAD_DIR_HOR, LV_OPA_COVER, LV_OPA_0},
    {LV_ALIGN_OUT_TOP_MID, LV_GRAD_DIR_VER, LV_OPA_0, LV_OPA_COVER},
    {LV_ALIGN_OUT_BOTTOM_MID, LV_GRAD_DIR_VER, LV_OPA_COVER, LV_OPA_0},
};

static void overlap_fader_layout_changed(lv_event_t* e);
static void overlap_fader_layout_parent_deleted(lv_event_t* e);

static void overlap_fader_cancel_pending(OverlapFader* fader) {
    if (fader->layout_parent) {
        // Matching on the fader as well as the callback leaves the hooks of other faders on the
        // same ancestor in place.
        lv_obj_remove_event_cb_with_user_data(fader->layout_parent, overlap_fader_layout_changed, fader);
        lv_obj_remove_event_cb_with_user_data(fader->layout_parent, overlap_fader_layout_parent_deleted,
                                              fader);
        fader->layout_parent = NULL;
    }
}

// The ancestor may go before the fader does (when the fader lies outside it): forget it then.
static void overlap_fader_layout_parent_deleted(lv_event_t* e) {
    ((OverlapFader*)lv_event_get_user_data(e))->layout_parent = NULL;
}

static void overlap_fader_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    // Floating keeps the fader out of its parent's layout and scrolling, either of which would
    // move it from its aligned place.
    lv_obj_add_flag(obj, LV_OBJ_FLAG_FLOATING);
    // The background opacity scales that of the gradient, so it is full here and the stops alone
    // decide.
    lv_obj_set_style_bg_opa(obj, LV_OPA_COVER, LV_PART_MAIN);
}

static void overlap_fader_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    // The ancestor may outlive the fader and must not call back into freed memory.
    overlap_fader_cancel_pending((OverlapFader*)obj);
}

const lv_obj_class_t overlap_fader_class = {
    .base_class = &widget_class,
    .constructor_cb = overlap_fader_constructor,
    .destructor_cb = overlap_fader_destructor,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "overlap-fader",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .instance_size = sizeof(OverlapFader),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

OverlapFader* overlap_fader_alloc(Widget* parent) {
    return (OverlapFader*)widget_create(&overlap_fader_class, parent);
}

Widget* overlap_fader_get_base(OverlapFader* fader) {
    mavo_check(fader);
    return &fader->base;
}

void overlap_fader_realign(OverlapFader* fader) {
    mavo_check(fader);
    if (fader->target) {
        // The toolkit works out a position from the present coordinates and keeps no link to the
        // target, which is why a moved target needs another call.
        lv_obj_align_to((lv_obj_t*)fader, (lv_obj_t*)fader->target, (lv_align_t)fader->alignment, 0, 0);
    }
}

// The target's place is known only once the layout above it has run: align again then, once.
static void overlap_fader_layout_changed(lv_event_t* e) {
    OverlapFader* fader = (OverlapFader*)lv_event_get_user_data(e);
    overlap_fader_realign(fader);
    overlap_fader_cancel_pending(fader);
}

static lv_obj_t* overlap_fader_layout_ancestor(Widget* target) {
    for (lv_obj_t* obj = lv_obj_get_parent((lv_obj_t*)target); obj; obj = lv_obj_get_parent(obj)) {
        // Layout 0 means none. If no ancestor has a layout, null is returned and the first
        // alignment stands.
        if (lv_obj_get_style_layout(obj, LV_PART_MAIN) != 0) {
            return obj;
        }
    }
    return NULL;
}

void overlap_fader_align_to(OverlapFader* fader, Widget* target, OverlapFaderSide side) {
    mavo_check(fader);
    mavo_check(target);
    mavo_check(side <= OverlapFaderSideBottom);
    // A repeated call may come while the last one is still waiting; its hooks must go before
    // layout_parent is overwritten, or they could no longer be found.
    overlap_fader_cancel_pending(fader);
    fader->target = target;
    const OverlapFaderSideRow* row = &OVERLAP_FADER_SIDES[side];
    fader->alignment = row->alignment;
    const lv_color_t colors[2] = {lv_color_black(), lv_color_black()};
    const lv_opa_t opas[2] = {row->start_opa, row->end_opa};
    const uint8_t fracs[2] = {0, 255};
    // Both stops are black, so only the opacity changes from edge to edge. On the left side it
    // runs from 0 at the fader's left edge to full at its right edge, which meets the target.
    lv_grad_init_stops(&fader->gradient_dscriptor, colors, opas, fracs, 2);
    fader->gradient_dscriptor.dir = row->direction;
    lv_obj_set_style_bg_grad((lv_obj_t*)fader, &fader->gradient_dscriptor, LV_PART_MAIN);
    overlap_fader_realign(fader);
    lv_obj_t* layout_parent = overlap_fader_layout_ancestor(target);
    if (layout_parent) {
        fader->layout_parent = layout_parent;
        lv_obj_add_event_cb(layout_parent, overlap_fader_layout_changed, LV_EVENT_LAYOUT_CHANGED, fader);
        lv_obj_add_event_cb(layout_parent, overlap_fader_layout_parent_deleted, LV_EVENT_DELETE, fader);
    }
}
