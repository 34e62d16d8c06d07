/*
 * Works out which export scope survives what the screen holds, greys the dialog's buttons to
 * match, and moves the selection box between cells. offer_scopes returns the scope from
 * scope_offered, so buttons and scope follow the same rule. box_scope_cell is separate and takes
 * its scope as two flags.
 */
#include "reports/export/scope_picker.h"

#include "base/norva_log.h"
#include "display/widgets/widget_image.h"
#include "display/widgets/widget_series.h"

int32_t scope_offered(const scope_picker& p, int32_t scope, const scope_holdings& held) {
    if (!held.image) {
        // The steps run in widening order so one call can fall several places: with just a study
        // held, image becomes series, then study. While an image is held, series and study stay
        // valid whatever their own flags say, which is why offer_scopes enables them on held.image
        // too.
        if (scope == p.image) scope = p.series;
        if (!held.series && scope == p.series) scope = p.study;
        if (!held.study && scope == p.study) scope = p.none;
    }
    if (!held.selected && scope == p.selected) scope = p.none;
    return scope;
}

int32_t offer_scopes(port::afx::CWnd& dialog, const scope_picker& p, int32_t scope, const scope_holdings& held) {
    const auto enable = [&dialog](int id, bool on) {
        if (port::afx::CWnd* c = dialog.GetDlgItem(id)) c->EnableWindow(on ? port::win::TRUE : port::win::FALSE);
    };
    enable(p.image_id, held.image);
    enable(p.series_id, held.image || held.series);
    enable(p.study_id, held.image || held.study);
    enable(p.selected_id, held.selected);
    return scope_offered(p, scope, held);
}

void box_scope_cell(const char* name, const widget_image_ref& before, const widget_image_ref& cell, bool image_scope,
                    bool series_scope) {
    if (before) {
        if (before->select_box(box_off, 1) != 0) {
            // Giving up here keeps a second box from appearing beside one that could not be
            // removed.
            norva_log_error() << name << ": could not remove widget selection box" << norva_log_eol;
            return;
        }
        widget_series_ref series;
        if (!before->get_parent()) {
            norva_log_debug() << name << ": the boxed cell is no longer laid out" << norva_log_eol;
        } else if (before->get_widget_series_parent(series) != 0 || !series) {
            // A missing series is logged but does not stop the new cell from being boxed.
            norva_log_error() << name << ": could not get widget series parent" << norva_log_eol;
        } else if (series->select_box(box_off) != 0) {
            norva_log_error() << name << ": could not remove series selection box" << norva_log_eol;
            return;
        }
    }
    if (!cell) return;
    if (image_scope) {
        if (cell->select_box(box_on, 1) != 0)
            norva_log_error() << name << ": could not set image widget selection box" << norva_log_eol;
    } else if (series_scope) {
        widget_series_ref series;
        if (cell->get_widget_series_parent(series) != 0 || !series)
            norva_log_error() << name << ": could not get widget series parent" << norva_log_eol;
        else if (series->select_box(box_on) != 0)
            norva_log_error() << name << ": could not apply series selection box" << norva_log_eol;
    }
}
