// A study's demographic caption layout and its ultrasound diagram series.
#include "study/study_tree.h"

#include <sql.h>
#include <sqlext.h>

#include "archive/dare_station.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_dialect.h"

namespace {

// The layout a study of this modality and maker gets without a station's own.
const char* default_layout_name(const norva_string_class& modality, const norva_string_class& manufacturer) {
    // The maker matters only for CT, MR and CR: a CT study by GE gets CT_GE_LAYOUT, while a US
    // study gets DEFAULT_US_LAYOUT whoever made the scanner. An empty or unlisted modality falls
    // through to GENERIC_LAYOUT.
    if (modality == "CT") return manufacturer == "GE" ? "CT_GE_LAYOUT" : "DEFAULT_CT_LAYOUT";
    if (modality == "MR") return manufacturer == "GE" ? "MR_GE_LAYOUT" : "DEFAULT_MR_LAYOUT";
    if (modality == "CR") return manufacturer == "BREK" ? "DEFAULT_CR_BREK_LAYOUT" : "DEFAULT_CR_LAYOUT";
    if (modality == "NM") return "DEFAULT_NM_LAYOUT";
    if (modality == "US") return "DEFAULT_US_LAYOUT";
    return "GENERIC_LAYOUT";
}

}  // namespace

// Fills caption_layout in three stages: settle on a layout name, try the cache under that name,
// then read the rows from the database. A list that already has items is left as it is, so
// repeated calls cost nothing.
int study_tree_class::load_caption_quadrant_layout(norva_database_class* db) {
    static const char name[] = "study_tree_class::load_caption_quadrant_layout";
    if (!caption_layout) caption_layout = new demographic_layout_list_class;
    if (caption_layout->get_number_of_items() > 0) return 0;

    // The default is chosen first, so every branch below that finds nothing better still leaves a
    // usable name.
    norva_string_class layout_name(default_layout_name(get_modality(), get_first_series_manufacturer()));
    const norva_string_class station(get_study_station_name());
    if (station.length() == 0) {
        norva_log_error() << name << ": empty or null station name - " << " using default layout of " << layout_name
                          << norva_log_eol;
    } else if (!study_get_services().vantrel_edition) {
        // With vantrel_edition set this whole lookup is skipped and the default stands.
        const norva_string_class institution(get_study_institution_name());
        const norva_string_class department(get_study_institutional_department_name());
        norva_string_class remembered;
        // The memo maps institution, department and station to a layout name and answers 0 on a
        // hit, which saves reading the station record.
        if (caption_quadrant_cache.find_in_memo(institution, department, station, remembered) == 0) {
            layout_name = remembered;
        } else {
            dare_station_record_class record;
            const int status = record.load(db, institution.c_str(), department.c_str(), station.c_str());
            if (status != 0) {
                norva_log_error() << name << ": failed to get station parameters, code is " << status
                                  << " using default layout of " << layout_name << norva_log_eol;
            } else if (record.demog_layout_name.length() > 0) {
                // A station without a layout of its own keeps the default.
                layout_name = record.demog_layout_name;
                // Only a name taken from the station record is remembered. The default depends on
                // modality and maker, which are not in the key, so storing it could hand a CT
                // default to an MR study of the same station.
                caption_quadrant_cache.store_in_memo(institution, department, station, layout_name);
            }
        }
    }

    // A failed retrieval is only logged; control then goes on to the database read.
    if (caption_quadrant_cache.is_in_cache(layout_name)) {
        if (caption_quadrant_cache.retrieve_from_cache(layout_name, *caption_layout) == 0) return 0;
        norva_log_error() << name << ":error retrieving from cache " << norva_log_eol;
    }
    // The null check comes this late so that a cached layout can be served without a database.
    if (!db) return STUDY_DATABASE_FAILURE;

    // The order of the columns must match the bind numbers 1 to 11 below. The quotes around offset
    // are there because it is a keyword in several SQL dialects.
    norva_string_class text(
        "select quadrant, dicom_group, dicom_element, rowrank, columnrank, prefix, suffix, dicom_vr, dicom_creator, "
        "delimiter, \"offset\" from dare_demog_layout_field where demog_layout_name = ");
    qeb_append_bind_marker(db, text, 1);
    text += " and for_display = 'T'";
    odbc_stmt_class stmt(db->get_dbc());
    // ODBC reads a bound parameter when the statement executes, so name_length and layout_name
    // must stay alive and unchanged until then.
    odbc_len name_length = static_cast<odbc_len>(layout_name.length());
    int status = stmt.prepare(text);
    if (status == 0)
        status = stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_CHAR, const_cast<char*>(layout_name.c_str()),
                               name_length + 1, &name_length, SQL_VARCHAR);
    if (status == 0) status = stmt.execute_prepared();
    int quadrant = 0, group = 0, element = 0, row_rank = 0, column_rank = 0, offset = 0;
    norva_string_class prefix, suffix, vr, creator, delimiter;
    // The chain stops at the first bind that fails and reduces its code to 1, which is enough
    // because only zero or non-zero is tested.
    if (status == 0)
        status = stmt.bind(1, &quadrant) || stmt.bind(2, &group) || stmt.bind(3, &element) ||
                 stmt.bind(4, &row_rank) || stmt.bind(5, &column_rank) || stmt.bind(6, prefix) ||
                 stmt.bind(7, suffix) || stmt.bind(8, vr) || stmt.bind(9, creator) || stmt.bind(10, delimiter) ||
                 stmt.bind(11, &offset);
    if (status != 0) {
        stmt.close();
        return STUDY_DATABASE_FAILURE;
    }
    while ((status = stmt.fetch()) == 0) {
        // Rows number quadrants from 1 and items from 0, so a row with quadrant 1 becomes an item
        // with quadrant 0.
        norva_ref_ptr<demographic_layout_item_class> item(new demographic_layout_item_class(
            quadrant - 1, group, element, row_rank, column_rank, prefix, suffix, vr, creator, delimiter, offset));
        const int added = caption_layout->add_item(item);
        if (added != 0) {
            norva_log_error() << name << ": failed to add caption item, code is " << added << norva_log_eol;
            stmt.close();
            return added;
        }
        // Emptied so that a text column the next fetch leaves unwritten cannot carry over this
        // row's value.
        prefix = suffix = vr = creator = delimiter = "";
    }
    stmt.close();
    // 100 is ODBC's "no data" code, the normal end of the rows. Any other code means the read
    // broke off, and returning here keeps a partial layout out of the cache.
    if (status != 100) return STUDY_DATABASE_FAILURE;
    caption_quadrant_cache.add_to_cache(layout_name, *caption_layout);
    caption_layout->print();
    return 0;
}

// Moves the first series with the exact diagram description out of the study's series and into
// diagram_series. It also returns -1 when there is no such series, which is logged as information
// and not as an error.
int study_tree_class::manage_diagrams() {
    static const char name[] = "study_tree_class::manage_diagrams";
    // Released first, so every failure below leaves diagram_series null.
    diagram_series.release();
    series_tree_ref series;
    if (get_first_series(series) != 0) {
        norva_log_error() << name << ": could not get first series" << norva_log_eol;
        return -1;
    }
    while (series && !(norva_string_class(series->get_series_description()) == "Ultrasound Diagram Series")) {
        series_tree_ref next;
        // A failed step and the end of the list are treated alike: next becomes null and ends the
        // loop.
        if (get_next_series(series, next) != 0) next.release();
        series = next;
    }
    if (!series) {
        norva_log_info() << name << ": could not find a diagram series" << norva_log_eol;
        return -1;
    }
    if (diagram_series_modified == 1) norva_log_info() << name << ": diagram series not complete on cache" << norva_log_eol;
    // The local reference keeps the series alive while the study gives it up; the member is set
    // only once removal has succeeded.
    if (remove_series(series) != 0) {
        norva_log_error() << name << ": could not remove diagram series from study." << norva_log_eol;
        return -1;
    }
    diagram_series = series;
    return 0;
}
