// Automatic routing: to which AEs a study goes when it arrives or its
// status changes. The basic rules send every study of a modality to an AE
// (dare_basic_routing_rules); the full rules (dare_routing_rules) add a
// station's routing name, a status, the kind of destination, a weekly time
// plan (dare_routing_times) and conditions on the study's values
// (dare_routing_constraints) before their destinations
// (dare_routing_destination) apply. Each table is a process-wide cache
// re-read when the "DATABASE_UPDATE_REF" domain moves; rows are used in the
// order the database returns them.
#pragma once
#include <cstdint>
#include <vector>

#include "archive/qdz_object.h"
#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

// One destination of the result. The flags are 'T' or 'F' from a full
// rule, and 0 (neither) from a basic rule or once a basic rule named the AE.
class routing_list_entry : public norva_refable_class {
public:
    routing_list_entry(const char* entry_name, char only, char if_available)
        : name(entry_name), summary_only(only), summary_if_available(if_available) {}
    norva_string_class name;
    char summary_only;
    char summary_if_available;
};

using routing_list = std::vector<norva_ref_ptr<routing_list_entry>>;

// Study status letters and their bits; any other letter matches every bit.
enum { DARE_ROUTING_STATUS_NEW = 1 };
// Destination kinds.
enum { DARE_ROUTING_PREFETCH = 1, DARE_ROUTING_DESTINATION = 2 };

class dare_routing_rule_record : public norva_refable_class {
public:
    int32_t rule_ref = 0;
    // One character each, 0 for an empty column.
    char prefetch_destination = 0;
    char routing_destination = 0;
    char study_status = 0;
    char summary_if_available = 0;
    char summary_only = 0;
    norva_string_class routing_time;  // the name of a time plan
    norva_string_class routing_name;
};

class dare_routing_time_record : public norva_refable_class {
public:
    norva_string_class routing_time;
    // Each "ALWAYS", "NEVER" or "HH:MM - HH:MM".
    norva_string_class sun, mon, tue, wed, thu, fri, sat;
    // Weekday 0 is Sunday.
    const norva_string_class& day(int weekday) const;
};

class dare_routing_constraint_record : public norva_refable_class {
public:
    int32_t constraint_ref = 0;
    int32_t rule_ref = 0;
    norva_string_class attribute_name;
    norva_string_class attribute_class;
    norva_string_class constraint_type;
    norva_string_class constraint_value;
};

class dare_routing_destination_record : public norva_refable_class {
public:
    int32_t destination_ref = 0;
    int32_t rule_ref = 0;
    norva_string_class destination;  // an AE name, "<CALLED_TITLE>" or "<CALLED_AE_TITLE>"
};

class dare_routing_class {
public:
    // Appends the study's destinations: first those of the basic rules (for
    // a new study, unless only prefetch destinations are wanted), then
    // those of every full rule that holds now at the study's station (named
    // by study_institution_name, study_institutional_department_name and
    // study_station_name, the study class's institution_name,
    // institutional_department_name and station_name). A placeholder
    // destination stands for study_source_called_title
    // (study.source_called_title). 0, or 22001 when the caches cannot be
    // read; a rule that cannot be evaluated is logged and skipped.
    int get_routing_list(norva_database_class* db, qdz_object_class* study, int32_t status_mask, int32_t kind_mask,
                         routing_list& list);

    // With the four routing locks held.
    int _refresh_routing_information(norva_database_class* db);
    int _load_routing_ruleset(norva_database_class* db);
    int _load_routing_times(norva_database_class* db);
    int _load_routing_constraints(norva_database_class* db);
    int _load_routing_destinations(norva_database_class* db);
    // 0 with valid 1 or 0; 22003 without the rule's time plan; 22002 when
    // the local time cannot be read; 22001 when today's window does not
    // parse.
    int _check_routing_time(const dare_routing_rule_record& rule, int* valid);
    // valid comes in as 1 and leaves 0 at the first constraint that fails.
    // 22003 when the study lacks a constrained value; 22001 for a type or an
    // age that cannot be evaluated.
    int _check_constraints(qdz_object_class* study, const dare_routing_rule_record& rule, int* valid);
    // 0; 22001 when a placeholder needs a called title the study lacks
    // (entries added before stay).
    int _add_destinations_to_list(const dare_routing_rule_record& rule, qdz_object_class* study, routing_list& list);
};

// The cache loaders (the routing locks held): 0, 22002 or 22004.
int freshen_dare_routing_rules(norva_database_class* db);
int freshen_dare_routing_times(norva_database_class* db);
int freshen_dare_routing_constraints(norva_database_class* db);
int freshen_dare_routing_destinations(norva_database_class* db);

// "HH:MM - HH:MM": any run of non-digits separates the four numbers. 0 or
// 22001.
int parse_time_string(const char* text, int* start_hour, int* start_minute, int* stop_hour, int* stop_minute);
// The next run of digits from the cursor, which moves past it: 0, or 22001
// when no digit is left. A run too long for a number saturates.
int get_time_string_token(const char*& cursor, int* value);
// The date YYYYMMDD that the count ("65y", "6m", "30d", "40" years) lies
// before today; a day the target month lacks becomes its last day. 0, or
// 22001 when the count is not a decimal number or the date cannot be made.
int construct_date_string(const char* count_text, norva_string_class& out);
// Whether the value meets one constraint: 0 with *valid, or 22001 for an
// unknown type, an age constraint on another attribute or a bad count.
int dare_routing_compare(const char* constraint_type, const char* attribute_name, const char* value,
                         const char* constraint_value, int* valid);

class dare_basic_routing_rule_record : public norva_refable_class {
public:
    int32_t rule_ref = 0;
    norva_string_class modality;
    norva_string_class destination;
};

class dare_basic_routing_class {
public:
    // Appends the destinations of the rules of the study's modality; an AE
    // already in the list has both flags unset instead. 0, or the loader's
    // code.
    int get_routing_list(norva_database_class* db, qdz_object_class* study, routing_list& list);
};

int freshen_basic_routing_rules(norva_database_class* db);
