/*
 * Reads the current template references from the database, parses each template and keeps a sorted
 * list grouped into models by file name. load must run first, since the lookups work on the list
 * it leaves. The sort order carries the grouping: neighbours with the same model key share a
 * model, and a position is a template's rank within its model. A component outside the list is
 * treated as a model of one, and labels reads such a component from the database on demand.
 */
#include "hosted/implant/implant_catalogue.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <tuple>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "markup/templates/hpgl_data_manager.h"
#include "platform/qeb_parameters.h"

namespace hosted {
namespace implant {

namespace {

// Plotter units of the templates, in millimetres.
constexpr double k_mm_per_unit = 0.025;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return text;
}

// The file name without its extension.
std::string stem_of(const std::string& file_name) {
    // A leading dot does not start an extension, so a name like ".plt" is its own stem.
    const size_t dot = file_name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? file_name : file_name.substr(0, dot);
}

// The size number that ends the stem (-1 without one).
long size_number(const std::string& file_name) {
    const std::string stem = stem_of(file_name);
    size_t start = stem.size();
    while (start > 0 && std::isdigit(static_cast<unsigned char>(stem[start - 1]))) --start;
    // Over six digits counts as no size number, which also keeps strtol within range. Such names
    // sort with -1, ahead of the numbered ones of the same key.
    if (start == stem.size() || stem.size() - start > 6) return -1;
    return std::strtol(stem.c_str() + start, nullptr, 10);
}

std::string size_text(const norva_hpgl_class& reader) {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    reader.get_bounding_box(x0, y0, x1, y1);
    // The corners are widened to double before subtracting, so distant int32 corners cannot
    // overflow. A box 1520 units wide gives 38 mm.
    const long w = std::lround((static_cast<double>(x1) - x0) * k_mm_per_unit);
    const long h = std::lround((static_cast<double>(y1) - y0) * k_mm_per_unit);
    return std::to_string(w) + " x " + std::to_string(h) + " mm";
}

// The component parsed through the program's one data manager: 0, or -1.
int tracked(norva_database_class* db, int32_t component_ref, norva_ref_ptr<hpgl_tracking_class>* out) {
    // Success promises a tracking object but not its reader, which may still be null; load and
    // labels test it themselves.
    norva_ref_ptr<hpgl_data_manager_class> manager;
    hpgl_data_manager_class::get_instance(manager);
    if (!manager || manager->read_current_overlay_from_database(db, component_ref, *out) != 0 || !*out) return -1;
    return 0;
}

// A null pointer counts as blank, as does text of white space only.
bool blank(const char* text) {
    for (; text && *text; ++text)
        if (!std::isspace(static_cast<unsigned char>(*text))) return false;
    return true;
}

}  // namespace

// "Stem_12.plt" loses its extension, then "12", then "_", and ends as "stem". Digits are stripped
// only once, before the separators, so "stem_12-14.plt" keeps its first number and becomes
// "stem_12".
std::string model_key(const std::string& file_name) {
    std::string stem = stem_of(file_name);
    while (!stem.empty() && std::isdigit(static_cast<unsigned char>(stem.back()))) stem.pop_back();
    while (!stem.empty() && (stem.back() == '_' || stem.back() == '-' || stem.back() == ' ' || stem.back() == '.'))
        stem.pop_back();
    return lower(stem);
}

int implant_catalogue::load(norva_database_class* db) {
    static const char name[] = "implant_catalogue::load";
    // Cleared before anything can fail, so every failing return leaves an empty list rather than
    // the previous one. Pointers from an earlier find are invalid from here on.
    templates_.clear();
    unreadable_ = 0;
    if (!db) return -1;
    // The references are collected first and the statement closed before any template is parsed,
    // as parsing reads through the same database object.
    std::vector<int32_t> refs;
    {
        odbc_stmt_class stmt(db->get_dbc());
        // The current rows: no retired date (null, or the empty text).
        if (qeb_execute(db, stmt, "select component_ref from ortho_component where retired_date is null or "
                                  "retired_date = ? order by component_ref",
                        {qeb_text_value("")}) != 0) {
            norva_log_error() << name << ": could not read the site's implant templates" << norva_log_eol;
            return -1;
        }
        int32_t ref = 0;
        odbc_len length = 0;
        // Bound once for all rows: each fetch overwrites ref and length, so both must stay alive
        // until the statement is closed.
        if (stmt.bind(1, odbc_c_long, &ref, sizeof ref, &length) != 0) {
            stmt.close();
            return -1;
        }
        int fetched = 0;
        while ((fetched = qeb_fetch_row(name, stmt)) > 0)
            if (length != odbc_null_data) refs.push_back(ref);
        stmt.close();
        // A fetch that breaks off midway drops the references read so far, so a partial list is
        // not taken for the whole one.
        if (fetched < 0) return -1;
    }
    for (int32_t ref : refs) {
        norva_ref_ptr<hpgl_tracking_class> t;
        if (tracked(db, ref, &t) != 0 || !t->reader) {
            norva_log_error() << name << ": the template of component " << ref << " cannot be read; not listed"
                              << norva_log_eol;
            // One bad template does not fail the load; it is counted and the rest are still
            // listed.
            ++unreadable_;
            continue;
        }
        // A date of blanks is no date; one the data manager reads is.
        if (!blank(t->retired_date.c_str())) continue;
        implant_template entry;
        entry.component_ref = ref;
        entry.file_name = t->file_name.c_str();
        entry.size = size_text(*t->reader);
        templates_.push_back(std::move(entry));
    }
    // The model key comes first so that a model's templates end up adjacent, which the numbering
    // below relies on. Sizes compare as numbers, putting "stem_8" before "stem_12", and the
    // component reference settles equal names.
    std::sort(templates_.begin(), templates_.end(), [](const implant_template& a, const implant_template& b) {
        return std::make_tuple(model_key(a.file_name), size_number(a.file_name), lower(a.file_name), a.component_ref) <
               std::make_tuple(model_key(b.file_name), size_number(b.file_name), lower(b.file_name), b.component_ref);
    });
    // Each template copies the model of the one before it unless the key changes, so the loop must
    // run upwards. If component 40 is "stem_12.plt" and 31 is "stem_14.plt", both get model 40:
    // the first in sort order, not the lowest reference.
    for (size_t i = 0; i < templates_.size(); ++i) {
        const bool first = i == 0 || model_key(templates_[i - 1].file_name) != model_key(templates_[i].file_name);
        templates_[i].model = first ? templates_[i].component_ref : templates_[i - 1].model;
    }
    norva_log_info() << name << ": " << templates_.size() << " implant templates listed, " << unreadable_
                     << " unreadable" << norva_log_eol;
    return 0;
}

// The pointer leads into the list itself and lasts only until the next load.
const implant_template* implant_catalogue::find(int32_t component_ref) const {
    for (const implant_template& t : templates_)
        if (t.component_ref == component_ref) return &t;
    return nullptr;
}

// A listed component is answered from memory; any other is read through the data manager, which
// needs db. Both texts are cleared first, so nothing from an earlier call remains.
int implant_catalogue::labels(norva_database_class* db, int32_t component_ref, std::string* first,
                              std::string* second) const {
    first->clear();
    second->clear();
    if (const implant_template* t = find(component_ref)) {
        *first = t->file_name;
        *second = t->size;
        return 0;
    }
    norva_ref_ptr<hpgl_tracking_class> t;
    if (!db || tracked(db, component_ref, &t) != 0) {
        *first = "component " + std::to_string(component_ref);
        // The caller still gets a first text naming the component, with the second left empty.
        return -1;
    }
    *first = t->file_name.c_str();
    // Without a reader the size stays empty, yet the call succeeds because the file name is known.
    if (t->reader) *second = size_text(*t->reader);
    return 0;
}

// An unlisted component is its own model number, which count_of and component_at accept in turn.
int32_t implant_catalogue::model_of(int32_t component_ref) const {
    const implant_template* t = find(component_ref);
    return t ? t->model : component_ref;
}

int32_t implant_catalogue::count_of(int32_t model) const {
    const int32_t n = static_cast<int32_t>(
        std::count_if(templates_.begin(), templates_.end(), [model](const implant_template& t) { return t.model == model; }));
    // A component of no listed model is a model of one.
    return n > 0 ? n : 1;
}

int32_t implant_catalogue::component_at(int32_t model, int32_t position) const {
    // Counts matching templates only: the increment is not reached when the model differs.
    int32_t i = 0;
    for (const implant_template& t : templates_)
        if (t.model == model && i++ == position) return t.component_ref;
    // An unlisted number answers with itself at position 0. For a listed model, a position past
    // its end or below zero gives 0.
    return position == 0 && !find(model) ? model : 0;
}

int32_t implant_catalogue::position_of(int32_t component_ref) const {
    const implant_template* t = find(component_ref);
    // Position 0 fits the model of one that the other lookups report for an unlisted component.
    if (!t) return 0;
    // Walks the list in the same order as component_at, so passing this position back with the
    // component's model returns the same component.
    int32_t i = 0;
    for (const implant_template& each : templates_) {
        if (each.component_ref == component_ref) return i;
        if (each.model == t->model) ++i;
    }
    return -1;
}

}  // namespace implant
}  // namespace hosted
