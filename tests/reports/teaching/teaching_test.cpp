// The teaching files and rounds: the page's address as the server reads
// it, the listener's token walk, and over real widgets on both databases the
// summary series sent to a storescp standing for the teaching-file server
// (reached through the listener on loopback, as the server answers), and the
// texts the teaching-file and rounds tools drag.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "display/controller/snapshots.h"
#include "platform/qeb_cache.h"
#include "port/com/site.h"
#include "port/components/recording.h"
#include "port/core/clock.h"
#include "port/core/unicode.h"
#include "reports/teaching/rond_dialog.h"
#include "reports/teaching/teaching_file_controller.h"
#include "reports/teaching/teaching_file_dialog.h"
#include "reports/teaching/teaching_listener.h"
#include "reports/teaching/vexa_teaching_file_dialog.h"
#include "shell/seam/display_station.h"
#include "study/shared_info.h"
#include "tests/support/dicom_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/modes/controller_mode_map.h"

namespace teaching_test {
namespace {
namespace wk = qdz_well_known;
namespace pc = port::components;
using port::win::HWND;

// Gives the value as it stands in the address, still escaped. A key that is not there gives
// <missing>, which differs from an empty value and from the address's own "unavailable". The
// search is not tied to ? or &, so a key that is the tail of an earlier one would find that one
// first.
std::string value_of(const std::string& url, const std::string& key) {
    const size_t at = url.find(key + "=");
    if (at == std::string::npos) return "<missing>";
    const size_t start = at + key.size() + 1;
    // For the last parameter find gives npos; the difference is then still larger than what is
    // left, and substr stops at the end of the text.
    return url.substr(start, url.find('&', start) - start);
}

// The values with one field set.
teaching_url_values with(std::string teaching_url_values::*field, const char* value) {
    teaching_url_values v;
    // The pointer to member picks the field, so one helper serves the rows below, and the other
    // fields keep their defaults.
    v.*field = value;
    return v;
}

// Each row sets at most one field, so what is read back for its key comes from that field or from
// the default for a missing value.
TEST(teaching_url, each_value_prepared_as_the_server_reads_it) {
    using v = teaching_url_values;
    // The wanted texts are in escaped form. 045Y loses its leading zero and splits into 45 and Y,
    // while 003W gives 3 and no unit. In DOE^JOHN^Q the first caret becomes a comma and the second
    // a blank, written %20. In the history the colon, the semicolon and the line ends are dropped,
    // and the ampersand is escaped.
    struct row {
        const char* what;
        teaching_url_values values;
        const char* key;
        const char* want;
    } rows[] = {
        {"age in years", with(&v::patient_age, "045Y"), "age", "45"},
        {"its unit", with(&v::patient_age, "045Y"), "ageUnits", "Y"},
        {"age in weeks", with(&v::patient_age, "003W"), "age", "3"},
        {"weeks have no unit", with(&v::patient_age, "003W"), "ageUnits", "unavailable"},
        {"no age", v(), "age", "unavailable"},
        {"no age, no unit", v(), "ageUnits", "unavailable"},
        {"a person name", with(&v::patient_name, "DOE^JOHN^Q"), "patName", "DOE,JOHN%20Q"},
        {"history escaped", with(&v::history, "a & b: c"), "history", "a%20%26%20b%20c"},
        {"history's line ends go", with(&v::history, "one;\r\ntwo"), "history", "onetwo"},
        {"no accession number", v(), "accNum", "unavailable"},
        {"an id that would end its parameter", with(&v::patient_id, "X&Y"), "patID", "X%26Y"},
        {"an id asking for another parameter", with(&v::patient_id, "A=1?b#c+d%"), "patID", "A%3D1%3Fb%23c%2Bd%25"},
        {"an accession number with a blank", with(&v::accession_number, "AC 1&x=2"), "accNum", "AC%201%26x%3D2"},
        // Trailing blanks go after the escaping, which has made them %20.
        {"blanks around an escaped value", with(&v::patient_id, "  P1  "), "patID", "P1%20%20"},
        {"blanks around a plain value", with(&v::accession_number, "  A1  "), "accNum", "A1"},
        {"bytes past ASCII", with(&v::patient_id, "\xc3\xa9"), "patID", "%C3%A9"},
        {"the referring physician", with(&v::referring_physician, "smith^anne"), "refer", "SMITH,ANNE"},
        {"the sex", with(&v::patient_sex, "F"), "sex", "F"},
    };
    for (const row& r : rows) {
        norva_string_class url;
        ASSERT_EQ(compose_teaching_url("tf.example", r.values, url), 0);
        EXPECT_EQ(value_of(url.text(), r.key), r.want) << r.what << ": " << url.text();
        // rfind from position 0 can match just at the start, so this checks that the address
        // begins with host, page and patName, whatever field the row sets.
        EXPECT_EQ(std::string(url.text()).rfind("http://tf.example/newTF?patName=", 0), 0u) << r.what;
    }
}

// Builds the bytes of an answer: four leading bytes, then each token ended by a NUL. With
// last_ended false the last token runs to the end of the bytes instead.
std::string message(const std::vector<std::string>& tokens, bool last_ended = true) {
    std::string m("\x01\x02\x03\x04", 4);
    for (size_t i = 0; i < tokens.size(); ++i) {
        m += tokens[i];
        if (i + 1 < tokens.size() || last_ended) m += '\0';
    }
    return m;
}

// The walk looks at tokens one at a time, and the token after "id" is taken as the id and then
// looked at in its own right. That is why "id", "aetitle", "TFAE" gives the id "aetitle" and the
// title "TFAE". A name must match whole, so "aetitle2" is passed over, and an "id" with nothing
// after it gives no id.
TEST(teaching_message, the_walk_takes_the_id_and_stops_at_the_ae_title) {
    struct row {
        const char* what;
        std::string bytes;
        const char* ae_title;
        const char* id;
    } rows[] = {
        {"id then aetitle", message({"id", "TF42", "aetitle", "TFAE"}), "TFAE", "TF42"},
        {"aetitle first: the walk stops", message({"aetitle", "TFAE", "id", "TF42"}), "TFAE", ""},
        {"id the last token", message({"aetitle2", "x", "id"}), "", ""},
        {"four bytes", std::string("\0\0\0\0", 4), "", ""},
        {"fewer", std::string("ab"), "", ""},
        {"the id reads aetitle", message({"id", "aetitle", "TFAE"}), "TFAE", "aetitle"},
        {"other tokens skipped", message({"x", "y", "id", "7", "z", "aetitle", "AE"}), "AE", "7"},
        {"a last token without its NUL", message({"id", "9", "aetitle", "AE"}, false), "AE", "9"},
    };
    for (const row& r : rows) {
        // Both start with a leftover value, so the rows that want an empty text show that the
        // parser clears them, even for a message of four bytes or fewer.
        std::string ae_title = "old", id = "old";
        // The length is passed along because the NULs inside the message would end a C string
        // early.
        parse_teaching_message(reinterpret_cast<const unsigned char*>(r.bytes.data()),
                               static_cast<int32_t>(r.bytes.size()), ae_title, id);
        EXPECT_EQ(ae_title, r.ae_title) << r.what;
        EXPECT_EQ(id, r.id) << r.what;
    }
}

// A blocking loopback client of the port.
int connect_to(int port) {
    // The caller owns the descriptor and closes it. A failed connect is recorded, but the
    // descriptor is returned all the same.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Port and address go into the structure in network byte order.
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
}

// The web page window whose box is counted, not shown.
class counted_vexa : public vexa_teaching_file_dialog_class_nt {
public:
    // Takes the place of a box that would wait for a user.
    void tell_no_summary_series() override { ++boxes; }
    int boxes = 0;
};

// The tools with their drags kept.
class kept_rond : public rond_dialog_class {
public:
    // Answers in place of the options window: 1 accepts and 0 cancels. The flags are filled in
    // either way, so a caller has to go by the answer.
    int ask_options(int32_t& flags) override {
        flags = SNAPSHOT_CONTENT_WINDOWS;
        return answer;
    }
    // Keeps the text instead of starting a drag, which would need a real mouse. It returns 0, and
    // the tests still expect image_left_down to answer 1.
    int run_drag(const std::u16string& text) override {
        dragged.push_back(port::utf8_of(text));
        return 0;
    }
    int answer = 1;
    std::vector<std::string> dragged;
};
class kept_teaching_file : public teaching_file_dialog_class_nt {
public:
    // Returns 1 where the rounds' version returns 0; the test expects 1 from image_left_down after
    // a drag here as well.
    int run_drag(const std::u16string& text) override {
        dragged.push_back(port::utf8_of(text));
        return 1;
    }
    // A fixed screen, so the result does not depend on where a pointer happens to be.
    int32_t pointer_screen() override { return 0; }
    std::vector<std::string> dragged;
};

// The station's own AE, which the fixture's site does not register; the
// rest as the services in force.
class station_ae_services : public shell_site_services {
public:
    // The services to pass calls on to. Not owned, and it must be set before these services are
    // put in force, since the forwarding methods use it without a test for null.
    shell_site_services* inner = nullptr;
    // Answers from constants and leaves the database alone, so the tests need no row for the
    // station itself.
    int read_station_ae(norva_database_class*, int32_t* ae_ref, norva_string_class& ae_title) override {
        *ae_ref = 1;
        ae_title = "RQ_TEACH";
        return 0;
    }
    int get_message_translation(norva_database_class* db, const char* language, int32_t index, char* buffer,
                                int32_t size) override {
        // This and the two methods below pass their arguments and result through untouched, so
        // that texts, privileges and features stay as the base fixture set them up.
        return inner->get_message_translation(db, language, index, buffer, size);
    }
    int get_privilege_level(norva_database_class* db, const char* user_id, norva_string_class& level) override {
        return inner->get_privilege_level(db, user_id, level);
    }
    int get_feature_word(norva_database_class* db, const char* privilege_level, const char* feature,
                         int32_t* word) override {
        return inner->get_feature_word(db, privilege_level, feature, word);
    }
};

// Adds to the modes fixture a station AE, a patient name and accession number for the address, and
// helpers that make dialogs, server rows, image files and a receiving storescp. TearDown takes the
// windows and the services back before the base goes.
class teaching : public modes_test::modes_test {
protected:
    void SetUp() override {
        modes_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Another test's services may still be cached.
        qeb_clear_domain_local_cache();
        // The services in force are fetched before the replacement is installed. The other way
        // round inner would be site_ itself, and each forwarded call would call itself without
        // end.
        site_.inner = &get_shell_site_services();
        set_shell_site_services(&site_);
        // The blank is there on purpose: the address must show it as ACC%209.
        b_->set_attribute(wk::study.accession_number, "ACC 9");
        patient_->set_attribute(wk::patient.patient_name, "DOE^JOHN^Q");
    }
    void TearDown() override {
        // The windows go while the fixture's parent window is still there; the objects behind them
        // live on in owned_ until the fixture is destroyed. A dialog whose creation failed has no
        // window and is passed over.
        for (CNTDialog* d : made_)
            if (d->m_hWnd) d->DestroyWindow();
        made_.clear();
        // site_ dies with this test, so the global setting must not go on pointing to it. inner is
        // null if SetUp returned early, and then nothing was replaced.
        if (site_.inner) set_shell_site_services(site_.inner);
        modes_test::TearDown();
    }
    // Takes over a new dialog, creates its window under the fixture's parent, enters its keys in
    // the mode map and returns it. A failed creation is recorded, but the dialog is still kept and
    // returned.
    template <class T>
    T* make(T* dialog, uint32_t template_id, const char* name) {
        // Owns the dialog until owned_ takes it over below, so that it is not lost if a step in
        // between throws.
        std::unique_ptr<T> owned(dialog);
        dialog->set_dialog_name(name);
        EXPECT_EQ(dialog->create_and_register_dialog_on_demand(template_id, port::afx::CWnd::FromHandle(parent_), 1),
                  0);
        // Mode windows take the mouse only while their mode is current.
        if (dynamic_cast<controller_mode_dialog_class*>(dialog)) dialog->unregister_from_router();
        enter_tool_dialog_keys(*the_controller_mode_map(), *dialog, name);
        // Two lists hold the same dialog: made_ for destroying its window in TearDown, owned_ for
        // freeing the object later.
        made_.push_back(dialog);
        owned_.push_back(std::unique_ptr<CNTDialog>(owned.release()));
        return dialog;
    }
    // count rows of "TF_Server" on the port given.
    void servers(int count, int port) {
        // One AE (its title is unique), count services of it.
        ASSERT_EQ(run_sql("insert into qeb_ae (ae_ref, ae_title, parent_ae_ref) values (90, 'TF_Server', 0)"), 0);
        // The references run from 90 up, which lets a test delete its rows with ">= 90". A count
        // of 0 leaves an AE without any service.
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(run_sql("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port, "
                              "connect_timeout, read_timeout) values (" + std::to_string(90 + i) +
                              ", 90, 'PUBLIC', 'DICOM', '127.0.0.1', " + std::to_string(port) + ", 5, 5)"),
                      0);
        }
        // Without this a lookup could still be answered from what was cached before the rows were
        // added.
        qeb_clear_domain_local_cache();
    }
    // The summary series' first image from a CT file (window 40/400 on
    // screen, rotation 1); the second has no file.
    void summary_files() {
        // A CT image of 2 by 2 pixels. Its window of 99/999 differs on purpose from the 40/400 on
        // screen, so the file received tells which of the two was sent.
        ASSERT_TRUE(rq_write_file(dir_.file("ct.dump"),
                                  "(0008,0016) UI =CTImageStorage\n(0008,0018) UI [1.42.421.1]\n(0008,0060) CS [CT]\n"
                                  "(0010,0020) LO [123A]\n(0020,000d) UI [1.42]\n(0020,000e) UI [1.42.421]\n"
                                  "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 2\n"
                                  "(0028,0011) US 2\n(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n"
                                  "(0028,0103) US 0\n(0028,1050) DS [99]\n(0028,1051) DS [999]\n"
                                  "(7fe0,0010) OW 1\\2\\3\\4\n"));
        // The +te switch writes explicit VR little endian, while the test expects implicit VR at
        // the receiver, so the data set has to be converted on the way.
        ASSERT_EQ(rq_run("dump2dcm +te '" + dir_.file("ct.dump") + "' '" + dir_.file("ct.dcm") + "'"), 0);
        const char* paths[] = {"ct.dcm", "missing.dcm"};
        // Image 0 gets the file just made, image 1 a path where nothing exists. The tree must have
        // at least two images under b1_, as the casts are not checked.
        for (int i = 0; i < 2; ++i) {
            auto* image = static_cast<image_tree_class*>(b1_->child_at(i));
            norva_ref_ptr<shared_info_class> info(new shared_info_class(42100 + i));
            const std::string path = dir_.file(paths[i]);
            // No AE: files of this machine, as a DICOMDIR's are.
            info->set_paths(path.c_str(), path.c_str(), 0);
            image->set_shared_info(info);
        }
        static_cast<image_tree_class*>(b1_->child_at(0))->set_rotation(1);
    }
    std::string dump(const std::string& file) {
        std::string out;
        rq_run("dcmdump '" + file + "' 2>&1", &out);
        return out;
    }
    // Full paths of the files that storescp wrote. Errors of ls are dropped, so a folder that is
    // not there gives an empty list.
    std::vector<std::string> received() {
        std::string listing;
        rq_run("ls '" + dir_.file("in") + "' 2>/dev/null", &listing);
        std::vector<std::string> files;
        // Piped ls ends each name with a line end, so the loop takes one name per line end and
        // stops when there is no further one.
        for (size_t at = 0, end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1)
            files.push_back(dir_.file("in") + "/" + listing.substr(at, end - at));
        return files;
    }
    int start_storescp() {
        // storescp is told to write into this folder, so it has to exist before the program
        // starts.
        rq_run("mkdir -p '" + dir_.file("in") + "'");
        const int port = rq_free_port();
        EXPECT_TRUE(scp_.start({"storescp", "-od", dir_.file("in"), std::to_string(port)}, dir_.path(),
                               dir_.file("scp.log")));
        // Waits until the port answers, as an association tried before that would be refused.
        EXPECT_TRUE(rq_wait_for_port(port));
        return port;
    }

    station_ae_services site_;
    // Declared before scp_ and so destroyed after it: the process object goes before the folder
    // that the process writes to.
    rq_temp_dir dir_;
    rq_process scp_;
    std::vector<CNTDialog*> made_;
    std::vector<std::unique_ptr<CNTDialog>> owned_;
};

// The same controller code meets no row, two rows and one. Two are refused like none, since
// nothing tells which server is meant.
TEST_P(teaching, only_one_server_row_lets_the_controller_take_signals) {
    for (int count : {0, 2, 1}) {
        SCOPED_TRACE(count);
        // Rows of the round before are removed first, the services ahead of the AE they refer to;
        // the AE title is unique and could not be inserted again.
        ASSERT_EQ(this->run_sql("delete from qeb_service where service_ref >= 90"), 0);
        ASSERT_EQ(this->run_sql("delete from qeb_ae where ae_ref >= 90"), 0);
        // The port is just a value in the row here: no signal in this test gets as far as a
        // connection.
        servers(count, 104);
        vexa_teaching_file_controller_class controller;
        rq_log_capture cap;
        EXPECT_EQ(controller.initialize_teaching_file(), count == 1 ? 0 : -1);
        if (count != 1) {
            EXPECT_TRUE(rq_logged(cap, 'D', "unable to service configuration for destination \"TF_Server\""));
            // A controller that failed to initialise must refuse a signal and send nothing.
            EXPECT_EQ(controller.handle_teaching_file_signal("TF1", "AE"), -1);
            EXPECT_TRUE(rq_logged(cap, 'E', "teaching file controller not successfully initialized"));
            continue;
        }
        // Initialised, but no page was built: the signal is ignored.
        EXPECT_EQ(controller.handle_teaching_file_signal("TF1", "AE"), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', "receiving signal from TF server but no new TF created???, ignoring signal"));
        norva_wide_string_class url;
        ASSERT_EQ(controller.build_url(b_, url), 0);
        const std::string address = url.text().str();
        // The host comes from the service row. The prefix ends in an ampersand, so it also proves
        // that the patient id is 123A and nothing longer.
        EXPECT_EQ(address.rfind("http://127.0.0.1/newTF?patName=DOE,JOHN%20Q&patID=123A&", 0), 0u) << address;
        EXPECT_EQ(value_of(address, "accNum"), "ACC%209");
    }
}

// The path under test runs from a socket through the listener's parser to the controller of the
// open page. With no server configured that controller refuses the signal, and the logged refusal
// is the proof that the signal arrived there.
TEST_P(teaching, the_servers_answer_reaches_the_page_through_the_listener) {
    auto* page = make(new counted_vexa, VEXA_TEACHING_FILE_TEMPLATE, "vexa_teaching_file_dialog_class_nt");
    // The page for study b, shown on screen 2; no server is configured.
    page->screen_number = 2;
    ASSERT_EQ(page->start_mode(VEXA_TEACHING_FILE_MODE), 0);
    EXPECT_EQ(page->boxes, 0);
    ASSERT_TRUE(page->controller().current_study());
    vexa_teaching_socket_listener_class listener;
    // With port 0 the system picks a free one, which port() then tells the client.
    ASSERT_EQ(listener.listen_on(0, TEACHING_LISTENER_BACKLOG), 0);
    // Started before the message is sent, so that no line about it can be missed.
    rq_log_capture cap;
    const int fd = connect_to(static_cast<int>(listener.port()));
    const std::string bytes = message({"id", "TF-77", "aetitle", "TFAE"});
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    // The display has to keep running its events while the test waits, for the listener to get its
    // turn. The wait stops at the wanted line or after 60 seconds.
    EXPECT_TRUE(display_.run_until(
        [&] { return rq_logged(cap, 'E', "teaching file controller not successfully initialized"); },
        std::chrono::seconds(60)))
        << cap.text();
    // Shows that the id and the title came out of the bytes unharmed and in their proper places.
    EXPECT_TRUE(rq_logged(cap, 'D', "handle_signal: teaching file \"TF-77\" from \"TFAE\""));
    ::close(fd);
}

TEST_P(teaching, the_summary_series_goes_to_the_server_stamped) {
    RQ_REQUIRE_COMMANDS("dump2dcm", "dcmdump", "storescp");
    summary_files();
    // An ASSERT inside the helper returns from the helper alone, so the test must look for its
    // failure here.
    if (HasFatalFailure()) return;
    // storescp is started first, because the server row needs its port.
    servers(1, start_storescp());
    // The association's waits on the system's clock, not the display's.
    port::clock_source* display_clock = &port::current_clock();
    port::set_clock(nullptr);
    vexa_teaching_file_controller_class controller;
    norva_wide_string_class url;
    rq_log_capture cap;
    ASSERT_EQ(controller.initialize_teaching_file(), 0);
    // Building the address is what gives the controller its study. Without it the signal would be
    // ignored, as the test with one server row shows.
    ASSERT_EQ(controller.build_url(b_, url), 0);
    const int sent = controller.handle_teaching_file_signal("TF-77", "TFAE");
    // Put back before the checks, so that a failing ASSERT after this point does not leave the
    // system's clock in place.
    port::set_clock(display_clock);
    // The second image has no file: skipped, the first sent, the
    // association closed.
    EXPECT_EQ(sent, 0) << rq_read_file(dir_.file("scp.log")) << cap.text();
    EXPECT_TRUE(rq_logged(cap, 'E', "failed to load dicom data object, skipping"));
    // An ASSERT, because the next line takes the first file and there must be one.
    ASSERT_EQ(received().size(), 1u) << rq_read_file(dir_.file("scp.log"));
    const std::string dumped = dump(received()[0]);
    // The teaching file's id from the signal arrives in (0018,5100), and the window is the 40/400
    // of the screen in place of the file's 99/999. The SOP instance UID is that of the source
    // file. In the private value 31 is the digit 1 and 20 the blank that pads it to an even
    // length.
    for (const char* wanted :
         {"(0002,0010) UI =LittleEndianImplicit", "(0018,5100) CS [TF-77]", "(0028,1050) DS [40]",
          "(0028,1051) DS [400]", "(0029,0010) LO [NORVA PRESENTATION 1.0]",
          // The private value in implicit VR, its VR unknown to dcmdump: "1 ".
          "(0029,1000) ?? 31\\20",
          "(0008,0018) UI [1.42.421.1]"})
        EXPECT_NE(dumped.find(wanted), std::string::npos) << wanted << "\n" << dumped;
}

TEST_P(teaching, a_study_without_summary_series_shows_the_box_and_no_page) {
    auto* page = make(new counted_vexa, VEXA_TEACHING_FILE_TEMPLATE, "vexa_teaching_file_dialog_class_nt");
    page->screen_number = 0;  // study a: no summary series
    // start_mode answers 0 here as well, so the box, the missing study and the hidden window are
    // what tell this case from a page that opened.
    EXPECT_EQ(page->start_mode(VEXA_TEACHING_FILE_MODE), 0);
    EXPECT_EQ(page->boxes, 1);
    EXPECT_FALSE(page->controller().current_study());
    EXPECT_FALSE(page->IsWindowVisible());
}

// The dispatch ids a control was called with, in order.
std::vector<uint32_t> called(HWND control) {
    // A control without a recording gives an empty list, which then fails the comparison and does
    // not crash the test.
    std::vector<uint32_t> out;
    if (pc::recording_component* rec = pc::recording_of(port::com::control_dispatch(control).get()))
        for (const pc::recorded_call& c : rec->calls()) out.push_back(static_cast<uint32_t>(c.dispid));
    return out;
}

TEST_P(teaching, the_rounds_drag_the_study_or_a_snapshot_of_its_patient) {
    auto* rond = make(new kept_rond, ROND_TEMPLATE, "rond_dialog_class");
    // The station's values in order; its font size is 0: no font values.
    EXPECT_EQ(called(rond->m_rond.m_hWnd),
              (std::vector<uint32_t>{0x68030007, 0x68030000, 0x6803000E, 0x68030012, 0x6803000A, 0x68030009,
                                     0x6803000D, 0x6803000C, 0x6803000B, 0x68030005, 0x68030004, 0x68030003,
                                     0x68030002, 0x68030006}));
    ASSERT_EQ(rond->start_mode(ROND_STUDY_MODE), 0);
    EXPECT_TRUE(rond->IsWindowVisible());
    // Two series with two images each, all in study 1.41: the drag names the study, so four
    // presses must give the same text four times.
    for (int32_t series : {0, 1})
        for (int32_t value : {0, 1}) EXPECT_EQ(rond->image_left_down(0, 0, cell(0, 0, series, value)->get_uid()), 1);
    EXPECT_EQ(rond->dragged, std::vector<std::string>(4, "WORKLIST~DISPLAY~1.41"));
    rond->stop_mode();
    EXPECT_FALSE(rond->IsWindowVisible());

    // Cancel of the options: hidden, its button released.
    rond->answer = 0;
    // Set as pressed beforehand, so that the 0 read below can come just from the cancelled mode
    // letting the button go.
    c_->set_state_value(ROND_SNAPSHOT_BUTTON, 1);
    ASSERT_EQ(rond->start_mode(ROND_SNAPSHOT_MODE), 0);
    EXPECT_FALSE(rond->IsWindowVisible());
    // Starts at neither button state, so a read that fails to fill it in fails the check.
    int32_t state = -1;
    c_->get_state_value(ROND_SNAPSHOT_BUTTON, &state);
    EXPECT_EQ(state, 0);

    // A study without its patient node: the current patient's snapshot.
    rond->answer = 1;
    // The same mode again, now with the options accepted; the flags chosen in ask_options must be
    // what the tool keeps.
    ASSERT_EQ(rond->start_mode(ROND_SNAPSHOT_MODE), 0);
    EXPECT_EQ(rond->content_flags(), SNAPSHOT_CONTENT_WINDOWS);
    // Drops the four study drags from the first part, so that the size check counts the snapshot
    // alone.
    rond->dragged.clear();
    EXPECT_EQ(rond->image_left_down(0, 0, cell(0, 0, 0, 0)->get_uid()), 1);
    ASSERT_EQ(rond->dragged.size(), 1u);
    EXPECT_EQ(rond->dragged[0].rfind("SNAPSHOT~<", 0), 0u) << rond->dragged[0];
    // 123A is the current patient's id, which shows whose snapshot was taken.
    EXPECT_NE(rond->dragged[0].find("123A"), std::string::npos) << rond->dragged[0];
    rond->stop_mode();
}

TEST_P(teaching, the_teaching_file_tool_drags_what_its_buttons_choose) {
    auto* tool = make(new kept_teaching_file, TEACHING_FILE_TEMPLATE, "teaching_file_dialog_class_nt");
    int32_t n = 0;
    for (const image_tree_ref& image : {image_of(cell(0, 0, 0, 0)), image_of(cell(0, 0, 0, 1)),
                                        image_of(cell(0, 0, 1, 0))})
        image->set_attribute(wk::object.sop_instance_uid, ("1.41.9." + std::to_string(++n)).c_str());
    // The same user twice: one ChangeUser, a Refresh each time.
    c_->set_user_id("dr_teach");
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(tool->start_mode(TEACHING_FILE_MODE), 0);
        // Stopped after the first round only: the second start shows what a return by the same
        // user does, and leaves the mode running for the drags below.
        if (i == 0) tool->stop_mode();
    }
    const std::vector<uint32_t> calls = called(tool->m_control.m_hWnd);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), 0x6003002au), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), 0x60030033u), 2);
    // The image button is the choice a started tool begins with.
    EXPECT_EQ(tool->m_image.GetCheck(), port::win::BST_CHECKED);
    const int32_t uid = cell(0, 0, 0, 1)->get_uid();
    struct row {
        port::afx::CButton* button;
        const char* want;
    } rows[] = {
        {&tool->m_image, "Display+Image~Finder~1.41.9.2"},
        {&tool->m_study, "Display+Study~Finder~1.41"},
    };
    for (const row& r : rows) {
        // All four buttons are set each time, because setting one in code does not clear the
        // others; exactly one must be checked for the choice to be clear.
        for (port::afx::CButton* b : {&tool->m_image, &tool->m_series, &tool->m_study, &tool->m_selected})
            b->SetCheck(b == r.button ? port::win::BST_CHECKED : port::win::BST_UNCHECKED);
        tool->dragged.clear();
        EXPECT_EQ(tool->image_left_down(0, 0, uid), 1);
        EXPECT_EQ(tool->dragged, std::vector<std::string>{r.want});
    }
    for (port::afx::CButton* b : {&tool->m_image, &tool->m_series, &tool->m_study, &tool->m_selected})
        b->SetCheck(b == &tool->m_selected ? port::win::BST_CHECKED : port::win::BST_UNCHECKED);
    // Nothing selected: nothing dragged.
    tool->dragged.clear();
    // 0 says that the press was not used, against 1 after a drag.
    EXPECT_EQ(tool->image_left_down(0, 0, uid), 0);
    EXPECT_TRUE(tool->dragged.empty());
    for (const widget_image_ref& c : {cell(0, 0, 0, 0), cell(0, 0, 0, 1), cell(0, 0, 1, 0)})
        image_of(c)->set_selected();
    EXPECT_EQ(tool->image_left_down(0, 0, uid), 1);
    // The press is on the second image, yet all three selected ones are dragged. Their UIDs are
    // joined by backslashes, the separator DICOM uses between values.
    EXPECT_EQ(tool->dragged,
              std::vector<std::string>{"Display+Image~Finder~1.41.9.1\\1.41.9.2\\1.41.9.3"});
    tool->stop_mode();
    EXPECT_FALSE(tool->IsWindowVisible());
}

// Each TEST_P above runs once on SQLite and once on PostgreSQL; the plain TESTs need no database
// and run once.
INSTANTIATE_TEST_SUITE_P(Databases, teaching, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace teaching_test
