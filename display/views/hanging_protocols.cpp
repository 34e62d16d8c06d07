/*
 * Orders the child views of one view by the view position that their models carry. The ordering
 * class sorts the vector in place and asks the virtual is_before about each pair, so a derived
 * protocol changes the order by overriding that one method. The positions must be in the models
 * before apply runs, as the comparisons here read nothing else.
 */
#include "display/views/hanging_protocols.h"

#include <algorithm>

#include "display/views/view_controllers.h"

const char series_description_protocol_name[] = "series_hanging_protocol_based_on_series_description";
const char image_description_protocol_name[] = "image_hanging_protocol_based_on_series_description";
const char strict_image_description_protocol_name[] = "strict_image_hanging_protocol_based_on_series_description";

bool hanging_protocol_base_class::is_same_as(const hanging_protocol_base_class&) const { return true; }

void hanging_protocol_base_class::apply(view_vector&) const {}

bool hanging_protocol_base_class::is_before(const view_controller_ref&, const view_controller_ref&) const {
    return false;
}

bool ordering_hanging_protocol_class::is_same_as(const hanging_protocol_base_class& other) const {
    return name == other.get_name();
}

void ordering_hanging_protocol_class::apply(view_vector& views) const {
    // The sort needs a strict order: is_before has to be false for equal positions and for two
    // holes.
    std::sort(ptr_vector_begin(views), ptr_vector_end(views),
              [this](const view_controller_ref& a, const view_controller_ref& b) { return is_before(a, b); });
}

namespace {
// The view position of a view's model, or nothing.
bool model_position(const view_controller_ref& v, int32_t& position) {
    if (!v || !v->get_model()) return false;
    position = v->get_model()->get_view_position();
    return true;
}
}  // namespace

// The study and series defaults have every slot filled when they sort; a
// hole still goes last so that the order stays strict.
bool ordering_hanging_protocol_class::is_before(const view_controller_ref& a, const view_controller_ref& b) const {
    int32_t pa = 0, pb = 0;
    if (!model_position(a, pa)) return false;
    if (!model_position(b, pb)) return true;
    return pa < pb;
}

bool image_hanging_protocol_base_class::is_before(const view_controller_ref& a,
                                                  const view_controller_ref& b) const {
    // The qualified call is needed, since a plain is_before would call this override again without
    // end.
    return ordering_hanging_protocol_class::is_before(a, b);
}

// Only the last comparison is turned round; swapping a and b instead would put the holes first.
// Positions 2, none, 5 come out as 5, 2, none.
bool inverse_image_hanging_protocol_base_class::is_before(const view_controller_ref& a,
                                                          const view_controller_ref& b) const {
    int32_t pa = 0, pb = 0;
    if (!model_position(a, pa)) return false;
    if (!model_position(b, pb)) return true;
    return pa > pb;
}
