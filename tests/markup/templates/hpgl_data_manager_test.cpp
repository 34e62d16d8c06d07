// Templates read from ortho_component on SQLite and PostgreSQL: once per
// component, kept while overlays hold them and among the others the most
// recent, cut at 8 MiB, refused when empty, scaled or missing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/odbc_stmt.h"
#include "markup/templates/hpgl_data_manager.h"
#include "markup/templates/ortho_overlay.h"
#include "tests/markup/templates/hpgl_writer.h"
#include "tests/support/log_capture.h"
#include "tests/support/schema_fixture.h"

// After the platform-shaped names: the driver manager's headers define BOOL.
#include <sql.h>
#include <sqlext.h>

namespace hpgl_test {
namespace {

// Tells insert to store the real length. It has to differ from each file_size a test stores on
// purpose, and those include 0 and -20, so neither 0 nor a small negative number would do.
const int32_t k_no_size = -1000000;

// Runs each test once per database. A test stores rows with insert, reads them through a manager,
// and then looks at the manager's list with loaded_refs or empties the table with remove_all to
// tell a cached template from one read afresh.
class HpglDataManagerTest : public rq_schema_db_test {
protected:
    // A row; file_size k_no_size stores the template's own length.
    void insert(int32_t ref, const std::string& bytes, int32_t file_size = k_no_size, const char* retired = nullptr,
                const char* file_name = "stem.plt") {
        odbc_stmt_class s(db_.get_dbc());
        // A failed ASSERT in this helper leaves insert alone, not the calling test, which goes on
        // without the row.
        ASSERT_EQ(s.prepare("insert into ortho_component (component_ref, file_size, retired_date, file_name, "
                            "hpgl_template) values (?, ?, ?, ?, ?)"),
                  0);
        // ODBC reads bound parameters when the statement executes, so these locals and the strings
        // below have to live until execute_prepared has returned.
        SQLINTEGER key = ref;
        SQLINTEGER size = file_size == k_no_size ? static_cast<SQLINTEGER>(bytes.size()) : file_size;
        odbc_len key_length = 4, size_length = 4;
        // SQL_NULL_DATA as the length stores a NULL date whatever the buffer holds, so a component
        // without a retired date differs from one with an empty text.
        odbc_len retired_length = retired ? static_cast<odbc_len>(std::strlen(retired)) : SQL_NULL_DATA;
        odbc_len name_length = static_cast<odbc_len>(std::strlen(file_name));
        odbc_len bytes_length = static_cast<odbc_len>(bytes.size());
        std::string retired_text = retired ? retired : "";
        std::string name_text = file_name;
        // An empty template still binds a buffer (of a length of 0).
        std::string data = bytes.empty() ? std::string(1, '\0') : bytes;
        ASSERT_EQ(s.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, &key, 4, &key_length, SQL_INTEGER), 0);
        ASSERT_EQ(s.bindparm(2, SQL_PARAM_INPUT, SQL_C_LONG, &size, 4, &size_length, SQL_INTEGER), 0);
        ASSERT_EQ(s.bindparm(3, SQL_PARAM_INPUT, SQL_C_CHAR, &retired_text[0], 64, &retired_length, SQL_VARCHAR), 0);
        ASSERT_EQ(s.bindparm(4, SQL_PARAM_INPUT, SQL_C_CHAR, &name_text[0], 255, &name_length, SQL_VARCHAR), 0);
        // For an empty template data.size() is 1 but bytes_length is 0, and the length decides
        // what is stored: a value of no bytes, not one zero byte.
        ASSERT_EQ(s.bindparm(5, SQL_PARAM_INPUT, SQL_C_BINARY, &data[0], static_cast<odbc_len>(data.size()),
                             &bytes_length, SQL_LONGVARBINARY),
                  0);
        ASSERT_EQ(s.execute_prepared(), 0);
        s.commit();
    }

    // Deletes the rows but leaves a manager's list alone, so a read that succeeds afterwards was
    // served from memory.
    void remove_all() { ASSERT_EQ(run_sql("delete from ortho_component"), 0); }

    // A small template of one stroke whose first point is (ref, ref).
    static std::string stroke_template(int32_t ref) {
        // For ref 7 the text is "IN;SP1;PU7,7;PD107,57;PU;", so the first point tells which row a
        // template came from.
        return template_writer().pen(1).stroke({{ref, ref}, {ref + 100, ref + 50}}).text();
    }

    // Gives the component numbers in list order, front first, so that tests can check the order as
    // well as the content. The walk ends at the sentinel; the null test covers a list that yields
    // no first element.
    static std::vector<int32_t> loaded_refs(hpgl_data_manager_class& manager) {
        std::vector<int32_t> out;
        for (norva_listable_class* n = manager.loaded.first(); n && n != manager.loaded.sentinel(); n = n->next())
            out.push_back(norva_ref_list_element<hpgl_tracking_class>(n)->component_ref);
        return out;
    }
};

TEST_P(HpglDataManagerTest, ReadsOnceAndKeepsRowValues) {
    insert(7, stroke_template(7), k_no_size, "20240101", "Stem_A.plt");
    hpgl_data_manager_class manager;
    norva_ref_ptr<hpgl_tracking_class> first;
    ASSERT_EQ(manager.read_current_overlay_from_database(&db_, 7, first), 0);
    // Fatal, because the lines below dereference both the tracking object and its reader.
    ASSERT_TRUE(first && first->reader);
    EXPECT_EQ(first->component_ref, 7);
    EXPECT_EQ(first->retired_date.str(), "20240101");
    EXPECT_EQ(first->file_name.str(), "Stem_A.plt");
    const norva_list_class& pen = first->reader->get_pen(1);
    ASSERT_EQ(pen.count(), 1);
    // The first point carries the component number, so 7 shows that this row's template was
    // parsed.
    EXPECT_EQ(norva_ref_list_element<hpgl_polyline_class>(pen.first())->points[0].x, 7);

    // The row gone, a second request is served without the database.
    remove_all();
    rq_log_capture cap;
    norva_ref_ptr<hpgl_tracking_class> second;
    ASSERT_EQ(manager.read_current_overlay_from_database(&db_, 7, second), 0);
    // The same object, not an equal copy: both requests share one tracking object and its reader.
    EXPECT_EQ(second.get(), first.get());
    EXPECT_TRUE(rq_logged(cap, 'D', "hpgl_data_manager_class::get_loaded_hpgl: hpgl with ref is already loaded ref=7"));
    EXPECT_FALSE(cap.contains("allocating an hpgl template buffer"));
}

TEST_P(HpglDataManagerTest, KeepsTheRecentAndTheHeld) {
    for (int32_t ref = 1; ref <= 40; ++ref) insert(ref, stroke_template(ref));
    hpgl_data_manager_class manager;
    // Component 40's reader is held, as an overlay holds it.
    norva_ref_ptr<norva_hpgl_class> held;
    {
        // The tracking reference ends with this block, so from here on the test holds just the
        // reader. That alone must be enough to keep component 40.
        norva_ref_ptr<hpgl_tracking_class> t;
        ASSERT_EQ(manager.read_current_overlay_from_database(&db_, 40, t), 0);
        held = t->reader;
    }
    for (int32_t ref = 1; ref <= 26; ++ref) {
        // Declared inside the loop so that the reference is dropped on each turn. Were it kept,
        // these components would count as held and the cut would not show.
        norva_ref_ptr<hpgl_tracking_class> t;
        ASSERT_EQ(manager.read_current_overlay_from_database(&db_, ref, t), 0) << ref;
    }
    // The held one first, then the newest and the 24 before it.
    std::vector<int32_t> expected = {40};
    // Gives 40, 26, 25 and so on down to 2: one held component and 25 others. Component 1 was the
    // oldest of 26 that nobody held, so it was dropped.
    for (int32_t ref = 26; ref >= 2; --ref) expected.push_back(ref);
    EXPECT_EQ(loaded_refs(manager), expected);

    // From the cache alone: 2 to 26 and 40 are there, 1 is read again.
    remove_all();
    rq_log_capture cap;
    // The oldest survivor, one from the middle, the newest and the held one.
    for (int32_t ref : {2, 14, 26, 40}) {
        norva_ref_ptr<hpgl_tracking_class> t;
        EXPECT_EQ(manager.read_current_overlay_from_database(&db_, ref, t), 0) << ref;
    }
    EXPECT_EQ(loaded_refs(manager)[0], 40);
    norva_ref_ptr<hpgl_tracking_class> gone;
    // Component 1 has left the list and its row is deleted, so the manager has to ask the database
    // and fails there.
    EXPECT_EQ(manager.read_current_overlay_from_database(&db_, 1, gone), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "hpgl_data_manager_class::read_current_overlay_from_database: Error fetching hpgl information."));

    // Managing a component that is loaded is refused.
    hpgl_tracking_class* twin = new hpgl_tracking_class(14, "", "");
    EXPECT_EQ(manager.manage_loaded_hpgl(14, twin), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "hpgl_data_manager_class::manage_loaded_hpgl: Trying to manage an HPGL object that we already have loaded! component_ref=14"));
}

TEST_P(HpglDataManagerTest, SizesAndRefusals) {
    // Beyond 8 MiB nothing is read: the scaling command there is never met.
    std::string big = stroke_template(3);
    // Pads with blanks up to exactly the limit, so the scaling command appended next starts at the
    // first byte past it. Were it read, the template would be refused as component 9 is.
    big.resize(k_hpgl_template_max_bytes, ' ');
    big += "SC1,1,1,1;PD;PA9,9;PU;";
    insert(3, big, k_hpgl_template_max_bytes + 1000);
    // A size above the stored length: only the stored bytes are read.
    insert(4, stroke_template(4), 5000);
    insert(5, stroke_template(5), -20);
    insert(6, "");
    // The length is given because a string built from the literal alone would end at the leading
    // zero byte. With that byte first the template counts as empty, although 7 bytes are stored.
    insert(8, std::string("\0PD;PU;", 7));
    insert(9, "PA0,0;SC0,10,0,10;PD;PA5,5;PU;");
    // A template is stored but its size says 0. Unlike the negative size of component 5, this gets
    // as far as the template reader and is refused there, hence the different log line below.
    insert(10, stroke_template(10), 0);

    hpgl_data_manager_class manager;
    norva_ref_ptr<hpgl_tracking_class> t;
    ASSERT_EQ(manager.read_current_overlay_from_database(&db_, 3, t), 0);
    EXPECT_EQ(t->reader->get_pen(1).count(), 1);
    ASSERT_EQ(manager.read_current_overlay_from_database(&db_, 4, t), 0);
    EXPECT_EQ(t->reader->get_pen(1).count(), 1);

    struct refusal {
        int32_t ref;
        const char* line;
    };
    // The log line shows which step refused: an empty template, a reader that failed, or no row at
    // all. Component 11 is never inserted.
    const refusal refusals[] = {
        {5, ": read empty hpgl template from database."},
        {6, ": read empty hpgl template from database."},
        {8, ": read empty hpgl template from database."},
        {9, ": Problem reading in orthopedic template string."},
        {10, ": Problem reading in orthopedic template string."},
        {11, ": Error fetching hpgl information."},
    };
    for (const refusal& r : refusals) {
        // A fresh capture for each row, so a line logged for an earlier component cannot satisfy
        // this one.
        rq_log_capture cap;
        norva_ref_ptr<hpgl_tracking_class> out;
        EXPECT_EQ(manager.read_current_overlay_from_database(&db_, r.ref, out), -1) << r.ref;
        EXPECT_TRUE(rq_logged(cap, 'E', std::string("hpgl_data_manager_class::read_current_overlay_from_database") + r.line))
            << r.ref;
        // A failed read may still hand back a tracking object, but then it must carry no reader.
        if (out) EXPECT_FALSE(out->reader) << r.ref;
    }
    // None of the refused components joined the list, which still has the two good ones, newest
    // first.
    EXPECT_EQ(loaded_refs(manager), (std::vector<int32_t>{4, 3}));
}

TEST_P(HpglDataManagerTest, OverlayLoadsThroughTheProgramsManager) {
    // The one manager lives across tests: a component of this source's own.
    const int32_t ref = std::string(GetParam()) == "pg" ? 9002 : 9001;
    template_writer w;
    // The strokes span 0 to 400 by 0 to 200, which puts the origin checked below at their centre,
    // (200, 100).
    w.pen(2).stroke({{0, 0}, {400, 0}, {400, 200}}).marker_section().marker(0, 200, 100, 2).marker_section();
    insert(ref, w.text(), k_no_size, "1999", "Cup.PLT");
    orthopedic_vector_overlay_class overlay;
    overlay.set_component_ref(ref);
    ASSERT_EQ(overlay.load_hpgl(&db_), 0);
    norva_ref_ptr<norva_hpgl_class> reader;
    ASSERT_EQ(overlay.get_hpgl(reader), 0);
    EXPECT_FLOAT_EQ(overlay.template_origin_x, 200);
    EXPECT_FLOAT_EQ(overlay.template_origin_y, 100);
    EXPECT_EQ(overlay.component_file_name.str(), "Cup.PLT");
    overlay.set_label("Cup 52", 10, 20);
    norva_string_class text;
    float x = 0, y = 0;
    int32_t layout = -1, justification = -1;
    ASSERT_EQ(overlay.get_label(text, x, y, layout, justification, nullptr), 0);
    // The row's retired date reached the overlay through the load, and without a word of the
    // caller's the label says "Retired".
    EXPECT_EQ(text.str(), "Cup 52 (Retired)");

    norva_ref_ptr<hpgl_data_manager_class> manager;
    hpgl_data_manager_class::get_instance(manager);
    norva_ref_ptr<hpgl_data_manager_class> again;
    hpgl_data_manager_class::get_instance(again);
    EXPECT_EQ(manager.get(), again.get());
    norva_ref_ptr<hpgl_tracking_class> found;
    // The overlay's load went through this shared instance, so the component is found there
    // without another read.
    EXPECT_EQ(manager->get_loaded_hpgl(ref, found), 1);

    orthopedic_vector_overlay_class missing;
    // Gives 9101 or 9102, numbers that neither run of this test inserts, so the load has to fail.
    missing.set_component_ref(ref + 100);
    rq_log_capture cap;
    EXPECT_EQ(missing.load_hpgl(&db_), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "orthopedic_vector_overlay_class::load_hpgl: Failed getting hpgl data from hpgl manager for component_ref=" + std::to_string(ref + 100)));
    // The reader still refers to the first overlay's template here, so the check below also shows
    // that a failed call clears it.
    EXPECT_EQ(missing.get_hpgl(reader), -1);
    EXPECT_FALSE(reader);
    norva_ref_ptr<base_caption_item_class> item;
    EXPECT_EQ(missing.get_caption_item(item), -1);
}

// The names come back through GetParam, and the test above compares against "pg", so renaming one
// here changes which component number it uses.
INSTANTIATE_TEST_SUITE_P(Databases, HpglDataManagerTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace hpgl_test
