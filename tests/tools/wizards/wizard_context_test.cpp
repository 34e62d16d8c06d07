// The wizard context over a patient of two studies of three series of four
// images, shown on two screens: the thirteen contexts in one table, the
// linked and widened series, an overflow screen's click, the updates from a
// cell, a study widget, the selection and a study alone, and the record's
// counts.
#include "tests/tools/wizards/wizard_fixture.h"
#include "tests/tools/wizards/wizard_model.h"

namespace wizard_test {
namespace {

// "s<t>e<e>i<i>" for every step-th image of the series given.
std::string images(int study, std::vector<int> series, int step, int count = 4) {
    std::string out;
    // The step starts again at 0 in each series: images(0, {0, 1}, 3) gives
    // s0e0i0,s0e0i3,s0e1i0,s0e1i3. It must be at least 1, or the inner loop does not end.
    for (int e : series)
        for (int i = 0; i < count; i += step)
            out += (out.empty() ? "" : ",") + ("s" + std::to_string(study) + "e" + std::to_string(e) + "i" +
                                               std::to_string(i));
    return out;
}

// Plays a click or another update into the master's context, then asks for object lists by context
// number and compares them as text. register_probe adds an action that accepts the thirteen
// contexts, and its flags decide how far the lists reach. gathered() runs the request and lets the
// model describe the records, with " | " between them: i, e and t are the images, series and
// study, and wi, we and wt their widgets. The log capture confirms which branch refused a request.
class ContextTest : public master_fixture {
protected:
    void SetUp() override {
        master_fixture::SetUp();
        model_.install();
        all_ = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    }
    int register_probe(int16_t flags) {
        // The count before registering is the index the new action gets. The linked test registers
        // the same name and class several times, so the index is what tells those actions apart.
        const int index = master_->get_registered_action_count();
        master_->register_wizard_action(factory_of<probe_step<0>>(), make_details("probe", 0, 1, all_, 0, flags));
        return index;
    }
    int gather(int action, int32_t context, int32_t study, int32_t series, int32_t image,
               wizard_object_lists_list& out) {
        return master_->gather_context_list(action, wizard_context_parameters(context, study, series, image), out);
    }
    std::string gathered(int action, int32_t context, int32_t study = 0, int32_t series = 0, int32_t image = 0) {
        wizard_object_lists_list out;
        const int rc = gather(action, context, study, series, image, out);
        // A failed call becomes the word "failed", so it can't be mistaken for a call that
        // succeeded with an empty list.
        return rc == 0 ? model_.describe(out) : "failed";
    }

    // Two studies, three series, four images, and two cells for each series widget. With fewer
    // cells than images, a series that lists i0 to i3 must come from the tree and not from what is
    // on screen.
    wizard_model model_{2, 3, 4, 2};
    std::vector<int> all_;
};

TEST_F(ContextTest, EveryContextGathersItsRecords) {
    const int action = register_probe(0);
    ASSERT_EQ(master_->update_last_clicked_state(model_.cell(0, 1, 0)), 0);
    // The clicked contexts share this tail. They differ in the images they gather, while series,
    // study and widgets remain those of the click.
    const std::string clicked = " e:s0e1 t:s0 wi:c0.1.0 we:w0.1 wt:w0";
    // A visible study is recorded by its first series and that series' first cell, wherever the
    // click was, but with the widgets of its three series.
    auto series_record = [](int t) {
        const std::string w = "w" + std::to_string(t);
        return "i:" + images(t, {0, 1, 2}, 1) + " e:s" + std::to_string(t) + "e0 t:s" + std::to_string(t) + " wi:c" +
               std::to_string(t) + ".0.0 we:" + w + ".0," + w + ".1," + w + ".2 wt:" + w;
    };
    // The image number has two uses: an index in CONTEXT_IMAGE_IN_SERIES_IN_STUDY and the step in
    // the Nth contexts. Step 3 over four images takes i0 and i3 of each series. Contexts that name
    // their study by number leave the widget lists empty.
    struct row {
        int32_t context, study, series, image;
        std::string want;
    } rows[] = {
        {CONTEXT_CLICKED_IMAGE, 0, 0, 0, "i:s0e1i0" + clicked},
        {CONTEXT_CLICKED_SERIES, 0, 0, 0, "i:" + images(0, {1}, 1) + clicked},
        {CONTEXT_NTH_IN_CLICKED_SERIES, 0, 0, 2, "i:" + images(0, {1}, 2) + clicked},
        {CONTEXT_NTH_IN_CLICKED_STUDY, 0, 0, 3, "i:" + images(0, {0, 1, 2}, 3) + clicked},
        {CONTEXT_CLICKED_STUDY, 0, 0, 0, "i:" + images(0, {0, 1, 2}, 1) + clicked},
        {CONTEXT_ALL_VISIBLE_STUDIES, 0, 0, 0, series_record(0) + " | " + series_record(1)},
        {CONTEXT_IMAGE_IN_SERIES_IN_STUDY, 1, 1, 2, "i:s1e1i2 e:s1e1 t:s1 wi: we: wt:"},
        {CONTEXT_SERIES_IN_STUDY, 0, 2, 0, "i:" + images(0, {2}, 1) + " e:s0e2 t:s0 wi: we: wt:"},
        // N below 1 is 1.
        {CONTEXT_NTH_IN_SERIES, 1, 0, 0, "i:" + images(1, {0}, 1) + " e:s1e0 t:s1 wi: we: wt:"},
        {CONTEXT_NTH_IN_STUDY, 1, 0, 2, "i:" + images(1, {0, 1, 2}, 2) + " e: t:s1 wi: we: wt:"},
        {CONTEXT_STUDY, 1, 0, 0, "i:" + images(1, {0, 1, 2}, 1) + " e: t:s1 wi: we: wt:"},
        {CONTEXT_NTH_IN_ALL_STUDIES, 0, 0, 4,
         "i:" + images(0, {0, 1, 2}, 4) + " e: t:s0 wi: we: wt: | i:" + images(1, {0, 1, 2}, 4) +
             " e: t:s1 wi: we: wt:"},
        {CONTEXT_ALL_STUDIES, 0, 0, 0,
         "i:" + images(0, {0, 1, 2}, 1) + " e: t:s0 wi: we: wt: | i:" + images(1, {0, 1, 2}, 1) +
             " e: t:s1 wi: we: wt:"},
    };
    for (const row& r : rows) EXPECT_EQ(gathered(action, r.context, r.study, r.series, r.image), r.want) << r.context;

    rq_log_capture cap;
    // The indices are past the end: study 5 of two, then image 9 of four. Both make the whole
    // gathering fail instead of giving a shorter list.
    EXPECT_EQ(gathered(action, CONTEXT_IMAGE_IN_SERIES_IN_STUDY, 5, 0, 0), "failed");
    EXPECT_EQ(gathered(action, CONTEXT_IMAGE_IN_SERIES_IN_STUDY, 0, 0, 9), "failed");
    EXPECT_TRUE(rq_logged(cap, 'E', "wizard_context_class::gather_context_list:item not found in dicom tree...continuing"));
    EXPECT_TRUE(rq_logged(cap, 'E', ": Cleanup was started, error with operation6"));
    EXPECT_EQ(gathered(99, CONTEXT_STUDY), "failed");
    EXPECT_TRUE(rq_logged(cap, 'E', ": could not get script details for this wizard action! ID=99"));
    // The contexts run from 0 to 12, so 13 is the first number beyond them.
    EXPECT_EQ(gathered(action, 13), "failed");
}

TEST_F(ContextTest, ClickedContextsNeedAClickAndNamedOnesDoNot) {
    const int action = register_probe(0);
    rq_log_capture cap;
    // No click has been stored in this test, so the widgets a clicked context starts from are
    // null. A context that names its study by number doesn't need them.
    EXPECT_EQ(gathered(action, CONTEXT_CLICKED_IMAGE), "failed");
    EXPECT_TRUE(rq_logged(cap, 'E', ": detected widget level stuff is null...when we need it!"));
    EXPECT_EQ(gathered(action, CONTEXT_STUDY, 0), "i:" + images(0, {0, 1, 2}, 1) + " e: t:s0 wi: we: wt:");
}

TEST_F(ContextTest, LinkedSeriesAndWidenedStudiesFollowTheActionFlags) {
    // Two linked series widgets stand in study 0 and one in study 1, which lets the checks tell a
    // link followed within the study from one followed across studies.
    model_.linked = {model_.series_widget(0, 1).get(), model_.series_widget(0, 2).get(),
                     model_.series_widget(1, 1).get()};
    const int plain = register_probe(0);
    const int only_clicked = register_probe(ACTION_STATE_CLICKED_SERIES_ONLY);
    const int all_studies = register_probe(ACTION_STATE_LINKED_IN_ALL_STUDIES);
    const int as_series = register_probe(ACTION_STATE_STUDY_AS_SERIES);
    // The click is on the second cell, yet the series records below name c0.1.0: a series context
    // takes the first cell of the series, not the clicked one.
    ASSERT_EQ(master_->update_last_clicked_state(model_.cell(0, 1, 1)), 0);
    // Without flags the link is followed inside the clicked study, so series 2 joins series 1 and
    // study 1 stays out. The e entry remains the clicked series alone.
    EXPECT_EQ(gathered(plain, CONTEXT_CLICKED_SERIES),
              "i:" + images(0, {1, 2}, 1) + " e:s0e1 t:s0 wi:c0.1.0 we:w0.1,w0.2 wt:w0");
    EXPECT_EQ(gathered(only_clicked, CONTEXT_CLICKED_SERIES),
              "i:" + images(0, {1}, 1) + " e:s0e1 t:s0 wi:c0.1.0 we:w0.1 wt:w0");
    // With this flag the linked series of study 1 adds its images and its widget w1.1, but the
    // record still belongs to study 0.
    EXPECT_EQ(gathered(all_studies, CONTEXT_CLICKED_SERIES),
              "i:" + images(0, {1, 2}, 1) + "," + images(1, {1}, 1) + " e:s0e1 t:s0 wi:c0.1.0 we:w0.1,w0.2,w1.1 wt:w0");
    // Here the study record starts from its first series, so e is s0e0 and the cell c0.0.0 instead
    // of the clicked series 1.
    EXPECT_EQ(gathered(as_series, CONTEXT_CLICKED_STUDY),
              "i:" + images(0, {0, 1, 2}, 1) + " e:s0e0 t:s0 wi:c0.0.0 we:w0.0,w0.1,w0.2 wt:w0");
    // The answer is 1 or 0 for the single flag asked about, not the whole flag word.
    EXPECT_EQ(master_->get_wizard_context()->get_action_state(as_series, ACTION_STATE_STUDY_AS_SERIES), 1);
    EXPECT_EQ(master_->get_wizard_context()->get_action_state(as_series, ACTION_STATE_RUNS_WIZARD), 0);
}

TEST_F(ContextTest, AClickOnAnOverflowScreenActsOnTheNonOverflowSeries) {
    // Study 0 flows over from screen 0 onto screen 1 in study mode 1.
    wizard_model model(1, 3, 4, 2);
    model.install();
    widget_study_ref overflow = model.add_study_widget(1, 0, 2, 2);
    model.placements[overflow.get()] = wizard_screen_placement{1, 1, 1};
    // Stands in for the display: it takes the series number of the clicked cell's widget and
    // returns the widget with that number on screen 0. The lambda refers to the local model, so it
    // is valid just while this test runs.
    get_wizard_display_hooks().gather_non_overflow_widget_series = [&](const widget_image_ref& cell,
                                                                       widget_series_ref& out) {
        widget_series_ref own;
        get_widget_series_parent(cell, own);
        out = model.series_widget(0, own->get_val());
        return 0;
    };
    const int action = register_probe(0);
    ASSERT_EQ(master_->update_last_clicked_state(model.cell(1, 1, 0)), 0);
    wizard_context_class& context = *master_->get_wizard_context();
    // The context keeps two views of the click: the screen number is that of the overflow screen,
    // while the base series widget points back to screen 0. The base study widget stays empty.
    EXPECT_EQ(context.screen_number, 1);
    EXPECT_EQ(context.base_widget_series, model.series_widget(0, 1));
    EXPECT_FALSE(context.base_widget_study);
    wizard_object_lists_list out;
    // A series context starts from the base widget and reports cell c0.1.0 on screen 0. The image
    // context further down stays with the clicked cell c1.1.0, which shows the third image of the
    // series.
    ASSERT_EQ(gather(action, CONTEXT_CLICKED_SERIES, 0, 0, 0, out), 0);
    EXPECT_EQ(model.describe(out), "i:" + images(0, {1}, 1) + " e:s0e1 t:s0 wi:c0.1.0 we:w0.1 wt:w0");
    out.clear();
    ASSERT_EQ(gather(action, CONTEXT_CLICKED_IMAGE, 0, 0, 0, out), 0);
    EXPECT_EQ(model.describe(out), "i:s0e1i2 e:s0e1 t:s0 wi:c1.1.0 we:w1.1 wt:w1");
    rq_log_capture cap;
    // Preset to 7, so the 0 read afterwards shows that the failing call writes its output as well.
    int32_t screen = 7;
    EXPECT_EQ(master_->get_wizard_screen_number(screen), -1);
    EXPECT_EQ(screen, 0);
    EXPECT_TRUE(rq_logged(cap, 'E', ": could not get the base study screen parent"));

    // The same click in study mode 0 is no overflow.
    model.placements[overflow.get()] = wizard_screen_placement{1, 1, 0};
    // The hook is taken away so that the second click has to manage without it. In study mode 0
    // the clicked widgets are their own base, and the screen number is found.
    get_wizard_display_hooks().gather_non_overflow_widget_series = nullptr;
    ASSERT_EQ(master_->update_last_clicked_state(model.cell(1, 1, 0)), 0);
    EXPECT_EQ(master_->get_wizard_screen_number(screen), 0);
    EXPECT_EQ(screen, 1);
}

TEST_F(ContextTest, UpdatesFromAStudyWidgetTheSelectionAndAStudyAlone) {
    wizard_context_class& context = *master_->get_wizard_context();
    rq_log_capture cap;
    // The empty references are typed to choose the overload. Each one refuses null with its own
    // message.
    EXPECT_EQ(master_->update_last_clicked_state(widget_study_ref()), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": passing null widget study to update function "));
    EXPECT_EQ(master_->update_last_clicked_state(widget_image_ref()), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": the widget image is null "));

    // A study widget stands for its first usable cell, so the update ends on cell 0 of series 0
    // just as a click there would.
    ASSERT_EQ(master_->update_last_clicked_state(model_.study_widgets[1]), 0);
    EXPECT_EQ(context.widget_image, model_.cell(1, 0, 0));
    EXPECT_EQ(context.screen_number, 1);
    study_tree_ref study;
    series_tree_ref series;
    image_tree_ref image;
    master_->get_last_clicked(study, series, image);
    EXPECT_EQ(model_.names[study.get()] + model_.names[series.get()] + model_.names[image.get()], "s1s1e0s1e0i0");

    // A cell that shows nothing is passed over; a series widget of such cells fails.
    model_.shown.erase(model_.cell(0, 0, 0).get());
    ASSERT_EQ(master_->update_last_clicked_state(model_.study_widgets[0]), 0);
    EXPECT_EQ(context.widget_image, model_.cell(0, 0, 1));
    // A direct click has no neighbour to fall back on, so it fails. The failure isn't rolled back:
    // the context already holds the new cell while its study is null, so callers can't count on
    // the former click after -1.
    EXPECT_EQ(master_->update_last_clicked_state(model_.cell(0, 0, 0)), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": error updating last clicked state, dicom hierarchy not available from widget image"));
    EXPECT_EQ(context.widget_image, model_.cell(0, 0, 0));
    EXPECT_FALSE(context.study);
    model_.shown.erase(model_.cell(0, 0, 1).get());
    EXPECT_EQ(master_->update_last_clicked_state(model_.study_widgets[0]), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": Could not get first widget image"));

    // Again from the selected study widget of the remembered screen.
    EXPECT_EQ(context.update_last_clicked_state(), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": couldn't refresh old context "));
    // The same call that just failed now succeeds, because it looks for the selected study widget
    // and there is one.
    model_.selected = model_.study_widgets[1];
    EXPECT_EQ(context.update_last_clicked_state(), 0);
    EXPECT_EQ(context.widget_image, model_.cell(1, 0, 0));

    // A study alone: no widgets, no screen.
    EXPECT_EQ(master_->limited_update_of_current_context(model_.studies[0]), 0);
    EXPECT_FALSE(context.widget_image || context.widget_series || context.widget_study || context.base_widget_series ||
                 context.base_widget_study);
    EXPECT_EQ(context.screen_number, 0);
    EXPECT_EQ(model_.names[context.image.get()], "s0e0i0");
    qdz_object_class row;
    // A study built from an empty row has no series. That is logged, yet the call returns 0, so
    // success here doesn't promise an image.
    EXPECT_EQ(master_->limited_update_of_current_context(new study_tree_class(row)), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', ": Error getting first series in study"));
    EXPECT_EQ(context.clear_last_clicked_state(), 0);
    EXPECT_FALSE(context.study);
}

TEST_F(ContextTest, BestContextOfAnAction) {
    // The numbers passed below are positions in this order of registration: 0 is study_only, 1
    // plain and 2 none_allowed.
    master_->register_wizard_action(factory_of<probe_step<0>>(),
                                    make_details("study_only", 0, 1, {CONTEXT_CLICKED_STUDY, CONTEXT_STUDY}));
    master_->register_wizard_action(factory_of<probe_step<1>>(), make_details("plain", 0, 0));
    master_->register_wizard_action(factory_of<probe_step<2>>(), make_details("none_allowed", 0, 1));
    const wizard_context_class& context = *master_->get_wizard_context();
    // The wanted context is not on the action's list, so an allowed one takes its place; one that
    // is on the list comes back unchanged.
    EXPECT_EQ(context.acquire_and_return_best_context_for_operation(0, CONTEXT_CLICKED_IMAGE), CONTEXT_CLICKED_STUDY);
    EXPECT_EQ(context.acquire_and_return_best_context_for_operation(0, CONTEXT_STUDY), CONTEXT_STUDY);
    // An action that uses no context gives -1, as does an unknown index. An action that uses
    // contexts but lists none accepts the wanted one.
    EXPECT_EQ(context.acquire_and_return_best_context_for_operation(1, CONTEXT_CLICKED_IMAGE), -1);
    EXPECT_EQ(context.acquire_and_return_best_context_for_operation(2, CONTEXT_CLICKED_SERIES), CONTEXT_CLICKED_SERIES);
    EXPECT_EQ(context.acquire_and_return_best_context_for_operation(9, CONTEXT_CLICKED_SERIES), -1);
    // Without the controller's scope there is no choice.
    rq_log_capture cap;
    wizard_context_parameters parameters;
    EXPECT_EQ(context.acquire_context_for_operation(0, parameters), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ":scope is bad! "));
}

TEST(WizardContextRecord, CountsAndReleasesItsNinefields) {
    wizard_model model(1, 1, 2, 2);
    model.install();
    widget_image_ref cell = model.cell(0, 0, 0);
    image_tree_ref image = model.shown[cell.get()];
    // Read after the local references are taken, so their counts are part of the baseline and the
    // checks see just what the context adds.
    const int32_t cell_count = cell->ref_count(), image_count = image->ref_count();
    {
        wizard_context_ref context(new wizard_context_class);
        EXPECT_FALSE(context->widget_image || context->image || context->base_widget_series ||
                     context->widget_series || context->series || context->base_widget_study ||
                     context->widget_study || context->study);
        EXPECT_EQ(context->screen_number, 0);
        ASSERT_EQ(context->update_last_clicked_state(cell), 0);
        EXPECT_EQ(cell->ref_count(), cell_count + 1);
        EXPECT_EQ(image->ref_count(), image_count + 1);
        // The same object again keeps its one count.
        context->image = context->image;
        context->widget_image = cell;
        EXPECT_EQ(image->ref_count(), image_count + 1);
        EXPECT_EQ(cell->ref_count(), cell_count + 1);
    }
    // The block has ended and the context with it, so both counts must be back at the baseline; a
    // higher one would be a leak.
    EXPECT_EQ(cell->ref_count(), cell_count);
    EXPECT_EQ(image->ref_count(), image_count);

    // A static object outlives the last release.
    qdz_object_class row;
    study_tree_class* fixed = new study_tree_class(row);
    // The object is held by a raw pointer alone, so the context's release brings its count to 0.
    // Being static, it isn't deleted then, which is why the count can still be read and the test
    // deletes it itself.
    fixed->make_static();
    {
        wizard_context_ref context(new wizard_context_class);
        context->limited_update_of_current_context(fixed);
    }
    EXPECT_EQ(fixed->ref_count(), 0);
    delete fixed;
}

}  // namespace
}  // namespace wizard_test
