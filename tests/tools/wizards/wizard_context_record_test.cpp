// The wizard context's record held to its form: filled from a click it
// holds one count on each object it names, those of the cell's own tree,
// and gives each back when it goes.
#include <gtest/gtest.h>

#include <map>

#include "tests/tools/wizards/wizard_model.h"
#include "tools/wizards/wizard_context.h"

namespace wizard_test {
namespace {

TEST(WizardContextRecord, a_filled_record_holds_one_count_on_each_object_it_names) {
    wizard_model model(1, 2, 2, 2);
    model.install();
    const widget_image_ref cell = model.cell(0, 1, 1);
    std::map<norva_refable_class*, int32_t> before;
    wizard_context_ref context(new wizard_context_class);
    ASSERT_EQ(context->update_last_clicked_state(cell), 0);
    const wizard_context_class& r = *context;
    const std::vector<norva_refable_class*> named = {r.widget_image.get(),  r.image.get(),  r.base_widget_series.get(),
                                                     r.widget_series.get(), r.series.get(), r.base_widget_study.get(),
                                                     r.widget_study.get(),  r.study.get()};
    // The cell's own series and study widgets and the nodes above its image.
    widget_series_ref series_widget;
    model.study_widgets[0]->get_series_widget_by_val(series_widget, 1);
    EXPECT_EQ(r.widget_series, series_widget);
    EXPECT_EQ(r.base_widget_series, series_widget);
    EXPECT_EQ(r.widget_study, model.study_widgets[0]);
    EXPECT_EQ(r.study, model.studies[0]);
    base_tree_ref series_node;
    ASSERT_EQ(r.image->get_parent(series_node), 0);
    EXPECT_EQ(series_node.get(), r.series.get());
    std::map<norva_refable_class*, int32_t> held;
    for (norva_refable_class* object : named) {
        if (!object) continue;
        ++held[object];
        before[object] = object->ref_count();
    }
    EXPECT_GE(held.size(), 6u);
    context.release();
    for (const auto& entry : held) EXPECT_EQ(entry.first->ref_count(), before[entry.first] - entry.second);
}

}  // namespace
}  // namespace wizard_test
