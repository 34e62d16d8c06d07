// The engine's ordering protocols: ranks from an entry, series by hanging
// description (CR by the first image's hanging attribute, MR by substrings
// with repeats), images with placeholders in the strict form, and the
// bookmark's studies first, on both databases' dictionaries.
#include <string>
#include <vector>

#include "display/engine/description_protocols.h"
#include "display/engine/screen_format_engine.h"
#include "tests/display/controller/controller_fixture.h"

namespace controller_test {
namespace {

// Builds small free-standing views for the protocols to sort and turns the sorted result into one
// string, so that an expectation reads as a list of names. Each helper sets the view position as
// well as the description, because protocols fall back on that position for views without a rank
// and for views of equal rank.
class ProtocolTest : public controller_db_test {
protected:
    // Positions are set one by one, so a test can leave gaps between them or repeat a description.
    static hanging_protocol_entry entry(const std::vector<std::pair<int, const char*>>& positions) {
        hanging_protocol_entry e;
        for (const auto& p : positions) e.set_description(p.first, p.second);
        return e;
    }
    // A series view at a model order, with its description and, for its one
    // image, a hanging attribute.
    static view_controller_ref series_view(int order, const char* modality, const char* description,
                                           const char* image_attribute = "") {
        // The series gets exactly one image, added by hand below, which makes that image the first
        // one, the one whose hanging attribute counts for CR.
        series_tree_ref s = series(100 + order, modality, 0);
        s->set_attribute(wk::series.series_description, description);
        image_tree_ref i = image(order);
        i->set_attribute(wk::object_detail.hanging_protocol, image_attribute);
        s->add_child_to_tail(i);
        s->set_view_position(order);
        return view_controller_ref(new series_view_controller_class(s));
    }
    static view_controller_ref image_view(int order, const char* series_description, const char* attribute = "") {
        image_tree_ref i = image(order);
        i->set_attribute(wk::object_detail.hanging_protocol, attribute);
        i->set_series_description(series_description);
        i->set_view_position(order);
        return view_controller_ref(new view_controller_class(i));
    }
    // The descriptions in order: a series' own, an image's series one, a
    // placeholder's text in brackets.
    static std::string names(const view_vector& views) {
        // The model's type decides what is printed. A strict protocol's placeholder has neither a
        // series nor an image as its model, so both casts give null and its message text is used
        // instead.
        std::string out;
        for (const view_controller_ref& v : views) {
            if (!out.empty()) out += ",";
            norva_string_class text;
            if (auto* s = dynamic_cast<series_tree_class*>(v->get_model().get())) {
                out += s->get_series_description();
            } else if (auto* i = dynamic_cast<image_tree_class*>(v->get_model().get())) {
                out += i->get_series_description().c_str();
            } else if (v->get_message_text(text) == 1) {
                out += "[" + std::string(text.c_str()) + "]";
            }
        }
        return out;
    }
};

TEST_P(ProtocolTest, ranks_of_non_empty_positions_later_duplicates_winning) {
    // Positions only give the order: 3 and 7 are closed up to ranks 0 and 1. Descriptions are
    // trimmed and upper-cased first, so " t1 " is found as "T1".
    const description_table gaps(entry({{3, " t1 "}, {7, "T2"}}));
    EXPECT_EQ(gaps.rank_of("T1"), 0);
    EXPECT_EQ(gaps.rank_of("T2"), 1);
    // T1 stands at 0 and again at 2, and the later position wins. The list still keeps all three
    // descriptions, so a rank remains an index into it and T2 stays at 1.
    const description_table repeated(entry({{0, "T1"}, {1, "T2"}, {2, "t1"}}));
    EXPECT_EQ(repeated.rank_of("T1"), 2);
    EXPECT_EQ(repeated.rank_of("T2"), 1);
    EXPECT_EQ(repeated.descriptions, (std::vector<std::string>{"T1", "T2", "T1"}));
    // A single space counts as a filled position. It takes rank 0 and only then is trimmed to the
    // empty text, which is why looking up "" succeeds.
    const description_table blank(entry({{0, " "}}));
    EXPECT_EQ(blank.rank_of(""), 0);

    // The same by name and ranks.
    series_hanging_protocol_based_on_series_description a(entry({{0, "T1"}})), b(entry({{4, "t1"}})),
        c(entry({{0, "T2"}}));
    // Position 0 against 4 and "T1" against "t1" make no difference, since both tables come down
    // to T1 at rank 0.
    EXPECT_TRUE(a.is_same_as(b));
    EXPECT_FALSE(a.is_same_as(c));
    EXPECT_FALSE(a.is_same_as(series_hanging_protocol_base_class()));
}

// In the CR row X ranks 1 through "lat" and Y ranks 0 through "pa". The third series has the
// unknown attribute "WHAT", so its description PA gives it rank 0 too. Y and PA tie and keep their
// model order, giving Y,PA,X. In the row that repeats T1 its rank is 2, behind T2 at 1.
TEST_P(ProtocolTest, series_hang_by_rank_the_rest_after_them_in_model_order) {
    struct row {
        hanging_protocol_entry entry;
        std::vector<std::tuple<const char*, const char*, const char*>> series;  // modality, description, attribute
        std::string expected;
    } rows[] = {
        {entry({{0, "LUNG"}, {1, "ABDOMEN"}}),
         {{"CT", "SCOUT", ""}, {"CT", "abdomen", ""}, {"CT", "OTHER", ""}, {"CT", "Lung", ""}},
         "Lung,abdomen,SCOUT,OTHER"},
        {entry({{0, "T1"}, {1, "T2"}, {2, "T1"}}), {{"CT", "T1", ""}, {"CT", "T2", ""}}, "T2,T1"},
        // CR by the first image's hanging attribute, its description when that misses.
        {entry({{0, "PA"}, {1, "LAT"}}), {{"CR", "X", "lat"}, {"cr", "Y", "pa"}, {"CR", "PA", "WHAT"}}, "Y,PA,X"},
        // No ranks: the model's order.
        {entry({}), {{"CT", "B", ""}, {"CT", "A", ""}}, "B,A"},
        // MR substrings, case-sensitive: "t1 axial" misses T1.
        {entry({{0, "T1"}, {1, "T2"}}), {{"MR", "AX T2", ""}, {"MR", "SAG T1", ""}, {"MR", "COR T1", ""}},
         "SAG T1,COR T1,AX T2"},
        {entry({{0, "T1"}}), {{"MR", "t1 axial", ""}, {"MR", "AX T1", ""}}, "AX T1,t1 axial"},
    };
    for (const row& r : rows) {
        view_vector views;
        // Counts up with the pushes, so the model order equals the order in which the row lists
        // its series.
        int order = 0;
        for (const auto& s : r.series)
            views.push_back(series_view(order++, std::get<0>(s), std::get<1>(s), std::get<2>(s)));
        series_hanging_protocol_based_on_series_description(r.entry).apply(views);
        EXPECT_EQ(names(views), r.expected);
    }
}

TEST_P(ProtocolTest, strict_image_protocol_keeps_a_cell_for_each_expected_description) {
    const hanging_protocol_entry abc = entry({{0, "A"}, {1, "B"}, {2, "C"}});
    // The images arrive as C, A. Sorting gives ranks 0 and 2, and the unfilled rank 1 becomes a
    // placeholder carrying the text B.
    view_vector views = {image_view(0, "C"), image_view(1, "A")};
    strict_image_hanging_protocol_based_on_series_description(abc).apply(views);
    EXPECT_EQ(names(views), "A,[B],C");
    // The loose form only sorts; an attribute outranks the description.
    view_vector loose = {image_view(0, "C"), image_view(1, "Z", "b"), image_view(2, "A")};
    image_hanging_protocol_based_on_series_description(abc).apply(loose);
    EXPECT_EQ(names(loose), "A,Z,C");
    // Placeholders also fill the ranks after the last image, not just the gaps between images.
    view_vector missing = {image_view(0, "A")};
    strict_image_hanging_protocol_based_on_series_description(abc).apply(missing);
    EXPECT_EQ(names(missing), "A,[B],[C]");

    // Registers the protocols under their names, so it has to come before the look-ups by name
    // below.
    install_description_protocols();
    EXPECT_STREQ(make_description_protocol(strict_image_description_protocol_name, abc)->get_name().c_str(),
                 strict_image_description_protocol_name);
    EXPECT_NE(dynamic_cast<series_hanging_protocol_based_on_series_description*>(
                  make_description_protocol(series_description_protocol_name, abc).get()),
              nullptr);
}

TEST_P(ProtocolTest, bookmarked_studies_lead_in_the_bookmark_order) {
    dare_dom_element patient;
    ASSERT_EQ(patient.initialize("patient"), 0);
    patient.set_attribute("id", "P1");
    patient.set_attribute("study_mode", "0");
    // S3 holds position 0 and S1 position 1, the reverse of their model order, so a sort that
    // ignored the bookmark would show.
    const std::pair<const char*, const char*> held[] = {{"S3", "0"}, {"S1", "1"}};
    for (const auto& h : held) {
        dare_dom_element study;
        // Created as a child of the patient element, which is how the read below finds it after
        // this local has gone out of scope.
        ASSERT_EQ(study.initialize("study", patient), 0);
        study.set_attribute("uid", h.first);
        study.set_attribute("position", h.second);
    }
    snapshot_navigate_ref bookmark(new snapshot_navigate_data_class);
    ASSERT_EQ(bookmark->read(patient), 0);
    auto views_of = [](std::vector<const char*> uids) {
        view_vector v;
        int order = 0;
        for (const char* uid : uids) {
            // The same number serves as the study's key and its view position; it is raised only
            // on the next line.
            study_tree_ref s = study(order, uid);
            s->set_view_position(order++);
            v.push_back(view_controller_ref(new study_view_controller_class(s)));
        }
        return v;
    };
    auto uids = [](const view_vector& v) {
        std::string out;
        // The cast is not checked for null, so this may only be given views whose model is a
        // study, as views_of makes them.
        for (const view_controller_ref& r : v)
            out += std::string(out.empty() ? "" : ",") +
                   dynamic_cast<study_tree_class*>(r->get_model().get())->get_study_uid();
        return out;
    };
    // S3 and S1 come first by their bookmark positions 0 and 1; S0 and S2, which the bookmark
    // doesn't hold, follow in model order.
    view_vector v = views_of({"S0", "S1", "S2", "S3"});
    bookmark_study_hanging_protocol(bookmark).apply(v);
    EXPECT_EQ(uids(v), "S3,S1,S0,S2");
    view_vector plain = views_of({"S2", "S0"});
    // Without a bookmark no study leads, and the model order S2, S0 stands although the uids would
    // sort the other way.
    bookmark_study_hanging_protocol(nullptr).apply(plain);
    EXPECT_EQ(uids(plain), "S2,S0");
    EXPECT_FALSE(bookmark_study_hanging_protocol(bookmark).is_same_as(study_hanging_protocol_base_class()));
    // Two of these protocols count as the same even when just one of them holds a bookmark.
    EXPECT_TRUE(bookmark_series_hanging_protocol(bookmark).is_same_as(bookmark_series_hanging_protocol(nullptr)));

    // The engine keeps the bookmark being shown until clean-up.
    screen_format_engine_controller_ref engine(new screen_format_engine_controller_class);
    snapshot_navigate_ref kept;
    // With no bookmark set the call reports -1, and the later 0 marks success.
    EXPECT_EQ(engine->get_bookmark(kept), -1);
    ASSERT_EQ(engine->set_bookmark(bookmark), 0);
    EXPECT_EQ(engine->has_bookmark(), 1);
    EXPECT_EQ(engine->get_bookmark(kept), 0);
    // The engine hands back the very object it was given, not a copy.
    EXPECT_EQ(kept.get(), bookmark.get());
    ASSERT_EQ(engine->cleanup_for_exit(), 0);
    EXPECT_EQ(engine->has_bookmark(), 0);
}

// Runs each test above twice, once for each database name.
INSTANTIATE_TEST_SUITE_P(Databases, ProtocolTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace controller_test
