// The toolkit requester against real peers (storescp, dcmqrscp) and scripted
// ones: contexts from the database's devices and the caller's list, C-STORE
// of files and objects, N-CREATE and N-SET, bad peers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dicom/toolkit/dtk_ddo.h"
#include "dicom/toolkit/dtk_requester.h"
#include "dicom/toolkit/dtk_status.h"
#include "tests/dicom/support/dicom_net_fixtures.h"
#include "tests/support/dicom_peer.h"
#include "tests/support/log_capture.h"
#include "tests/dicom/support/toolkit_fixture.h"

namespace {

// Drives one requester object at a time through associations and checks return codes, log lines
// and the bytes that reach the other side. Scripted peers run a lambda that records what the
// requester sent and plays back hand-built responses, while storescp and a query peer stand in for
// real nodes. Presentation contexts have to be added before request_assoc, which proposes the
// caller's list after any rows of the named device. Sends need an open association, and
// close_assoc ends it. Locals captured by a peer's lambda are declared before the peer so that
// they outlive it.
const char* const k_ct = "1.2.840.10008.5.1.4.1.1.2";
const char* const k_mr = "1.2.840.10008.5.1.4.1.1.4";
const char* const k_implicit = "1.2.840.10008.1.2";
const char* const k_explicit = "1.2.840.10008.1.2.1";
const char* const k_study_root = "1.2.840.10008.5.1.4.1.2.2.1";
const char* const k_mpps = "1.2.840.10008.3.1.2.3.3";

// Item lengths in association PDUs are big-endian, unlike the little-endian data sets. The casts
// keep bytes of 0x80 and above from sign-extending: bytes 01 02 give 258. The caller must make
// sure that at + 1 is inside the string.
uint16_t be16_at(const std::string& s, size_t at) {
    return static_cast<uint16_t>((static_cast<unsigned char>(s[at]) << 8) | static_cast<unsigned char>(s[at + 1]));
}

// The role selection (0x54) and extended negotiation (0x56) sub-items of an
// A-ASSOCIATE-RQ body, as "uid scu scp" and "uid byte".
void user_items(const std::string& body, std::vector<std::string>& roles, std::vector<std::string>& extended) {
    // The variable items start after 68 fixed bytes: version 2, reserved 2, called title 16,
    // calling title 16, reserved 32. The body is therefore expected without the 6-byte PDU header.
    size_t p = 68;
    while (p + 4 <= body.size()) {
        // Each item has a 4-byte header of type, reserved byte and 16-bit length. The length
        // excludes the header, which is why every step forward adds 4.
        const uint16_t n = be16_at(body, p + 2);
        if (static_cast<unsigned char>(body[p]) == 0x50) {
            // Only the user information item (0x50) is opened. Its sub-items use the same header
            // layout and end at p + 4 + n.
            for (size_t q = p + 4; q + 4 <= p + 4 + n;) {
                const int type = static_cast<unsigned char>(body[q]);
                const uint16_t sn = be16_at(body, q + 2);
                const std::string v = body.substr(q + 4, sn);
                if (type == 0x54 || type == 0x56) {
                    // Both sub-item kinds begin with a 16-bit UID length and the UID. What remains
                    // is the two role bytes for 0x54 or the application information for 0x56.
                    const uint16_t ul = be16_at(v, 0);
                    std::string uid = v.substr(2, ul), rest = v.substr(2 + ul);
                    while (!uid.empty() && uid.back() == 0) uid.pop_back();
                    std::string line = uid;
                    // Bytes are printed as decimal numbers, so role bytes 00 01 after a UID become
                    // "uid 0 1".
                    for (char c : rest) line += " " + std::to_string(static_cast<unsigned char>(c));
                    (type == 0x54 ? roles : extended).push_back(line);
                }
                q += 4 + sn;
            }
        }
        p += 4 + n;
    }
}

// Builds a DIMSE response command set. The message ID being responded to (0000,0120) is always 0
// here, whatever ID the request carried. The extra elements go last, so their tags must lie above
// (0000,0900) to keep the ascending order.
std::string response_command(uint16_t field, uint16_t status, uint16_t data_set_type,
                             const std::string& extra = "") {
    return rq_command(rq_element_us(0, 0x0100, field) + rq_element_us(0, 0x0120, 0) +
                      rq_element_us(0, 0x0800, data_set_type) + rq_element_us(0, 0x0900, status) + extra);
}

// Has no SetUp of its own, so a test decides whether to call warm_caches_and_unlock. The test that
// edits the device table does not call it.
class DtkRequesterDbTest : public rq_toolkit_db_test {};
class DtkRequesterTest : public rq_toolkit_db_test {
protected:
    void SetUp() override {
        rq_toolkit_db_test::SetUp();
        // A fatal failure or skip in the base SetUp only returns from that function, so it has to
        // be checked here before going on with a half-built fixture.
        if (IsSkipped() || HasFatalFailure()) return;
        warm_caches_and_unlock();
    }
};

TEST_P(DtkRequesterDbTest, DeviceRowsAndCallerListAreProposedExactly) {
    warm_caches_and_unlock();
    std::vector<rq_proposed_context> proposed;
    std::string request;
    rq_scripted_peer peer([&](rq_peer_connection& c) {
        if (!c.read_request()) return;
        // Copied before accept(), so both variables are filled by the time request_assoc can
        // return success to the test body.
        proposed = c.contexts;
        request = c.request_body;
        if (c.accept()) c.expect_release();
    });
    dtk_requester_class requester(&handle_);
    rq_log_capture log;
    ASSERT_EQ(requester.add_presentation_context(k_study_root, k_implicit, "T", ""), 0);
    ASSERT_EQ(requester.add_presentation_context(k_ct, k_explicit, "", "SCP"), 0);
    // A repeated entry is not an error: the call returns 0, logs the duplicate and leaves the list
    // as it was. Four calls therefore give a count of 3.
    ASSERT_EQ(requester.add_presentation_context(k_ct, k_explicit, "", "SCP"), 0);
    ASSERT_EQ(requester.add_presentation_context(k_mr, k_implicit, "F", "SCU"), 0);
    EXPECT_TRUE(log.contains("dtk_presentation_context_list_class::add_presentation_context: ignoring duplicate ( " +
                             std::string(k_ct) + ", " + k_explicit + ", , SCP ) "));
    EXPECT_EQ(requester.context_list()->count(), 3);
    ASSERT_EQ(requester.request_assoc("PEER", "127.0.0.1", peer.port(), "RQ7410", "DEMO_STATION", 10), 0);

    // The demo device's rows, in table order, then the caller's list.
    std::vector<std::string> got;
    for (const auto& c : proposed) {
        // Each abstract and transfer syntax pair travels as its own context, so CT with two
        // syntaxes shows up as two contexts.
        ASSERT_EQ(c.transfer_syntaxes.size(), 1u);
        got.push_back(c.abstract_syntax + " " + c.transfer_syntaxes[0]);
    }
    const std::string ile = k_implicit, ele = k_explicit;
    // 13 device rows and 3 caller entries make 16 contexts. All three caller pairs also occur
    // among the device rows, so this also pins that duplicates are dropped only within the
    // caller's list, not between the two sources.
    const std::vector<std::string> expected = {
        "1.2.840.10008.1.1 " + ile, "1.2.840.10008.5.1.4.1.1.2 " + ile, "1.2.840.10008.5.1.4.1.1.2 " + ele,
        "1.2.840.10008.5.1.4.1.1.4 " + ile, "1.2.840.10008.5.1.4.1.1.4 " + ele, "1.2.840.10008.5.1.4.1.1.7 " + ile,
        "1.2.840.10008.5.1.4.1.1.7 " + ele, "1.2.840.10008.5.1.4.1.1.88.11 " + ele,
        "1.2.840.10008.5.1.4.1.1.11.1 " + ele, "1.2.840.10008.1.9 " + ile, "1.2.840.10008.5.1.4.1.2.1.1 " + ile,
        "1.2.840.10008.5.1.4.1.2.2.1 " + ile, "1.2.840.10008.5.1.4.1.2.3.1 " + ile,
        // the caller's list
        std::string(k_study_root) + " " + ile, std::string(k_ct) + " " + ele, std::string(k_mr) + " " + ile};
    EXPECT_EQ(got, expected);
    std::vector<std::string> roles, extended;
    user_items(request, roles, extended);
    // Relational for the device's "T" row and the list's "T" entry; roles only
    // from the list (the device's "SCP" row proposes none).
    EXPECT_EQ(extended, (std::vector<std::string>{std::string(k_study_root) + " 1", std::string(k_study_root) + " 1"}));
    // The bytes are the SCU role, then the SCP role: "SCP" gives 0 1 and "SCU" gives 1 0. The
    // study root entry has an empty role and adds no sub-item.
    EXPECT_EQ(roles, (std::vector<std::string>{std::string(k_ct) + " 0 1", std::string(k_mr) + " 1 0"}));

    EXPECT_EQ(requester.was_negotiated(k_ct), 0);
    EXPECT_EQ(requester.was_negotiated("1.2.3"), DTK_FAILED);
    EXPECT_EQ(requester.was_negotiated(""), DTK_FAILED);
    // A second request on an open association is refused and leaves the first one intact, as the
    // calls after it show.
    EXPECT_EQ(requester.request_assoc("PEER", "127.0.0.1", peer.port(), "RQ7410", "DEMO_STATION", 10),
              DTK_ALREADY_CONNECTED);
    EXPECT_EQ(requester.set_default_timeout(5), 0);
    EXPECT_EQ(requester.close_assoc(), 0);
    EXPECT_EQ(requester.close_assoc(), DTK_NOT_CONNECTED);
    // The answer depends on the association, not on the list: the same UID that was negotiated
    // above now reports not connected.
    EXPECT_EQ(requester.was_negotiated(k_ct), DTK_NOT_CONNECTED);
    EXPECT_EQ(requester.set_default_timeout(5), DTK_NOT_CONNECTED);
}

TEST_P(DtkRequesterDbTest, MissingUidTitleGivesThirteenAndTheNextRequestLoadsAgain) {
    // The row names a service title for which no UID can be found. It is inserted before the first
    // request, so the first load of the device's contexts meets it.
    ASSERT_EQ(run_sql("insert into dtk_device_service (device_title, service_title, xfer_syntax_title) values "
                      "('DEMO_STATION', 'NO_SUCH_TITLE', 'IMPLICIT_VR_LITTLE_ENDIAN')"),
              0);
    dtk_requester_class requester(&handle_);
    {
        rq_scripted_peer peer([](rq_peer_connection& c) { c.read_request(); });
        rq_log_capture log;
        EXPECT_EQ(requester.request_assoc("PEER", "127.0.0.1", peer.port(), "RQ7410", "DEMO_STATION", 10), 13);
        EXPECT_TRUE(log.contains("dtk_requester_class::request_assoc: association negotiation with \"PEER\" failed, "
                                 "code is 13"));
        // The failed request must leave no association behind, or the retry below would be
        // answered as already connected.
        EXPECT_EQ(requester.close_assoc(), DTK_NOT_CONNECTED);
    }
    // Only the table changes between the two requests. Success with the same requester shows that
    // the failed load was not kept.
    ASSERT_EQ(run_sql("delete from dtk_device_service where service_title = 'NO_SUCH_TITLE'"), 0);
    size_t contexts = 0;
    rq_scripted_peer peer([&](rq_peer_connection& c) {
        if (c.read_request() && c.accept()) c.expect_release();
        // Set after the release, so close_assoc may return before this runs. The join below is
        // needed before the count is read.
        contexts = c.contexts.size();
    });
    EXPECT_EQ(requester.request_assoc("PEER", "127.0.0.1", peer.port(), "RQ7410", "DEMO_STATION", 10), 0);
    EXPECT_EQ(requester.close_assoc(), 0);
    peer.join();
    // No caller list was added here, so the 13 contexts are the device's rows alone.
    EXPECT_EQ(contexts, 13u);
}

INSTANTIATE_TEST_SUITE_P(Drivers, DtkRequesterDbTest, ::testing::Values("sqlite", "pg"));

TEST_P(DtkRequesterTest, StoresFilesAndObjectsOnStorescp) {
    rq_temp_dir dir;
    rq_image_fields fields;
    fields.patient_name = "Store^Sam";
    fields.patient_id = "SP1";
    fields.study_uid = "1.2.826.0.1.3680043.9.7410.500";
    fields.series_uid = fields.study_uid + ".1";
    fields.sop_uid = fields.series_uid + ".1";
    fields.study_date = "20240101";
    ASSERT_TRUE(rq_write_image(dir.file("ct.dcm"), fields));
    // storescp does not create its output directory and refuses to start without it.
    rq_run("mkdir -p '" + dir.file("in") + "'");
    const int port = rq_free_port();
    rq_process scp;
    ASSERT_TRUE(scp.start({"storescp", "-aet", "STORESCP", "-od", dir.file("in"), std::to_string(port)}, dir.path(),
                          dir.file("scp.log")));
    // Starting the process does not mean it is listening yet; without this wait the association
    // request could come too early.
    ASSERT_TRUE(rq_wait_for_port(port));

    dtk_requester_class requester(&handle_);
    // Explicit little endian is the only syntax proposed for CT. The later send in implicit
    // depends on that to fail.
    ASSERT_EQ(requester.add_presentation_context(k_ct, k_explicit, "", ""), 0);
    ASSERT_EQ(requester.request_assoc("STORESCP", "127.0.0.1", port, "RQ7410", 10), 0);
    EXPECT_EQ(requester.send_image_by_file(dir.file("ct.dcm").c_str()), 0);
    EXPECT_EQ(requester.last_status().status, 0);
    {
        rq_log_capture log;
        // A file that cannot be opened fails before the association is touched, so the next send
        // still works.
        EXPECT_EQ(requester.send_image_by_file(dir.file("missing.dcm").c_str()), DTK_FILE_OPEN_FAILED);
        EXPECT_TRUE(log.contains("dtk_requester_class::send_image_by_file: unable to open file \"" +
                                 dir.file("missing.dcm") + "\""));
    }
    // The same object from memory; then in a syntax that was not proposed.
    dtk_ddo_class ddo;
    ASSERT_EQ(ddo.read(dir.file("ct.dcm").c_str()), 0);
    EXPECT_EQ(requester.send_image_by_ddo(&ddo), 0);
    // Changes the syntax of the object in memory only. No accepted context carries CT in implicit,
    // so the store fails.
    ASSERT_EQ(ddo.set_transfer_syntax_uid(k_implicit), 0);
    {
        rq_log_capture log;
        EXPECT_EQ(requester.send_image_by_ddo(&ddo), DTK_DIMSE_FAILED);
        EXPECT_TRUE(log.contains("dtk_requester_class::send_image_by_ddo: C-Store failed"));
    }
    EXPECT_EQ(requester.send_image_by_ddo(nullptr), DTK_NULL_DDO);
    EXPECT_EQ(requester.close_assoc(), 0);
    EXPECT_EQ(requester.send_image_by_file(dir.file("ct.dcm").c_str()), DTK_NOT_CONNECTED);
    scp.stop();

    // storescp kept both copies, each with the data set of the original.
    std::string listing;
    rq_run("ls '" + dir.file("in") + "'", &listing);
    std::vector<std::string> names;
    // Splits at newlines and drops a tail without one: "a\nb\n" gives a and b.
    for (size_t p = 0, e; (e = listing.find('\n', p)) != std::string::npos; p = e + 1) names.push_back(listing.substr(p, e - p));
    ASSERT_EQ(names.size(), 1u) << listing;  // the same SOP instance twice: one file name
    EXPECT_EQ(rq_dump_data_set(dir.file("in/" + names[0])), rq_dump_data_set(dir.file("ct.dcm")));
}

TEST_P(DtkRequesterTest, BadPeersLeaveTheRequesterUsable) {
    rq_qr_peer qr;
    ASSERT_TRUE(qr.start({}));
    dtk_requester_class requester(&handle_);
    ASSERT_EQ(requester.add_presentation_context(k_study_root, k_implicit, "", ""), 0);
    {
        rq_log_capture log;
        // Nothing listens on a freshly picked port, so the connect itself fails. The last
        // argument, 5, is the timeout quoted in the log line.
        EXPECT_EQ(requester.request_assoc("NOBODY", "127.0.0.1", rq_free_port(), "RQ7410", 5), DTK_CONNECT_FAILED);
        EXPECT_TRUE(log.contains("dtk_requester_class::request_assoc: connection to \"NOBODY\" failed"));
        EXPECT_TRUE(log.contains("dtk_requester_class::request_assoc: connect failed, details: Timeout was set to : 5"));
    }
    {
        rq_log_capture log;
        // Here the TCP connection succeeds and the peer rejects the called title, which gives a
        // different code from a failed connect.
        EXPECT_EQ(requester.request_assoc("WRONG", "127.0.0.1", qr.port, "RQ7410", 5), DTK_ASSOCIATION_FAILED);
        EXPECT_TRUE(log.contains("dtk_requester_class::request_assoc: association negotiation with \"WRONG\" failed"));
        EXPECT_EQ(requester.close_assoc(), DTK_NOT_CONNECTED);
    }
    // The same requester connects with the context list added at the start, so neither failure
    // cleared it.
    EXPECT_EQ(requester.request_assoc("QRSCP", "127.0.0.1", qr.port, "RQ7410", 5), 0);
    EXPECT_EQ(requester.was_negotiated(k_study_root), 0);
    EXPECT_EQ(requester.close_assoc(), 0);
}

TEST_P(DtkRequesterTest, NCreateAndNSet) {
    std::string create_command, set_command;
    std::vector<std::string> event_answers;
    rq_scripted_peer peer([&](rq_peer_connection& c) {
        if (!c.read_request() || !c.accept()) return;
        std::string data;
        int ctx = 0;
        if (!c.read_message(create_command, data, ctx)) return;
        // Two event reports while the response is awaited, without and with
        // a data set.
        for (int with_data = 0; with_data < 2; ++with_data) {
            // An N-EVENT-REPORT request (command field 0x0100) with message ID 7 and event type 1.
            // Data set type 0x0101 means that no data set follows; any other value, here 0,
            // announces one.
            const std::string event =
                rq_command(rq_element_ui(0, 0x0002, k_mpps) + rq_element_us(0, 0x0100, 0x0100) +
                           rq_element_us(0, 0x0110, 7) + rq_element_us(0, 0x0800, with_data ? 0 : 0x0101) +
                           rq_element_ui(0, 0x1000, "1.2.3.9") + rq_element_us(0, 0x1002, 1));
            c.send_message(ctx, event, with_data ? rq_element_text(0x0010, 0x0020, "EV1") : "");
            std::string answer, answer_data;
            // The peer holds back the N-CREATE response until each event is answered, so the
            // requester has to serve events inside its own n_create call.
            if (!c.read_message(answer, answer_data, ctx)) return;
            event_answers.push_back(answer);
        }
        c.send_message(ctx,
                       response_command(0x8140, 0, 0x0101,
                                        rq_element_ui(0, 0x1000, "1.2.826.0.1.3680043.9.7410.42")),
                       "");
        // The n_set calls with empty or null UIDs send nothing, so the first message read here is
        // the one with valid arguments.
        if (!c.read_message(set_command, data, ctx)) return;
        c.send_message(ctx, response_command(0x8120, 0x0106, 0x0101, rq_element_text(0, 0x0902, "bad value")), "");
        c.expect_release();
    });
    dtk_requester_class requester(&handle_);
    std::vector<std::string> event_inputs;
    requester.set_n_event_report_function(
        [](qsl_database_handle_class*, dtk_requester_class*, dicom_cmd_class*, dtk_ddo_class* input, dicom_cmd_class*,
           dtk_ddo_class*, void* context) {
            // input is used without a null check because the hook is not called for the event
            // without a data set.
            norva_string_class pid;
            input->get_string(0x00100020, pid);
            static_cast<std::vector<std::string>*>(context)->push_back(pid.str());
            return 1;
        },
        &event_inputs);
    requester.set_nagle(0);
    ASSERT_EQ(requester.add_presentation_context(k_mpps, k_implicit, "", ""), 0);
    ASSERT_EQ(requester.request_assoc("PEER", "127.0.0.1", peer.port(), "RQ7410", 10), 0);
    dtk_ddo_class ddo;
    ASSERT_EQ(ddo.set_string(0x00100020, "P1"), 0);
    char uid[10];
    EXPECT_EQ(requester.n_create(k_mpps, uid, sizeof uid, &ddo), 0);
    EXPECT_STREQ(uid, "1.2.826.0");
    std::string v;
    ASSERT_TRUE(rq_find_element(create_command, 0, 0x0100, v));
    // 0x0140 is the N-CREATE request; a response sets the high bit, hence 0x8140 in the peer and
    // 0x8100 for the event answers.
    EXPECT_EQ(rq_us_of(v), 0x0140);
    // Both event reports answered with success and no data set; the hook saw
    // only the one that carried data.
    ASSERT_EQ(event_answers.size(), 2u);
    for (const std::string& a : event_answers) {
        ASSERT_TRUE(rq_find_element(a, 0, 0x0100, v));
        EXPECT_EQ(rq_us_of(v), 0x8100);
        ASSERT_TRUE(rq_find_element(a, 0, 0x0900, v));
        EXPECT_EQ(rq_us_of(v), 0);
        ASSERT_TRUE(rq_find_element(a, 0, 0x0800, v));
        EXPECT_EQ(rq_us_of(v), 0x0101);
    }
    EXPECT_EQ(event_inputs, std::vector<std::string>{"EV1"});

    // Refused before anything is sent.
    EXPECT_EQ(requester.n_set(k_mpps, "", &ddo), DTK_SOP_INSTANCE_EMPTY);
    EXPECT_EQ(requester.n_set(k_mpps, nullptr, &ddo), DTK_SOP_INSTANCE_NULL);
    EXPECT_EQ(requester.n_set("", "1.2", &ddo), DTK_SOP_CLASS_EMPTY);
    EXPECT_EQ(requester.n_create(nullptr, uid, sizeof uid, &ddo), DTK_SOP_CLASS_NULL);
    rq_log_capture log;
    // The peer answers with status 0x0106, which is 256 + 6 = 262 in the log. The call returns a
    // general failure, and last_status keeps the peer's own code.
    EXPECT_EQ(requester.n_set(k_mpps, "1.2.826.0.1.3680043.9.7410.42", &ddo), DTK_DIMSE_FAILED);
    EXPECT_TRUE(log.contains("dtk_requester_class::n_set: N-Set DICOM status is non-zero, DICOM status is 262, "
                             "DICOM error comment is \"bad value\""));
    EXPECT_EQ(requester.last_status().status, 0x0106);
    ASSERT_TRUE(rq_find_element(set_command, 0, 0x1001, v));
    // The UID has 29 characters and DICOM values have even length, so it is sent with one trailing
    // NUL as 30 bytes. The explicit length keeps that NUL in the expected string.
    EXPECT_EQ(v, std::string("1.2.826.0.1.3680043.9.7410.42\0", 30));
    EXPECT_EQ(requester.close_assoc(), 0);
}

// Runs once per test on sqlite, unlike the suite above, which runs on both drivers.
INSTANTIATE_TEST_SUITE_P(Drivers, DtkRequesterTest, ::testing::Values("sqlite"));

}  // namespace
