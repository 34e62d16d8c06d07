/*
 * Plans the output size, zooms, mode and method for resampling one frame. The plan travels in a
 * plan_state: calculate_scaling_info fills in the steps, fit_scale_to_request makes them uniform
 * and caps the zoom, and the result then becomes either no scaling, a fixed ratio from the tables,
 * or a general mode. Before a general mode is set, one axis may be snapped to its source length. A
 * step is source pixels per output pixel, so above 1 reduces and below 1 magnifies; the zooms
 * reported in scaled_info are the inverse, output over source. Nothing is kept between calls.
 */
#include "imaging/server/scale_planning.h"

#include <algorithm>
#include <cmath>

#include "base/norva_log.h"

namespace {

// One fixed ratio: type becomes the reported mode and also selects the size_rule case, target is
// the step it stands for, and algorithm becomes the reported method. A new entry needs a matching
// case in size_rule, or its output keeps the source length.
struct fixed_ratio {
    int32_t type;
    double target;
    int32_t algorithm;
};

// Targets fall from entry to entry here and in the next table. search_targets relies on that order
// to stop early.
const fixed_ratio reductions[] = {
    {0, 3.0, 1},  {1, 2.5, 3},       {2, 2.25, 3}, {3, 2.0, 3},   {4, 1.75, 3},
    {5, 1.5, 3},  {6, 4.0 / 3.0, 1}, {7, 1.25, 3}, {8, 1.125, 3},
};
const fixed_ratio magnifications[] = {
    {11, 5.0 / 6.0, 3}, {12, 0.75, 3}, {13, 2.0 / 3.0, 3}, {14, 0.625, 3},
    {16, 5.0 / 9.0, 3}, {17, 0.5, 1},  {19, 1.0 / 3.0, 1}, {20, 0.25, 1},
};

// Adding a half and truncating rounds correctly only for values that are not negative: 2.5 gives
// 3. The result must also fit int32_t.
int32_t nearest(double x) { return static_cast<int32_t>(x + 0.5); }

// The small addend keeps a product that should be whole from truncating one too low when 1/9 or
// 0.2 is not exact in binary. A length of 512 with 1/9 and 4 is about 227.56 and gives 227.
int32_t ratio_length(double n, double a, double b) { return static_cast<int32_t>(0.0001 + n * a * b); }

// Output length of one axis under a fixed-ratio scale type.
int32_t size_rule(int32_t type, int32_t n) {
    switch (type) {
    case 0: return n / 3;
    // Whole groups only, the remainder is dropped: 512 / 5 is 102, so the output is 204 and the
    // last 2 source pixels add nothing to the length.
    case 1: return (n / 5) * 2;
    case 2: return ratio_length(n, 1.0 / 9.0, 4);
    case 3: return n / 2;
    case 4: return ratio_length(n, 1.0 / 7.0, 4);
    case 5: return (n / 3) * 2;
    case 6: return ratio_length(n, 0.25, 3);
    case 7: return ratio_length(n, 0.2, 4);
    case 8: return ratio_length(n, 1.0 / 9.0, 8);
    case 11: return ratio_length(n, 0.2, 6);
    case 12: return ratio_length(n, 1.0 / 3.0, 4);
    case 13: return ratio_length(n, 0.5, 3);
    case 14: return ratio_length(n, 0.2, 8);
    case 16: return ratio_length(n, 0.2, 9);
    case 17: return n * 2;
    case 19: return n * 3;
    case 20: return n * 4;
    default: return n;
    }
}

// Working plan for both axes. Each step should stay in line with source length over output length,
// so code that changes a step also recomputes the output length.
struct plan_state {
    int32_t source_rows;
    int32_t source_columns;
    int32_t output_rows;
    int32_t output_columns;
    double row_step;
    double column_step;
};

// Also overwrites the caller's asked size with the planned one. Anything that still needs the
// original request must run before this. The source lengths must not be 0.
void set_zooms(const plan_state& p, scaled_info* info, int32_t* requested_rows, int32_t* requested_columns) {
    info->output_width = p.output_columns;
    info->output_height = p.output_rows;
    *requested_rows = p.output_rows;
    *requested_columns = p.output_columns;
    info->x_zoom = static_cast<float>(p.output_columns) / static_cast<float>(p.source_columns);
    info->y_zoom = static_cast<float>(p.output_rows) / static_cast<float>(p.source_rows);
}

// Fits one uniform scale into the asked box: 1 no scaling, 0 reduction, 2
// magnification.
int fit_scale_to_request(plan_state& p, double row_factor, double column_factor, float max_zoom,
                         float reduction_upper, float magnification_lower) {
    // The larger step is the tighter axis, and using it for both keeps the picture inside the box.
    // With factors of 1, a source of 1000 columns by 500 rows asked for at 500 by 125 has steps 2
    // and 4, so 4 is used and the output is 250 by 125.
    const float s = std::fmax(static_cast<float>(p.row_step), static_cast<float>(p.column_step));
    // A box smaller than one pixel still gets one pixel, so no step divides by 0.
    p.output_columns = std::max<int32_t>(1, static_cast<int32_t>(p.source_columns * column_factor / s));
    p.output_rows = std::max<int32_t>(1, static_cast<int32_t>(p.source_rows * row_factor / s));
    // Truncation changed the lengths, so the steps are taken again from the lengths in use.
    p.column_step = static_cast<double>(p.source_columns) / p.output_columns;
    p.row_step = static_cast<double>(p.source_rows) / p.output_rows;

    const double m = max_zoom;
    const int32_t column_limit = nearest(p.source_columns * m);
    const int32_t row_limit = nearest(p.source_rows * m);
    // A max_zoom small enough to round either limit to 0 switches the cap off.
    if (column_limit > 0 && row_limit > 0) {
        const double column_excess = static_cast<double>(p.output_columns) / column_limit;
        const double row_excess = static_cast<double>(p.output_rows) / row_limit;
        if (column_excess > 1.0 || row_excess > 1.0) {
            // The axis further over its limit gets a step of 1 / m and the other keeps its
            // proportion to it. The other step is computed first because it needs the old value.
            // With a 100 by 100 source, a max_zoom of 2 and a fit of 400 by 400, both steps go
            // from 0.25 to 0.5 and the output becomes 200 by 200.
            if (column_excess > row_excess) {
                p.row_step = p.row_step / m / p.column_step;
                p.column_step = 1.0 / m;
            } else {
                p.column_step = p.column_step / m / p.row_step;
                p.row_step = 1.0 / m;
            }
            p.output_columns = std::max<int32_t>(1, nearest(p.source_columns / p.column_step));
            p.output_rows = std::max<int32_t>(1, nearest(p.source_rows / p.row_step));
        }
    }

    const float cs = static_cast<float>(p.column_step);
    const float rs = static_cast<float>(p.row_step);
    if (cs <= reduction_upper && rs <= reduction_upper && cs >= magnification_lower && rs >= magnification_lower)
        return 1;
    // The column step alone decides here; a step of exactly 1 counts as magnification.
    return p.column_step > 1.0 ? 0 : 2;
}

// The fixed-ratio search; the chosen entry or nullptr.
const fixed_ratio* search_targets(const plan_state& p, const fixed_ratio* table, size_t count, float lower,
                                  float upper) {
    const fixed_ratio* chosen = nullptr;
    float best = 0.0f;
    const float cs = static_cast<float>(p.column_step);
    const float rs = static_cast<float>(p.row_step);
    for (size_t i = 0; i < count; ++i) {
        const float t = static_cast<float>(table[i].target);
        const float lo = lower * t;
        const float hi = upper * t;
        // Both steps must lie in the window around the target, with bounds scaled by it: 0.9 and
        // 1.1 around 2.0 accept 1.8 to 2.2. A miss moves on to the next entry and does not end the
        // search.
        if (cs < lo || cs > hi || rs < lo || rs > hi)
            continue;
        // The last magnification is taken as soon as it fits, even over an earlier match.
        if (table[i].type == 20)
            return &table[i];
        const float d = get_match_difference(p.column_step, p.row_step, t, lo, hi);
        // Windows may overlap. As targets fall steadily, a match no closer than the one before
        // means that the best has been passed.
        if (chosen == nullptr || d < best) {
            chosen = &table[i];
            best = d;
        } else {
            break;
        }
    }
    return chosen;
}

// Leaves the columns unscaled and moves the whole change to the rows, keeping the proportions. The
// plan is altered only when true is returned, so the caller can try the other axis after a
// failure.
bool try_snap_columns(plan_state& p, int32_t requested_rows, float magnification_lower,
                      float magnification_upper) {
    const float cs = static_cast<float>(p.column_step);
    if (cs < magnification_lower || cs > magnification_upper)
        return false;
    // Checks the rows that the snap would give, allowing them to pass the asked rows by about
    // magnification_upper. For 1000 rows with steps 1.05 for columns and 2.1 for rows, the snap
    // gives 500 rows; with an upper bound of 1.1, at least 455 must have been asked for.
    if (nearest(nearest(p.source_rows * p.column_step / p.row_step) / static_cast<double>(magnification_upper)) >
        requested_rows)
        return false;
    // The row step has to be divided before the column step is overwritten with 1.
    p.row_step = p.row_step / p.column_step;
    p.column_step = 1.0;
    p.output_columns = p.source_columns;
    p.output_rows = std::max<int32_t>(1, nearest(p.source_rows / p.row_step));
    return true;
}

// The same snap with the axes exchanged: rows keep their source length and columns take the
// change.
bool try_snap_rows(plan_state& p, int32_t requested_columns, float magnification_lower,
                   float magnification_upper) {
    const float rs = static_cast<float>(p.row_step);
    if (rs < magnification_lower || rs > magnification_upper)
        return false;
    if (nearest(nearest(p.source_columns * p.row_step / p.column_step) /
                static_cast<double>(magnification_upper)) > requested_columns)
        return false;
    p.column_step = p.column_step / p.row_step;
    p.row_step = 1.0;
    p.output_rows = p.source_rows;
    p.output_columns = std::max<int32_t>(1, nearest(p.source_columns / p.column_step));
    return true;
}

}  // namespace

float get_match_difference(double column_step, double row_step, float target, float lower_bound,
                           float upper_bound) {
    static const char name[] = "get_match_difference";
    (void)column_step;
    if (target <= 0.0f) {
        norva_log_error() << name << ": scaling factor less than or equal to 0 " << norva_log_eol;
        return 999.0f;
    }
    if (lower_bound >= target) {
        norva_log_error() << name << ": min_factor must be less than " << target << ", not " << lower_bound
                          << norva_log_eol;
        return 999.0f;
    }
    if (upper_bound <= target) {
        norva_log_error() << name << ": max_factor must be greater than " << target << ", not " << upper_bound
                          << norva_log_eol;
        return 999.0f;
    }
    // Only the row step is measured; search_targets has already held both steps to the window. For
    // target 2 with bounds 1.8 and 2.2, steps of 2.1 and 1.9 both give 0.5, as the negative
    // difference is divided by a negative span.
    const double d = row_step / target - 1.0;
    if (d > 0.0)
        return static_cast<float>(d / (upper_bound / target - 1.0));
    return static_cast<float>(d / (lower_bound / target - 1.0));
}

int calculate_scaling_info(int32_t source_rows, int32_t source_columns, float row_factor, float column_factor,
                           int32_t* requested_rows, int32_t* requested_columns, scaled_info* info, float max_zoom,
                           float reduction_upper, float magnification_upper, float reduction_lower,
                           float magnification_lower, int32_t forced_class) {
    // Any length that is not positive stands for the source length, so no step
    // divides by zero or turns negative.
    if (*requested_rows <= 0)
        *requested_rows = source_rows;
    if (*requested_columns <= 0)
        *requested_columns = source_columns;
    const double rf = row_factor;
    const double cf = column_factor;
    // Written as a negated comparison so that a NaN factor is caught too. Such input gets the
    // source size back, with the info otherwise reset.
    if (source_rows <= 0 || source_columns <= 0 || *requested_rows <= 0 || *requested_columns <= 0 || !(rf > 0.0) ||
        !(cf > 0.0)) {
        info->reset();
        info->output_width = source_columns;
        info->output_height = source_rows;
        *requested_rows = source_rows;
        *requested_columns = source_columns;
        return 0;
    }

    plan_state p;
    p.source_rows = source_rows;
    p.source_columns = source_columns;
    p.row_step = rf * source_rows / *requested_rows;
    p.column_step = cf * source_columns / *requested_columns;
    // Pixels count as square when the two factors agree to about one part in a thousand. Only then
    // are no scaling and the fixed ratios considered.
    const double ratio = std::fabs(cf / rf);
    const bool square = ratio >= 0.999 && ratio <= 1.001;

    const int classification =
        fit_scale_to_request(p, rf, cf, max_zoom, reduction_upper, magnification_lower);

    if (square) {
        // This comes before any look at forced_class, so a nearly unscaled square image stays
        // unscaled even when a class is forced.
        if (classification == 1) {
            info->mode = 9;
            info->method = 3;
            p.output_rows = source_rows;
            p.output_columns = source_columns;
            set_zooms(p, info, requested_rows, requested_columns);
            info->x_zoom = 1.0f;
            info->y_zoom = 1.0f;
            return 0;
        }
        if (forced_class == 0) {
            const fixed_ratio* chosen =
                classification == 0
                    ? search_targets(p, reductions, sizeof reductions / sizeof reductions[0], reduction_lower,
                                     reduction_upper)
                    : search_targets(p, magnifications, sizeof magnifications / sizeof magnifications[0],
                                     magnification_lower, magnification_upper);
            if (chosen != nullptr) {
                info->mode = chosen->type;
                info->method = chosen->algorithm;
                p.output_columns = size_rule(chosen->type, source_columns);
                p.output_rows = size_rule(chosen->type, source_rows);
                set_zooms(p, info, requested_rows, requested_columns);
                return 0;
            }
        }
    }

    // Resampling one axis is enough if the other can stay at its source length. The longer output
    // axis is tried first, and the asked sizes are still the caller's here because set_zooms has
    // not run.
    if (p.output_columns != source_columns && p.output_rows != source_rows) {
        if (p.output_columns >= p.output_rows) {
            if (!try_snap_columns(p, *requested_rows, magnification_lower, magnification_upper))
                try_snap_rows(p, *requested_columns, magnification_lower, magnification_upper);
        } else {
            if (!try_snap_rows(p, *requested_columns, magnification_lower, magnification_upper))
                try_snap_columns(p, *requested_rows, magnification_lower, magnification_upper);
        }
    }

    // A snapped axis has a step of 1, so neither flag can hold after a snap and the plan goes to
    // mode 23.
    const bool strong_reduction = p.column_step > 1.3 && p.row_step > 1.3;
    const bool strong_magnification = p.column_step < 0.7 && p.row_step < 0.7;
    if (strong_reduction) {
        // Averaging replication cannot build its weight map, so plain
        // replication is the only reduction by replication planned.
        info->mode = 21;
        info->method = 0;
    } else if (strong_magnification && forced_class == 1) {
        info->mode = 21;
        info->method = 0;
    } else {
        info->mode = 23;
        info->method = 1;
    }
    set_zooms(p, info, requested_rows, requested_columns);

    // A forced class gets an even column count, with the rows reduced in proportion: 301 by 201
    // becomes 300 by 200. The zooms are set again to match.
    if (forced_class >= 1 && forced_class <= 5 &&
        (p.output_columns != source_columns || p.output_rows != source_rows) && p.output_columns > 1 &&
        (p.output_columns & 1) != 0) {
        const int32_t old_columns = p.output_columns;
        p.output_columns = old_columns - 1;
        p.output_rows = std::max<int32_t>(
            1, nearest(static_cast<double>(p.output_columns) / old_columns * p.output_rows));
        set_zooms(p, info, requested_rows, requested_columns);
    }

    // Overrides the choice made above. Classes 3 and 5 change only the mode and keep the method;
    // 0, 2 and unknown values change nothing.
    switch (forced_class) {
    case 1:
        info->mode = 21;
        info->method = 0;
        break;
    case 3: info->mode = 23; break;
    case 4:
        info->mode = 24;
        info->method = 2;
        break;
    case 5: info->mode = 25; break;
    default: break;
    }
    return 0;
}
