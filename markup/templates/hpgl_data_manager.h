// The one place that fetches implant templates from the database: each
// component's template is read and parsed once and kept loaded while an
// overlay holds it, and among the others the most recently used stay.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "markup/templates/hpgl_reader.h"

// How many loaded templates no overlay holds are kept besides the one just
// loaded.
enum { MAX_UNREFERENCED_HPGL_DATA_COUNT = 24 };

// The longest template text read.
constexpr int32_t k_hpgl_template_max_bytes = 0x800000;

// A loaded component: its parsed template (none when parsing failed) and the
// row's retired date and file name.
class hpgl_tracking_class : public norva_refable_class {
public:
    hpgl_tracking_class(int32_t component_ref_value, const char* retired_date_value, const char* file_name_value);
    virtual ~hpgl_tracking_class();
    hpgl_tracking_class(const hpgl_tracking_class&) = delete;
    hpgl_tracking_class& operator=(const hpgl_tracking_class&) = delete;

    // The reader's reference count; 0 without one.
    int32_t get_reference_count() const { return reader ? reader->ref_count() : 0; }

    norva_ref_ptr<norva_hpgl_class> reader;
    int32_t component_ref;
    norva_string_class retired_date;
    norva_string_class file_name;
};

class hpgl_data_manager_class : public norva_refable_class {
public:
    hpgl_data_manager_class() = default;
    virtual ~hpgl_data_manager_class();
    hpgl_data_manager_class(const hpgl_data_manager_class&) = delete;
    hpgl_data_manager_class& operator=(const hpgl_data_manager_class&) = delete;

    // The program's one manager, made on the first call; 0.
    static int get_instance(norva_ref_ptr<hpgl_data_manager_class>& out);

    // The component's tracking object with its parsed template: 0, or -1
    // (logged) when the row is missing, empty or not a usable template.
    int read_current_overlay_from_database(norva_database_class* db, int32_t component_ref,
                                           norva_ref_ptr<hpgl_tracking_class>& out);
    // 1 with the loaded component (moved to the front), else 0.
    int get_loaded_hpgl(int32_t component_ref, norva_ref_ptr<hpgl_tracking_class>& out);
    // Files a newly loaded component and unloads the oldest of those no
    // overlay holds beyond MAX_UNREFERENCED_HPGL_DATA_COUNT; -1 for a
    // component already loaded.
    int manage_loaded_hpgl(int32_t component_ref, hpgl_tracking_class* tracking);

    // References to hpgl_tracking_class, most recently used first after
    // those in use.
    norva_list_class loaded;
};
