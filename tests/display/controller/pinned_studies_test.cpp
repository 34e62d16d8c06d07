// Pins of studies to study cells, in memory and in
// norva_display_pinned_studies, on both databases: one pin per cell and
// type, the user's older pin of a study in the same format replaced in one
// transaction, reloads, patients apart by their patient_id text, bound
// values only.
#include <algorithm>
#include <sstream>

#include "tests/display/controller/screens_fixture.h"
#include "display/controller/pinned_studies.h"
#include "tests/support/log_capture.h"
#include "tests/support/statement_log.h"

namespace controller_test {
namespace {

class PinsTest : public screens_test {
protected:
    void SetUp() override {
        screens_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        c_->set_user_id("reader1");
        show_patient("O'NEIL");
        pins_ = new pinnable_view_controller_class(*c_);
    }
    // The patient of that patient_id becomes the current one.
    void show_patient(const char* id) {
        patient_tree_ref patient(new patient_tree_class);
        patient->set_attribute(wk::patient.patient_id, id);
        c_->get_image_hierarchy()->remove_all_children();
        c_->get_image_hierarchy()->add_child_to_tail(patient);
        c_->m_current_patient_position = 0;
        current_ = patient;
    }
    static screen_layout_ref format(int32_t number, int32_t screen = 0) {
        screen_layout_ref layout(new screen_format_record_class);
        layout->format_index = number;
        layout->screen = screen;
        return layout;
    }
    // Lines in order, whatever order the database gives them in.
    static std::string sorted(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
        std::sort(lines.begin(), lines.end());
        std::string out;
        for (const std::string& line : lines) out += line;
        return out;
    }
    std::string rows() {
        return sorted(outside_query("select patient_id, study_uid, pin_info from norva_display_pinned_studies"));
    }
    std::string memory() {
        std::string out;
        for (const study_positional_ref& p : pins_->pins)
            out += std::string(p->patient_key.c_str()) + " " + p->item_uid.c_str() + " " +
                   std::to_string(p->screen_format_number) + ":" + std::to_string(p->screen_number) + ":" +
                   std::to_string(p->study_row) + ":" + std::to_string(p->study_column) + "\n";
        return sorted(out);
    }
    std::string pinned_at(const screen_layout_ref& layout, int32_t row, int32_t column) {
        norva_string_class uid;
        return pins_->is_study_pinned(layout, row, column, uid) ? uid.c_str() : "-";
    }

    pinnable_view_controller_ref pins_;
    patient_tree_ref current_;
};

TEST_P(PinsTest, one_pin_per_cell_and_the_older_pin_replaced) {
    EXPECT_EQ(pins_->try_and_pin_study(format(3), 0, 1, "1.2.A"), 1);
    EXPECT_EQ(rows(), "O'NEIL|1.2.A|3:0:0:1\n");
    EXPECT_EQ(pinned_at(format(3), 0, 1), "1.2.A");
    EXPECT_EQ(pinned_at(format(3, 1), 0, 1), "-");
    // Another study at that cell: refused, nothing changed.
    EXPECT_EQ(pins_->try_and_pin_study(format(3), 0, 1, "1.2.B"), 0);
    EXPECT_EQ(rows(), "O'NEIL|1.2.A|3:0:0:1\n");
    EXPECT_EQ(memory(), "O'NEIL 1.2.A 3:0:0:1\n");
    // The same study in a free cell of the format: one row, both in memory
    // until the next reload.
    EXPECT_EQ(pins_->try_and_pin_study(format(3), 1, 0, "1.2.A"), 1);
    EXPECT_EQ(rows(), "O'NEIL|1.2.A|3:0:1:0\n");
    EXPECT_EQ(memory(), "O'NEIL 1.2.A 3:0:0:1\nO'NEIL 1.2.A 3:0:1:0\n");
    // Format 13's pin survives a pin in format 1.
    EXPECT_EQ(pins_->try_and_pin_study(format(13), 0, 0, "1.2.A"), 1);
    EXPECT_EQ(pins_->try_and_pin_study(format(1), 0, 0, "1.2.A"), 1);
    EXPECT_EQ(rows(), "O'NEIL|1.2.A|13:0:0:0\nO'NEIL|1.2.A|1:0:0:0\nO'NEIL|1.2.A|3:0:1:0\n");

    // A reload holds exactly the rows, twice over.
    EXPECT_EQ(pins_->read_pin_information_for_patient(current_), 0);
    EXPECT_EQ(pins_->read_pin_information_for_patient(current_), 0);
    EXPECT_EQ(memory(), "O'NEIL 1.2.A 13:0:0:0\nO'NEIL 1.2.A 1:0:0:0\nO'NEIL 1.2.A 3:0:1:0\n");
    EXPECT_EQ(pinned_at(format(3), 0, 1), "-");

    // Unpinning a cell removes whichever study was pinned there.
    norva_string_class uid;
    EXPECT_EQ(pins_->try_and_unpin_study(format(3), 1, 0, uid), 1);
    EXPECT_EQ(std::string(uid.c_str()), "1.2.A");
    EXPECT_EQ(rows(), "O'NEIL|1.2.A|13:0:0:0\nO'NEIL|1.2.A|1:0:0:0\n");
    // In memory only: no row.
    EXPECT_EQ(pins_->pin_study_in_memory(format(3), 1, 0, "1.2.C"), 1);
    EXPECT_EQ(pins_->pin_study_in_memory(format(3), 1, 0, "1.2.D"), 0);
    EXPECT_EQ(rows(), "O'NEIL|1.2.A|13:0:0:0\nO'NEIL|1.2.A|1:0:0:0\n");
}

TEST_P(PinsTest, patients_apart_by_their_id_text) {
    show_patient("123A");
    EXPECT_EQ(pins_->try_and_pin_study(format(3), 0, 0, "1.2.A"), 1);
    show_patient("123B");
    EXPECT_EQ(pinned_at(format(3), 0, 0), "-");
    EXPECT_EQ(pins_->try_and_pin_study(format(3), 0, 0, "1.2.B"), 1);
    EXPECT_EQ(pins_->read_pin_information_for_patient(current_), 0);
    EXPECT_EQ(pinned_at(format(3), 0, 0), "1.2.B");
    show_patient("123A");
    EXPECT_EQ(pinned_at(format(3), 0, 0), "1.2.A");
    EXPECT_EQ(rows(), "123A|1.2.A|3:0:0:0\n123B|1.2.B|3:0:0:0\n");
    EXPECT_EQ(memory(), "123A 1.2.A 3:0:0:0\n123B 1.2.B 3:0:0:0\n");

    // Another user's rows are not read; a short pin_info is passed over.
    ASSERT_EQ(run_sql("insert into norva_display_pinned_studies values ('other', '123A', '1.2.X', '3:0:1:1')"), 0);
    ASSERT_EQ(run_sql("insert into norva_display_pinned_studies values ('reader1', '123A', '1.2.Y', '3:0')"), 0);
    rq_log_capture cap;
    EXPECT_EQ(pins_->read_pin_information_for_patient(current_), 0);
    EXPECT_TRUE(cap.contains("pin_info \"3:0\" has not four numbers"));
    EXPECT_EQ(memory(), "123A 1.2.A 3:0:0:0\n123B 1.2.B 3:0:0:0\n");
}

TEST_P(PinsTest, failures_leave_the_table_and_log_no_values) {
    EXPECT_EQ(pins_->try_and_pin_study(format(3), 0, 1, "1.2.A"), 1);
    refuse_inserts("norva_display_pinned_studies", "new.pin_info = '3:0:1:1'");
    rq_log_capture cap;
    // The delete of the older pin is rolled back with the failed insert.
    EXPECT_EQ(pins_->try_and_pin_study(format(3), 1, 1, "1.2.A"), 0);
    EXPECT_EQ(rows(), "O'NEIL|1.2.A|3:0:0:1\n");
    bool logged = false;
    for (const std::string& line : cap.lines())
        if (line.find("try_and_pin_study: Could not execute sql insert into norva_display_pinned_studies") !=
            std::string::npos) {
            logged = true;
            EXPECT_EQ(line.find("O'NEIL"), std::string::npos) << line;
            EXPECT_EQ(line.find("1.2.A"), std::string::npos) << line;
        }
    EXPECT_TRUE(logged) << cap.text();

    // Unpinning a free cell runs no statement.
    {
        rq_statement_log log(GetParam(), db_);
        get_display_station().set_database(log.database());
        norva_string_class uid;
        EXPECT_EQ(pins_->try_and_unpin_study(format(3), 2, 2, uid), 0);
        EXPECT_TRUE(log.statements().empty());
        get_display_station().set_database(&db_);
    }
    // Without a current patient nothing is pinned or found.
    c_->m_current_patient_position = 4;
    norva_string_class uid;
    EXPECT_EQ(pins_->try_and_pin_study(format(3), 2, 2, "1.2.Z"), 0);
    EXPECT_FALSE(pins_->is_study_pinned(format(3), 0, 1, uid));
    EXPECT_TRUE(cap.contains("pinnable_view_controller_class::is_item_pinned:failed to grab current patient"));
    // A database that cannot answer.
    ASSERT_EQ(run_sql("drop table norva_display_pinned_studies"), 0);
    EXPECT_EQ(pins_->read_pin_information_for_patient(current_), -1);
    EXPECT_TRUE(cap.contains("read_pin_information_for_patient: could not execute statement"));
    EXPECT_EQ(pins_->read_pin_information_for_patient(patient_tree_ref()), -1);
}

TEST_P(PinsTest, an_unpin_the_table_refuses_keeps_the_pin_in_memory) {
    // The table refuses the delete, or there is no database: the pin stays
    // in memory as the table keeps it, and a later unpin takes it from both.
    struct row {
        const char* what;
        bool refuse_delete;
        bool no_database;
        const char* line;
    } cases[] = {
        {"delete refused", true, false, "try_and_unpin_study: Could not execute sql delete from norva_display_pinned_studies"},
        {"no database", false, true, "try_and_unpin_study: no database"},
    };
    for (const row& r : cases) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(pins_->try_and_pin_study(format(3), 0, 1, "1.2.A"), 1);
        if (r.refuse_delete) refuse_changes("delete", "refuse_delete_pins", "norva_display_pinned_studies", "old.pin_info = '3:0:0:1'");
        if (r.no_database) get_display_station().set_database(nullptr);
        rq_log_capture cap;
        norva_string_class uid;
        EXPECT_EQ(pins_->try_and_unpin_study(format(3), 0, 1, uid), 0);
        EXPECT_TRUE(cap.contains(r.line)) << cap.text();
        EXPECT_EQ(pinned_at(format(3), 0, 1), "1.2.A");
        EXPECT_EQ(memory(), "O'NEIL 1.2.A 3:0:0:1\n");
        get_display_station().set_database(&db_);
        EXPECT_EQ(rows(), "O'NEIL|1.2.A|3:0:0:1\n");
        // Once the table takes the delete, both lose the pin.
        if (r.refuse_delete)
            ASSERT_EQ(run_sql(std::string(GetParam()) == "sqlite" ? "drop trigger refuse_delete_pins"
                                                                   : "drop trigger refuse_delete_pins on norva_display_pinned_studies"),
                      0);
        EXPECT_EQ(pins_->try_and_unpin_study(format(3), 0, 1, uid), 1);
        EXPECT_EQ(std::string(uid.c_str()), "1.2.A");
        EXPECT_EQ(pinned_at(format(3), 0, 1), "-");
        EXPECT_EQ(memory(), "");
        EXPECT_EQ(rows(), "");
    }
}

TEST(pin_info, texts_of_four_numbers) {
    struct row {
        const char* text;
        int result;
        int32_t fields[4];
    } rows[] = {
        {"3:0:0:1", 0, {3, 0, 0, 1}}, {"13:2:36:-1", 0, {13, 2, 36, -1}}, {"3:0:1:1:9", 0, {3, 0, 1, 1}},
        {"3:0", -1, {}},               {"3:0:x:1", -1, {}},               {"", -1, {}},
        {"3:0:1:", -1, {}},
    };
    for (const row& r : rows) {
        int32_t fields[4] = {};
        EXPECT_EQ(parse_pin_info(r.text, fields), r.result) << r.text;
        if (r.result == 0) EXPECT_EQ(std::vector<int32_t>(fields, fields + 4), std::vector<int32_t>(r.fields, r.fields + 4)) << r.text;
    }
    norva_string_class text;
    format_pin_info(3, 0, 1, 0, text);
    EXPECT_EQ(std::string(text.c_str()), "3:0:1:0");
}

INSTANTIATE_TEST_SUITE_P(Databases, PinsTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace controller_test
