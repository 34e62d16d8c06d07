/*
 * Turns one XML rule per station into an order of series and images and applies it to a study.
 * load_sort_rules has parse_sort_rule turn each table row into a rule and keeps the results in
 * rules_, the only place sort_study_for_station looks, so loading comes first. A rule has a series
 * part and an image part, each switched on by an attribute reference above 0. The sorting itself
 * is left to the ordering classes, and one failed sort does not stop the others.
 */
#include "study/study_sorting.h"

#include "archive/dare_xml.h"
#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "study/image_ordering.h"
#include "study/study_tree.h"

namespace {

// The reference of the first class in the list that knows the name; below 1
// when none does.
int32_t find_in_classes(const char* const* classes, const norva_string_class& attribute_name) {
    // Starting at -1 makes an empty class list count as not found. The loop ends at the first
    // reference of 1 or more, so the order of the list decides when two classes know the same
    // name.
    int32_t ref = -1;
    for (const char* const* c = classes; *c && ref < 1; ++c) ref = qdz_find_attribute_ref(*c, attribute_name.c_str());
    return ref;
}

}  // namespace

study_sort_rule_ref study_sorting_class::parse_sort_rule(const char* station_name, const char* xml) {
    static const char name[] = "study_sorting_class::load_sort_rules";
    dare_xml_base_class document;
    dare_dom_element root;
    if (!xml || document.read_from_text(xml) != 0 || document.get_root_element(root) != 0) {
        norva_log_debug() << name << " : no root element for station : " << station_name << norva_log_eol;
        return study_sort_rule_ref();
    }
    norva_string_class image_attribute, image_direction, image_as_number;
    norva_string_class series_attribute, series_direction, series_as_number;
    root.get_attribute("image_order_primary_attribute", image_attribute);
    root.get_attribute("image_order_primary_direction", image_direction);
    root.get_attribute("image_order_primary_sort_string_as_number", image_as_number);
    root.get_attribute("series_order_primary_attribute", series_attribute);
    root.get_attribute("series_order_primary_direction", series_direction);
    root.get_attribute("series_order_primary_sort_string_as_number", series_as_number);

    study_sort_rule_ref rule(new study_sort_rule);
    // Every text but DESCENDING gives 1, empty text included, so an odd direction does not reject
    // the rule. The two number flags likewise stay off unless the text is T.
    rule->image_direction = image_direction == "DESCENDING" ? 2 : 1;
    rule->series_direction = series_direction == "DESCENDING" ? 2 : 1;
    rule->image_sort_string_as_number = image_as_number == "T" ? 1 : 0;
    rule->series_sort_string_as_number = series_as_number == "T" ? 1 : 0;
    static const char* const image_classes[] = {"object_detail", "object", nullptr};
    // Series are looked up in their own class first, then in the two classes used for images.
    static const char* const series_classes[] = {"series", "object_detail", "object", nullptr};
    rule->image_attribute = find_in_classes(image_classes, image_attribute);
    rule->series_attribute = find_in_classes(series_classes, series_attribute);
    // One known attribute is enough to keep the rule. With series reference 12 and image reference
    // -1 it is returned, and sort_study_for_station orders the series and skips the images.
    if (rule->series_attribute <= 0 && rule->image_attribute <= 0) return study_sort_rule_ref();
    rule->station_name = station_name;
    norva_log_debug() << name << " : adding sorting for station : " << station_name << " series = " << series_attribute
                      << " image = " << image_attribute << norva_log_eol;
    return rule;
}

int study_sorting_class::load_sort_rules(norva_database_class* db) {
    static const char name[] = "study_sorting_class::load_sort_rules";
    if (!db) {
        norva_log_error() << name << ": could not execute text " << norva_log_eol;
        return -1;
    }
    odbc_stmt_class stmt(db->get_dbc());
    if (stmt.execute("select station_name, ordering_xml from norva_display_study_sorting") != 0) {
        norva_log_error() << name << ": could not execute text " << norva_log_eol;
        return -1;
    }
    norva_string_class station_name, ordering_xml;
    if (stmt.bind(1, station_name) != 0 || stmt.bind(2, ordering_xml) != 0) {
        norva_log_error() << name << ": could not bind" << norva_log_eol;
        stmt.close();
        return -1;
    }
    // Cleared only once the statement has run and its columns are bound, so that no failure above
    // costs the rules in use.
    rules_.clear();
    while (stmt.fetch() == 0) {
        study_sort_rule_ref rule = parse_sort_rule(station_name.c_str(), ordering_xml.c_str());
        if (rule) rules_.push_back(rule);
        // Both strings stay bound for the whole loop. Emptying them keeps one row's text from
        // carrying over if the next fetch leaves a column unwritten.
        station_name = "";
        ordering_xml = "";
    }
    stmt.close();
    return 0;
}

int study_sorting_class::sort_study_for_station(const norva_ref_ptr<study_tree_class>& study,
                                                const norva_string_class& station_name) {
    static const char name[] = "study_sorting_class::sort_study_for_station";
    study_sort_rule_ref rule;
    for (const study_sort_rule_ref& r : rules_) {
        // The select names no order, so which of two rules for one station comes first is up to
        // the database.
        if (r->station_name == station_name) {
            rule = r;
            norva_log_debug() << name << " : found sort rules for station : " << station_name << norva_log_eol;
            break;
        }
    }
    if (!rule || !study) {
        norva_log_debug() << name << " : no sort rules found for station : " << station_name << norva_log_eol;
        return -1;
    }
    if (rule->series_attribute > 0) {
        qdz_attribute_container_class key(rule->series_attribute, rule->series_sort_string_as_number);
        qdz_dicom_tree_ordering_class orderer(base_tree_ref(study.get()));
        if (orderer.sort_by_attribute(key, rule->series_direction) == 0)
            norva_log_debug() << name << " : sort series successful " << norva_log_eol;
        else
            norva_log_error() << name << " : problem occurred during series sort, continuing on to images... "
                              << norva_log_eol;
    }
    if (rule->image_attribute > 0) {
        qdz_attribute_container_class key(rule->image_attribute, rule->image_sort_string_as_number);
        series_tree_ref series;
        if (study->get_first_series(series) != 0) {
            norva_log_error() << name << ": could not get first series" << norva_log_eol;
            return -1;
        }
        while (series) {
            qdz_dicom_tree_image_ordering_class orderer(series);
            if (orderer.sort_by_attribute(key, rule->image_direction) == 0)
                norva_log_debug() << name << " : sort images successful " << norva_log_eol;
            else
                norva_log_error() << name << " : problem occurred during image sort, continuing on to next series... "
                                  << norva_log_eol;
            series_tree_ref next;
            // The walk ends when there is no next series, whether that shows as a failed call or
            // as an empty reference; both count as success.
            if (study->get_next_series(series, next) != 0) break;
            series = next;
        }
    }
    return 0;
}
