/*
 * Fills a rectangle pixel by pixel in software, with an optional gradient and smoothed round
 * corners, then draws an outline around it. Both passes clip to the layer first, ask one coverage
 * routine how much of a pixel lies in a rounded shape, and hand the colour and scaled opacity to
 * the blender. Shapes and gradients are measured from the unclipped area, so clipping does not
 * shift a corner or a colour. A descriptor must be initialised before its gradient is set up,
 * because initialising clears it.
 */
#include "platform/toolkit/draw/lv_draw_rect.h"

#include "platform/toolkit/draw/lv_draw_sw_blend.h"

#include <algorithm>
#include <cstring>

namespace {

// A rounded rectangle: pixels x1..x2, y1..y2 with corners rounded by radius.
struct RoundedArea {
    lv_area_t area;
    int32_t radius;
};

// Limits the radius to half the shorter side, so a 100 x 40 area with LV_RADIUS_CIRCLE gets 20.
// Opposite corners then cannot overlap, which lets covered_samples pick one centre per axis. The
// inner max keeps the upper bound from falling below the lower one, which std::clamp does not
// allow.
RoundedArea rounded(const lv_area_t& area, int32_t radius) {
    int32_t max_radius = std::min(lv_area_get_width(&area), lv_area_get_height(&area)) / 2;
    return RoundedArea{area, std::clamp(radius, 0, std::max(max_radius, 0))};
}

// Samples per pixel side in a rounded corner: 4 x 4 samples give 17 levels of coverage.
constexpr int32_t kSamples = 4;

// Samples of pixel (x, y) inside the shape, 0..kSamples^2.
int32_t covered_samples(const RoundedArea& shape, int32_t x, int32_t y) {
    const lv_area_t& a = shape.area;
    if (x < a.x1 || x > a.x2 || y < a.y1 || y > a.y2) {
        return 0;
    }
    int32_t r = shape.radius;
    bool left = x < a.x1 + r;
    bool right = x > a.x2 - r;
    bool top = y < a.y1 + r;
    bool bottom = y > a.y2 - r;
    // Only the four corner squares need sampling; with radius 0 there are none and the edges stay
    // sharp.
    if (!(left || right) || !(top || bottom)) {
        return kSamples * kSamples;
    }
    // Work in units of 1/(2 kSamples) pixel; the rectangle spans [x1, x2 + 1) in pixel edges.
    constexpr int32_t unit = 2 * kSamples;
    int32_t cx = (left ? a.x1 + r : a.x2 + 1 - r) * unit;
    int32_t cy = (top ? a.y1 + r : a.y2 + 1 - r) * unit;
    int64_t r2 = (int64_t)r * unit * r * unit;
    int32_t count = 0;
    // Samples sit at odd units, the middles of their cells. With radius 1, the top left pixel has
    // dx and dy of -7, -5, -3 and -1 against r2 = 64: 49 + 49 and the two 49 + 25 pairs fall
    // outside, leaving 13 samples.
    for (int32_t j = 0; j < kSamples; ++j) {
        int64_t dy = (int64_t)y * unit + 2 * j + 1 - cy;
        for (int32_t i = 0; i < kSamples; ++i) {
            int64_t dx = (int64_t)x * unit + 2 * i + 1 - cx;
            if (dx * dx + dy * dy <= r2) {
                ++count;
            }
        }
    }
    return count;
}

// Rounds down: 13 samples give 207, and all 16 give exactly 255.
lv_opa_t samples_to_opa(int32_t samples) {
    return (lv_opa_t)(samples * 255 / (kSamples * kSamples));
}

// Colour and opacity of the gradient at position (0 first edge .. 255 last edge).
lv_gradient_stop_t gradient_at(const lv_grad_dsc_t& grad, uint32_t position) {
    const lv_gradient_stop_t* stops = grad.stops;
    uint32_t last = (uint32_t)grad.stops_count - 1;
    if (position <= stops[0].frac) {
        return stops[0];
    }
    for (uint32_t i = 0; i < last; ++i) {
        const lv_gradient_stop_t& from = stops[i];
        const lv_gradient_stop_t& to = stops[i + 1];
        // The checks before this leave position above from.frac, so the subtraction below cannot
        // wrap. With stops at 0 and 128, position 64 gives a mix of 127, about half of each
        // colour.
        if (position <= to.frac) {
            uint32_t span = (uint32_t)(to.frac - from.frac);
            uint8_t mix = span == 0 ? 255 : (uint8_t)((position - from.frac) * 255 / span);
            lv_gradient_stop_t at;
            at.color = lv_color_mix(to.color, from.color, mix);
            at.opa = (lv_opa_t)((to.opa * mix + from.opa * (255u - mix) + 127) / 255);
            at.frac = (uint8_t)position;
            return at;
        }
    }
    return stops[last];
}

// Position 0..255 of offset along a side of length pixels.
uint32_t gradient_position(int32_t offset, int32_t length) {
    return length > 1 ? (uint32_t)(offset * 255 / (length - 1)) : 0;
}

void draw_background(lv_layer_t* layer, const lv_draw_rect_dsc_t* dsc, const lv_area_t* coords) {
    lv_area_t drawable;
    if (!lv_draw_sw_clip(layer, coords, &drawable)) {
        return;
    }
    RoundedArea shape = rounded(*coords, dsc->radius);
    const lv_grad_dsc_t& grad = dsc->bg_grad;
    // gradient_at needs at least one stop to read, so a direction with fewer than two stops falls
    // back to bg_color.
    bool gradient = grad.dir != LV_GRAD_DIR_NONE && grad.stops_count >= 2;
    int32_t width = lv_area_get_width(coords);
    int32_t height = lv_area_get_height(coords);
    for (int32_t y = drawable.y1; y <= drawable.y2; ++y) {
        for (int32_t x = drawable.x1; x <= drawable.x2; ++x) {
            lv_color_t color = dsc->bg_color;
            lv_opa_t opa = dsc->bg_opa;
            if (gradient) {
                uint32_t position = grad.dir == LV_GRAD_DIR_HOR ? gradient_position(x - coords->x1, width)
                                                                : gradient_position(y - coords->y1, height);
                lv_gradient_stop_t stop = gradient_at(grad, position);
                color = stop.color;
                opa = lv_draw_sw_opa_mul(opa, stop.opa);
            }
            int32_t samples = covered_samples(shape, x, y);
            lv_draw_sw_blend_pixel(layer, x, y, color, lv_draw_sw_opa_mul(opa, samples_to_opa(samples)));
        }
    }
}

// Subtracts the coverage of the inner shape (the area grown by the pad) from that of the outer one
// (grown again by the width). Clipping uses the outer area, since the outline lies beyond coords.
void draw_outline(lv_layer_t* layer, const lv_draw_rect_dsc_t* dsc, const lv_area_t* coords) {
    lv_area_t inner_area = *coords;
    lv_area_increase(&inner_area, dsc->outline_pad, dsc->outline_pad);
    lv_area_t outer_area = inner_area;
    lv_area_increase(&outer_area, dsc->outline_width, dsc->outline_width);
    // The outline follows the corners: its rounding grows with its distance from the area.
    int32_t inner_radius = dsc->radius > 0 ? dsc->radius + dsc->outline_pad : 0;
    int32_t outer_radius = dsc->radius > 0 ? inner_radius + dsc->outline_width : 0;
    RoundedArea inner = rounded(inner_area, inner_radius);
    RoundedArea outer = rounded(outer_area, outer_radius);
    lv_area_t drawable;
    if (!lv_draw_sw_clip(layer, &outer_area, &drawable)) {
        return;
    }
    for (int32_t y = drawable.y1; y <= drawable.y2; ++y) {
        for (int32_t x = drawable.x1; x <= drawable.x2; ++x) {
            // Inside the inner shape this is 16 - 16 = 0 and the pixel is skipped. Where the inner
            // corner covers 13 samples, the outline takes the other 3, an opacity of 47.
            int32_t samples = covered_samples(outer, x, y) - covered_samples(inner, x, y);
            if (samples > 0) {
                lv_draw_sw_blend_pixel(layer, x, y, dsc->outline_color,
                                       lv_draw_sw_opa_mul(dsc->outline_opa, samples_to_opa(samples)));
            }
        }
    }
}

} // namespace

void lv_grad_init_stops(lv_grad_dsc_t* grad, const lv_color_t colors[], const lv_opa_t opa[],
                        const uint8_t fracs[], int num_stops) {
    // Clamping comes before the even spread, so the last stop kept still lands on 255: a request
    // for five keeps two, at 0 and 255.
    num_stops = std::clamp(num_stops, 0, LV_GRADIENT_MAX_STOPS);
    for (int i = 0; i < num_stops; ++i) {
        grad->stops[i].color = colors[i];
        grad->stops[i].opa = opa != nullptr ? opa[i] : (lv_opa_t)LV_OPA_COVER;
        grad->stops[i].frac =
            fracs != nullptr ? fracs[i] : (uint8_t)(num_stops > 1 ? 255 * i / (num_stops - 1) : 0);
    }
    grad->stops_count = (uint8_t)num_stops;
}

// Sets only the direction, so it may come before or after lv_grad_init_stops; both are needed for
// a gradient to show.
void lv_grad_horizontal_init(lv_grad_dsc_t* grad) {
    grad->dir = LV_GRAD_DIR_HOR;
}

void lv_grad_vertical_init(lv_grad_dsc_t* grad) {
    grad->dir = LV_GRAD_DIR_VER;
}

void lv_draw_rect_dsc_init(lv_draw_rect_dsc_t* dsc) {
    // Zeroing also sets LV_GRAD_DIR_NONE and an outline width of 0, so the opaque outline stays
    // hidden until a width is given.
    memset(dsc, 0, sizeof(*dsc));
    dsc->bg_color = lv_color_white();
    dsc->bg_opa = LV_OPA_COVER;
    dsc->outline_color = lv_color_black();
    dsc->outline_opa = LV_OPA_COVER;
}

void lv_draw_rect(lv_layer_t* layer, const lv_draw_rect_dsc_t* dsc, const lv_area_t* coords) {
    if (dsc->bg_opa >= LV_OPA_MIN) {
        draw_background(layer, dsc, coords);
    }
    // Drawn second, so the outline blends over the background at corner pixels they share.
    if (dsc->outline_width > 0 && dsc->outline_opa >= LV_OPA_MIN) {
        draw_outline(layer, dsc, coords);
    }
}
