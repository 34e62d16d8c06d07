// The ordering protocols of the screen format engine: the bookmark forms,
// which put the views a bookmark holds first in its order, and the
// protocols built from a hanging-protocol entry, which order series and
// images by their descriptions. install_description_protocols hands the
// description forms to the views.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "display/controller/snapshots.h"
#include "display/layout/hanging_protocol.h"
#include "display/views/view_controllers.h"

// Leading and trailing blanks removed, the rest upper case.
std::string normalise_hanging_description(const char* text);

// Where a bookmark holds a view: 0 and its position, or -1. The
// navigation state records study positions by study UID; of series and
// images it keeps only where each view starts, so those keep the model's
// order.
int bookmark_position(const snapshot_navigate_data_class& bookmark, const view_controller_ref& view,
                      int32_t& out);

// A view without a model standing in for an expected image; its message
// text is the description it waits for.
class placeholder_view_class : public view_controller_class {
public:
    explicit placeholder_view_class(const std::string& description) : view_controller_class(nullptr) {
        view_name = description;
    }
};

// The views a bookmark holds first, in its order (before-keys computed
// once a view), then the others in the model's order.
void apply_bookmark_order(const snapshot_navigate_ref& bookmark, view_vector& views);
bool bookmark_before(const snapshot_navigate_ref& bookmark, const view_controller_ref& a,
                     const view_controller_ref& b);

// A level's protocol that follows a bookmark; without one, the model's order.
template <class Base>
class bookmark_hanging_protocol : public Base {
public:
    bookmark_hanging_protocol(const char* class_name, const snapshot_navigate_ref& navigation)
        : Base(class_name), bookmark(navigation) {}
    void apply(view_vector& views) const override { apply_bookmark_order(bookmark, views); }
    bool is_before(const view_controller_ref& a, const view_controller_ref& b) const override {
        return bookmark_before(bookmark, a, b);
    }
    snapshot_navigate_ref bookmark;
};

class bookmark_study_hanging_protocol : public bookmark_hanging_protocol<study_hanging_protocol_base_class> {
public:
    explicit bookmark_study_hanging_protocol(const snapshot_navigate_ref& b)
        : bookmark_hanging_protocol("bookmark_study_hanging_protocol", b) {}
};
class bookmark_series_hanging_protocol : public bookmark_hanging_protocol<series_hanging_protocol_base_class> {
public:
    explicit bookmark_series_hanging_protocol(const snapshot_navigate_ref& b)
        : bookmark_hanging_protocol("bookmark_series_hanging_protocol", b) {}
};
class bookmark_image_hanging_protocol : public bookmark_hanging_protocol<image_hanging_protocol_base_class> {
public:
    explicit bookmark_image_hanging_protocol(const snapshot_navigate_ref& b)
        : bookmark_hanging_protocol("bookmark_image_hanging_protocol", b) {}
};

// Ranks of the entry's non-empty positions, a later duplicate taking the
// text's rank; the texts in rank order, duplicates kept.
struct description_table {
    explicit description_table(const hanging_protocol_entry& entry);
    // 0 and the rank, or -1.
    int rank_of(const std::string& normalised) const;
    // The same for a text not yet normalised, into scratch's storage.
    int rank_of_text(const char* text, std::string& scratch) const;
    bool same_ranks(const description_table& other) const;

    std::map<std::string, int32_t> description_ranks;
    std::vector<std::string> descriptions;
};

// Series found in the table go first by rank, the rest after them in the
// model's order. Each view's key is computed once before the sort, so the
// order is strict whatever the mix of modalities.
class series_hanging_protocol_based_on_series_description : public series_hanging_protocol_base_class {
public:
    explicit series_hanging_protocol_based_on_series_description(const hanging_protocol_entry& entry);
    bool is_same_as(const hanging_protocol_base_class& other) const override;
    // MR studies hang by substrings (apply_protocol_with_repeats).
    void apply(view_vector& views) const override;
    bool is_before(const view_controller_ref& a, const view_controller_ref& b) const override;
    // Each description in rank order gathers the remaining series whose
    // hanging or own description contains it, case-sensitively.
    void apply_protocol_with_repeats(view_vector& views) const;

    const description_table table;
};

class image_hanging_protocol_based_on_series_description : public image_hanging_protocol_base_class {
public:
    explicit image_hanging_protocol_based_on_series_description(const hanging_protocol_entry& entry);
    bool is_same_as(const hanging_protocol_base_class& other) const override;
    void apply(view_vector& views) const override;
    bool is_before(const view_controller_ref& a, const view_controller_ref& b) const override;

    const description_table table;

protected:
    image_hanging_protocol_based_on_series_description(const char* class_name, const hanging_protocol_entry& entry);
};

// Sorted as above, then a placeholder view named by each expected
// description whose image is missing, so that each keeps its own cell.
class strict_image_hanging_protocol_based_on_series_description
    : public image_hanging_protocol_based_on_series_description {
public:
    explicit strict_image_hanging_protocol_based_on_series_description(const hanging_protocol_entry& entry);
    void apply(view_vector& views) const override;
};

// The views' maker of the three description protocols by name.
void install_description_protocols();
