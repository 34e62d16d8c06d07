// Relational or level by level, as the model and the requester allow.
#include "dicom/toolkit/dtk_query.h"

#include <cstdint>
#include <cstring>
#include <list>
#include <vector>

#include "base/norva_log.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/toolkit/dtk_query_parser.h"
#include "dicom/toolkit/dtk_requester.h"
#include "dicom/toolkit/dtk_status.h"
#include "dicom/data/dicom_syntax.h"

namespace {

// The position in this array is the model number that evaluate picks and passes down: 0 is patient
// root, 1 study root, 2 patient/study only. query_levels, relational and hierarchical branch on
// these numbers, so reordering the entries changes which levels are asked for.
const char* k_models[] = {"1.2.840.10008.5.1.4.1.2.1.1", "1.2.840.10008.5.1.4.1.2.2.1", "1.2.840.10008.5.1.4.1.2.3.1"};
// Indexed by the level constants below; the two must keep the same order, because relational sends
// the text as the query level.
const char* k_level_texts[] = {"PATIENT", "STUDY", "SERIES", "IMAGE"};

enum { PATIENT = 0, STUDY = 1, SERIES = 2, IMAGE = 3 };

// Splits a packed tag into its halves: 0x00100020 becomes group 0x0010, element 0x0020. The cast
// to unsigned keeps the shift free of sign bits for groups from 0x8000 up.
dicom_string_tag_class string_tag(int32_t tag) {
    return dicom_string_tag_class(static_cast<uint16_t>(static_cast<uint32_t>(tag) >> 16),
                                  static_cast<uint16_t>(static_cast<uint32_t>(tag) & 0xFFFF));
}

dicom_integer_tag_class integer_tag(int32_t tag) {
    return dicom_integer_tag_class(static_cast<uint16_t>(static_cast<uint32_t>(tag) >> 16),
                                   static_cast<uint16_t>(static_cast<uint32_t>(tag) & 0xFFFF));
}

// Gives -1 for a table outside the four levels; query_levels then marks nothing for it, and
// make_row leaves its columns empty.
int level_of(const norva_string_class& table) {
    if (table == "patient") return PATIENT;
    if (table == "study") return STUDY;
    if (table == "series") return SERIES;
    if (table == "image") return IMAGE;
    return -1;
}

// A key: UIDs padded with a zero byte, every other text with a blank.
void put_key(dicom_base_data_class& identifier, const dtk_column_class& column, const char* text) {
    if (column.vr == "ui") {
        identifier.set_uid(string_tag(column.tag), text);
    } else {
        identifier.set_string(string_tag(column.tag), text);
    }
}

// A unique key of a parent's response copied into a child's identifier.
void copy_uid(dicom_base_data_class& to, dicom_base_data_class& from, const dicom_string_tag_class& tag) {
    norva_string_class v;
    from.get_string(tag, v);
    to.set_uid(tag, v);
}

void copy_text_key(dicom_base_data_class& to, dicom_base_data_class& from, const dicom_string_tag_class& tag) {
    norva_string_class v;
    from.get_string(tag, v);
    to.set_string(tag, v);
}

// Marks the end of a run of rows for the requester's hook: status 0 instead of the
// DTK_HOOK_PENDING that make_row sends, with an empty ddo. The hook's answer is dropped, so it
// cannot stop the query at this point.
int closing_call(dtk_requester_class* requester) {
    dtk_ddo_class empty;
    requester->handle_query_row(0, &empty);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- levels and keys

int dtk_select_stmt_class::check_for_constraints() {
    static const char name[] = "dtk_select_stmt_class::check_for_constraints";
    // The sum tells which groups the conditions narrow: 0 for neither, 1 for group 0x0010 alone, 3
    // for group 0x0008 alone, 4 for both. evaluate uses it to choose between patient root and
    // study root when both were accepted.
    int patient = 0, general = 0;
    DTK_FOR_EACH(dtk_condition_class, c, condition_list) {
        // Both groups have been seen, so no further condition can change the sum.
        if (patient + general == 4) break;
        if (!c->column) {
            norva_log_error() << name
                              << ": condition_iterator()->get_column() is NULL" << norva_log_eol;
            continue;
        }
        // A condition without a value, or with an empty one, matches everything and so does not
        // count as a constraint.
        if (!c->value || c->value->text.empty()) continue;
        const uint32_t group = static_cast<uint32_t>(c->column->tag) >> 16;
        if (group == 0x0010) patient = 1;
        if (group == 0x0008) general = 3;
    }
    return patient + general;
}

// Sets a flag for each level that the tables, conditions and selected columns name. With parents,
// a level also marks those above it: an image column under model 0 gives p, s, e and i all 1,
// without parents only i. Names are gathered from three lists, so the same level may be marked
// repeatedly without harm.
void dtk_select_stmt_class::query_levels(int32_t model, bool with_parents, int32_t& p, int32_t& s, int32_t& e,
                                         int32_t& i) {
    p = s = e = i = 0;
    const bool deep = model == 0 || model == 1;
    auto mark = [&](const norva_string_class& table, bool selected) {
        switch (level_of(table)) {
        case PATIENT:
            // Under study root a merely selected patient column does not raise the patient level,
            // as study responses can carry patient attributes; a patient table or a condition on
            // one still does.
            if (!selected || model == 0 || model == 2) p = 1;
            break;
        case STUDY:
            s = 1;
            if (with_parents) p = 1;
            break;
        case SERIES:
            // Model 2 ends at the study level, so series and image names leave all flags as they
            // were.
            if (!deep) break;
            e = 1;
            if (with_parents) p = s = 1;
            break;
        case IMAGE:
            if (!deep) break;
            i = 1;
            if (with_parents) p = s = e = 1;
            break;
        }
    };
    DTK_FOR_EACH(dtk_table_class, t, table_list) { mark(t->name, false); }
    DTK_FOR_EACH(dtk_condition_class, c, condition_list) {
        if (c->column) mark(c->column->table_name, false);
    }
    DTK_FOR_EACH(dtk_column_class, c, select_list) { mark(c->table_name, true); }
}

// Parents are included because the walk must find each parent first: its unique key goes into the
// identifier of the query one level down.
void dtk_select_stmt_class::hierarchical_levels(int32_t model, int32_t& p, int32_t& s, int32_t& e, int32_t& i) {
    query_levels(model, true, p, s, e, i);
}

// Without parents, since a relational query goes straight to the lowest level named and needs no
// keys from above.
void dtk_select_stmt_class::relational_levels(int32_t model, int32_t& p, int32_t& s, int32_t& e, int32_t& i) {
    query_levels(model, false, p, s, e, i);
}

// Fills one level's identifier with the keys of one table. Selected columns go in empty, which
// asks the peer to return them; conditions follow, so a column that is both selected and
// constrained ends up with the condition's text.
int dtk_select_stmt_class::add_table_keys(dicom_base_data_class& identifier, const char* table) {
    DTK_FOR_EACH(dtk_column_class, c, select_list) {
        if (c->table_name == table) put_key(identifier, *c, "");
    }
    DTK_FOR_EACH(dtk_condition_class, c, condition_list) {
        if (c->column && c->value && c->column->table_name == table) put_key(identifier, *c->column, c->value->text.c_str());
    }
    return 0;
}

// The relational counterpart of add_table_keys: one identifier carries the keys of every table at
// once, so the table name is not checked. The same order holds, empty return keys first and
// condition values over them.
int dtk_select_stmt_class::relational_add_constraints(int32_t, dicom_base_data_class& identifier) {
    static const char name[] = "dtk_select_stmt_class::relational_add_constraints";
    DTK_FOR_EACH(dtk_column_class, c, select_list) { put_key(identifier, *c, ""); }
    DTK_FOR_EACH(dtk_condition_class, c, condition_list) {
        if (!c->column) {
            norva_log_error() << name
                              << ": condition_iterator()->get_column() is NULL" << norva_log_eol;
            continue;
        }
        if (c->value) put_key(identifier, *c->column, c->value->text.c_str());
    }
    return 0;
}

// ---------------------------------------------------------------- rows

int dtk_select_stmt_class::make_row(const char* name, dicom_base_data_class* const levels[4],
                                    dtk_requester_class* requester, int detailed) {
    // The row holds exactly the selected columns, each read from the response of its own level, so
    // that one row can join up to four responses.
    norva_ref_ptr<dicom_data_class> row(new dicom_data_class(2, 1));
    if (detailed) norva_log_debug() << name << ": new row created at address " << row.get() << norva_log_eol;
    DTK_FOR_EACH(dtk_column_class, c, select_list) {
        norva_string_class value;
        const int level = level_of(c->table_name);
        dicom_base_data_class* source = level >= 0 ? levels[level] : nullptr;
        const dicom_string_tag_class tag = string_tag(c->tag);
        // A level that was not queried, or an attribute the peer did not return, becomes an empty
        // value; the row therefore has an element for every selected column.
        if (!source || source->get_string(tag, value) != 0) value = "";
        row->set_string(tag, value);
        if (detailed)
            norva_log_debug() << name << ": got and set element" << ", group is " << tag.get_group()
                              << ", element is " << tag.get_element() << ", value is " << '"' << value << '"'
                              << norva_log_eol;
    }
    int result;
    {
        // The last argument 0 leaves the row with this method, unlike the 1 in fetch; the ddo is
        // gone before the row is appended to the results.
        dtk_ddo_class ddo(row.get(), DICOM_TS_IMPLICIT_LITTLE_ENDIAN, 0);
        result = requester->handle_query_row(DTK_HOOK_PENDING, &ddo);
    }
    // The hook's answer decides two things. With 2 the row is kept and the query stops, with 3 it
    // is dropped and the query goes on, with 4 it is dropped and the query stops; any other answer
    // keeps the row and goes on.
    if (result != 3 && result != 4 && requester->query_results()) requester->query_results()->append(row.get());
    if (detailed)
        norva_log_debug() << name << ": added row to table" << ", requester is " << static_cast<void*>(requester)
                          << ", requester.state is " << static_cast<void*>(requester->query_results())
                          << norva_log_eol;
    // Only the two stopping answers reach the callers, which return at once on anything but 0.
    return result == 2 || result == 4 ? result : 0;
}

int dtk_select_stmt_class::handle_result(dicom_base_data_class& response, dtk_requester_class* requester) {
    // A relational response carries the attributes of all levels, so the same data set serves each
    // of them.
    dicom_base_data_class* const levels[4] = {&response, &response, &response, &response};
    return make_row("dtk_select_stmt_class::handle_result", levels, requester, 1);
}

int dtk_select_stmt_class::handle_patient_result(dicom_base_data_class& patient, dtk_requester_class* requester) {
    // Levels below the one reached stay null, and make_row writes their columns as empty.
    dicom_base_data_class* const levels[4] = {&patient, nullptr, nullptr, nullptr};
    return make_row("dtk_select_stmt_class::handle_patient_result", levels, requester, 0);
}

int dtk_select_stmt_class::handle_study_result(dicom_base_data_class& study, dicom_base_data_class& patient,
                                               dtk_requester_class* requester) {
    dicom_base_data_class* const levels[4] = {&patient, &study, nullptr, nullptr};
    return make_row("dtk_select_stmt_class::handle_study_result", levels, requester, 0);
}

int dtk_select_stmt_class::handle_series_result(dicom_base_data_class& series, dicom_base_data_class& study,
                                                dicom_base_data_class& patient, dtk_requester_class* requester) {
    dicom_base_data_class* const levels[4] = {&patient, &study, &series, nullptr};
    return make_row("dtk_select_stmt_class::handle_series_result", levels, requester, 0);
}

int dtk_select_stmt_class::handle_image_result(dicom_base_data_class& image, dicom_base_data_class& series,
                                               dicom_base_data_class& study, dicom_base_data_class& patient,
                                               dtk_requester_class* requester) {
    dicom_base_data_class* const levels[4] = {&patient, &study, &series, &image};
    return make_row("dtk_select_stmt_class::handle_image_result", levels, requester, 0);
}

// ---------------------------------------------------------------- C-FIND

namespace {

// One C-FIND of the walk into a fresh list. 0 when the list holds the
// answers to go on with, 81 when the C-FIND failed: an
// error status or a lost connection fails the query whatever the maximum;
// only a query cut short for passing the maximum goes on with what came.
int run_find(const char* name, const char* exceeded, dtk_scu_class* scu, dtk_requester_class* requester,
             int32_t model, dicom_base_data_class& identifier, int32_t maximum,
             norva_ref_ptr<dtk_result_list_class>& list) {
    // A new list each time, so answers of an earlier C-FIND never mix with these. The caller's
    // reference keeps it alive while its rows are walked.
    list = new dtk_result_list_class;
    dicom_cmd_class response;
    const int rc = scu->find(model, identifier, response, list.get(), maximum);
    if (rc == 0) return 0;
    // With a maximum of 100, a cancelled query goes on with its list only once 101 responses were
    // counted. The searches below the top level pass no text in exceeded, so for them a cancelled
    // C-FIND counts as a failure.
    if (rc == DICOM_FIND_CANCELLED && scu->responses() > maximum && exceeded) {
        norva_log_debug() << name << exceeded << maximum << norva_log_eol;
        return 0;
    }
    // The status has to be taken over first, as the log line reads it back through last_status.
    requester->take_status(response);
    norva_log_error() << name << ": query failed" << ", DICOM response status is "
                      << static_cast<unsigned>(requester->last_status().status) << norva_log_eol;
    return DTK_DIMSE_FAILED;
}

}  // namespace

// Asks for everything with a single C-FIND at the lowest level the statement names, then turns
// each response into one row.
int dtk_select_stmt_class::relational(int32_t model, dtk_requester_class* requester, int32_t maximum) {
    static const char name[] = "dtk_select_stmt_class::relational";
    int32_t p, s, e, i;
    relational_levels(model, p, s, e, i);
    // The lowest marked level wins: with s and i set, the query runs at IMAGE. Study root has no
    // patient level, so a statement that names only patients is asked at STUDY there and yields
    // one row per matching study.
    int level = i ? IMAGE : e ? SERIES : s ? STUDY : p ? (model == 1 ? STUDY : PATIENT) : -1;
    if (level < 0) {
        norva_log_debug() << name << ": the statement names no level, nothing to ask" << norva_log_eol;
        return 0;
    }
    norva_ref_ptr<dicom_data_class> identifier(new dicom_data_class(2, 1));
    identifier->set_string(DICOM_tag_query_retrieve_level, k_level_texts[level]);
    // The unique key of the level is requested even when the statement does not select it.
    switch (level) {
    case IMAGE:
        identifier->set_uid(DICOM_tag_sop_instance_uid, "");
        break;
    case SERIES:
        identifier->set_uid(DICOM_tag_series_instance_uid, "");
        break;
    case STUDY:
        identifier->set_uid(DICOM_tag_study_instance_uid, "");
        break;
    default:
        identifier->set_string(DICOM_tag_patient_id, "");
        break;
    }
    // Comes after the empty unique key, so that a condition on that key replaces the blank with
    // its value.
    relational_add_constraints(model, *identifier);
    norva_ref_ptr<dtk_result_list_class> list(new dtk_result_list_class);
    norva_log_debug() << name << ": doing a relational dimse-c find" << norva_log_eol;
    dicom_cmd_class response;
    dtk_scu_class* scu = requester->scu();
    const int rc = scu->find(model, *identifier, response, list.get(), maximum);
    // Taken before rc is looked at, so last_status reflects this query on success as well as on
    // failure.
    requester->take_status(response);
    if (rc != 0) {
        if (rc == DICOM_FIND_CANCELLED && scu->responses() > maximum) {
            norva_log_debug() << name << ": number of matches exceeded specified maximum, cancelling the rest of the query"
                              << norva_log_eol;
        } else {
            norva_log_error() << name << ": query failed" << ", DICOM status is "
                              << static_cast<unsigned>(requester->last_status().status) << ", DICOM error comment is "
                              << '"' << requester->last_status().comment << '"' << norva_log_eol;
            return DTK_DIMSE_FAILED;
        }
    }
    DTK_FOR_EACH(dicom_base_data_class, r, *list) {
        // Written before the row is built, so a selected level column shows the level that was
        // asked for whatever the peer sent back.
        r->set_string(DICOM_tag_query_retrieve_level, k_level_texts[level]);
        const int result = handle_result(*r, requester);
        // A stop asked for by the hook leaves here, without the closing call.
        if (result != 0) return result;
    }
    return closing_call(requester);
}

namespace {

norva_ref_ptr<dicom_data_class> new_identifier(int32_t level) {
    norva_ref_ptr<dicom_data_class> id(new dicom_data_class(2, 1));
    id->set_query_level(level);
    return id;
}

}  // namespace

// Descends from a list of studies to series and images, with one C-FIND per study and, when i is
// set, one more per series. Two studies of three series each cost 2 series queries and 6 image
// queries. Expects e to be set whenever i is, which hierarchical_levels ensures by marking
// parents.
int dtk_select_stmt_class::walk_studies(const char* M, dtk_requester_class* requester, int32_t model,
                                        dtk_result_list_class& studies, dicom_base_data_class* patient_row,
                                        int32_t e, int32_t i) {
    dtk_scu_class* scu = requester->scu();
    int rc;
    DTK_FOR_EACH(dicom_base_data_class, study, studies) {
        // Without a patient row the study response also supplies the patient columns, as happens
        // under study root.
        dicom_base_data_class& patient = patient_row ? *patient_row : *study;
        if (!e) {
            study->set_string(DICOM_tag_query_retrieve_level, "STUDY");
            if ((rc = handle_study_result(*study, patient, requester)) != 0) return rc;
            continue;
        }
        norva_ref_ptr<dicom_data_class> series_id = new_identifier(DICOM_QUERY_SERIES);
        add_table_keys(*series_id, "series");
        // Set after the statement's own keys, so the parent's UID is what the peer sees; without
        // it the series query would not be tied to this study.
        copy_uid(*series_id, *study, DICOM_tag_study_instance_uid);
        // The patient ID is a higher-level key only under the patient-based models; study root
        // starts at the study and leaves it out.
        if (patient_row) copy_text_key(*series_id, patient, DICOM_tag_patient_id);
        norva_log_debug() << M << ": doing a series level dimse-c find" << norva_log_eol;
        norva_ref_ptr<dtk_result_list_class> series_list;
        // A failure in the middle of the walk ends the whole query, although rows of earlier
        // studies have already gone to the hook and the results.
        if ((rc = run_find(M, nullptr, scu, requester, model, *series_id, 0, series_list)) != 0) return rc;
        DTK_FOR_EACH(dicom_base_data_class, series, *series_list) {
            if (!i) {
                series->set_string(DICOM_tag_query_retrieve_level, "SERIES");
                if ((rc = handle_series_result(*series, *study, patient, requester)) != 0) return rc;
                continue;
            }
            norva_ref_ptr<dicom_data_class> image_id = new_identifier(DICOM_QUERY_IMAGE);
            add_table_keys(*image_id, "image");
            copy_uid(*image_id, *series, DICOM_tag_series_instance_uid);
            // The image query names both parents, since a hierarchical C-FIND needs the unique key
            // of every level above its own.
            copy_uid(*image_id, *study, DICOM_tag_study_instance_uid);
            if (patient_row) copy_text_key(*image_id, patient, DICOM_tag_patient_id);
            norva_log_debug() << M << ": doing an image level dimse-c find" << norva_log_eol;
            norva_ref_ptr<dtk_result_list_class> image_list;
            if ((rc = run_find(M, nullptr, scu, requester, model, *image_id, 0, image_list)) != 0) return rc;
            DTK_FOR_EACH(dicom_base_data_class, image, *image_list) {
                image->set_string(DICOM_tag_query_retrieve_level, "IMAGE");
                if ((rc = handle_image_result(*image, *series, *study, patient, requester)) != 0) return rc;
            }
            // Closing calls follow the deepest level walked: here one after each series' images,
            // below one after each study's series, or one after the whole list when studies are
            // the last level.
            closing_call(requester);
        }
        if (!i) closing_call(requester);
    }
    if (!e) closing_call(requester);
    return 0;
}

// Starts at the top level of the model and queries downwards, one C-FIND for each parent found.
// The maximum limits only this first query; the ones below are run with 0.
int dtk_select_stmt_class::hierarchical(int32_t model, dtk_requester_class* requester, int32_t maximum) {
    static const char name[] = "dtk_select_stmt_class::hierarchical";
    int32_t p, s, e, i;
    hierarchical_levels(model, p, s, e, i);
    dtk_scu_class* scu = requester->scu();
    norva_ref_ptr<dtk_result_list_class> top;
    int rc;
    if (model == 1) {
        if (!p && !s) return 0;
        norva_ref_ptr<dicom_data_class> study_id = new_identifier(DICOM_QUERY_STUDY);
        // Study root has no patient query, so patient keys travel in the study identifier. A
        // statement on patients alone therefore gives a row per study: a patient with three
        // studies appears three times.
        add_table_keys(*study_id, "patient");
        add_table_keys(*study_id, "study");
        norva_log_debug() << name << ": doing a study level dimse-c find" << norva_log_eol;
        rc = run_find(name, ": number of matches at study level exceeds specified maximum of ", scu, requester, 1,
                      *study_id, maximum, top);
        if (rc != 0) return rc;
        // Study root: each study row stands for its patient too.
        return walk_studies(name, requester, 1, *top, nullptr, e, i);
    }

    // Any level the model covers marks the patient too, so p is 0 only when no usable level was
    // named.
    if (!p) return 0;
    norva_ref_ptr<dicom_data_class> patient_id = new_identifier(DICOM_QUERY_PATIENT);
    add_table_keys(*patient_id, "patient");
    norva_log_debug() << name << ": doing a patient level dimse-c find" << norva_log_eol;
    rc = run_find(name, ": number of matches at patient level exceeds specified maximum of ", scu, requester, model,
                  *patient_id, maximum, top);
    if (rc != 0) return rc;
    DTK_FOR_EACH(dicom_base_data_class, patient, *top) {
        if (!s) {
            patient->set_string(DICOM_tag_query_retrieve_level, "PATIENT");
            if ((rc = handle_patient_result(*patient, requester)) != 0) return rc;
            continue;
        }
        norva_ref_ptr<dicom_data_class> study_id = new_identifier(DICOM_QUERY_STUDY);
        add_table_keys(*study_id, "study");
        // Ties the study query to this patient; the rows of other patients come from their own
        // turn of the loop.
        copy_text_key(*study_id, *patient, DICOM_tag_patient_id);
        norva_log_debug() << name << ": doing a study level dimse-c find" << norva_log_eol;
        norva_ref_ptr<dtk_result_list_class> study_list;
        if ((rc = run_find(name, nullptr, scu, requester, model, *study_id, 0, study_list)) != 0) return rc;
        // Passing the patient row makes the walk fill patient columns from it and add the patient
        // ID to the lower queries.
        if ((rc = walk_studies(name, requester, model, *study_list, patient, e, i)) != 0) return rc;
    }
    if (!s) closing_call(requester);
    return 0;
}

int dtk_select_stmt_class::evaluate(dtk_requester_class* requester, int32_t maximum) {
    static const char name[] = "dtk_select_stmt_class::evaluate";
    dtk_scu_class* scu = requester->scu();
    int sum = 0;
    // The weights 1, 3 and 5 make the sum show which models the peer accepted: 4 is patient root
    // with study root, 8 study root with patient/study only, 9 all three.
    if (scu->validate_presentation_context(k_models[0]) == 0) sum += 1;
    if (scu->validate_presentation_context(k_models[1]) == 0) sum += 3;
    if (scu->validate_presentation_context(k_models[2]) == 0) sum += 5;
    const int constraints = check_for_constraints();
    int model = -1;
    switch (sum) {
    case 1:
        model = 0;
        break;
    case 3:
    case 8:
        model = 1;
        break;
    case 4:
    case 9:
        // With both roots on offer, a condition on group 0x0010 decides for patient root. A
        // patient name alone gives 1 and so model 0; with a modality added it is 4, still model 0;
        // a modality alone gives 3 and so study root.
        model = constraints == 1 || constraints == 4 ? 0 : 1;
        break;
    case 5:
        model = 2;
        break;
    default:
        break;
    }
    if (model < 0) {
        norva_log_error() << name << ": no valid presentation context found" << norva_log_eol;
        return DTK_DIMSE_FAILED;
    }
    // Starts at 0, so the level-by-level walk is used unless relational queries are reported as
    // accepted for the chosen model.
    uint8_t relational_byte = 0;
    scu->accepted_relational_query(k_models[model], relational_byte);
    int rc;
    if (relational_byte == 1) {
        norva_log_debug() << name << ": using relational query" << norva_log_eol;
        rc = relational(model, requester, maximum);
    } else {
        norva_log_debug() << name << ": using hierarchical query" << norva_log_eol;
        rc = hierarchical(model, requester, maximum);
    }
    // A failed or stopped query leaves before the sort, so rows collected up to a stop stay in
    // order of arrival.
    if (rc != 0) return rc;
    if (!order_list.is_empty()) return sort(requester);
    return 0;
}

// ---------------------------------------------------------------- sorting

int compare(dtk_column_class* column, dicom_base_data_class* a, dicom_base_data_class* b) {
    static const char name[] = "compare";
    const norva_string_class& vr = column->vr;
    // Reduces a difference or a strcmp result to -1, 0 or 1, so that sort can negate it for
    // descending order.
    auto sign = [](auto d) { return d < 0 ? -1 : d > 0 ? 1 : 0; };
    // A value that cannot be read counts as empty and so sorts before any text.
    auto texts = [&](norva_string_class& x, norva_string_class& y) {
        if (a->get_string(string_tag(column->tag), x) != 0) x = "";
        if (b->get_string(string_tag(column->tag), y) != 0) y = "";
    };
    if (vr == "AE" || vr == "CS") {
        norva_string_class x, y;
        texts(x, y);
        // Leading blanks carry no meaning in these two representations, so " CT" and "CT" compare
        // as equal.
        x.trim_leading_blanks();
        y.trim_leading_blanks();
        return sign(std::strcmp(x.c_str(), y.c_str()));
    }
    // Compared byte by byte. That also puts dates in order of time, because their text runs from
    // year to day: "20231231" comes before "20240101".
    if (vr == "AS" || vr == "LO" || vr == "LT" || vr == "PN" || vr == "SH" || vr == "ST" || vr == "DA" || vr == "DT" ||
        vr == "TM" || vr == "UI") {
        norva_string_class x, y;
        texts(x, y);
        return sign(std::strcmp(x.c_str(), y.c_str()));
    }
    if (vr == "IS") {
        norva_string_class x, y;
        texts(x, y);
        // Compared as numbers, since as text "10" would come before "9". The wider type keeps the
        // difference of two far-apart values from overflowing.
        return sign(static_cast<long long>(x.to_int()) - y.to_int());
    }
    if (vr == "DS") {
        norva_string_class x, y;
        // A missing decimal counts as zero and so sorts among the real values, between negative
        // and positive ones.
        if (a->get_string(string_tag(column->tag), x) != 0) x = "0.0";
        if (b->get_string(string_tag(column->tag), y) != 0) y = "0.0";
        const double dx = x.to_double(), dy = y.to_double();
        return dx < dy ? -1 : dx > dy ? 1 : 0;
    }
    if (vr == "SL" || vr == "UL") {
        const dicom_integer_tag_class tag = integer_tag(column->tag);
        if (vr == "SL") {
            int32_t x = 0, y = 0;
            if (a->get_long(tag, x) != 0) x = 0;
            if (b->get_long(tag, y) != 0) y = 0;
            return sign(static_cast<long long>(x) - y);
        }
        uint32_t x = 0, y = 0;
        if (a->get_long(tag, x) != 0) x = 0;
        if (b->get_long(tag, y) != 0) y = 0;
        // Widened before subtracting: in 32 unsigned bits 1 - 2 would wrap to 4294967295 and
        // report the smaller value as the larger.
        return sign(static_cast<long long>(x) - static_cast<long long>(y));
    }
    if (vr == "SS" || vr == "US") {
        const dicom_integer_tag_class tag = integer_tag(column->tag);
        if (vr == "SS") {
            int16_t x = 0, y = 0;
            if (a->get_short(tag, x) != 0) x = 0;
            if (b->get_short(tag, y) != 0) y = 0;
            // Both operands are promoted to int, so even 32767 - (-32768) = 65535 fits.
            return sign(x - y);
        }
        uint16_t x = 0, y = 0;
        if (a->get_short(tag, x) != 0) x = 0;
        if (b->get_short(tag, y) != 0) y = 0;
        return sign(static_cast<int>(x) - static_cast<int>(y));
    }
    // Treats the rows as equal in this column, which leaves the decision to the next key or to the
    // order of arrival.
    norva_log_error() << name << ": unknown vr = " << vr << norva_log_eol;
    return 0;
}

// Reorders the collected rows by the ORDER BY items, the first item weighing most. Each row is
// compared along the sorted list until its place is found, so the time grows with the square of
// the row count when many rows have to pass each other.
int dtk_select_stmt_class::sort(dtk_requester_class* requester) {
    static const char name[] = "dtk_select_stmt_class::sort";
    struct key {
        dtk_column_class* column;
        int32_t direction;
    };
    std::vector<key> keys;
    DTK_FOR_EACH(dtk_order_item_class, o, order_list) {
        DTK_FOR_EACH(dtk_column_class, c, select_list) {
            // Keeps the selected column, not the one in the order item, because the rows hold only
            // selected columns. The first column of that name is taken.
            if (o->column && c->name == o->column->name) {
                keys.push_back({c, o->direction});
                break;
            }
        }
    }
    // Each order item must have found its column. The check comes before any row is moved, so on
    // this error the results stay as they were.
    if (keys.size() != static_cast<size_t>(order_list.count())) {
        norva_log_error() << name << ": Error - attempt to order by unselected column" << norva_log_eol;
        return DTK_QUERY_SYNTAX;
    }
    dtk_ref_list_class<dicom_data_class>* results = requester->query_results();
    if (!results) return 0;
    // Each row goes before the first one it does not sort below; the list is
    // then turned round onto the results, which makes the order ascending
    // and keeps rows that are equal in every key in their arrival order.
    std::list<norva_ref_ptr<dicom_data_class>> sorted;
    norva_ref_ptr<dicom_data_class> row;
    while (norva_ref_list_pop_front(*results, row)) {
        auto it = sorted.begin();
        for (; it != sorted.end(); ++it) {
            int r = 0;
            for (const key& k : keys) {
                r = compare(k.column, row.get(), it->get());
                // Only the current key is turned round, so ascending and descending items can be
                // mixed.
                if (k.direction == DTK_TOKEN_DESC) r = -r;
                if (r != 0) break;
            }
            // Stopping on equality too puts a later equal row in front of the earlier one, which
            // the reversal at the end undoes.
            if (r >= 0) break;
        }
        sorted.insert(it, row);
        row.release();
    }
    // For arrivals 5a, 3, 5b the sorted list is 5b, 5a, 3; pushing each to the front gives 3, 5a,
    // 5b. The results list was emptied by the loop above, so it ends up with just these rows.
    for (const auto& r : sorted) results->push_front(new norva_ref_node<dicom_data_class>(r.get()));
    return 0;
}

// ---------------------------------------------------------------- requester side

int dtk_requester_class::query_by_sql(const char* text) { return query_by_sql(text, 0); }

// Parses the statement, runs it against the connected peer and leaves the rows for fetch, which
// hands them out one at a time.
int dtk_requester_class::query_by_sql(const char* text, int32_t maximum) {
    static const char name[] = "dtk_requester_class::query_by_sql";
    if (!connection_ || !scu_) {
        norva_log_error() << name << ": not connected" << norva_log_eol;
        return DTK_NOT_CONNECTED;
    }
    norva_database_class* database = database_ ? database_->database : nullptr;
    // The default columns and tables are loaded only when there are none yet, and before the
    // parser starts. The database may be null here.
    if (!dtk_default_columns()) dtk_load_default_columns(database);
    if (!dtk_default_tables()) dtk_load_default_tables(database);
    norva_ref_ptr<dtk_select_stmt_class> stmt;
    {
        dtk_parser_class parser(text);
        stmt = parser.parse_statement();
    }
    if (!stmt) {
        norva_log_error() << name << ": error occured while parsing statement" << norva_log_eol;
        return DTK_QUERY_SYNTAX;
    }
    // Replaced only after the statement has parsed, so a syntax error leaves the rows of the
    // previous query in place. It must exist before evaluate runs, because make_row appends to it.
    query_results_ = new dtk_ref_list_class<dicom_data_class>;
    const int rc = stmt->evaluate(this, maximum);
    if (rc == 0) return 0;
    // A stop asked for by the hook counts as success; the rows kept until then can still be
    // fetched.
    if (rc == DTK_QUERY_STOPPED || rc == DTK_QUERY_STOPPED_LATE) {
        norva_log_debug() << name << ": query was cancelled" << norva_log_eol;
        return 0;
    }
    norva_log_error() << name << ": query failed" << norva_log_eol;
    return rc;
}

// Hands out the oldest remaining row and removes it from the results, so each row is delivered
// once and DTK_NO_MORE follows the last one.
int dtk_requester_class::fetch(dtk_ddo_class* ddo) {
    if (int rc = not_connected("fetch")) return rc;
    if (!query_results_) return DTK_NO_QUERY;
    // Checked before a row is popped, so a call with a null ddo does not lose one.
    if (!ddo) return DTK_NULL_DDO;
    norva_ref_ptr<dicom_data_class> row;
    if (!norva_ref_list_pop_front(*query_results_, row)) return DTK_NO_MORE;
    dicom_data_class* p = row.get();
    // The ddo owns the row from here on; the list's reference goes without
    // deleting it.
    p->make_static();
    row.release();
    // The 1 passes ownership of the row to the ddo.
    ddo->set_data_object(p, 1);
    return 0;
}
