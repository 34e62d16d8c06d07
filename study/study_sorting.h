// The station's fixed order of a study's series and of each series' images,
// chosen by the station name the study carries; one XML rule per station
// in norva_display_study_sorting.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

class study_tree_class;

class study_sort_rule : public norva_refable_class {
public:
    norva_string_class station_name;
    // 0 or less: that part of the rule is off.
    int32_t series_attribute = 0;
    int32_t series_direction = 1;
    int32_t series_sort_string_as_number = 0;
    int32_t image_attribute = 0;
    int32_t image_direction = 1;
    int32_t image_sort_string_as_number = 0;
};

typedef norva_ref_ptr<study_sort_rule> study_sort_rule_ref;

class study_sorting_class : public norva_refable_class {
public:
    study_sorting_class() = default;
    study_sorting_class(const study_sorting_class&) = delete;
    study_sorting_class& operator=(const study_sorting_class&) = delete;

    // 0; -1 when the statement cannot be run or bound, the old rules kept.
    int load_sort_rules(norva_database_class* db);
    // A rule from the root element of one row's XML; null when the text has
    // no root element or the rule names no known attribute.
    static study_sort_rule_ref parse_sort_rule(const char* station_name, const char* xml);
    // The first rule of the station (case ignored) orders the series, then
    // each series' images. 0; -1 without a rule, or when images are to be
    // ordered and the study has no series.
    int sort_study_for_station(const norva_ref_ptr<study_tree_class>& study, const norva_string_class& station_name);

    const std::vector<study_sort_rule_ref>& rules() const { return rules_; }

private:
    std::vector<study_sort_rule_ref> rules_;
};

typedef norva_ref_ptr<study_sorting_class> study_sorting_ref;
