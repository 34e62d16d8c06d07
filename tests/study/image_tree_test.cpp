// Image nodes from archive rows and dcmtk files: locations, headers,
// planes, presentation changes, their saves and audits.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archive/qdz_attribute.h"
#include "base/norva_file.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/toolkit/dtk_dicomdir.h"
#include "markup/geometry/image_plane.h"
#include "platform/norva_kavro_multiclient.h"
#include "platform/qeb_cache.h"
#include "study/image_tree.h"
#include "study/image_undo.h"
#include "tests/imaging/server/local_opener.h"
#include "tests/archive/archive_fixture.h"
#include "tests/dicom/support/dcmtk_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace {
namespace wk = qdz_well_known;

// Something counted that display code attaches.
struct fake_counted : study_counted_class {};

// An undo controller that records its calls; a tool may hold an action open.
struct fake_undo : study_undo_service {
    // The entries are kept by reference, so a test can apply one long after the setter returned.
    // An entry also holds the node it belongs to: a node that recorded a change lives on until
    // this vector is cleared or the fixture is destroyed.
    std::vector<study_undo_entry_ref> entries;
    std::vector<std::string> calls;
    int open = 0;
    // Sets open so that is_action_in_progress answers 1 until end_action. A setter called in
    // between sees the open action and adds its entry to it instead of beginning one of its own.
    void begin_action() override {
        calls.push_back("begin");
        open = 1;
    }
    void end_action() override {
        calls.push_back("end");
        open = 0;
    }
    int is_action_in_progress() override { return open; }
    void add_entry_to_current_action(const study_undo_entry_ref& entry) override {
        calls.push_back(entry->get_attribute());
        entries.push_back(entry);
    }
    // The entry goes into the call record with a prefix but not into entries, so entries.back() is
    // still the last entry of a current action.
    void add_entry_to_previous_action(const study_undo_entry_ref& entry) override {
        calls.push_back(std::string("previous ") + entry->get_attribute());
    }
    // Records the call and nothing else: entries keeps its contents, so a test that needs the
    // nodes released has to clear the vector itself.
    void clear_history() override { calls.push_back("clear"); }
};

// Gives each test an archive database from the base class, an undo recorder and a temporary
// directory for files. SetUp hooks the first two into the process-wide study services and TearDown
// unhooks them; between the two, a test writes rows by SQL, reads a node from them, acts on the
// node and compares the result with what the database, the dcmtk tools or the log report. The
// helpers that write rows have to run before node_from_database, since a node is made from the row
// as it was fetched.
class ImageTreeTest : public rq_archive_db_test {
protected:
    void SetUp() override {
        rq_archive_db_test::SetUp();
        // The base SetUp may skip the test or fail, and its return alone does not stop this
        // function. Leaving here keeps a database that was not set up out of the services.
        if (IsSkipped() || HasFatalFailure()) return;
        study_services& s = study_get_services();
        // The services hold plain pointers to members of this fixture, so they must not be used
        // once the fixture is gone.
        s.database = &db_;
        s.undo = &undo;
        s.current_user = "doctor";
    }
    void TearDown() override {
        // Assigning a default-constructed value drops each pointer at once, including a
        // file_opener that a test has set and whose object ended with the test body. It comes
        // before the base TearDown, so no service points at the database while that is taken down.
        study_get_services() = study_services();
        rq_archive_db_test::TearDown();
    }

    // The node of a dare_object row and its detail, as the study reads them.
    norva_ref_ptr<image_tree_class> node_from_database(int32_t object_ref) {
        // The same null-terminated list is given to the query and to the binding call, so that the
        // columns of both tables end up in the one row the node is built from.
        const char* const classes[] = {"object", "object_detail", nullptr};
        qdz_object_class query(classes), row;
        query.set_attribute(wk::object.object_ref, static_cast<long>(object_ref));
        odbc_stmt_class stmt(db_.get_dbc());
        // EXPECT is used because ASSERT returns without a value and does not compile in a function
        // that returns one. After a failure the function therefore goes on and still builds a
        // node, so the first reported failure is the one to look at.
        EXPECT_EQ(row.execute_and_bind_attribute_classes(stmt, query, classes, nullptr), 0);
        EXPECT_EQ(stmt.fetch(), 0);
        return norva_ref_ptr<image_tree_class>(new image_tree_class(row));
    }

    // A CT header at the copy's place in a cache volume.
    std::string write_ct(const std::string& path, const std::string& sop_uid, const std::string& extra = "",
                         const std::string& options = "") {
        // The image values are the ones the tests also hand to set_detail: 256 rows, 128 columns,
        // spacing 0.5\0.7 and position -100\-100\20. Header and row therefore agree unless a test
        // changes one of them. Text in extra is appended as it stands, so each of its lines needs
        // its own line break.
        std::string dump =
            "(0008,0016) UI =CTImageStorage\n(0008,0018) UI [" + sop_uid +
            "]\n(0008,0060) CS [CT]\n(0018,0050) DS [5]\n(0020,0032) DS [-100\\-100\\20]\n"
            "(0020,0037) DS [1\\0\\0\\0\\1\\0]\n(0020,0052) UI [1.2.826.0.1.77.9]\n(0028,0010) US 256\n"
            "(0028,0011) US 128\n(0028,0030) DS [0.5\\0.7]\n(0029,0010) LO [NORVA PRESENTATION 1.0]\n"
            "(0029,1001) CS [T]\n" +
            extra;
        // The dump has the same name on each call and is overwritten. That works because dump2dcm
        // has finished with it before the function returns.
        std::string text = dir.file("ct.dump");
        EXPECT_TRUE(rq_write_file(text, dump));
        // The options stand before the two file names. The tool's own output is thrown away, so
        // its exit status is what tells whether the file was made.
        EXPECT_EQ(rq_run("dump2dcm " + options + " " + dcmtk::quote(text) + " " + dcmtk::quote(path) +
                         " >/dev/null 2>&1"),
                  0);
        return path;
    }

    // Slice thickness and frame of reference are fixed to the values write_ct puts into the
    // header. The arguments are pasted into the SQL text, so they must not contain an apostrophe.
    // A failing ASSERT leaves this helper but not the test that called it.
    void set_detail(int32_t ref, const std::string& position, const std::string& orientation, int rows, int columns,
                    const std::string& spacing) {
        ASSERT_EQ(run_sql("update dare_object_detail set image_position_patient = '" + position +
                          "', image_orientation_patient = '" + orientation + "', rows = " + std::to_string(rows) +
                          ", columns = " + std::to_string(columns) + ", pixel_spacing = '" + spacing +
                          "', slice_thickness = '5', frame_of_reference_uid = '1.2.826.0.1.77.9' where object_ref = " +
                          std::to_string(ref)),
                  0);
    }

    // The image under a series of series_ref 22 in study 12.
    norva_ref_ptr<base_tree_class> place_in_series(const norva_ref_ptr<image_tree_class>& image) {
        // The root of the small tree is returned because the caller has to keep it: once this
        // function ends, the series is held through the study alone, and saving the image looks
        // for its parent series and study.
        norva_ref_ptr<base_tree_class> study(new base_tree_class), series(new base_tree_class);
        study->set_attribute(wk::study.study_ref, 12L);
        series->set_attribute(wk::series.series_ref, 22L);
        EXPECT_EQ(study->add_child_to_tail(series), 0);
        // The image needs a parent whose attributes carry the series reference, since the save
        // writes that number, 22, into the new object's row.
        EXPECT_EQ(series->add_child_to_tail(base_tree_ref(image.get())), 0);
        return study;
    }

    // A copy of the object in a cache volume of an AE (the station is AE 1;
    // another AE is readable through its file server).
    void copy(int32_t object_ref, const std::string& volume, int32_t ordinal, int32_t ae_ref) {
        // One counter supplies both the volume and the location reference, so repeated copies in a
        // test do not collide. The first call takes 1, which is why tests that insert volumes 1
        // and 2 by hand do not use this helper as well.
        const std::string v = std::to_string(++volumes_), ae = std::to_string(ae_ref);
        ASSERT_EQ(run_sql("insert into voz_volume (volume_ref, ae_ref, volume_type) values (" + v + ", " + ae + ", 'C')"), 0);
        ASSERT_EQ(run_sql("insert into voz_cache_volume (volume_ref, dir_name, open_flag) values (" + v + ", '" + volume +
                          "', 'T')"),
                  0);
        // The ordinal names the file inside the volume's directory: eight hexadecimal digits and
        // the ending .dcm. Ordinal 26 is 1a in hexadecimal, so the file is 0000001a.dcm, and
        // ordinal 3 gives 00000003.dcm. A test has to write its file under that name.
        ASSERT_EQ(run_sql("insert into voz_location (location_ref, object_ref, volume_ref, ordinal, visible) values (" +
                          v + ", " + std::to_string(object_ref) + ", " + v + ", " + std::to_string(ordinal) + ", 'T')"),
                  0);
        // AE 1 gets no rows here. For another AE the service row is added when the AE row could be
        // inserted, so an AE that is already present is left as it is. The service points to port
        // 1 of the local machine, where the tests expect the connection to fail.
        if (ae_ref != 1 && run_sql("insert into qeb_ae (ae_ref, ae_title) values (" + ae + ", 'AE" + ae + "')") == 0)
            ASSERT_EQ(run_sql("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port) values (" + ae +
                              ", " + ae + ", 'PUBLIC', 'VEZIRA', '127.0.0.1', 1)"),
                      0);
        // Plain SQL does not go through the platform's cache, so what was looked up earlier may be
        // out of date. Clearing it lets the next lookup see the rows just written.
        qeb_clear_domain_local_cache();
    }

    // Number of volumes copy has added in this test, and also the last volume and location
    // reference it gave out.
    int volumes_ = 0;
    // The opener for copies on other AEs keeps a pointer to db_. That member belongs to the base
    // class, so it is built before the opener and destroyed after it.
    norva_ref_ptr<norva_kavro_multiclient_class> opener_{new norva_kavro_multiclient_class(&db_, 1)};
    // Being a member, the recorder outlives the test body, and so do the nodes its entries hold.
    // They are released with the fixture, after TearDown has already taken the recorder out of the
    // services.
    fake_undo undo;
    // Holds the DICOM files and doubles as the directory of the cache volumes that copy registers.
    rq_temp_dir dir;
};

// A CT image whose rows run toward the patient's right is mirrored once,
// when its plane is built: asking for the plane again keeps it mirrored, so
// the node's automatic geometry turns the image, and a plane built again
// from the file's header is mirrored the same.
TEST_P(ImageTreeTest, a_ct_plane_running_right_to_left_is_mirrored_once) {
    RQ_REQUIRE_DCMTK();
    RQ_REQUIRE_COMMANDS("dcmodify");
    // With a row vector of -1\0\0 the columns run toward smaller x, so the first pixel lies at x =
    // 100 and the last one on the other side of it.
    set_detail(31, "100\\-100\\20", "-1\\0\\0\\0\\1\\0", 256, 128, "0.5\\0.7");
    copy(31, dir.path(), 26, 1);
    const std::string path = write_ct(dir.file("0000001a.dcm"), "1.2.3.1");
    // write_ct produces a row running the other way, so position and orientation are overwritten
    // to equal the database row. Inside double quotes the shell keeps a backslash that stands
    // before a minus sign or a digit, so the value separators arrive intact. The option -nb stops
    // dcmodify from leaving a backup file.
    ASSERT_EQ(rq_run("dcmodify -nb -m \"(0020,0032)=100\\-100\\20\" -m \"(0020,0037)=-1\\0\\0\\0\\1\\0\" " +
                     dcmtk::quote(path) + " >/dev/null 2>&1"),
              0);
    norva_ref_ptr<image_tree_class> image = node_from_database(31);
    // The mirrored code comes from the automatic geometry, while the stored rotation stays 0,
    // because the database row holds no such turn.
    EXPECT_EQ(image->get_rotation(), 4);
    EXPECT_EQ(image->get_stored_rotation(), 0);
    // Two requests are made for each source because a mirror applied on every request would cancel
    // itself on the second one. The ASSERTs leave just the lambda, so a failure in the first call
    // does not stop the second.
    auto expect_mirrored = [&](const char* when) {
        for (int request = 0; request < 2; ++request) {
            norva_ref_ptr<image_plane_class> plane;
            ASSERT_EQ(image->get_image_plane_class(plane), 0) << when;
            ASSERT_TRUE(plane) << when;
            EXPECT_EQ(plane->is_reflected_left_right(), 1) << when << request;
            // The mirrored row vector must be +1 in x. The origin moves by 127 steps, one fewer
            // than the 128 columns, of 0.7 each: 100 - 127 * 0.7 = 11.1. The column step is the
            // second value of the pixel spacing.
            triplet_class row, origin;
            plane->get_row_vector(row);
            plane->get_geometry(origin);
            EXPECT_EQ(row.x, 1.0) << when << request;
            // The first pixel now stands where the last column was.
            EXPECT_NEAR(origin.x, 100.0 - 127 * 0.7, 1e-9) << when << request;
        }
    };
    expect_mirrored("from the database");
    // Reading the header makes the next request build the plane from the file. The rotation is
    // compared again afterwards, as a second automatic turn would take it from 4 back to 0.
    ASSERT_EQ(image->get_shared_info()->read_header(&db_, 1, opener_.get()), 0);
    expect_mirrored("from the header");
    EXPECT_EQ(image->get_rotation(), 4);
}

// The sources are removed one after another to show that each is used once. The location row goes
// after the path was looked up, the file goes after the header was read, and the later calls must
// still succeed from what the node keeps.
TEST_P(ImageTreeTest, headers_are_found_by_location_and_read_once) {
    RQ_REQUIRE_DCMTK();
    set_detail(31, "-100\\-100\\20", "1\\0\\0\\0\\1\\0", 256, 128, "0.5\\0.7");
    copy(31, dir.path(), 26, 1);
    const std::string path = write_ct(dir.file("0000001a.dcm"), "1.2.3.1");
    norva_ref_ptr<image_tree_class> image = node_from_database(31);
    ASSERT_TRUE(image->get_shared_info());
    EXPECT_EQ(image->get_shared_info()->is_ct_image, 1);
    norva_string_class header_path;
    // This call does the lookup and keeps its result, so it has to come before the location rows
    // are deleted.
    ASSERT_EQ(image->get_shared_info()->get_header_path(&db_, 1, header_path), 0);
    EXPECT_EQ(std::string(header_path.c_str()), path);
    norva_string_class pixel_path;
    ASSERT_EQ(image->get_shared_info()->get_pixel_data_path(&db_, 1, pixel_path), 0);
    EXPECT_EQ(std::string(pixel_path.c_str()), path);

    // The path is looked up once.
    ASSERT_EQ(run_sql("delete from voz_location"), 0);
    // Started before the header is read and kept to the end, so the final check for inconsistency
    // lines covers both the read and the building of the plane.
    rq_log_capture cap;
    ASSERT_EQ(image->get_shared_info()->read_header(&db_, 1, opener_.get()), 0);
    // dump2dcm writes explicit VR little endian unless told otherwise, and this is the UID the
    // DICOM standard gives to it.
    EXPECT_EQ(std::string(image->get_shared_info()->get_transfer_syntax_uid().c_str()), "1.2.840.10008.1.2.1");
    // Values as dcmdump reads them.
    norva_string_class uid;
    ASSERT_EQ(image->get_shared_info()->get_header()->get_string(DICOM_tag_sop_instance_uid, uid), 0);
    EXPECT_NE(dcmtk::joined(dcmtk::dump(path, "")).find("(0008,0018) UI [" + std::string(uid.c_str()) + "]"),
              std::string::npos);
    // With the file gone, a second read can return 0 only from the header already held.
    std::remove(path.c_str());
    EXPECT_EQ(image->get_shared_info()->read_header(&db_, 1, opener_.get()), 0);

    // The row agrees with the header: no inconsistency lines, header plane.
    norva_ref_ptr<image_plane_class> plane;
    ASSERT_EQ(image->get_image_plane_class(plane), 0);
    ASSERT_TRUE(plane && plane->is_initialized());
    int width = 0, height = 0;
    // Width is the number of columns and height the number of rows, so 256 rows by 128 columns
    // gives 128 and 256, the reverse of the order in which set_detail takes them.
    plane->get_width_height(width, height);
    EXPECT_EQ(width, 128);
    EXPECT_EQ(height, 256);
    EXPECT_FALSE(cap.contains("database is inconsistent")) << cap.text();
}

// Without a header the plane is made from the row once and every later
// request shares it; a row that makes no plane is tried again each time.
TEST_P(ImageTreeTest, plane_requests_share_the_plane_made_from_the_row) {
    // No copy of the object is registered in this test, so the row is the one source a plane can
    // come from.
    set_detail(31, "-100\\-100\\20", "1\\0\\0\\0\\1\\0", 256, 128, "0.5\\0.7");
    norva_ref_ptr<image_tree_class> image = node_from_database(31);
    norva_ref_ptr<image_plane_class> first, second;
    ASSERT_EQ(image->get_image_plane_class(first), 0);
    ASSERT_EQ(image->get_image_plane_class(second), 0);
    ASSERT_TRUE(first && first->is_initialized());
    // Comparing the pointers shows that the second request hands out the same object and not an
    // equal one.
    EXPECT_EQ(first.get(), second.get());
    int width = 0, height = 0;
    first->get_width_height(width, height);
    EXPECT_EQ(width, 128);
    EXPECT_EQ(height, 256);

    // The empty orientation leaves the row without a usable plane. A new node is needed, since the
    // first one already holds the plane made from the old row.
    set_detail(31, "-100\\-100\\20", "", 256, 128, "0.5\\0.7");
    norva_ref_ptr<image_tree_class> flat = node_from_database(31);
    // A failed attempt still returns 0 and leaves the pointer empty, so callers have to test the
    // plane and not just the status. Each pass has its own capture, which shows that the line is
    // logged again and the failure is not remembered.
    for (int i = 0; i < 2; ++i) {
        rq_log_capture cap;
        norva_ref_ptr<image_plane_class> none;
        ASSERT_EQ(flat->get_image_plane_class(none), 0);
        EXPECT_FALSE(none);
        EXPECT_TRUE(cap.contains("shared_info_class::initialize_image_plane: unable to initialize the image plane class"))
            << cap.text();
    }
}

TEST_P(ImageTreeTest, a_row_that_differs_from_the_header_gives_six_lines_and_the_header_plane) {
    RQ_REQUIRE_DCMTK();
    set_detail(31, "-100\\-100\\20", "1\\0\\0\\0\\1\\0", 256, 128, "0.5\\0.7");
    // The directory ends in a slash here, unlike in the other tests, and the file must be found
    // all the same.
    copy(31, dir.path() + "/", 3, 1);
    const std::string path = write_ct(dir.file("00000003.dcm"), "1.2.3.1");
    // Rows become 300 and the x position becomes -90 in the file, while the database keeps 256 and
    // -100. Single quotes keep the shell from touching the backslashes.
    ASSERT_EQ(rq_run("dcmodify -nb -m '(0028,0010)=300' -m '(0020,0032)=-90\\-100\\20' " + dcmtk::quote(path) +
                     " >/dev/null 2>&1"),
              0);
    norva_ref_ptr<image_tree_class> image = node_from_database(31);
    rq_log_capture cap;
    ASSERT_EQ(image->get_shared_info()->read_header(&db_, 1, opener_.get()), 0);
    norva_ref_ptr<image_plane_class> plane;
    ASSERT_EQ(image->get_image_plane_class(plane), 0);
    // One line names the object and five give a field each as the pair database, header. A field
    // is listed even when both sides agree, as columns, spacing and orientation do here, so the
    // whole set is expected as soon as one field differs.
    const char* lines[] = {
        (" : database is inconsistent with object header, possibly same SOP instance UID used for new object, "
         "object_ref = 31"),
        " : (database, header) rows              = 256 , 300",
        " : (database, header) columns           = 128 , 128",
        " : (database, header) pixel spacing     = 0.5\\0.7 , 0.5\\0.7",
        " : (database, header) image orientation = 1\\0\\0\\0\\1\\0 , 1\\0\\0\\0\\1\\0",
        " : (database, header) image position    = -100\\-100\\20 , -90\\-100\\20",
    };
    for (const char* l : lines)
        EXPECT_TRUE(rq_logged(cap, 'E', std::string("shared_info_class::initialize_image_plane") + l)) << l << cap.text();
    // The height tells which source won: 300 is in the header, 256 in the row.
    int width = 0, height = 0;
    plane->get_width_height(width, height);
    EXPECT_EQ(height, 300);
}

TEST_P(ImageTreeTest, a_bare_data_set_reads_as_implicit_little_endian) {
    RQ_REQUIRE_DCMTK();
    copy(31, dir.path(), 1, 1);
    // With -F dump2dcm leaves out the file meta information, and +ti encodes the data set as
    // implicit VR little endian. The file therefore has nothing that names its transfer syntax.
    write_ct(dir.file("00000001.dcm"), "1.2.3.1", "", "-F +ti");
    norva_ref_ptr<image_tree_class> image = node_from_database(31);
    rq_log_capture cap;
    ASSERT_EQ(image->get_shared_info()->read_header(&db_, 1, opener_.get()), 0) << cap.text();
    // The missing transfer syntax is logged as an error although the read returns 0. The spelling
    // in the expected text has to match the logged one.
    EXPECT_TRUE(rq_logged(cap, 'E', "shared_info_class::do_header_read: failed to read tranfer syntax uid from"));
    norva_string_class text;
    // Reading back a value with several components shows that the elements were parsed with the
    // right encoding, and not merely that the file could be opened.
    ASSERT_EQ(image->get_shared_info()->get_header()->get_string(DICOM_tag_image_position_patient, text), 0);
    EXPECT_EQ(std::string(text.c_str()), "-100\\-100\\20");
}

TEST_P(ImageTreeTest, bad_locations_clients_and_files_fail_with_their_lines) {
    // One node serves all the steps below, so each step also shows that the failure before it left
    // nothing behind that would stop the next attempt.
    norva_ref_ptr<image_tree_class> image = node_from_database(31);
    {
        rq_log_capture cap;
        // The string starts non-empty, so the length of 0 proves that a failed lookup clears it.
        norva_string_class path("x");
        EXPECT_EQ(image->get_shared_info()->get_header_path(&db_, 1, path), 21003);
        EXPECT_EQ(path.length(), 0);
        EXPECT_TRUE(rq_logged(cap, 'E', "compute_best_image_location: failed to find cached location for image_ref 31, code is 21003"));
        EXPECT_TRUE(rq_logged(cap, 'I', "shared_info_class::get_header_path: failed to compute best location"));
        // The code of the failed lookup, 21003, is passed through by read_header and not replaced
        // by a general -1.
        EXPECT_EQ(image->get_shared_info()->read_header(&db_, 1, opener_.get()), 21003);
        EXPECT_TRUE(rq_logged(cap, 'E', "shared_info_class::do_header_read: could not find header path"));
    }
    // Copies on AEs need the opener; one whose file server is down fails.
    copy(31, dir.path(), 2, 44);
    {
        rq_log_capture cap;
        // The location has been found by now, which get_ae_ref confirms with 44, so what fails is
        // the opening. Without a client that is noticed before any connection is tried; with one,
        // the file server does not answer.
        EXPECT_EQ(image->get_shared_info()->read_header(&db_, 1, nullptr), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', "shared_info_class::do_header_read: kavro client was NULL"));
        EXPECT_EQ(image->get_shared_info()->get_ae_ref(), 44);
        EXPECT_EQ(image->get_shared_info()->read_header(&db_, 1, opener_.get()), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', "shared_info_class::do_header_read: could not open remote header file"));
    }
    // A missing file, a FIFO and a folder (refused at once, not waited
    // on), then a truncated one: each read tries again and fails.
    ASSERT_EQ(mkfifo(dir.file("fifo.dcm").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("folder.dcm").c_str(), 0700), 0);
    for (const char* name : {"fifo.dcm", "folder.dcm", "gone.dcm"}) {
        // Paths set by hand take the place of the looked-up ones, as the file name in the expected
        // log line shows. The name gone.dcm is last in the list, and the truncated-file step below
        // relies on the node still pointing there.
        image->get_shared_info()->set_paths(dir.file(name).c_str(), dir.file(name).c_str(), 0);
        rq_log_capture cap;
        EXPECT_EQ(image->get_shared_info()->read_header(&db_, 1, opener_.get()), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', "shared_info_class::do_header_read: unable to open header file <" +
                                            dir.file(name) + ">"));
    }
    // The check stands here and not at the top so that the cases above, which need no DICOM file,
    // run even where the dcmtk tools are absent.
    RQ_REQUIRE_DCMTK();
    const std::string whole = write_ct(dir.file("whole.dcm"), "1.2.3.1");
    std::string bytes = rq_read_file(whole);
    // The file loses its last 20 bytes and is stored under gone.dcm, the path left in the node by
    // the last pass of the loop above. The same node thus goes from a missing file to one that
    // breaks off.
    ASSERT_TRUE(rq_write_file(dir.file("gone.dcm"), bytes.substr(0, bytes.size() - 20)));
    for (int i = 0; i < 2; ++i) {
        rq_log_capture cap;
        // Both attempts must fail and leave no header. A partly read one kept after the first pass
        // would make the second pass look like a success.
        EXPECT_NE(image->get_shared_info()->read_header(&db_, 1, opener_.get()), 0);
        EXPECT_EQ(image->get_shared_info()->get_header(), nullptr);
    }
}

TEST_P(ImageTreeTest, stored_presentation_starts_the_node) {
    // Each row gives the stored values, then the expected rotation, whether the error line must
    // appear and whether smooth rotation is on. Rotations 8 and -1 are out of range and become 0
    // with the line, while 3 is kept without it. A smooth angle of 30 switches smooth rotation on,
    // and 0 leaves it off.
    struct row {
        long rotation, smooth;
        const char* tabstop;
        int rotation_expect, invalid_line, smooth_on;
    } rows[] = {{8, 0, "T", 0, 1, 0}, {-1, 30, "t", 0, 1, 1}, {3, 0, "F", 3, 0, 0}};
    for (const row& r : rows) {
        // The width is stored with a trailing blank and the inversion as a small t, so reading has
        // to accept both. The tabstop likewise appears as T and as t.
        ASSERT_EQ(run_sql("update dare_object set norva_rotation = " + std::to_string(r.rotation) +
                          ", norva_smooth_rotation = " + std::to_string(r.smooth) + ", norva_has_tabstop = '" +
                          r.tabstop + "', norva_window_width = '400 ', norva_window_center = '40', norva_invert = "
                          "'t' where object_ref = 31"),
                  0);
        rq_log_capture cap;
        norva_ref_ptr<image_tree_class> image = node_from_database(31);
        EXPECT_EQ(image->get_rotation(), r.rotation_expect);
        EXPECT_EQ(image->get_stored_rotation(), r.rotation_expect);
        // The comparison runs both ways: the line must be logged for the two invalid rotations and
        // must be absent for the valid one.
        EXPECT_EQ(rq_logged(cap, 'E', "image_tree_class::common_initialization: Rotation value invalid setting to zero"),
                  r.invalid_line == 1);
        EXPECT_EQ(image->get_smooth_rotation_on(), r.smooth_on);
        EXPECT_EQ(image->get_stored_smooth_angle(), static_cast<float>(r.smooth));
        // The expression is 1 for T and t and 0 for F.
        EXPECT_EQ(image->get_tabstop(), 1 - (r.tabstop[0] == 'F'));
        EXPECT_EQ(image->get_displayable_image_attributes()->get_window_width(), 400);
        EXPECT_EQ(image->get_displayable_image_attributes()->get_initial_window_center(), 40);
        EXPECT_EQ(image->get_displayable_image_attributes()->get_inverted(), 1);
    }
}

// The views' entry brings back dropped views and the magnification and
// centre each held, and swaps again on the next apply.
TEST_P(ImageTreeTest, the_views_entry_puts_back_dropped_and_changed_views) {
    norva_ref_ptr<image_tree_class> image = node_from_database(31);
    // Setting a magnification for a screen format that has no view yet creates the view as a child
    // of the node, so the node has two children after these two calls.
    ASSERT_EQ(image->set_magnification(1, 2.5f, 10.0f, 20.0f), 0);
    ASSERT_EQ(image->set_magnification(7, 4.0f, -1.0f, -1.0f), 0);
    // The references keep both views alive after they are dropped from the node and let the test
    // tell the original objects from newly made ones.
    norva_ref_ptr<displayable_image_class> one, seven;
    ASSERT_EQ(image->get_displayable_by_screen_format(one, 1), 0);
    ASSERT_EQ(image->get_displayable_by_screen_format(seven, 7), 0);
    // The entry takes its picture of the views here: formats 1 and 7, with level 2.5 and centre
    // 10, 20 for the first. Whatever is changed below must be undone by apply.
    displayables_undo_entry entry(*image);
    // The view object itself is changed, not just detached. Putting the old object back would
    // therefore not be enough: its level must return from 0 to 2.5 as well.
    one->set_magnification_level(0.0f);
    image->remove_all_children();
    // A new view for format 1 takes the place of the dropped one, with level 1 and centre 3, 3.
    // This is the state the second apply has to bring back.
    ASSERT_EQ(image->set_magnification(1, 1.0f, 3.0f, 3.0f), 0);
    ASSERT_EQ(entry.apply(), 0);
    norva_ref_ptr<displayable_image_class> back;
    float level = 0.0f;
    ASSERT_EQ(image->get_number_of_children(), 2);
    ASSERT_EQ(image->get_displayable_by_screen_format(back, 1), 0);
    EXPECT_EQ(back.get(), one.get());
    back->get_magnification_level(level);
    EXPECT_EQ(level, 2.5f);
    EXPECT_EQ(back->get_view_center_x(), 10.0f);
    EXPECT_EQ(back->get_view_center_y(), 20.0f);
    // A view put back must also have its link to the node again, because get_image_parent and
    // other upward lookups start from the view.
    base_tree_ref parent;
    ASSERT_EQ(back->get_parent(parent), 0);
    EXPECT_EQ(parent.get(), image.get());
    // The first apply kept the state it replaced, so this one returns to the single new view at
    // level 1, and format 7 is gone again.
    ASSERT_EQ(entry.apply(), 0);
    ASSERT_EQ(image->get_number_of_children(), 1);
    ASSERT_EQ(image->get_displayable_by_screen_format(back, 1), 0);
    back->get_magnification_level(level);
    EXPECT_EQ(level, 1.0f);
    EXPECT_NE(image->get_displayable_by_screen_format(back, 7), 0);
}

TEST_P(ImageTreeTest, geometry_and_smooth_rotation_change_with_undo_and_flags) {
    norva_ref_ptr<image_tree_class> image = node_from_database(31);
    // set_geometry combines the operation with the present rotation and does not set it: 4 applied
    // to 0 gives 4, and 4 applied once more gives 0. The changed flag compares with the stored
    // rotation, so it falls back to 0 when the turns cancel out.
    ASSERT_EQ(image->set_geometry(4, 0), 0);
    EXPECT_EQ(image->get_rotation(), 4);
    EXPECT_EQ(image->get_shared_info()->geometry_changed, 1);
    ASSERT_EQ(image->set_geometry(4, 0), 0);
    EXPECT_EQ(image->get_rotation(), 0);
    EXPECT_EQ(image->get_shared_info()->geometry_changed, 0);
    // Each of the two calls has left one entry, although together they changed nothing.
    ASSERT_EQ(undo.entries.size(), 2u);
    // The entry puts the value before the change back, and then reverses.
    ASSERT_EQ(undo.entries[1]->apply(), 0);
    EXPECT_EQ(image->get_rotation(), 4);
    ASSERT_EQ(undo.entries[1]->apply(), 0);
    EXPECT_EQ(image->get_rotation(), 0);
    // Applying an entry swaps values inside it and records no new entry, otherwise undoing would
    // lengthen the history.
    EXPECT_EQ(undo.entries.size(), 2u);
    float angle = 0.0f;
    int flip = 0;
    // Unlike set_geometry, this sets the code outright. Code 7 stands for the mirror together with
    // three quarter turns, hence 270 degrees and a flip of 1.
    image->set_rotation(7);
    ASSERT_EQ(image->determine_rotation_and_flip(angle, flip), 0);
    EXPECT_EQ(angle, 270.0f);
    EXPECT_EQ(flip, 1);

    // An angle as small as 0.5 counts as no rotation: the angle reads 0, smooth rotation stays off
    // and nothing is marked as changed. An angle of -1 is kept with its sign.
    image->set_smooth_rotation_angle(0.5f, 1);
    EXPECT_EQ(image->get_smooth_rotation_angle(), 0.0f);
    EXPECT_EQ(image->get_smooth_rotation_on(), 0);
    EXPECT_EQ(image->get_shared_info()->smooth_rotation_changed, 0);
    image->set_smooth_rotation_angle(-1.0f, 1);
    EXPECT_EQ(image->get_smooth_rotation_angle(), -1.0f);
    EXPECT_EQ(image->get_smooth_rotation_on(), 1);
    EXPECT_EQ(image->get_shared_info()->smooth_rotation_changed, 1);
    image->reset_smooth_rotation();
    EXPECT_EQ(image->get_shared_info()->smooth_rotation_changed, 0);

    // Window level: changed until the stored values come back.
    image->apply_window_level(50, 300);
    EXPECT_EQ(image->get_shared_info()->window_level_changed, 1);
    // The arguments are centre and then width. Handing back the initial values clears the flag,
    // which shows that it means a difference from the stored window and not that a call was made.
    image->apply_window_level(image->get_displayable_image_attributes()->get_initial_window_center(),
                              image->get_displayable_image_attributes()->get_initial_window_width());
    EXPECT_EQ(image->get_window_level_changed(), 0);
    // Inversion belongs to the window level state, so toggling it alone raises the same flag.
    image->toggle_invert();
    EXPECT_EQ(image->get_shared_info()->window_level_changed, 1);

    // Copies share the information and its flags.
    norva_ref_ptr<image_tree_class> copy(new image_tree_class(*image, 0));
    EXPECT_EQ(copy->get_shared_info().get(), image->get_shared_info().get());
    EXPECT_EQ(copy->get_rotation(), 7);
    EXPECT_STREQ(copy->get_image_sop_instance_uid(), "1.2.3.1");
    // The display attributes are the part a copy does not share, so a window set on one node
    // leaves the other as it was.
    EXPECT_NE(copy->get_displayable_image_attributes().get(), image->get_displayable_image_attributes().get());
}

TEST_P(ImageTreeTest, saves_write_bound_values_read_back_outside) {
    norva_ref_ptr<image_tree_class> image = node_from_database(31);
    // Angles are stored as whole degrees from 0 to 359. For example -90.4 is 269.6 on the circle
    // and is stored as 270, and 359.6 rounds up to 360, which is stored as 0.
    struct row {
        float angle;
        const char* stored;
    } rows[] = {{-90.4f, "270"}, {-0.2f, "0"}, {359.6f, "0"}, {45.4f, "45"}};
    for (const row& r : rows) {
        image->set_smooth_rotation_angle(r.angle, 1);
        // The mark is set by hand so that each row is written whatever the setter concluded, for
        // instance for -0.2, which is too small to count as a rotation.
        image->get_shared_info()->smooth_rotation_changed = 1;
        ASSERT_EQ(image->save_geometry(&db_), 0);
        // The text returned has a line break after each row and a vertical bar between columns,
        // which is why the expected strings end the way they do.
        EXPECT_EQ(outside_query("select norva_smooth_rotation from dare_object where object_ref = 31"),
                  std::string(r.stored) + "\n");
    }
    // The smooth angle is saved with every geometry save while it is marked.
    image->get_shared_info()->smooth_rotation_changed = 0;
    image->set_geometry(1, 0);
    ASSERT_EQ(image->save_geometry(&db_), 0);
    // A successful save moves the stored value up to the current one and clears the flag, so a
    // later change is compared with what the database now holds.
    EXPECT_EQ(image->get_stored_rotation(), 1);
    EXPECT_EQ(image->get_shared_info()->geometry_changed, 0);
    EXPECT_EQ(outside_query("select norva_rotation from dare_object where object_ref = 31"), "1\n");
    // The event is selected by its text, since the saves in the loop above went through the same
    // function and may have left events of their own.
    EXPECT_EQ(outside_query("select event_type || '|' || identifier from qeb_event where event_info = "
                            "'Rotate to the right by 90 degrees'"),
              "GEOMETRY_SAVED|1.2.3.1\n");

    image->set_tabstop(1);
    ASSERT_EQ(image->save_tabstop(&db_), 0);
    // The stored value follows the save here too.
    EXPECT_EQ(image->get_stored_tabstop(), 1);
    EXPECT_EQ(outside_query("select norva_has_tabstop from dare_object where object_ref = 31"), "T\n");

    // Values with apostrophes are stored as given.
    ASSERT_EQ(image->modify_kvp(&db_, "12'0"), 0);
    ASSERT_EQ(image->modify_exposure(&db_, "5"), 0);
    ASSERT_EQ(image->modify_distance(&db_, "1000"), 0);
    EXPECT_EQ(outside_query("select kvp, exposure, distance_source_to_patient from dare_object where object_ref = 31"),
              "12'0|5|1000\n");
    // The value is updated in the node as well as in the table, so it can be shown without reading
    // the row again.
    EXPECT_STREQ(image->get_string_attribute(wk::object.kvp), "12'0");

    // The hidden state: no statement while unchanged.
    {
        rq_log_capture cap;
        // The X is put into the table behind the node's back. If the save ran a statement for an
        // unchanged state, it would overwrite the X; finding it untouched proves that nothing was
        // written.
        ASSERT_EQ(run_sql("update dare_object set is_hidden = 'X' where object_ref = 31"), 0);
        ASSERT_EQ(image->save_is_hidden(&db_), 0);
        EXPECT_TRUE(rq_logged(cap, 'I', "image_tree_class::save_is_hidden: current value no different"));
        EXPECT_EQ(outside_query("select is_hidden from dare_object where object_ref = 31"), "X\n");
    }
    image->set_hidden(1);
    ASSERT_EQ(image->save_is_hidden(&db_), 0);
    EXPECT_EQ(outside_query("select is_hidden from dare_object where object_ref = 31"), "T\n");
}

TEST_P(ImageTreeTest, audits_name_the_image_and_need_a_user) {
    // Each audit is a row of the platform's event table.
    const std::string rows =
        "select user_id || '|' || event_class || '|' || event_type || '|' || object_type || '|' || object_ref || "
        "'|' || identifier || '|' || event_info from qeb_event order by event_type";
    norva_ref_ptr<image_tree_class> image = node_from_database(31);
    // Without a UID the audit falls back to IM# and the object reference, giving IM#31.
    image->set_attribute(wk::object.sop_instance_uid, "");
    ASSERT_EQ(image->audit_geometry_event("GEOMETRY_SAVED"), 0);
    EXPECT_EQ(outside_query(rows), "doctor|AUDIT|GEOMETRY_SAVED|IMAGE|31|IM#31|Changed back to original, no rotation\n");
    // The text carries the current angle with its fraction, 12.5, whereas saving the angle rounds
    // it to whole degrees. The spelling in the expected string is the one the audit writes.
    image->set_smooth_rotation_angle(12.5f, 1);
    ASSERT_EQ(image->audit_smooth_rotation_event("SMOOTH_ROTATION_SAVED"), 0);
    EXPECT_EQ(outside_query(rows),
              "doctor|AUDIT|GEOMETRY_SAVED|IMAGE|31|IM#31|Changed back to original, no rotation\n"
              "doctor|AUDIT|SMOOTH_ROTATION_SAVED|IMAGE|31|IM#31|The current smooth roatation degree is 12.5\n");
    // An empty user name makes the audit fail with -1 before it writes anything, so the count
    // below stays at the two earlier events.
    study_get_services().current_user = "";
    rq_log_capture cap;
    EXPECT_EQ(image->audit_geometry_event("GEOMETRY_SAVED"), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "image_tree_class::audit_geometry_event: Current user name is null"));
    EXPECT_EQ(outside_query("select count(*) from qeb_event"), "2\n");
}

TEST_P(ImageTreeTest, displayables_by_screen_format_and_acquisition_time) {
    norva_ref_ptr<image_tree_class> image = node_from_database(31);
    norva_ref_ptr<displayable_image_class> d;
    {
        rq_log_capture cap;
        // Looking up a view does not create one. A format that was never set gives -1 and just an
        // informational line.
        EXPECT_EQ(image->get_displayable_by_screen_format(d, 2), -1);
        EXPECT_TRUE(rq_logged(cap, 'I', "image_tree_class::get_displayable_by_screen_format: failed to find screen format 2"));
    }
    // The form with five arguments takes the format, the minimum level, the level and the centre.
    // The one with four, used below, has no minimum.
    ASSERT_EQ(image->set_magnification(2, 0.5f, 1.5f, 10.0f, 20.0f), 0);
    ASSERT_EQ(image->get_displayable_by_screen_format(d, 2), 0);
    float level = 0.0f;
    d->get_magnification_level(level);
    EXPECT_EQ(level, 1.5f);
    EXPECT_EQ(d->get_view_center_y(), 20.0f);
    norva_ref_ptr<image_tree_class> parent;
    ASSERT_EQ(get_image_parent(d, parent), 0);
    EXPECT_EQ(parent.get(), image.get());
    // A level of -1 is refused, unlike a centre of -1, which another test here sets without an
    // error.
    EXPECT_EQ(image->set_magnification(2, -1.0f, 10.0f, 20.0f), -1);

    // The long form passes its minimum on, negative or not; the short one
    // leaves the minimum alone.
    {
        rq_log_capture cap;
        EXPECT_EQ(image->set_magnification(2, -0.5f, 1.0f, 1.0f, 1.0f), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', "image_tree_class::set_magnification: could not set min magnfication level"));
        EXPECT_TRUE(rq_logged(cap, 'E', "displayable_image_class::set_minimum_magnification_level: Incorrect "
                                        "minimum magnification level."));
    }
    // The view fetched into d earlier is updated by these calls and not replaced: the minimum and
    // centre are read from d further down and must show 0.25 and 5.
    ASSERT_EQ(image->set_magnification(2, 0.25f, 1.0f, 1.0f, 1.0f), 0);
    ASSERT_EQ(image->set_magnification(2, 3.0f, 5.0f, 6.0f), 0);
    d->set_magnification_level(0.0f);
    d->get_minimum_magnification_level(level);
    EXPECT_EQ(level, 0.25f);
    EXPECT_EQ(d->get_view_center_x(), 5.0f);

    norva_string_class text;
    int from_database = -1;
    // With no acquisition time in the row, the last component of the UID is taken if the UID
    // begins in one of the known ways. Here 987 comes from 1.3.67.1.2.3.4.5.987, and from_database
    // becomes 0 to tell that the text is derived.
    image->set_attribute(wk::object.sop_instance_uid, "1.3.67.1.2.3.4.5.987");
    ASSERT_EQ(image->get_acquisition_time(text, from_database), 0);
    EXPECT_EQ(std::string(text.c_str()), "987");
    EXPECT_EQ(from_database, 0);
    image->set_attribute(wk::object.sop_instance_uid, "1.2.124.1.2.3.4.55");
    ASSERT_EQ(image->get_acquisition_time(text, from_database), 0);
    EXPECT_EQ(std::string(text.c_str()), "55");
    // A UID with an unknown beginning gives -1 and not a made-up time.
    image->set_attribute(wk::object.sop_instance_uid, "9.9");
    EXPECT_EQ(image->get_acquisition_time(text, from_database), -1);
    // The UID is still 9.9, which failed a moment ago. Now the attribute answers, and
    // from_database turns to 1.
    image->set_attribute(wk::object_detail.acquisition_time, "101010");
    ASSERT_EQ(image->get_acquisition_time(text, from_database), 0);
    EXPECT_EQ(from_database, 1);
    EXPECT_EQ(std::string(text.c_str()), "101010");
}

TEST_P(ImageTreeTest, attribute_and_member_accessors) {
    norva_ref_ptr<image_tree_class> image = node_from_database(31);
    image->set_image_echo_numbers("2");
    image->set_image_number("17");
    image->set_image_has_markup("T");
    image->set_attribute(wk::object_detail.photometric_interpretation, "MONOCHROME2");
    image->set_attribute(wk::object_detail.frame_of_reference_uid, "1.2.9");
    EXPECT_STREQ(image->get_image_echo_numbers(), "2");
    EXPECT_STREQ(image->get_image_number(), "17");
    EXPECT_STREQ(image->get_string_attribute(wk::object.has_markup), "T");
    EXPECT_STREQ(image->get_image_photometric_interpretation(), "MONOCHROME2");
    EXPECT_STREQ(image->get_image_frame_of_reference_uid(), "1.2.9");

    // A node that is not a frame reports -1, so a caller can tell it from any real frame number.
    EXPECT_EQ(image->get_frame_number(), -1);
    image->set_is_frame(1);
    image->set_frame_number(4);
    image->set_scout_mark(2);
    image->set_localizer(1);
    EXPECT_EQ(image->get_is_frame(), 1);
    EXPECT_EQ(image->get_frame_number(), 4);
    EXPECT_EQ(image->get_scout_mark(), 2);
    EXPECT_EQ(image->get_localizer(), 1);
    // The toggle starts from a selected node, so it must give 0 first and 1 afterwards.
    image->set_selected();
    image->toggle_selected();
    EXPECT_EQ(image->get_selected(), 0);
    image->toggle_selected();
    EXPECT_EQ(image->get_selected(), 1);
    image->clear_selected();
    EXPECT_EQ(image->get_selected(), 0);

    // The change flags, each set and read by its own pair.
    struct flag {
        // Pairs of member pointers let one loop check all the flags. A setter wired to the wrong
        // member shows up because each flag must still be 0 when its turn comes, after the earlier
        // ones were set.
        int (image_tree_class::*set)(int);
        int (image_tree_class::*get)() const;
    } flags[] = {{&image_tree_class::set_markup_changed, &image_tree_class::get_markup_changed},
                 {&image_tree_class::set_window_level_changed, &image_tree_class::get_window_level_changed},
                 {&image_tree_class::set_implant_changed, &image_tree_class::get_implant_changed},
                 {&image_tree_class::set_user_calibration_changed, &image_tree_class::get_user_calibration_changed},
                 {&image_tree_class::set_collimation_changed, &image_tree_class::get_collimation_changed}};
    for (const flag& f : flags) {
        // The brackets around the member access are needed because a call binds more tightly than
        // the .* operator. The setter returns a status, so 0 here means success and not the flag's
        // value.
        EXPECT_EQ(((*image).*f.get)(), 0);
        EXPECT_EQ(((*image).*f.set)(1), 0);
        EXPECT_EQ(((*image).*f.get)(), 1);
    }

    // Collimation: changed while it differs from the stored one.
    image->set_stored_collimation(1, 2, 3, 4, 0.5f);
    // The rectangle and angle equal the stored ones, so the flag stays 0 although a mode of 2 is
    // given: the mode takes no part in the comparison. Changing the last coordinate from 4 to 5 is
    // enough to raise the flag.
    image->set_collimation(1, 2, 3, 4, 0.5f, 2, 0);
    EXPECT_EQ(image->get_collimation_changed(), 0);
    image->set_collimation(1, 2, 3, 5, 0.5f, 2, 1);
    EXPECT_EQ(image->get_collimation_changed(), 1);
    EXPECT_STREQ(undo.entries.back()->get_attribute(), "collimation");
    int32_t x1, y1, x2, y2;
    float angle;
    ASSERT_EQ(image->get_collimation(x1, y1, x2, y2, angle), 0);
    EXPECT_EQ(y2, 5);
    EXPECT_EQ(angle, 0.5f);
    EXPECT_EQ(image->get_collimation_mode(), 2);
    // The whole rectangle comes back and goes again; the flag follows.
    image->set_collimation(7, 8, 9, 10, 1.5f, 1, 1);
    // The entry brings back the rectangle before this change, 1, 2, 3, 5 with angle 0.5, and the
    // mode that went with it.
    ASSERT_EQ(undo.entries.back()->apply(), 0);
    ASSERT_EQ(image->get_collimation(x1, y1, x2, y2, angle), 0);
    // The coordinates are turned into float so that they and the angle can be compared in one
    // vector. Numbers this small are exact in a float.
    EXPECT_EQ(std::vector<float>({float(x1), float(y1), float(x2), float(y2), angle}),
              std::vector<float>({1, 2, 3, 5, 0.5f}));
    EXPECT_EQ(image->get_collimation_mode(), 2);
    ASSERT_EQ(undo.entries.back()->apply(), 0);
    ASSERT_EQ(image->get_collimation(x1, y1, x2, y2, angle), 0);
    EXPECT_EQ(std::vector<float>({float(x1), float(y1), float(x2), float(y2), angle}),
              std::vector<float>({7, 8, 9, 10, 1.5f}));
    // A third apply leaves the node with the earlier rectangle again. The mode is then changed on
    // its own through its separate setter.
    ASSERT_EQ(undo.entries.back()->apply(), 0);
    image->set_collimation_mode(3);
    EXPECT_EQ(image->get_collimation_mode(), 3);

    image->set_smooth_rotation_on(1);
    EXPECT_EQ(image->get_smooth_rotation_on(), 1);
    image->set_smooth_rotation_word(1, 8);
    EXPECT_EQ(image->get_smooth_rotation_word(), 8);
}

// The value table starts with one slot and refuses indexes outside 0..count-1.
TEST_P(ImageTreeTest, the_value_table_checks_its_indexes) {
    norva_ref_ptr<image_tree_class> image = node_from_database(31);
    EXPECT_EQ(image->get_table_size(), 1);
    // The value is set to -5 before a read so that a refused one can be seen to leave the caller's
    // variable alone.
    int32_t value = -5;
    ASSERT_EQ(image->get_table_value(0, value), 0);
    EXPECT_EQ(value, 0);
    ASSERT_EQ(image->set_table_size(3), 0);
    // For a table of three slots the rows test both sides of each end: -1 and 3 are refused, 0 and
    // 2 accepted. An accepted index reads back as 100 plus itself, so index 2 gives 102.
    struct row {
        int32_t index;
        int status;
    } rows[] = {{-1, -1}, {0, 0}, {2, 0}, {3, -1}};
    for (const row& r : rows) {
        EXPECT_EQ(image->set_table_value(r.index, 100 + r.index), r.status) << r.index;
        value = -5;
        EXPECT_EQ(image->get_table_value(r.index, value), r.status) << r.index;
        EXPECT_EQ(value, r.status == 0 ? 100 + r.index : -5) << r.index;
    }
    // A new size starts from zeros; a negative one is refused and the table stays.
    ASSERT_EQ(image->set_table_size(2), 0);
    ASSERT_EQ(image->get_table_value(0, value), 0);
    EXPECT_EQ(value, 0);
    // This value and the size of 2 are what must survive the refused resize below.
    image->set_table_value(1, 9);
    {
        rq_log_capture cap;
        EXPECT_EQ(image->set_table_size(-1), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', "image_value_table::set_size: table size -1 is negative"));
    }
    EXPECT_EQ(image->get_table_size(), 2);
    ASSERT_EQ(image->get_table_value(1, value), 0);
    EXPECT_EQ(value, 9);
}

// A copy takes exactly the members of its list: shared references stay
// shared, the rest of the members start afresh.
TEST_P(ImageTreeTest, a_copy_takes_exactly_its_list) {
    norva_ref_ptr<image_tree_class> source = node_from_database(31);
    // The reference saves typing but holds nothing. It must not be used after source is released
    // near the end of the test.
    image_tree_class& s = *source;
    // These objects stand in for whatever display code attaches. The slots take any counted class,
    // so comparing pointers is all that can be checked on them.
    norva_ref_ptr<study_counted_class> object(new fake_counted), extra(new fake_counted), display(new fake_counted),
        further(new fake_counted);
    norva_ref_ptr<presentation_values_class> values(new presentation_values_class);
    norva_ref_ptr<image_user_calibration_class> calibration(new image_user_calibration_class);
    norva_ref_ptr<gspss_class> gspss(new gspss_class(gspss_header_class()));
    norva_ref_ptr<caption_class> markup(new caption_class), stored_markup(new caption_class);
    s.set_user_calibration(calibration);
    s.set_user_calibration_loaded(1);
    s.set_gspss_list_ready(1);
    s.set_presentation_object(object);
    s.set_markup_list(markup);
    s.set_markup_changed(1);
    s.set_collimation_changed(1);
    s.set_user_calibration_changed(1);
    s.set_window_level_changed(1);
    // From here on the numbers differ from member to member, such as 11, 12, 13 and 14 for the
    // four presentation words. Two members swapped in the copy would therefore be noticed.
    s.set_min_max_pixel_value(-5, 900);
    s.set_display_note("note");
    s.set_information_label("label");
    s.set_series_description("series");
    s.set_scout_mark(3);
    s.set_selected();
    s.set_localizer(1);
    s.set_is_frame(1);
    s.set_frame_number(6);
    s.set_presentation_word_1(11);
    s.set_presentation_word_2(12);
    s.set_presentation_word(13);
    s.set_presentation_flags(14);
    for (int i = 0; i < 3; ++i) s.set_smooth_rotation_word(i, 20 + i);
    s.set_smooth_rotation_angle(33.0f, 1);
    s.set_tabstop(1);
    s.set_sharpen_level(4);
    s.set_hidden(1);
    // Stored and current rectangles are made different on purpose, so that a copy taking the
    // stored one in place of the current one would fail.
    s.set_stored_collimation(1, 1, 1, 1, 1.0f);
    s.set_collimation(5, 6, 7, 8, 9.0f, 2, 0);
    s.set_rotation(5);
    s.apply_window_level(70, 700);
    s.get_displayable_image_attributes()->set_width_fraction(0.5f);
    s.get_displayable_image_attributes()->set_palette(3);
    // Mode and region are set on the source although the copy must not have them: the test would
    // prove nothing if they were still at their starting values.
    s.get_displayable_image_attributes()->set_window_mode(4);
    s.get_displayable_image_attributes()->set_region(region_rect(5, 6, 7, 8));
    // Not copied.
    s.set_extra_reference(extra);
    s.set_stored_markup_list(stored_markup);
    s.set_histogram_equalization(new histogram_class);
    s.set_implant_changed(1);
    s.set_table_size(4);
    s.set_current_gspss(gspss);
    s.get_gspss_list().push_back(gspss);
    s.set_display_object(display);
    s.set_presentation_values(values);
    s.set_further_reference(0, further);
    s.set_further_reference(1, further);
    s.get_data_list().push_back(new dicom_data_class(2, 0));
    s.set_presentation_lut(new presentation_lut_class(12));
    s.add_displayable(new displayable_image_class(0));

    norva_ref_ptr<image_tree_class> copy(new image_tree_class(s, 0));
    image_tree_class& c = *copy;
    EXPECT_EQ(c.get_user_calibration().get(), calibration.get());
    EXPECT_EQ(c.get_user_calibration_loaded(), 1);
    EXPECT_EQ(c.get_gspss_list_ready(), 1);
    EXPECT_EQ(c.get_presentation_object().get(), object.get());
    EXPECT_EQ(c.get_markup_list().get(), markup.get());
    // Identity of the shared information matters beyond this check, because it carries the object
    // reference, the header and the change flags for all copies of the image.
    EXPECT_EQ(c.get_shared_info().get(), s.get_shared_info().get());
    EXPECT_EQ(c.get_markup_changed(), 1);
    EXPECT_EQ(c.get_collimation_changed(), 1);
    EXPECT_EQ(c.get_user_calibration_changed(), 1);
    EXPECT_EQ(c.get_window_level_changed(), 1);
    int minimum = 0, maximum = 0;
    c.get_min_max_pixel_value(minimum, maximum);
    EXPECT_EQ(c.get_min_max_set(), 1);
    EXPECT_EQ(minimum, -5);
    EXPECT_EQ(maximum, 900);
    EXPECT_EQ(c.get_display_note(), "note");
    EXPECT_EQ(c.get_information_label(), "label");
    EXPECT_EQ(c.get_series_description(), "series");
    EXPECT_EQ(c.get_scout_mark(), 3);
    EXPECT_EQ(c.get_selected(), 1);
    EXPECT_EQ(c.get_localizer(), 1);
    EXPECT_EQ(c.get_is_frame(), 1);
    EXPECT_EQ(c.get_frame_number(), 6);
    EXPECT_EQ(c.get_presentation_word_1(), 11);
    EXPECT_EQ(c.get_presentation_word_2(), 12);
    EXPECT_EQ(c.get_presentation_word(), 13);
    EXPECT_EQ(c.get_presentation_flags(), 14);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.get_smooth_rotation_word(i), 20 + i);
    EXPECT_EQ(c.get_smooth_rotation_angle(), 33.0f);
    EXPECT_EQ(c.get_smooth_rotation_on(), 1);
    EXPECT_EQ(c.get_tabstop(), 1);
    EXPECT_EQ(c.get_sharpen_level(), 4);
    EXPECT_EQ(c.is_hidden(), 1);
    int32_t x1, y1, x2, y2;
    float angle;
    c.get_collimation(x1, y1, x2, y2, angle);
    // The sum 5 + 6 + 7 + 8 = 26 belongs to the current rectangle; the stored one would give 4.
    EXPECT_EQ(x1 + y1 + x2 + y2, 26);
    EXPECT_EQ(angle, 9.0f);
    EXPECT_EQ(c.get_collimation_mode(), 2);
    EXPECT_EQ(c.get_rotation(), 5);
    EXPECT_STREQ(c.get_image_sop_instance_uid(), s.get_image_sop_instance_uid());
    // The attributes: a copy of their own, without region and automatic mode.
    const displayable_image_attributes& w = *c.get_displayable_image_attributes();
    EXPECT_NE(&w, s.get_displayable_image_attributes().get());
    EXPECT_EQ(w.get_window_width(), 700);
    EXPECT_EQ(w.get_window_center(), 70);
    // The initial window is copied along with the current one, so the copy can still tell whether
    // its window differs from the stored values.
    EXPECT_EQ(w.get_initial_window_width(), s.get_displayable_image_attributes()->get_initial_window_width());
    EXPECT_EQ(w.get_width_fraction(), 0.5f);
    EXPECT_EQ(w.get_inverted(), s.get_displayable_image_attributes()->get_inverted());
    EXPECT_EQ(w.get_palette(), 3);
    EXPECT_EQ(w.get_window_mode(), 0);
    // The rectangle starts with ones, so a width of 0 must have come from the copy's own region.
    region_rect region(1, 1, 1, 1);
    w.get_region(region);
    EXPECT_EQ(region.width, 0);

    EXPECT_FALSE(c.get_extra_reference());
    EXPECT_FALSE(c.get_stored_markup_list());
    norva_ref_ptr<histogram_class> state;
    c.get_histogram_equalization(state);
    EXPECT_FALSE(state);
    EXPECT_EQ(c.get_implant_changed(), 0);
    // The table is back at the single slot of a new node, not the four slots of the source.
    EXPECT_EQ(c.get_table_size(), 1);
    EXPECT_FALSE(c.current_gspss_value());
    EXPECT_TRUE(c.get_gspss_list().empty());
    EXPECT_FALSE(c.get_display_object());
    EXPECT_FALSE(c.get_presentation_values());
    EXPECT_FALSE(c.get_further_reference(0));
    EXPECT_FALSE(c.get_further_reference(1));
    EXPECT_TRUE(c.get_data_list().empty());
    EXPECT_FALSE(c.get_presentation_lut());
    // Views belong to one node, so the copy starts without children.
    EXPECT_EQ(c.get_number_of_children(), 0);

    // The node releases what it holds at its end (the undo entries hold it).
    undo.entries.clear();
    // The count is read while the source still holds the object in its current slot and in its
    // list. The local reference keeps the object alive, so the count can be read once more after
    // the source is gone.
    const int32_t held = gspss->ref_count();
    source.release();
    EXPECT_LT(gspss->ref_count(), held);
}

// A change outside a tool's action makes an action of its own; inside one it
// joins it.
TEST_P(ImageTreeTest, undo_entries_join_the_open_action_or_make_their_own) {
    norva_ref_ptr<image_tree_class> image = node_from_database(31);
    // Cleared so that the comparison sees nothing but the calls of the setter that follows.
    undo.calls.clear();
    image->set_sharpen_level(2);
    EXPECT_EQ(undo.calls, (std::vector<std::string>{"begin", "sharpen_level", "end"}));
    undo.calls.clear();
    // The test plays the part of a tool here: the one begin and the one end in the expected list
    // are its own, and both setters contribute their entry alone.
    undo.begin_action();
    image->set_sharpen_level(3);
    image->set_tabstop(1);
    undo.end_action();
    EXPECT_EQ(undo.calls, (std::vector<std::string>{"begin", "sharpen_level", "tabstop", "end"}));
}

// Resetting the smooth rotation plans every displayable's request again for
// the size worked out anew, through the station's file opener.
TEST_P(ImageTreeTest, smooth_rotation_reset_plans_the_requests_again) {
    RQ_REQUIRE_COMMANDS("dump2dcm");
    norva_ref_ptr<local_opener_class> opener(new local_opener_class(1));
    // Files for AE 7 are looked up in the temporary directory, so the request's file name, image,
    // leads to the file made below.
    opener->add_ae(7, dir.path());
    // The services take a plain pointer while the local reference owns the opener. It is set
    // before the reset, which finds its opener there and is not given one as an argument.
    study_get_services().file_opener = opener.get();
    // The image is 512 by 512 with 8 bits a pixel. An equals sign before a file name makes
    // dump2dcm read the pixel data from that file.
    const std::string body =
        "(0008,0016) UI 1.2.840.10008.5.1.4.1.1.7\n(0008,0018) UI 1.2.3.9\n(0028,0002) US 1\n"
        "(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 512\n(0028,0011) US 512\n(0028,0100) US 8\n"
        "(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n(7fe0,0010) OB =" +
        dir.file("pixels.raw") + "\n";
    // One byte for each pixel, 262144 in all, written before dump2dcm runs because the tool opens
    // the file while converting.
    ASSERT_TRUE(rq_write_file(dir.file("pixels.raw"), std::string(512 * 512, '\x01')));
    ASSERT_TRUE(rq_write_file(dir.file("image.dump"), body));
    ASSERT_EQ(rq_run("dump2dcm +te " + dcmtk::quote(dir.file("image.dump")) + " " + dcmtk::quote(dir.file("image")) +
                     " >/dev/null 2>&1"),
              0);
    // Each call builds a separate request for the same file at 256 by 256, half the size of the
    // image, so the two views share no state.
    auto request = [] {
        return norva_ref_ptr<ip_image_server_request_class>(new ip_image_server_request_class(
            "image", "image", 7, 100, XDISPLAY_GRAYSCALE, XDISPLAY_BEST_PLANAR_TYPE_FOR_DISPLAY, 0, nullptr, 256, 256,
            -1, -1, -1, 8.0f, 0, 0, 0, 0, 3, 0, nullptr, "", 0, 0));
    };
    norva_ref_ptr<image_tree_class> image = node_from_database(31);
    norva_ref_ptr<displayable_image_class> shown(new displayable_image_class(0)), unread(new displayable_image_class(1));
    image->add_displayable(shown);
    image->add_displayable(unread);
    shown->request = request();
    // This view's header is read now, through the same opener. The other view is left unread on
    // purpose, so that the reset meets both cases.
    ASSERT_EQ(shown->request->read_and_parse_header(opener.get(), nullptr, 1.1f, 1.1f, 0.9f, 0.9f, nullptr, nullptr),
              0);
    shown->request->returned_data = new ip_returned_data_class();
    float minimum = 0.0f;
    shown->get_minimum_magnification_level(minimum);
    // The minimum follows from the requested size: 256 of 512 pixels gives 0.5. After the reset
    // the output is 512 pixels wide and the minimum becomes 1.
    EXPECT_FLOAT_EQ(minimum, 0.5f);
    // A request whose header was never read reads it through the opener.
    unread->request = request();
    unread->request->returned_data = new ip_returned_data_class();
    // Taken after the first view's header was read, so the difference at the end counts only what
    // the reset opens.
    const int32_t opens = opener->opens.load();

    image->set_smooth_rotation_angle(30.0f, 1);
    ASSERT_EQ(image->reset_smooth_rotation(), 0);
    for (const norva_ref_ptr<displayable_image_class>& d : {shown, unread}) {
        // A requested size of -1 means that the old 256 by 256 no longer applies. The output width
        // shows what was worked out in its place, the full 512.
        EXPECT_EQ(d->request->requested_width, -1);
        EXPECT_EQ(d->request->requested_height, -1);
        EXPECT_EQ(d->request->scaled_info.output_width, 512);
        d->get_minimum_magnification_level(minimum);
        EXPECT_FLOAT_EQ(minimum, 1.0f);
    }
    // One more open, for the view whose header had not been read. The other view is planned again
    // from the header it already has.
    EXPECT_EQ(opener->opens.load(), opens + 1);
}

// Image nodes from dcmmkdir's IMAGE records: temporary references counting
// up, the records' UIDs and files, headers that open.
TEST_P(ImageTreeTest, dicomdir_images_get_temporary_references_and_their_files) {
    RQ_REQUIRE_COMMANDS("dcmdump", "dump2dcm", "dcmconv", "dcmmkdir");
    ASSERT_EQ(rq_run("mkdir -p '" + dir.file("IMAGES/SUB") + "'"), 0);
    // These are the patient, study and series values dcmmkdir needs for the records above the
    // images. All three files carry the same ones, so they end up under a single series.
    const std::string extra =
        "(0008,0020) DA [20240115]\n(0008,0030) TM [093000]\n(0010,0010) PN [DIR^PATIENT]\n(0010,0020) LO [PID5]\n"
        "(0020,000d) UI [1.2.826.0.1.77.5]\n(0020,000e) UI [1.2.826.0.1.77.5.1]\n(0020,0010) SH [S5]\n"
        "(0020,0011) IS [3]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0100) US 16\n"
        "(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n";
    std::vector<std::string> files = {"IMAGES/IM1", "IMAGES/IM2", "IMAGES/SUB/IM3"};
    // Each file gets its own UID and instance number, counted from 1, so that every record can be
    // matched to its file.
    for (size_t i = 0; i < files.size(); ++i)
        write_ct(dir.file(files[i]), "1.2.826.0.1.77.5.1." + std::to_string(i + 1),
                 extra + "(0020,0013) IS [" + std::to_string(i + 1) + "]\n");
    ASSERT_EQ(rq_run("cd '" + dir.path() + "' && dcmmkdir -q +r +I IMAGES"), 0);
    // dcmdump's records: the file IDs and UIDs in record order.
    std::string listing;
    // The two tags are the referenced file ID and the referenced SOP instance UID. Taking them
    // from dcmdump gives the test expected values that do not come from the reader under test.
    rq_run("dcmdump -q '" + dir.file("DICOMDIR") + "' | grep -E '\\((0004,1500|0004,1511)\\)'", &listing);

    dtk_dicomdir_class dicomdir;
    ASSERT_EQ(dicomdir.read(dir.file("DICOMDIR").c_str()), 0);
    dtk_directory_record_class patient, study, series, record;
    // Each step goes one level down, from patient to study to series, and relies on the record the
    // step before it filled in.
    ASSERT_EQ(dicomdir.next_root_record(patient), 0);
    ASSERT_EQ(dtk_directory_record_class::over(patient, study), 0);
    ASSERT_EQ(dtk_directory_record_class::over(study, series), 0);
    std::vector<norva_ref_ptr<image_tree_class>> images;
    // Repeated calls with the same series record move on to its next image record, and a result
    // other than 0 ends the loop. The constructor gets the directory of the DICOMDIR, from which
    // it forms the file path.
    while (dtk_directory_record_class::over(series, record) == 0)
        images.push_back(norva_ref_ptr<image_tree_class>(new image_tree_class(record, dir.path().c_str(), 0)));
    ASSERT_EQ(images.size(), 3u);
    const long first = images[0]->get_image_object_ref();
    // Temporary references start near -1000000 and count upward. The margin of 1000 leaves room
    // for those handed out earlier in the same process, so the limit is -999000.
    EXPECT_LE(first, -1000000 + 1000);
    EXPECT_LT(first, 0);
    for (size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(images[i]->get_image_object_ref(), first + static_cast<long>(i));
        std::string uid = images[i]->get_image_sop_instance_uid();
        EXPECT_NE(listing.find("[" + uid + "]"), std::string::npos) << uid << "\n" << listing;
        norva_string_class path;
        ASSERT_EQ(images[i]->get_shared_info()->get_header_path(&db_, 1, path), 0);
        // One more than the length of the directory is cut off to remove the slash as well, which
        // leaves for instance IMAGES/SUB/IM3.
        std::string relative = std::string(path.c_str()).substr(dir.path().size() + 1);
        std::string id = relative;
        // File IDs separate their components with backslashes, so the path is turned back into
        // that form before it is searched in the listing: IMAGES\SUB\IM3.
        for (char& c : id)
            if (c == '/') c = '\\';
        EXPECT_NE(listing.find("[" + id + "]"), std::string::npos) << id;
        // No location rows exist for these images, so the header must be opened at the path the
        // record supplied.
        ASSERT_EQ(images[i]->read_header_at_known_path(&db_, 1, opener_.get()), 0);
        norva_string_class header_uid;
        images[i]->get_shared_info()->get_header()->get_string(DICOM_tag_sop_instance_uid, header_uid);
        EXPECT_EQ(std::string(header_uid.c_str()), uid);
    }
}

// Temporary references handed out on several threads at once never repeat.
TEST_P(ImageTreeTest, temporary_references_stay_distinct_across_threads) {
    const int threads = 4, per_thread = 5000;
    std::vector<norva_ref_ptr<image_tree_class>> nodes;
    // The nodes are made before any thread starts, one for each. The threads then share nothing
    // but the source of the references: no database connection and no node.
    for (int t = 0; t < threads; ++t) nodes.push_back(node_from_database(31));
    std::vector<std::vector<long>> seen(threads);
    std::vector<std::thread> workers;
    // The thread number is captured by value because the loop goes on changing t. Each worker
    // appends to its own vector, and the outer one already has its full size, so no lock is
    // needed.
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                nodes[t]->assign_temporary_object_ref();
                seen[t].push_back(nodes[t]->get_image_object_ref());
            }
        });
    // All threads must have ended before their vectors are read.
    for (auto& w : workers) w.join();
    std::set<long> all;
    for (const auto& refs : seen) all.insert(refs.begin(), refs.end());
    // A set drops duplicates, so 4 * 5000 = 20000 distinct values mean that no reference was given
    // out twice.
    EXPECT_EQ(all.size(), static_cast<size_t>(threads * per_thread));
    // The last element is the largest. As long as it is below zero, no temporary reference can
    // meet a positive one from the archive.
    EXPECT_LT(*all.rbegin(), 0);
}

// A copy put into another series is stored as a new object with a new
// reference and UID and the cached locations of its source.
TEST_P(ImageTreeTest, a_stored_copy_becomes_a_new_object_with_the_cached_locations) {
    // Volume 1 on AE 5 is a cache volume, type C, and volume 2 on AE 6 is of type A. The object
    // lies on both, and just the first location may be carried over to the copy.
    ASSERT_EQ(run_sql("insert into voz_volume (volume_ref, ae_ref, volume_type, path) values (1, 5, 'C', '/cache')"), 0);
    ASSERT_EQ(run_sql("insert into voz_volume (volume_ref, ae_ref, volume_type, path) values (2, 6, 'A', '/arch')"), 0);
    ASSERT_EQ(run_sql("insert into voz_location (location_ref, object_ref, volume_ref, ordinal, visible) values (1, 31, "
                      "1, 26, 'T')"),
              0);
    ASSERT_EQ(run_sql("insert into voz_location (location_ref, object_ref, volume_ref, ordinal) values (2, 31, 2, 27)"), 0);
    ASSERT_EQ(run_sql("update dare_object set has_markup = 'T' where object_ref = 31"), 0);
    // Two rows belong to object 31, one for frame -1 and one for frame 2. The doubled apostrophe
    // is SQL for a single one, so the copy has to handle a text that contains it. The row of
    // object 32 must not be taken along.
    for (const char* row : {"(31, -1, 'TEXT', 'whole')", "(31, 2, 'ARROW', 'it''s')", "(32, 2, 'ARROW', 'other')"})
        ASSERT_EQ(run_sql(std::string("insert into dare_markup (object_ref, frame_number, markup_type, markup_text) "
                                      "values ") +
                          row),
                  0);
    norva_ref_ptr<image_tree_class> source = node_from_database(31);
    norva_ref_ptr<image_tree_class> image(new image_tree_class(*source, 0));
    // Held to the end of the test, so that the save can reach the series and study above the
    // image.
    norva_ref_ptr<base_tree_class> study = place_in_series(image);
    // Not marked as an unsaved copy: nothing is stored.
    const std::string counts = "select num_objects, num_images from dare_study where study_ref = 12";
    ASSERT_EQ(image->save_image_to_database(&db_), 0);
    // Nothing after the bar means that the number of images has not been counted yet, so any
    // counting by this save would show.
    EXPECT_EQ(outside_query(counts), "1|\n");

    // The flag lives in the information that copy and source share, so it is raised for both, and
    // the new object reference after the save can likewise be seen through either node.
    image->get_shared_info()->unsaved_copy = 1;
    ASSERT_EQ(image->save_image_to_database(&db_), 0);
    const long ref = image->get_image_object_ref();
    const std::string r = std::to_string(ref);
    EXPECT_NE(ref, 31);
    // Node and shared information each keep the object reference, and both must move to the new
    // one. Otherwise later saves and header reads would go to different objects.
    EXPECT_EQ(image->get_shared_info()->get_object_ref(), ref);
    EXPECT_EQ(image->get_shared_info()->unsaved_copy, 0);
    const std::string uid = image->get_image_sop_instance_uid();
    EXPECT_NE(uid, "1.2.3.1");
    // The new row keeps the source's UID as the original one next to its own, and lies in series
    // 22, which comes from the parent node.
    EXPECT_EQ(outside_query("select series_ref, original_sop_instance_uid, sop_instance_uid from dare_object "
                            "where object_ref = " + r),
              "22|1.2.3.1|" + uid + "\n");
    EXPECT_EQ(outside_query("select count(*) from dare_object_detail where object_ref = " + r), "1\n");
    EXPECT_EQ(outside_query("select sop_instance_uid from dare_object where object_ref = 31"), "1.2.3.1\n");
    // Only the copy on the cache volume is cloned.
    EXPECT_EQ(outside_query("select volume_ref, ordinal, visible from voz_location where object_ref = " + r), "1|26|T\n");
    // The study counts its new object.
    EXPECT_EQ(outside_query(counts), "2|2\n");
    // The source's markup rows, every frame, belong to the copy as well.
    const std::string markup = "select frame_number, markup_type, markup_text from dare_markup where object_ref = ";
    EXPECT_EQ(outside_query(markup + r + " order by frame_number"), "-1|TEXT|whole\n2|ARROW|it's\n");
    // The source still has its rows: the markup is duplicated, not moved.
    EXPECT_EQ(outside_query(markup + "31 order by frame_number"), "-1|TEXT|whole\n2|ARROW|it's\n");
    // The study's locations on the AE of the cloned copy are counted: the
    // source and its copy both lie on that AE's cache volume.
    EXPECT_EQ(outside_query("select ae_ref, volume_type, num_objects from dare_study_location where study_ref = 12 "
                            "order by ae_ref"),
              "1|C|1\n5|C|2\n");
    // The study has to be marked as cached too, as it now has objects on a cache volume.
    EXPECT_EQ(outside_query("select is_cached from dare_study where study_ref = 12"), "T\n");
}

// Without a cached copy the new rows go again and the copy stays unsaved
// with its source's keys, so that it can be stored later.
TEST_P(ImageTreeTest, a_copy_without_a_cached_location_stays_unsaved) {
    // The object's one location is on a volume of type A, so there is nothing on a cache volume
    // for the copy to take over.
    ASSERT_EQ(run_sql("insert into voz_volume (volume_ref, ae_ref, volume_type, path) values (2, 6, 'A', '/arch')"), 0);
    ASSERT_EQ(run_sql("insert into voz_location (location_ref, object_ref, volume_ref, ordinal) values (2, 31, 2, 27)"), 0);
    norva_ref_ptr<image_tree_class> image = node_from_database(31);
    norva_ref_ptr<base_tree_class> study = place_in_series(image);
    image->get_shared_info()->unsaved_copy = 1;
    {
        rq_log_capture cap;
        EXPECT_EQ(image->save_image_to_database(&db_), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', "image_tree_class::save_image_to_database: failed to find any cache "
                                        "locations to clone for object_ref 31"))
            << cap.text();
    }
    // The rows for the object and its detail must be gone after the failure, because an object
    // without a location could not be opened.
    EXPECT_EQ(outside_query("select count(*) from dare_object where object_ref <> 31"), "0\n");
    EXPECT_EQ(outside_query("select count(*) from dare_object_detail where object_ref <> 31"), "0\n");
    // With the flag still set and the old reference and UID back in place, the same node can be
    // saved again once a cached copy exists. The last part of the test does that.
    EXPECT_EQ(image->get_shared_info()->unsaved_copy, 1);
    EXPECT_EQ(image->get_image_object_ref(), 31);
    EXPECT_EQ(image->get_shared_info()->get_object_ref(), 31);
    EXPECT_STREQ(image->get_image_sop_instance_uid(), "1.2.3.1");
    EXPECT_EQ(outside_query("select count(*) from voz_location where object_ref <> 31"), "0\n");

    ASSERT_EQ(run_sql("insert into voz_volume (volume_ref, ae_ref, volume_type, path) values (1, 5, 'C', '/cache')"), 0);
    ASSERT_EQ(run_sql("insert into voz_location (location_ref, object_ref, volume_ref, ordinal) values (1, 31, 1, 26)"), 0);
    // A location that cannot be added takes the new rows with it as well:
    // the next location reference is taken already.
    qeb_clear_domain_local_cache();
    // The counter's value is the reference the next location will get. The last character, a line
    // break, is cut off, and without a counter row the numbering is taken to begin at 1000.
    const std::string counter = outside_query("select ref_count from qeb_ref_count where name = 'location'");
    const std::string taken = counter.empty() ? "1000" : counter.substr(0, counter.size() - 1);
    // This row, for the unrelated object 77, occupies the reference the save is about to use, so
    // that inserting the cloned location fails.
    ASSERT_EQ(run_sql("insert into voz_location (location_ref, object_ref, volume_ref, ordinal) values (" + taken +
                      ", 77, 1, 1)"),
              0);
    {
        rq_log_capture cap;
        // Here the code of the failed insert, 21004, is returned, whereas a copy without any cache
        // location gives -1.
        EXPECT_EQ(image->save_image_to_database(&db_), 21004);
        EXPECT_TRUE(rq_logged(cap, 'E', "image_tree_class::save_image_to_database: failed to find add new cache "
                                        "location for cloned object, code is 21004"));
    }
    EXPECT_EQ(outside_query("select count(*) from dare_object where object_ref <> 31"), "0\n");
    EXPECT_EQ(image->get_shared_info()->unsaved_copy, 1);
    EXPECT_EQ(image->get_image_object_ref(), 31);
    // The row that was in the way is still there. The save succeeds because the failed attempt
    // used up that reference and this one gets the next.
    ASSERT_EQ(image->save_image_to_database(&db_), 0);
    EXPECT_EQ(image->get_shared_info()->unsaved_copy, 0);
    // There is one line, so the failed attempts left no objects, and its original UID is still
    // that of the source.
    EXPECT_EQ(outside_query("select original_sop_instance_uid from dare_object where object_ref <> 31"), "1.2.3.1\n");

    // A node outside a series and study stores nothing.
    norva_ref_ptr<image_tree_class> loose = node_from_database(31);
    // This node was never placed in a tree, so it is marked for storing but has no series to be
    // stored in.
    loose->get_shared_info()->unsaved_copy = 1;
    rq_log_capture cap;
    EXPECT_EQ(loose->save_image_to_database(&db_), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "image_tree_class::save_image_to_database:couldn't get the parent series"));
}

// The study's locations cannot be counted after the new object's rows,
// location and markup were written: they all go again, and a retry stores
// one copy, not a second.
TEST_P(ImageTreeTest, a_failed_location_count_takes_the_new_rows_back) {
    // A cached location and a markup row are set up so that every earlier step of the save
    // succeeds and has something to undo when the count at the end fails.
    ASSERT_EQ(run_sql("insert into voz_volume (volume_ref, ae_ref, volume_type, path) values (1, 5, 'C', '/cache')"), 0);
    ASSERT_EQ(run_sql("insert into voz_location (location_ref, object_ref, volume_ref, ordinal) values (1, 31, 1, 26)"), 0);
    ASSERT_EQ(run_sql("update dare_object set has_markup = 'T' where object_ref = 31"), 0);
    ASSERT_EQ(run_sql("insert into dare_markup (object_ref, frame_number, markup_type, markup_text) values "
                      "(31, -1, 'TEXT', 'whole')"),
              0);
    norva_ref_ptr<image_tree_class> image = node_from_database(31);
    norva_ref_ptr<base_tree_class> study = place_in_series(image);
    // Object 31's own node is saved as the copy here, so its reference and UID show directly
    // whether they were put back.
    image->get_shared_info()->unsaved_copy = 1;
    // The study's row is out of reach while its locations are counted.
    ASSERT_EQ(run_sql("update dare_study set study_ref = 9012 where study_ref = 12"), 0);
    {
        rq_log_capture cap;
        EXPECT_NE(image->save_image_to_database(&db_), 0);
        EXPECT_TRUE(rq_logged(cap, 'E', "image_tree_class::save_image_to_database: failed to count study 12"));
    }
    // Location and markup rows are checked along with the object's own: they are written before
    // the count, so each table has something to take back.
    for (const char* table : {"dare_object", "dare_object_detail", "voz_location", "dare_markup"})
        EXPECT_EQ(outside_query(std::string("select count(*) from ") + table + " where object_ref <> 31"), "0\n")
            << table;
    EXPECT_EQ(image->get_shared_info()->unsaved_copy, 1);
    EXPECT_EQ(image->get_image_object_ref(), 31);
    EXPECT_STREQ(image->get_image_sop_instance_uid(), "1.2.3.1");

    // Only the study's row is put back; the node is used exactly as the failed save left it.
    ASSERT_EQ(run_sql("update dare_study set study_ref = 12 where study_ref = 9012"), 0);
    ASSERT_EQ(image->save_image_to_database(&db_), 0);
    const std::string r = std::to_string(image->get_image_object_ref());
    // Each table must hold a single row besides those of object 31, and it must carry the new
    // reference. Remains of the first attempt would show as a second line.
    for (const char* table : {"dare_object", "dare_object_detail", "voz_location", "dare_markup"})
        EXPECT_EQ(outside_query(std::string("select object_ref from ") + table + " where object_ref <> 31"), r + "\n")
            << table;
}

TEST_P(ImageTreeTest, object_documents_are_written_or_removed_with_their_markup) {
    // Objects 31 and 32 start with the same document. The one of 32, like its markup row, is there
    // to show that saving 31 leaves other objects alone.
    ASSERT_EQ(run_sql("insert into dare_object_document (object_ref, xml_document, document_size) values (31, "
                      "'<d/>', 4)"),
              0);
    ASSERT_EQ(run_sql("insert into dare_object_document (object_ref, xml_document, document_size) values (32, "
                      "'<d/>', 4)"),
              0);
    for (const char* row : {"31, 1", "31, 2", "32, 1"})
        ASSERT_EQ(run_sql(std::string("insert into dare_markup (object_ref, frame_number, markup_type) values (") +
                          row + ", 'TEXT')"),
                  0);
    norva_ref_ptr<image_tree_class> image = node_from_database(31);
    shared_info_class& info = *image->get_shared_info();
    norva_ref_ptr<dare_object_document_class> out;
    // Asking for the document does not read it from the database: a row exists for object 31, yet
    // the answer is -1 until a document is set.
    EXPECT_EQ(info.get_object_document(out), -1);
    norva_ref_ptr<dare_object_document_class> document(new dare_object_document_class);
    ASSERT_EQ(document->read_from_text("<root><image_object><markup/></image_object></root>"), 0);
    // Setting a document does not mark it as changed. That takes a separate call, which is why the
    // first save below has nothing to do.
    info.set_object_document(document);
    ASSERT_EQ(info.get_object_document(out), 0);
    EXPECT_EQ(out.get(), document.get());
    const std::string stored = "select object_ref, xml_document from dare_object_document order by object_ref";

    // Unchanged: nothing runs.
    EXPECT_EQ(info.save_object_document(&db_), 0);
    EXPECT_EQ(outside_query(stored), "31|<d/>\n32|<d/>\n");

    // A changed document replaces the stored one and the object's markup rows.
    info.set_object_document_changed(1);
    // The save replaces the stored text, deletes the object's separate markup rows, sets
    // has_markup to T and clears the changed mark.
    ASSERT_EQ(info.save_object_document(&db_), 0);
    EXPECT_EQ(info.object_document_changed, 0);
    EXPECT_EQ(outside_query(stored), "31|<root><image_object><markup/></image_object></root>\n32|<d/>\n");
    // The archive reads it back as the markup lists will.
    dare_object_document_class read;
    ASSERT_EQ(read.read_from_database(&db_, 31), 0);
    norva_string_class text;
    ASSERT_EQ(read.write_to_text(text), 0);
    EXPECT_EQ(text.str(), "<root><image_object><markup/></image_object></root>");
    EXPECT_EQ(outside_query("select object_ref, frame_number from dare_markup"), "32|1\n");
    EXPECT_EQ(outside_query("select has_markup from dare_object where object_ref = 31"), "T\n");

    // An empty document takes its rows and the object's markup rows with it.
    ASSERT_EQ(run_sql("insert into dare_markup (object_ref, frame_number, markup_type) values (31, 4, 'TEXT')"), 0);
    // The information holds this same document object, so reading new text into it changes what
    // will be saved. The changed mark still has to be set again, since the last save cleared it.
    ASSERT_EQ(document->read_from_text("<root/>"), 0);
    info.set_object_document_changed(1);
    ASSERT_EQ(info.save_object_document(&db_), 0);
    EXPECT_EQ(outside_query("select object_ref from dare_object_document"), "32\n");
    EXPECT_EQ(outside_query("select object_ref, frame_number from dare_markup"), "32|1\n");
    // With no markup left in the document, the object's has_markup must drop to F together with
    // the rows.
    EXPECT_EQ(outside_query("select has_markup from dare_object where object_ref = 31"), "F\n");

    // A write that fails is reported and not retried.
    ASSERT_EQ(document->read_from_text("<root><image_object/></root>"), 0);
    // Dropping the table is a plain way to make the write fail. It comes last, since no later step
    // could use the table.
    ASSERT_EQ(run_sql("drop table dare_object_document"), 0);
    info.set_object_document_changed(1);
    rq_log_capture cap;
    EXPECT_EQ(info.save_object_document(&db_), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "shared_info_class::save_object_document: could not write xml object document "
                                    "to database"));
    // The mark is cleared even though the write failed, so a second save would do nothing unless
    // the document is marked again.
    EXPECT_EQ(info.object_document_changed, 0);
    // The new document contains an image object, but it was not stored, so has_markup must stay at
    // F.
    EXPECT_EQ(outside_query("select has_markup from dare_object where object_ref = 31"), "F\n");
}

TEST_P(ImageTreeTest, window_level_values_reach_the_table_and_ratio_images_take_its_window) {
    norva_ref_ptr<image_tree_class> image = node_from_database(31);
    norva_ref_ptr<presentation_lut_class> table(new presentation_lut_class(12));
    image->set_presentation_lut(table);
    // A reference and not a copy, so each check below sees the values as they are at that moment.
    const displayable_image_attributes& record = *image->get_displayable_image_attributes();
    // The window must reach the attached lookup table as well as the record, or the picture would
    // be drawn with the old one.
    image->apply_window_level(40, 400);
    EXPECT_EQ(table->window_width, 400);
    EXPECT_EQ(table->window_center, 40);

    const size_t entries = undo.entries.size();
    // The arguments are centre, width, the region as x, y, width and height, and a request for an
    // undo entry. The region 1, 2, 3, 4 explains the later checks for y = 2 and width = 3.
    image->set_window_level_and_region(60, 500, 1, 2, 3, 4, 1);
    EXPECT_EQ(undo.entries.size(), entries + 1);
    EXPECT_EQ(record.get_window_center(), 60);
    EXPECT_EQ(record.get_window_width(), 500);
    // Both window values, the mode and the region come back, and go again.
    ASSERT_EQ(undo.entries.back()->apply(), 0);
    region_rect region;
    record.get_region(region);
    EXPECT_EQ(std::vector<int32_t>({record.get_window_center(), record.get_window_width(), record.get_window_mode(),
                                    region.width, table->window_width}),
              std::vector<int32_t>({40, 400, 0, 0, 400}));
    ASSERT_EQ(undo.entries.back()->apply(), 0);
    record.get_region(region);
    EXPECT_EQ(std::vector<int32_t>({record.get_window_center(), record.get_window_width(), record.get_window_mode(),
                                    region.width, table->window_width}),
              std::vector<int32_t>({60, 500, 1, 3, 500}));
    // Going back and forth has added no entry to the history.
    EXPECT_EQ(undo.entries.size(), entries + 1);
    EXPECT_EQ(region.width, 3);
    EXPECT_EQ(region.y, 2);
    EXPECT_EQ(table->window_width, 500);
    EXPECT_EQ(image->get_shared_info()->window_level_changed, 1);
    // Negative values on a single image are taken as they are: the stored -1, -1.
    image->set_window_level_and_region(-1, -1, 1, 2, 3, 4, 0);
    // A width of -1 is stored literally, and because -1, -1 is also the stored window of this
    // object, the changed flag goes back to 0.
    EXPECT_EQ(record.get_window_width(), -1);
    EXPECT_TRUE(image->get_presentation_lut());
    EXPECT_EQ(image->get_shared_info()->window_level_changed, 0);
    // On a frame of a multi-frame object they drop the tables for the display to rebuild.
    image->set_is_frame(1);
    image->get_shared_info()->presentation_template = new presentation_lut_class(12);
    // Gives the record a width of 700, so the last check can show that on a frame the negative
    // values are not written into it.
    image->apply_window_level(70, 700);
    image->set_window_level_and_region(-1, -1, 1, 2, 3, 4, 0);
    EXPECT_FALSE(image->get_presentation_lut());
    EXPECT_FALSE(image->get_shared_info()->presentation_template);
    EXPECT_EQ(record.get_window_width(), 700);
}

// A window by fractions set through the image equals the table's own
// fractional window.
TEST_P(ImageTreeTest, ratio_windows_through_the_image_equal_the_tables_own) {
    // The rows cover 8 and 12 bits, an inverted monochrome table, a centre below zero and a width
    // greater than the whole range.
    struct row {
        int bits, monochrome1;
        float centre, width;
    } rows[] = {{12, 0, 0.5f, 0.25f}, {12, 1, 0.25f, 0.1f}, {8, 0, -0.5f, 0.1f}, {8, 0, 0.5f, 3.0f}};
    norva_ref_ptr<image_tree_class> image = node_from_database(31);
    for (const row& r : rows) {
        // Adds the centre to any failure message inside the loop, which helps to tell the rows
        // apart.
        SCOPED_TRACE(r.centre);
        norva_ref_ptr<presentation_lut_class> through(new presentation_lut_class(r.bits)),
            direct(new presentation_lut_class(r.bits));
        // Both tables get the same setting before any window is applied, as the result may depend
        // on it.
        through->is_monochrome1 = direct->is_monochrome1 = r.monochrome1;
        image->set_presentation_lut(through);
        {
            // None of these rows may bring up the complaint about ratios, not even the centre of
            // -0.5. It is the value -1.0 that triggers it, as the end of the test shows.
            rq_log_capture cap;
            ASSERT_EQ(image->set_window_level_for_ratio_image(r.centre, r.width), 0);
            EXPECT_FALSE(cap.contains("ratios are being set"));
        }
        // The second table works out the expected window by itself, so the test does not repeat
        // the arithmetic and fails as soon as the two ways differ.
        ASSERT_EQ(direct->set_frac_wl(r.centre, r.width), 0);
        const displayable_image_attributes& record = *image->get_displayable_image_attributes();
        EXPECT_EQ(record.get_width_fraction(), r.width);
        EXPECT_EQ(record.get_centre_fraction(), r.centre);
        EXPECT_EQ(record.get_apply_fractions(), 1);
        EXPECT_EQ(through->window_width, direct->window_width);
        EXPECT_EQ(through->window_center, direct->window_center);
        EXPECT_EQ(record.get_window_width(), direct->window_width);
        EXPECT_EQ(record.get_window_center(), direct->window_center);
        EXPECT_EQ(image->get_window_level_changed(), 1);
    }
    // The 12-bit case by the table's numbers: width 1024, centre 2048.
    image->set_presentation_lut(new presentation_lut_class(12));
    // A 12-bit table has 4096 steps: a width of 0.25 covers 1024 of them and a centre of 0.5 lies
    // at 2048.
    image->set_window_level_for_ratio_image(0.5f, 0.25f);
    EXPECT_EQ(image->get_displayable_image_attributes()->get_window_width(), 1024);
    EXPECT_EQ(image->get_displayable_image_attributes()->get_window_center(), 2048);
    {
        rq_log_capture cap;
        // A ratio of -1.0 is reported as an error but still set, as the fraction read back shows.
        image->set_window_level_for_ratio_image(-1.0f, 0.25f);
        EXPECT_TRUE(rq_logged(cap, 'E', "image_tree_class::set_window_level_for_ratio_image: ratios are being set "
                                        "to -1.0 in the image"));
        EXPECT_EQ(image->get_displayable_image_attributes()->get_centre_fraction(), -1.0f);
    }
}

// The slots of the display subsystems hold the real objects.
TEST_P(ImageTreeTest, counted_slots_hold_the_real_classes) {
    norva_ref_ptr<image_tree_class> image = node_from_database(31);
    norva_ref_ptr<histogram_class> state(new histogram_class), out;
    image->set_histogram_equalization(state);
    EXPECT_STREQ(undo.entries.back()->get_attribute(), "histogram_equalization");
    ASSERT_EQ(image->get_histogram_equalization(out), 0);
    EXPECT_EQ(out.get(), state.get());
    // The slot was empty before the change, so undoing must leave it empty, and applying the entry
    // again must bring the same object back.
    ASSERT_EQ(undo.entries.back()->apply(), 0);
    ASSERT_EQ(image->get_histogram_equalization(out), 0);
    EXPECT_FALSE(out);
    ASSERT_EQ(undo.entries.back()->apply(), 0);
    ASSERT_EQ(image->get_histogram_equalization(out), 0);
    EXPECT_EQ(out.get(), state.get());

    norva_ref_ptr<caption_class> markup(new caption_class);
    caption_text_record text;
    text.text = "R";
    ASSERT_EQ(markup->add_text(text), 0);
    image->set_markup_list(markup);
    // The stored list is a separate copy of the markup, so later edits of the current list do not
    // reach it.
    image->set_stored_markup_list(new caption_class(*markup));

    norva_ref_ptr<ip_returned_data_class> data(new ip_returned_data_class());
    // Returned data sits in the shared information, so every copy of the node sees the same
    // object, as the check on the copy below confirms.
    image->get_shared_info()->returned_data = data;
    // The frame table goes with the shared information (the leak check sees it).
    image->get_shared_info()->frame_table.reset(new shared_frame_table);
    image->get_shared_info()->frame_table->values = norva_alloc_buffer<int32_t>(4);
    image->get_shared_info()->frame_table->count = 4;

    norva_ref_ptr<image_tree_class> copy(new image_tree_class(*image, 0));
    ASSERT_EQ(copy->get_histogram_equalization(out), 0);
    EXPECT_FALSE(out);
    EXPECT_EQ(copy->get_markup_list().get(), markup.get());
    EXPECT_FALSE(copy->get_stored_markup_list());
    EXPECT_EQ(copy->get_shared_info()->returned_data.get(), data.get());
    // The caption added before copying is reached through the copy, because both nodes hold the
    // same list.
    EXPECT_EQ(copy->get_markup_list()->get_number_of_captions(), 1);
}

TEST(dicomdir_file_path, components_become_folders_and_bad_ones_are_refused) {
    // The ID comes from the disc, so a component must not lead out of the root folder. Refused are
    // a parent folder step, an empty component in the middle or at the end, a slash inside the ID
    // and an empty ID. A slash at the end of the root is not doubled.
    struct row {
        const char* root;
        const char* id;
        const char* path;  // null: refused
    } rows[] = {
        {"/media/cd", "IMAGES\\IM1", "/media/cd/IMAGES/IM1"},
        {"/media/cd/", "IM1", "/media/cd/IM1"},
        {"/media/cd", "IMAGES\\..\\..\\ETC", nullptr},
        {"/media/cd", "IMAGES\\\\IM1", nullptr},
        {"/media/cd", "IMAGES/../IM1", nullptr},
        {"/media/cd", "", nullptr},
        {"/media/cd", "IMAGES\\", nullptr},
    };
    for (const row& r : rows) {
        // The starting text shows that a refused ID leaves the caller's path as it was.
        norva_string_class path("unchanged");
        EXPECT_EQ(study_dicomdir_file_path(r.root, r.id, path), r.path != nullptr) << r.id;
        EXPECT_EQ(std::string(path.c_str()), r.path ? r.path : "unchanged") << r.id;
    }
}

// Runs each TEST_P of the fixture once per database, with the name as the parameter. The
// dicomdir_file_path test is a plain TEST without a database and runs once.
INSTANTIATE_TEST_SUITE_P(Databases, ImageTreeTest, ::testing::Values("sqlite", "pg"));

}  // namespace
