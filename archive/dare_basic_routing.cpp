/*
 * Turns the rows of dare_basic_routing_rules into entries of a study's routing list. The rules sit
 * in one process-wide cache behind a single lock; get_routing_list takes that lock, refreshes the
 * cache if it is no longer valid, and walks the rules while still holding it. A destination
 * already on the caller's list has its summary flags cleared instead of being added again.
 */
#include <strings.h>

#include <cstring>

#include "archive/dare_columns.h"
#include "archive/dare_routing.h"
#include "archive/dare_status.h"
#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "base/norva_thread.h"

namespace {

using record = dare_basic_routing_rule_record;

// The lock covers both the re-read, which empties records before filling it, and any walk over
// records.
struct basic_routing_cache {
    norva_semaphore_class lock{1};
    std::vector<norva_ref_ptr<record>> records;
};

basic_routing_cache& basic_rules() {
    static basic_routing_cache c;
    return c;
}

// Takes no lock itself, so the caller must hold the cache's lock. After a failed read the list is
// empty and the cache stays not valid, so the next call reads again.
int freshen_locked(norva_database_class* db) {
    static const dare_column_list<record> columns = {
        dare_number_column("rule_ref", &record::rule_ref),
        dare_text_column("modality", &record::modality),
        dare_text_column("destination", &record::destination),
    };
    return dare_freshen_list(db,
                             {"freshen_basic_routing_rules", "DARE_BASIC_ROUTING_RULES", "basic_routing_rule",
                              "basic_routing_rule"},
                             "dare_basic_routing_rules", columns, basic_rules().records, [](record&) {},
                             [](bool) {});
}

// "%" and "*" count only as the whole text: a rule for "C%" is not a wildcard here.
bool matches_every_modality(const norva_string_class& modality) {
    const char* m = modality.text();
    return !*m || strcasecmp(m, "DEFAULT") == 0 || strcmp(m, "%") == 0 || strcmp(m, "*") == 0;
}

}  // namespace

int freshen_basic_routing_rules(norva_database_class* db) {
    norva_lock_guard hold(basic_rules().lock);
    return freshen_locked(db);
}

int dare_basic_routing_class::get_routing_list(norva_database_class* db, qdz_object_class* study,
                                               routing_list& list) {
    static const char name[] = "dare_basic_routing_class::get_routing_list";
    norva_lock_guard hold(basic_rules().lock);
    int rc = freshen_locked(db);
    if (rc != DARE_OK) return rc;
    const char* study_modality = study->get_string_attribute(qdz_well_known::study.modality);
    for (auto& rule : basic_rules().records) {
        if (!matches_every_modality(rule->modality) && !(rule->modality == study_modality)) continue;
        norva_string_class entry_name = rule->destination;
        // The upper-cased copy serves only the placeholder test; entry_name keeps the case stored
        // in the rule.
        norva_string_class upper = rule->destination;
        upper.to_upper();
        if (strcmp(upper.text(), "<CALLED_TITLE>") == 0 || strcmp(upper.text(), "<CALLED_AE_TITLE>") == 0) {
            entry_name = study->get_string_attribute(qdz_well_known::study.source_called_title);
            if (!*entry_name.text()) {
                norva_log_debug() << name << ": study object missing called title, ignoring destination"
                                  << norva_log_eol;
                continue;
            }
        }
        bool matched = false;
        // The list also holds entries added by earlier rules, so two matching rules for one
        // destination give one entry.
        for (auto& e : list) {
            if (!(e->name == entry_name)) continue;
            e->summary_only = 0;
            e->summary_if_available = 0;
            matched = true;
        }
        if (matched) continue;
        norva_log_debug() << name << ": adding \"" << entry_name.text() << "\" for rule modality \""
                          << rule->modality.text() << "\", study modality \"" << study_modality << "\""
                          << norva_log_eol;
        list.emplace_back(new routing_list_entry(entry_name.text(), 0, 0));
    }
    return DARE_OK;
}
