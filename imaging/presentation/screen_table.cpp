#include "imaging/presentation/screen_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/norva_log.h"
#include "base/norva_memory.h"
#include "imaging/presentation/image_chain.h"
#include "imaging/presentation/lut_containers.h"

namespace {

const char k_fast_name[] = "find_table_for_nema_data_fast";
const char k_slow_name[] = "find_table_for_nema_data_slow";

// The builders' arguments, in their order.
struct table_request {
    int32_t window_width;
    int32_t window_centre;
    float slope;
    float intercept;
    int32_t invert_on_input;
    int32_t invert_on_output;
    int32_t use_od_curve;
    int32_t is_od;
    const uint8_t* screen_map;
    void* table;
    int32_t input_bits;
    int32_t swap;
    int32_t is_monochrome1;
    int32_t is_signed;
    norva_ref_ptr<base_modality_lut_class> modality;
    norva_ref_ptr<dicom_presentation_lut_class> presentation;
    norva_ref_ptr<display_response_lut_class> display;
    norva_ref_ptr<dicom_voi_lut_class> voi;
    norva_ref_ptr<histogram_equalization_lut_class> equalization;
    int32_t* holds_densities;
    int32_t* is_12_bit;
    int32_t want_bits;
    int32_t pair;
};

// What the preparation settles for one build.
struct table_build {
    int32_t entries = 256;
    int64_t vmin = 0;
    int64_t vmax = 255;
    bool twelve = false;
    bool monochrome1 = false;
    uint8_t map[256] = {};
    norva_ref_ptr<voi_lut_container_class> voi;
    norva_ref_ptr<modality_lut_container_class> modality;
    std::unique_ptr<image_chain_lut_class> chain;
};

// Half away from zero into a value range wide enough for any stored value.
int64_t round_saturating(double v) { return lut_round_half_away(v); }

// Index of a stored value: its two's-complement pattern within the table.
inline uint32_t index_of(int64_t v, int32_t entries) {
    return static_cast<uint32_t>(v) & static_cast<uint32_t>(entries - 1);
}

// Writes one level for every stored value in [from, to).
void fill_values(const table_build& b, void* table, int64_t from, int64_t to, int32_t level) {
    from = std::max(from, b.vmin);
    to = std::min(to, b.vmax + 1);
    if (to <= from) return;
    // A signed run crossing 0 is two runs of indexes.
    if (from < 0 && to > 0) {
        fill_values(b, table, from, 0, level);
        from = 0;
    }
    const uint32_t first = index_of(from, b.entries);
    const size_t count = static_cast<size_t>(to - from);
    if (b.twelve) {
        uint16_t* words = static_cast<uint16_t*>(table) + first;
        std::fill(words, words + count, static_cast<uint16_t>(level));
    } else {
        std::memset(static_cast<uint8_t*>(table) + first, b.map[static_cast<uint32_t>(level) & 0xFFu], count);
    }
}

void put_value(const table_build& b, void* table, int64_t v, int32_t level) {
    const uint32_t i = index_of(v, b.entries);
    if (b.twelve)
        static_cast<uint16_t*>(table)[i] = static_cast<uint16_t>(level);
    else
        static_cast<uint8_t*>(table)[i] = b.map[static_cast<uint32_t>(level) & 0xFFu];
}

// Checks, output width, containers and the chain, common to both builders.
int prepare(const char* name, const table_request& r, table_build& b) {
    if (r.window_width < 1) {
        norva_log_error() << name << ": incorrect window width: " << r.window_width << norva_log_eol;
        return -1;
    }
    if (!r.table) {
        norva_log_error() << name << ": array table[] is NULL" << norva_log_eol;
        return -1;
    }
    if (r.slope == 0.0f) {
        norva_log_error() << name << ": illegal rescale slope of 0" << norva_log_eol;
        return -1;
    }
    if (!r.presentation) {
        norva_log_error() << name << ": DICOM presentation LUT is NULL" << norva_log_eol;
        return -1;
    }
    if (!r.display) {
        norva_log_error() << name << ": display response class is NULL" << norva_log_eol;
        return -1;
    }
    b.entries = r.input_bits == 8 ? 256 : 65536;
    switch (r.want_bits) {
    case LOOKUP_IS_8_BIT:
        break;
    case LOOKUP_IS_12_BIT:
        b.twelve = true;
        break;
    case LOOKUP_IS_12_BIT_IF_DEEP:
        b.twelve = r.input_bits > 8;
        break;
    default:
        norva_log_error() << name << ": invalid option for want_bits :" << r.want_bits
                          << ". setting output_bits to LOOKUP_IS_8_BIT" << norva_log_eol;
        break;
    }
    if (r.is_12_bit) *r.is_12_bit = b.twelve ? 1 : 0;
    const bool log_voi = r.voi && r.voi->is_logarithmic();
    if (!b.twelve) {
        for (int i = 0; i < 256; ++i) b.map[i] = r.screen_map ? r.screen_map[i] : static_cast<uint8_t>(i);
    }
    b.monochrome1 = r.is_monochrome1 || r.is_od;
    if (r.is_signed) {
        b.vmin = -b.entries / 2;
        b.vmax = b.entries / 2 - 1;
    } else {
        b.vmin = 0;
        b.vmax = b.entries - 1;
    }

    b.voi = new voi_lut_container_class(r.voi, r.window_centre, r.window_width);
    b.voi->set_output_range(255.0);
    b.modality = new modality_lut_container_class(r.modality, r.slope, r.intercept);

    dicom_presentation_lut_class& p = *r.presentation;
    p.set_input_range(255.0);
    p.set_output_range(255.0);
    p.set_invert_input_first(b.monochrome1 ? 1 : 0);
    p.set_use_od_curve(log_voi || r.use_od_curve || r.is_od);
    p.set_fixed_minimum_transmission(log_voi ? 1 : 0);
    p.set_inversion(r.invert_on_input, r.invert_on_output);

    r.display->set_input_bits(255.0);
    r.display->set_output_bits(b.twelve ? 4095.0 : 255.0);

    b.chain.reset(new image_chain_lut_class(b.modality, b.voi, r.presentation, r.display));
    return 0;
}

// The stored values the window covers, inside the table's value range; the
// slow builder takes a usable modality table's input range instead.
void stored_range(const table_request& r, const table_build& b, bool modality_range, int64_t& lo, int64_t& hi) {
    int32_t low = 0, high = 0;
    b.voi->get_input_range(low, high);
    lo = round_saturating((low - static_cast<double>(r.intercept)) / r.slope);
    hi = round_saturating((high - static_cast<double>(r.intercept)) / r.slope);
    if (modality_range && b.modality->uses_lut()) {
        int32_t first = 0, last = 0;
        r.modality->get_input_range(first, last);
        lo = first;
        hi = last;
    }
    if (lo > hi) std::swap(lo, hi);
    lo = std::min(std::max(lo, b.vmin), b.vmax);
    hi = std::max(std::min(hi, b.vmax), b.vmin);
}

// Spreads the equalisation over the window's stored values and puts it in the chain.
void install_equalization(const table_request& r, table_build& b, int64_t lo, int64_t hi) {
    if (!r.equalization || !r.equalization->exists()) return;
    r.equalization->set_value_range(static_cast<double>(lo), static_cast<double>(hi));
    b.chain->set_equalization_stage(r.equalization);
}

// Densities flag, then the pair and swap layouts.
int finish(const char* name, const table_request& r, const table_build& b) {
    if (r.holds_densities) *r.holds_densities = r.display->get_response() == DISPLAY_RESPONSE_OD ? 1 : 0;
    if (r.pair && r.input_bits == 8 && !b.twelve) {
        uint8_t single[256];
        std::memcpy(single, r.table, sizeof single);
        uint8_t* out = static_cast<uint8_t*>(r.table);
        // Two adjacent pixels read as one little-endian word: the first
        // pixel is the low byte, and keeps its place in the result.
        for (int i = 0; i < 256; ++i) {
            for (int j = 0; j < 256; ++j) {
                uint8_t* word = out + 2 * (i * 256 + j);
                word[0] = single[j];
                word[1] = single[i];
            }
        }
    }
    if (r.swap && r.input_bits > 8) {
        const uint32_t entry_size = b.twelve ? 2 : 1;
        mmap_storage_class temporary;
        uint8_t* t = static_cast<uint8_t*>(temporary.malloc(65536 * entry_size));
        if (!t) {
            if (b.twelve)
                norva_log_error() << name << ": error mmapping 65536 * 2  bytes for temporary table" << norva_log_eol;
            else
                norva_log_error() << name << ": error mmapping 65536 bytes for temporary table" << norva_log_eol;
            return -1;
        }
        const uint8_t* in = static_cast<const uint8_t*>(r.table);
        for (uint32_t h = 0; h < 256; ++h)
            for (uint32_t l = 0; l < 256; ++l)
                std::memcpy(t + (h * 256 + l) * entry_size, in + (l * 256 + h) * entry_size, entry_size);
        std::memcpy(r.table, t, 65536 * entry_size);
    }
    return 0;
}

int build_slow(const table_request& r) {
    table_build b;
    if (prepare(k_slow_name, r, b) != 0) return -1;
    int64_t lo = 0, hi = 0;
    stored_range(r, b, true, lo, hi);
    install_equalization(r, b, lo, hi);
    image_chain_lut_class& chain = *b.chain;
    const int32_t below = chain.evaluate_rounded(static_cast<double>(lo - 1));
    const int32_t above = chain.evaluate_rounded(static_cast<double>(hi + 1));
    fill_values(b, r.table, b.vmin, lo, below);
    fill_values(b, r.table, hi + 1, b.vmax + 1, above);
    for (int64_t v = lo; v <= hi; ++v) put_value(b, r.table, v, chain.evaluate_rounded(static_cast<double>(v)));
    return finish(k_slow_name, r, b);
}

// The chain's output by stored value, kept for the values tried lately:
// the searches of neighbouring levels try the same values, and each
// evaluation runs every stage's curve.
class chain_outputs {
public:
    explicit chain_outputs(image_chain_lut_class& chain) : chain_(chain) {}
    double at(int64_t v) {
        slot& s = slots_[static_cast<uint64_t>(v) % k_slots];
        if (!s.used || s.value != v) {
            s.value = v;
            s.output = chain_.evaluate(static_cast<double>(v));
            s.used = true;
        }
        return s.output;
    }

private:
    struct slot {
        int64_t value = 0;
        double output = 0.0;
        bool used = false;
    };
    static const uint64_t k_slots = 64;
    image_chain_lut_class& chain_;
    slot slots_[k_slots];
};

// The first stored value at which the chain's output reaches level k
// (rising) or has fallen below it (falling); one past the table's top when
// none does. The search starts at guess, checked forwards; when it is off,
// steps that double from it bracket the threshold and a bisection settles it.
int64_t threshold(chain_outputs& outputs, const table_build& b, int32_t k, bool rising, int64_t guess) {
    // A level the stages reach only up to their rounding still counts.
    const double level = k - 1e-6;
    auto reached = [&](int64_t v) { return v > b.vmax || (outputs.at(v) >= level) == rising; };
    guess = std::min(std::max(guess, b.vmin), b.vmax + 1);
    // reached(low) is false (vmin - 1 stands for "below the table"), reached(high) true.
    int64_t low = 0, high = 0;
    if (reached(guess)) {
        high = guess;
        for (int64_t step = 1;; step *= 2) {
            low = std::max(guess - step, b.vmin - 1);
            if (low < b.vmin || !reached(low)) break;
            high = low;
        }
    } else {
        low = guess;
        for (int64_t step = 1;; step *= 2) {
            high = std::min(guess + step, b.vmax + 1);
            if (reached(high)) break;
            low = high;
        }
    }
    while (high - low > 1) {
        const int64_t middle = low + (high - low) / 2;
        if (reached(middle))
            high = middle;
        else
            low = middle;
    }
    return high;
}

// A straight chain's threshold of level k: the first stored value the line
// puts at or past it, checked against the chain's own output only where the
// line passes within its tolerance of the level, and searched for where
// that check fails.
int64_t line_threshold(chain_outputs& outputs, const table_build& b, int32_t k, bool rising, double scale,
                       double shift, double tolerance) {
    const double level = k - 1e-6;
    auto reached = [&](int64_t v) {
        if (v > b.vmax) return true;
        const double apart = scale * static_cast<double>(v) + shift - level;
        if (apart >= tolerance) return rising;
        if (apart <= -tolerance) return !rising;
        return (outputs.at(v) >= level) == rising;
    };
    // Rising, the first value at or above the crossing; falling, the first above it.
    const double crossing = std::min(std::max((level - shift) / scale, static_cast<double>(b.vmin - 1)),
                                     static_cast<double>(b.vmax + 1));
    int64_t guess = static_cast<int64_t>(rising ? std::ceil(crossing) : std::floor(crossing) + 1);
    guess = std::min(std::max(guess, b.vmin), b.vmax + 1);
    if (reached(guess) && (guess == b.vmin || !reached(guess - 1))) return guess;
    return threshold(outputs, b, k, rising, guess);
}

// Every level's threshold. A straight chain's from its line; otherwise
// the first two start from the inverse at their level rounded to the
// nearest stored value (where one stored value spans several levels that
// can lie below it, hence the check); the others from the step between the
// two before, which the curves change only slowly, so that most levels cost
// one or two evaluations and no inverse.
void thresholds(image_chain_lut_class& chain, const table_build& b, bool rising, int64_t* t) {
    chain_outputs outputs(chain);
    double scale = 0.0, shift = 0.0, tolerance = 0.0;
    const double extent = static_cast<double>(std::max(-b.vmin, b.vmax + 1));
    // The margin must stay inside the 1e-6 by which a level is lowered, so
    // that the output's clamped ends fall clearly on their sides.
    if (chain.line(extent, scale, shift, tolerance) && scale != 0.0 && (scale > 0.0) == rising && tolerance < 1e-7) {
        for (int k = 1; k < 256; ++k) t[k] = line_threshold(outputs, b, k, rising, scale, shift, tolerance);
        return;
    }
    for (int k = 1; k < 256; ++k) {
        const int64_t guess =
            k <= 2 ? static_cast<int64_t>(chain.evaluate_inverse_rounded(k)) : t[k - 1] + (t[k - 1] - t[k - 2]);
        t[k] = threshold(outputs, b, k, rising, guess);
    }
}

// The levels' thresholds (t[1] to t[255]) and which way they run: 0, 1
// where the table is to be built forwards, -1 on a refusal.
int fast_thresholds(const char* name, const table_request& r, table_build& b, int64_t* t, bool& rising) {
    if (prepare(name, r, b) != 0) return -1;
    // Thresholds are 8-bit levels: deeper output is built forwards.
    if (b.twelve) return 1;
    if (!b.chain->is_invertible()) {
        norva_log_info() << name << ": using forward LUT chain" << norva_log_eol;
        return 1;
    }
    int64_t lo = 0, hi = 0;
    stored_range(r, b, false, lo, hi);
    if (r.equalization && r.equalization->exists()) {
        if (!r.equalization->is_invertible()) {
            norva_log_info() << name << ": hist. equal. curve is not invertible.  "
                             << "Attempting to fix." << norva_log_eol;
            if (r.equalization->make_invertible() != 0)
                norva_log_error() << name << ": could not make invertible. "
                                  << "Continuing anyways." << norva_log_eol;
        }
        install_equalization(r, b, lo, hi);
    }
    // An od display response falls as its input rises, like an inversion.
    const int flips = (r.invert_on_input ? 1 : 0) + (r.invert_on_output ? 1 : 0) + (b.monochrome1 ? 1 : 0) +
                      (r.slope < 0 ? 1 : 0) + (r.display->get_response() == DISPLAY_RESPONSE_OD ? 1 : 0);
    rising = flips % 2 == 0;
    // t[0] is never used.
    t[0] = b.vmin;
    thresholds(*b.chain, b, rising, t);
    return 0;
}

int build_fast(const table_request& r) {
    static const char name[] = "find_table_for_nema_data_fast";
    table_build b;
    std::unique_ptr<int64_t[]> t(new int64_t[256]);
    bool rising = true;
    const int rc = fast_thresholds(name, r, b, t.get(), rising);
    if (rc < 0) return -1;
    if (rc > 0) return build_slow(r);
    const int64_t end = b.vmax + 1;
    if (rising) {
        fill_values(b, r.table, b.vmin, t[1], 0);
        for (int k = 1; k < 255; ++k) fill_values(b, r.table, t[k], t[k + 1], k);
        fill_values(b, r.table, t[255], end, 255);
    } else {
        fill_values(b, r.table, t[1], end, 0);
        for (int k = 1; k < 255; ++k) fill_values(b, r.table, t[k + 1], t[k], k);
        fill_values(b, r.table, b.vmin, t[255], 255);
    }
    return finish(name, r, b);
}

// The fast builder's levels as runs, from its thresholds in value order;
// 1 where the table is to be built whole: forwards, byte-swapped, or levels
// out of order that the fill would paint over one another.
int level_runs(const table_request& r, screen_level_runs& runs) {
    runs.count = 0;
    if (r.swap || r.input_bits != 16) return 1;
    table_build b;
    int64_t t[256];
    bool rising = true;
    const int rc = fast_thresholds(k_fast_name, r, b, t, rising);
    if (rc != 0) return rc;
    // The fill's bounds, as value order.
    auto at = [&](int64_t v) { return static_cast<int32_t>(std::min(std::max(v, b.vmin), b.vmax + 1) - b.vmin); };
    int32_t previous = 0;
    for (int j = 0; j < 256; ++j) {
        const int k = rising ? j : 255 - j;
        const int32_t start = j == 0 ? 0 : at(t[rising ? k : k + 1]);
        if (start < previous) return 1;
        previous = start;
        const uint8_t level = b.map[k];
        if (runs.count > 0 && runs.start[runs.count - 1] == start) --runs.count;  // the one before is empty
        if (runs.count > 0 && runs.level[runs.count - 1] == level) continue;
        runs.start[runs.count] = start;
        runs.level[runs.count++] = level;
    }
    while (runs.start[runs.count - 1] == b.entries) --runs.count;
    runs.start[runs.count] = b.entries;
    return 0;
}

table_request make_request(int32_t window_width, int32_t window_centre, float slope, float intercept,
                           int32_t invert_on_input, int32_t invert_on_output, int32_t use_od_curve, int32_t is_od,
                           const uint8_t* screen_map, void* table, int32_t input_bits, int32_t swap,
                           int32_t is_monochrome1, int32_t is_signed,
                           const norva_ref_ptr<base_modality_lut_class>& modality,
                           const norva_ref_ptr<dicom_presentation_lut_class>& presentation,
                           const norva_ref_ptr<display_response_lut_class>& display,
                           const norva_ref_ptr<dicom_voi_lut_class>& voi,
                           const norva_ref_ptr<histogram_equalization_lut_class>& equalization,
                           int32_t* holds_densities, int32_t* is_12_bit, int32_t want_bits, int32_t pair) {
    return table_request{window_width, window_centre, slope,        intercept,    invert_on_input,
                         invert_on_output, use_od_curve, is_od,     screen_map,   table,
                         input_bits,   swap,          is_monochrome1, is_signed,  modality,
                         presentation, display,       voi,          equalization, holds_densities,
                         is_12_bit,    want_bits,     pair};
}

// The record's presentation stage and the screen's display response as
// private copies, defaults where the record has none.
int screen_stages(const char* name, bool fast, const presentation_lut_class& record, int32_t screen,
                  norva_ref_ptr<dicom_presentation_lut_class>& presentation,
                  norva_ref_ptr<display_response_lut_class>& display) {
    if (screen < 0 || screen >= PRESENTATION_SCREEN_COUNT) {
        norva_log_error() << name << ": invalid screen number of " << screen << norva_log_eol;
        return -1;
    }
    if (record.presentation_lut) {
        presentation = new dicom_presentation_lut_class(*record.presentation_lut);
    } else {
        norva_log_error() << name << ": NO dicom_presentation_lut_class set.  "
                          << "Creating a default one, but it may not be right." << norva_log_eol;
        presentation = new dicom_presentation_lut_class(255.0, 255.0);
    }
    if (record.display_response[screen]) {
        display = new display_response_lut_class(*record.display_response[screen]);
    } else {
        norva_log_error() << name << (fast ? ": NO display_respose_lut_class set.  " : ": NO display_response_lut_class set.  ")
                          << "Creating a default one for NEMA response, "
                          << "but it may not be right." << norva_log_eol;
        display = standard_display_response();
    }
    return 0;
}

// The record's fields with the given stages, for a build into table.
table_request record_request(const presentation_lut_class& record,
                             const norva_ref_ptr<dicom_presentation_lut_class>& presentation,
                             const norva_ref_ptr<display_response_lut_class>& display, const uint8_t* screen_map,
                             void* table, int32_t input_bits, int32_t swap, int32_t* holds_densities,
                             int32_t* is_12_bit, int32_t want_bits, int32_t pair) {
    return make_request(record.window_width, record.window_center, record.rescale_slope, record.rescale_intercept,
                        record.invert_on_input, record.invert_on_output, record.use_od_curve, record.is_od,
                        screen_map, table, input_bits, swap, record.is_monochrome1, record.is_signed,
                        record.modality_lut, presentation, display, record.voi_lut, record.equalization_lut,
                        holds_densities, is_12_bit, want_bits, pair);
}

// The screen builders: the record's fields with private copies of its
// presentation stage and of the screen's display response.
int build_for_screen(bool fast, const presentation_lut_class& record, int32_t screen, const uint8_t* screen_map,
                     void* table, int32_t input_bits, int32_t swap, int32_t* holds_densities, int32_t* is_12_bit,
                     int32_t want_bits, int32_t pair) {
    const char* name = fast ? k_fast_name : k_slow_name;
    norva_ref_ptr<dicom_presentation_lut_class> presentation;
    norva_ref_ptr<display_response_lut_class> display;
    if (screen_stages(name, fast, record, screen, presentation, display) != 0) return -1;
    const table_request r = record_request(record, presentation, display, screen_map, table, input_bits, swap,
                                           holds_densities, is_12_bit, want_bits, pair);
    return fast ? build_fast(r) : build_slow(r);
}

}  // namespace

int find_table_for_nema_data_fast(int32_t window_width, int32_t window_centre, float slope, float intercept,
                                  int32_t invert_on_input, int32_t invert_on_output, int32_t use_od_curve,
                                  int32_t is_od, const uint8_t* screen_map, void* table, int32_t input_bits,
                                  int32_t swap, int32_t is_monochrome1, int32_t is_signed,
                                  const norva_ref_ptr<base_modality_lut_class>& modality,
                                  const norva_ref_ptr<dicom_presentation_lut_class>& presentation,
                                  const norva_ref_ptr<display_response_lut_class>& display,
                                  const norva_ref_ptr<dicom_voi_lut_class>& voi,
                                  const norva_ref_ptr<histogram_equalization_lut_class>& equalization,
                                  int32_t* holds_densities, int32_t* is_12_bit, int32_t want_bits, int32_t pair) {
    return build_fast(make_request(window_width, window_centre, slope, intercept, invert_on_input, invert_on_output,
                                   use_od_curve, is_od, screen_map, table, input_bits, swap, is_monochrome1,
                                   is_signed, modality, presentation, display, voi, equalization, holds_densities,
                                   is_12_bit, want_bits, pair));
}

int find_table_for_nema_data_slow(int32_t window_width, int32_t window_centre, float slope, float intercept,
                                  int32_t invert_on_input, int32_t invert_on_output, int32_t use_od_curve,
                                  int32_t is_od, const uint8_t* screen_map, void* table, int32_t input_bits,
                                  int32_t swap, int32_t is_monochrome1, int32_t is_signed,
                                  const norva_ref_ptr<base_modality_lut_class>& modality,
                                  const norva_ref_ptr<dicom_presentation_lut_class>& presentation,
                                  const norva_ref_ptr<display_response_lut_class>& display,
                                  const norva_ref_ptr<dicom_voi_lut_class>& voi,
                                  const norva_ref_ptr<histogram_equalization_lut_class>& equalization,
                                  int32_t* holds_densities, int32_t* is_12_bit, int32_t want_bits, int32_t pair) {
    return build_slow(make_request(window_width, window_centre, slope, intercept, invert_on_input, invert_on_output,
                                   use_od_curve, is_od, screen_map, table, input_bits, swap, is_monochrome1,
                                   is_signed, modality, presentation, display, voi, equalization, holds_densities,
                                   is_12_bit, want_bits, pair));
}

int find_table_for_screen_fast(const presentation_lut_class& record, int32_t screen, const uint8_t* screen_map,
                               void* table, int32_t input_bits, int32_t swap, int32_t* holds_densities,
                               int32_t* is_12_bit, int32_t want_bits, int32_t pair) {
    return build_for_screen(true, record, screen, screen_map, table, input_bits, swap, holds_densities, is_12_bit,
                            want_bits, pair);
}

int find_table_for_screen_slow(const presentation_lut_class& record, int32_t screen, const uint8_t* screen_map,
                               void* table, int32_t input_bits, int32_t swap, int32_t* holds_densities,
                               int32_t* is_12_bit, int32_t want_bits, int32_t pair) {
    return build_for_screen(false, record, screen, screen_map, table, input_bits, swap, holds_densities, is_12_bit,
                            want_bits, pair);
}

int find_level_runs_for_screen(const presentation_lut_class& record, int32_t screen, const uint8_t* screen_map,
                               int32_t swap, screen_level_runs& runs) {
    runs.count = 0;
    norva_ref_ptr<dicom_presentation_lut_class> presentation;
    norva_ref_ptr<display_response_lut_class> display;
    if (screen_stages(k_fast_name, true, record, screen, presentation, display) != 0) return -1;
    // prepare() wants somewhere to build; the runs are the build here.
    const table_request r =
        record_request(record, presentation, display, screen_map, &runs, 16, swap, nullptr, nullptr, LOOKUP_IS_8_BIT, 0);
    return level_runs(r, runs);
}

int find_table_for_screen(const presentation_lut_class& record, int32_t screen, const uint8_t* screen_map,
                          void* table, int32_t input_bits, int32_t swap, int32_t* holds_densities,
                          int32_t* is_12_bit, int32_t want_bits, int32_t pair) {
    if (want_bits == LOOKUP_IS_12_BIT || (want_bits == LOOKUP_IS_12_BIT_IF_DEEP && input_bits > 8))
        return find_table_for_screen_slow(record, screen, screen_map, table, input_bits, swap, holds_densities,
                                          is_12_bit, want_bits, pair);
    return find_table_for_screen_fast(record, screen, screen_map, table, input_bits, swap, holds_densities,
                                      is_12_bit, want_bits, pair);
}
