// The default protocols keep the model's order by view position, nulls and
// model-less views last; protocols are the same by name, the root by anything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/views/view_controllers.h"

namespace {

// Gives the view a bare model node whose view position is its one distinguishing mark, so order()
// can show where each view ended up.
view_controller_ref view_at(int position) {
    base_tree_ref node(new base_tree_class);
    node->set_view_position(position);
    return view_controller_ref(new view_controller_class(node));
}

// The view positions in order; "-" for a null slot, "m" for a view without a model.
std::string order(const view_vector& v) {
    std::string out;
    for (const view_controller_ref& r : v) {
        if (!out.empty()) out += ",";
        // The null test comes first, so an empty slot never reaches get_model(). The input {view
        // 2, null, view 0} prints as "2,-,0".
        out += !r ? "-" : !r->get_model() ? "m" : std::to_string(r->get_model()->get_view_position());
    }
    return out;
}

TEST(hanging_protocols, apply_orders_by_view_position_with_holes_last) {
    // expected is the outcome for the slots {2, null, 0}, without_model the one for a view without
    // a model followed by position 1. The last row, for the root class, repeats the input order in
    // both columns: its apply moves nothing.
    struct row {
        hanging_protocol_ref protocol;
        std::string expected, without_model;
    } rows[] = {
        {new image_hanging_protocol_base_class, "0,2,-", "1,m"},
        {new inverse_image_hanging_protocol_base_class, "2,0,-", "1,m"},
        {new series_hanging_protocol_base_class, "0,2,-", "1,m"},
        {new study_hanging_protocol_base_class, "0,2,-", "1,m"},
        {new hanging_protocol_base_class, "2,-,0", "m,1"},
    };
    for (const row& r : rows) {
        view_vector v = {view_at(2), nullptr, view_at(0)};
        r.protocol->apply(v);
        EXPECT_EQ(order(v), r.expected) << r.protocol->get_name().c_str();
        view_vector w = {view_controller_ref(new view_controller_class(nullptr)), view_at(1)};
        r.protocol->apply(w);
        EXPECT_EQ(order(w), r.without_model) << r.protocol->get_name().c_str();
    }
    // Ordering no views at all must be accepted and must not add a slot.
    view_vector empty;
    image_hanging_protocol_base_class().apply(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(hanging_protocols, the_same_by_name_and_the_root_by_anything) {
    hanging_protocol_ref root(new hanging_protocol_base_class), series_a(new series_hanging_protocol_base_class),
        series_b(new series_hanging_protocol_base_class), image(new image_hanging_protocol_base_class),
        description(new named_hanging_protocol_class(series_description_protocol_name));
    // The direction matters, since the left side decides: the root compared with an image protocol
    // is true, while a series protocol compared with the root is false. Two separate objects with
    // one name, series_a and series_b, count as the same.
    struct row {
        hanging_protocol_ref a, b;
        bool same;
    } rows[] = {
        {series_a, series_b, true},  {series_a, description, false}, {description, series_a, false},
        {series_a, image, false},    {root, description, true},      {root, image, true},
        {series_a, root, false},
    };
    for (const row& r : rows)
        EXPECT_EQ(r.a->is_same_as(*r.b), r.same) << r.a->get_name().c_str() << " / " << r.b->get_name().c_str();
    EXPECT_STREQ(series_a->get_name().c_str(), "series_hanging_protocol_base_class");
    EXPECT_STREQ(root->get_name().c_str(), "");
}

}  // namespace
