// The demo site's department (schema/demo/ over schema/, as run.sh makes
// the embedded database), on both databases: the radiologist's level may
// use every feature word the station asks for, the technologist's all but
// the site-wide writes; every seeded toolbar button has a catalogue row,
// each main toolbar fits one row of a 1280-pixel screen and each context
// toolbar a 1280 x 1024 one; modalities with frames play at the file's rate
// and at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/norva_schema.h"
#include "display/layout/user_modality.h"
#include "shell/seam/access_control.h"
#include "shell/seam/mode_table.h"
#include "tools/main_window/feature_catalogue.h"
#include "tools/main_window/main_window_base.h"
#include "tests/support/schema_fixture.h"

namespace {

// Queries a database loaded with the demo site's rows and compares the answers with tables the
// program is built with: the words of its modes, the catalogue of buttons and the cine flag
// reader. The fixture loads the demo folder before a test body runs, and each test then only
// reads. Query results arrive as text, one line a row with "|" between columns, so expected values
// are written in that form. The suite runs once for each backend named at the end.
const char* const k_site_writes[] = {"SITE_WIZARDS", "PRIVILEGE_WIZARDS", "SITE_HANGING_PROTOCOLS", "DELETE_IMAGES",
                                     "OTHERS_MARKUP"};

class DemoSite : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that call, so it has to be
        // asked for here before db_ is used.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(norva_schema_load_folder(db_.get_dbc(), (rq_test_schema_folder() + "/demo").c_str()), 0);
    }

    // The newline that ends the last row adds no entry: "a\nb\n" gives two lines and an empty
    // result gives an empty vector.
    std::vector<std::string> lines(const std::string& sql) {
        std::istringstream in(outside_query(sql));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // The feature words a level holds with every status bit.
    std::set<std::string> words(const std::string& level) {
        // All six status columns must be 'T', so a word granted for only some kinds of study is
        // absent from the set and counts as not held.
        const std::vector<std::string> rows =
            lines("select operation from dare_privileges where privilege_level = '" + level +
                  "' and context = 'DISPLAY' and study_open = 'T' and study_new = 'T' and study_dictated = 'T' and "
                  "study_reported = 'T' and study_approved = 'T' and cached_only = 'T'");
        return std::set<std::string>(rows.begin(), rows.end());
    }
};

TEST_P(DemoSite, the_radiologist_may_use_everything_and_the_technologist_all_but_the_site_wide_writes) {
    EXPECT_EQ(outside_query("select user_id, privilege_level from dare_user order by user_id"),
              "radiologist|RADIOLOGIST\ntechnologist|TECHNOLOGIST\n");
    std::set<std::string> station;
    for (int32_t mode = 0; mode < MODE_TABLE_SIZE; ++mode)
        if (const char* word = access_control_base_class::feature_of_mode(mode)) station.insert(word);
    // The site-wide words are added by hand, so they are checked even if no mode names them.
    // FEATURE_2168 below is not added, so it is checked only if a mode brings it.
    for (const char* word : k_site_writes) station.insert(word);
    const std::set<std::string> radiologist = words("RADIOLOGIST"), technologist = words("TECHNOLOGIST");
    for (const std::string& word : station) {
        EXPECT_EQ(radiologist.count(word), 1u) << word;
        // A withheld word must be absent for the technologist, not merely optional: SITE_WIZARDS
        // expects 1 for the radiologist and 0 for the technologist, and a grant to both fails.
        const bool withheld = word == "FEATURE_2168" ||
                              std::find(std::begin(k_site_writes), std::end(k_site_writes), word) != std::end(k_site_writes);
        EXPECT_EQ(technologist.count(word), withheld ? 0u : 1u) << word;
    }
    // Neither profile is left to the defaults, nor does nobody logged in hold a user's rights.
    EXPECT_EQ(outside_query("select count(*) from norva_display_config where user_id in ('radiologist', "
                            "'technologist')"),
              "2\n");
    EXPECT_EQ(outside_query("select count(*) from qeb_ini where ini_key = 'NO_LOGIN_RIGHTS_USER'"), "0\n");
}

TEST_P(DemoSite, every_toolbar_holds_catalogued_buttons_and_fits_its_screen) {
    std::set<int32_t> catalogued;
    for (const button_catalogue_row* r = feature_button_catalogue(); r->button_id; ++r) catalogued.insert(r->button_id);
    const int32_t cell = 50, screen_w = 1280, screen_h = 1024;
    // Whole cells only, beside the info bar: a bar of 360 pixels would leave 920, which is 18
    // cells of 50 with 20 pixels over.
    const int32_t main_columns = (screen_w - main_window_base_class_nt::info_bar_width_for(screen_w)) / cell;
    struct extent {
        std::string type, modality;
        int32_t columns = 0, rows = 0;
        std::set<std::pair<int32_t, int32_t>> cells;
    };
    std::map<std::string, extent> bars;
    for (const std::string& line :
         lines("select t.toolbar_id, t.toolbar_type, t.modality, b.button_id, b.button_x, b.button_y from "
               "norva_display_modality_toolbar t, norva_display_toolbar_buttons b where t.toolbar_id = b.toolbar_id "
               "and t.user_id = 'system' and t.toolbar_type in ('main', 'context')")) {
        std::istringstream in(line);
        std::string id, type, modality, button, x, y;
        std::getline(in, id, '|');
        std::getline(in, type, '|');
        std::getline(in, modality, '|');
        std::getline(in, button, '|');
        std::getline(in, x, '|');
        std::getline(in, y, '|');
        EXPECT_EQ(catalogued.count(std::stoi(button)), 1u) << "toolbar " << id << " button " << button;
        extent& e = bars[id];
        e.type = type;
        e.modality = modality;
        // Cells count from 0, so the extent is the highest index plus one: a button at x = 17
        // needs 18 columns, whatever gaps lie before it.
        e.columns = std::max(e.columns, std::stoi(x) + 1);
        e.rows = std::max(e.rows, std::stoi(y) + 1);
        EXPECT_TRUE(e.cells.insert({std::stoi(x), std::stoi(y)}).second) << "toolbar " << id << " cell taken twice";
    }
    std::set<std::string> main_modalities, context_modalities;
    for (const auto& b : bars) {
        const extent& e = b.second;
        if (e.type == "main") {
            main_modalities.insert(e.modality);
            EXPECT_EQ(e.rows, 1) << "main toolbar " << b.first << " would cover the images";
            EXPECT_LE(e.columns, main_columns) << "main toolbar " << b.first;
        } else {
            context_modalities.insert(e.modality);
            // Its caption and scope row above the buttons.
            EXPECT_LE(e.columns * cell, screen_w) << "context toolbar " << b.first;
            // The 60 pixels stand for the rows above the buttons. 19 rows take 950 + 60 = 1010 and
            // fit; 20 would take 1060 and fail.
            EXPECT_LE(e.rows * cell + 60, screen_h) << "context toolbar " << b.first;
        }
    }
    const std::set<std::string> modalities = {"CT", "MR", "CR", "DX", "US", "XA", "NM", "DEFAULT"};
    // Whole sets are compared, so a modality too many fails like a missing one. A toolbar without
    // buttons yields no joined row and counts as missing.
    EXPECT_EQ(main_modalities, modalities);
    EXPECT_EQ(context_modalities, modalities);
    // New toolbars take ids above the seeded ones.
    EXPECT_GT(std::stoi(outside_query("select ref_count from qeb_ref_count where name = 'toolbar_id'")),
              std::stoi(outside_query("select max(toolbar_id) from norva_display_modality_toolbar")));
}

TEST_P(DemoSite, modalities_with_frames_play_at_the_files_rate_and_at_once) {
    struct row {
        const char* modality;
        int32_t on;
    } rows[] = {{"XA", 1}, {"US", 1}, {"NM", 1}, {"CT", 0}, {"DEFAULT", 0}};
    for (const row& r : rows) {
        const std::string flags = outside_query(std::string("select cine_flags from norva_display_modality_config "
                                                            "where user_id = 'system' and modality = '") +
                                                r.modality + "'");
        // A new object for each row, so flags read for one modality cannot carry over to the next.
        // CT and DEFAULT are the counter-examples that must stay off.
        cine_settings settings;
        settings.read_flags(flags.c_str(), 0);
        EXPECT_EQ(settings.member(2), r.on) << r.modality << ": the file's own rate";
        EXPECT_EQ(settings.member(4), r.on) << r.modality << ": playing at once";
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, DemoSite, ::testing::Values("sqlite", "pg"));

}  // namespace
