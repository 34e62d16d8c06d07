// The tree of view controllers through which a patient is shown: a patient
// view over study views, each over series views, each over plain image
// views. Each view holds its model node and its children in the order its
// hanging protocol gives, and the per-screen positions the widgets and the
// screen layout engine page with (they set them; -4 marks an empty screen).
// A rebuild writes each model child's view position: its index while
// binding, its view's index once ordered.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "base/norva_database.h"
#include "display/layout/hanging_protocol.h"
#include "display/views/hanging_protocols.h"
#include "study/patient_tree.h"

class user_modality_class;

// Per-screen positions are kept for 4 screens; -4 marks a screen that
// shows nothing.
enum { VIEW_SCREENS = 4, VIEW_POSITION_NONE = -4 };

class view_controller_class : public norva_refable_class {
public:
    explicit view_controller_class(const base_tree_ref& model_node) : tree_node(model_node) {}
    virtual ~view_controller_class() = default;
    view_controller_class(const view_controller_class&) = delete;
    view_controller_class& operator=(const view_controller_class&) = delete;

    virtual void rebuild_view_if_needed() {}
    virtual void force_rebuild() {}
    // 1 with the view's name when it has one, else 0 with the text emptied.
    int get_view_name(norva_string_class& out) const;
    // The text a cell shows in place of an image: the view's name unless a
    // view tells another. 1 with it, else 0 with the text emptied.
    virtual int get_message_text(norva_string_class& out) const { return get_view_name(out); }

    const base_tree_ref& get_model() const { return tree_node; }
    void set_model(const base_tree_ref& node) { tree_node = node; }

protected:
    // A plain string: empty in nearly every view, it then costs no heap.
    std::string view_name;
    base_tree_ref tree_node;
};

// Gives the vector n slots: null ones appended, or the views beyond n dropped.
void resize_views(view_vector& views, size_t n);

class study_view_base_class : public view_controller_class {
public:
    explicit study_view_base_class(const base_tree_ref& model_node) : view_controller_class(model_node) {}

    view_vector& get_children() { return child_views; }
    // The children back in the model's own order, as the view's protocol
    // hangs them (a rearrangement undone): 0, or -1 (logged).
    virtual int reset_series_order() { return 0; }
    // 1 with the position of the child view whose model is tree, else 0.
    int get_series_element_position_by_tree(const base_tree_class* tree, int32_t& position);
    // 1 with the position of the image in the series view that holds it,
    // else 0 (the position then -1).
    int get_series_element_position(const base_tree_class* image, int32_t& position);
    // A series rearranged by its model node: moved in front of another's
    // view, swapped with it, or moved to the end. 0, or -1 when a node has
    // no view here (logged for a swap) or is moved in front of itself; one
    // series swapped with itself changes nothing.
    int insert_series_element(const base_tree_class* moved, const base_tree_class* before);
    int swap_series_elements(const base_tree_class* a, const base_tree_class* b);
    int move_series_element_to_end(const base_tree_class* moved);
    int32_t first_position[VIEW_SCREENS] = {};
    int32_t last_position[VIEW_SCREENS] = {};
    int32_t current_position = 0;

protected:
    view_vector child_views;
};

class study_view_controller_class;

class patient_view_controller_class : public study_view_base_class {
public:
    explicit patient_view_controller_class(const patient_tree_ref& patient) : study_view_base_class(patient) {}

    void force_rebuild() override;
    void rebuild_view_if_needed() override;
    void add_new_study(const study_tree_ref& study);
    void add_study_view_at_position(int32_t position, const study_tree_ref& study);
    void remove_study_view(const study_tree_ref& study);
    int find_study_position(const study_tree_ref& study, int32_t& position);
    int pin_study_view_by_uid(const char* study_uid, int32_t& position);
    int clear_study_view_pinned(const study_tree_ref& study);
    void clear_all_study_views_pinned();
    // The screen format engine's name for the same clearing.
    void clear_pinned_marks() { clear_all_study_views_pinned(); }
    int is_study_view_pinned_at(int32_t position);
    int find_unpinned_at_or_after(int32_t position, int32_t& out);
    int find_unpinned_at_or_before(int32_t position, int32_t& out);
    void set_study_hanging_protocol(const hanging_protocol_ref& protocol);
    const hanging_protocol_ref& get_study_hanging_protocol() const { return study_hanging_protocol; }

private:
    patient_tree_class* patient() const { return static_cast<patient_tree_class*>(tree_node.get()); }
    study_view_controller_class* study_view_at(size_t i) const;
    // The slot of the view showing a study of that UID, or -1.
    int32_t find_by_uid(const char* uid) const;
    // Resize to the patient's studies, then walk and bind them; false when
    // the patient has no first study (logged under name).
    bool bind_studies(const char* name);

    hanging_protocol_ref study_hanging_protocol;
};

class study_view_controller_class : public study_view_base_class {
public:
    explicit study_view_controller_class(const study_tree_ref& study) : study_view_base_class(study) {}

    void force_rebuild() override;
    void rebuild_view_if_needed() override;
    virtual int is_pinned() const { return pinned; }
    void set_pinned(int32_t value) { pinned = value; }
    int retrieve_hanging_protocol(hanging_protocol_ref& out);
    void set_series_hanging_protocol(const hanging_protocol_ref& protocol);
    const hanging_protocol_ref& get_series_hanging_protocol() const { return series_hanging_protocol; }
    void add_series_view_at_position(int32_t position, const series_tree_ref& series);
    int reset_series_order() override;

private:
    study_tree_class* study() const { return static_cast<study_tree_class*>(tree_node.get()); }
    bool bind_series(const char* name);
    // Case A: the same count; false when a view's series is gone.
    bool rebind_in_place();
    void rebuild_after_count_change();

    hanging_protocol_ref series_hanging_protocol;
    int32_t pinned = 0;
};

class series_view_controller_class : public view_controller_class {
public:
    explicit series_view_controller_class(const series_tree_ref& series) : view_controller_class(series) {}

    void force_rebuild() override;
    void rebuild_view_if_needed() override;
    int retrieve_hanging_protocol(hanging_protocol_ref& out);
    void set_image_hanging_protocol(const hanging_protocol_ref& protocol);
    const hanging_protocol_ref& get_image_hanging_protocol() const { return image_hanging_protocol; }
    view_vector& get_image_views() { return image_views; }

    int32_t first_image_position[VIEW_SCREENS] = {};
    int32_t last_image_position[VIEW_SCREENS] = {};
    int32_t positions_shown[VIEW_SCREENS] = {};
    int32_t cells_used[VIEW_SCREENS] = {};
    int32_t current_image_position = 0;

private:
    series_tree_class* series() const { return static_cast<series_tree_class*>(tree_node.get()); }
    bool build_image_views(const char* name);

    view_vector image_views;
    hanging_protocol_ref image_hanging_protocol;
};

typedef norva_ref_ptr<study_view_controller_class> study_view_ref;
typedef norva_ref_ptr<series_view_controller_class> series_view_ref;

// What the views read of the image controller and the user: the user's
// modality hanging-protocol table, the station's database, the user id, the
// user's modality settings, and the maker of the protocols that order by
// series description (the screen layout engine registers it; without it a
// named protocol keeping the model's order stands in).
struct view_services {
    Hanging_protocol* hanging_table = nullptr;
    norva_database_class* database = nullptr;
    norva_string_class user_id;
    user_modality_class* user_modality = nullptr;
    std::function<hanging_protocol_ref(const char* name, const hanging_protocol_entry& entry)> description_protocol;
};
view_services& get_view_services();
// A protocol of that name built from the entry.
hanging_protocol_ref make_description_protocol(const char* name, const hanging_protocol_entry& entry);
