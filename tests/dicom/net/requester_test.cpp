// DIMSE commands and the requester against real peers (storescp, dcmqrscp,
// wlmscpfs) and scripted peers for the exchanges no Debian program offers.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <poll.h>
#include <string>
#include <vector>

#include "base/norva_file.h"
#include "base/norva_socket.h"
#include "dicom/net/dicom_cmd.h"
#include "dicom/data/dicom_data.h"
#include "dicom/net/dicom_requester.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "port/core/clock.h"
#include "base/string_tokenizer.h"
#include "tests/dicom/support/dicom_net_fixtures.h"
#include "tests/support/dicom_peer.h"
#include "tests/support/log_capture.h"

namespace {

// UIDs from the DICOM standard: CT image storage, two transfer syntaxes, the patient root, study
// root and worklist query models, and storage commitment.
const char* const k_ct = "1.2.840.10008.5.1.4.1.1.2";
const char* const k_implicit = "1.2.840.10008.1.2";
const char* const k_explicit = "1.2.840.10008.1.2.1";
const char* const k_patient_root = "1.2.840.10008.5.1.4.1.2.1.1";
const char* const k_study_root = "1.2.840.10008.5.1.4.1.2.2.1";
const char* const k_worklist = "1.2.840.10008.5.1.4.31";
const char* const k_storage_commitment = "1.2.840.10008.1.20.1";

// A requester that keeps every identifier and can stop after some.
struct collecting_requester : dicom_requester_class {
    using dicom_requester_class::dicom_requester_class;
    // Holds references, so the identifiers stay valid after c_find returns. Rows pile up over
    // queries; a test that runs several must clear them in between.
    std::vector<norva_ref_ptr<dicom_base_data_class>> rows;
    // Zero means no limit.
    size_t stop_after = 0;
    // Called for an identifier that arrives with a find response; a negative result makes c_find
    // cancel the query. The row is stored before the check, so with stop_after at 2 the second row
    // is kept and then ends the query.
    int handle_c_find_response(dicom_cmd_class& response, norva_ref_ptr<dicom_base_data_class>& identifier) override {
        rows.push_back(identifier);
        return (stop_after && rows.size() >= stop_after) ? -1 : 0;
    }
};

struct station {
    norva_tcp_client_class connection{SOCK_STREAM, 0};
    // Must stay declared after connection. The requester's destructor may still send an abort, as
    // DestructorAbortsAHalfNegotiatedAssociation shows, and needs the connection alive for that.
    collecting_requester requester;
    station(int port, const char* called)
        : requester(&connection, called, "STATION", 16384, "1.2.840.10008.3.1.1.1", "1.2.124.806417.1.1",
                    "NORVA22JAN97") {
        // Gives the connection a time-out of 5 seconds before it is used; the trickling tests set
        // a longer one afterwards.
        connection.set_timeout(5);
        EXPECT_EQ(connection.connect(port, "127.0.0.1"), 0);
    }
};

// Encodes a data set as it would be sent, by asking it for its value list and joining the bytes of
// the segments in order. Tests compare the result with bytes they built by hand.
std::string set_bytes(dicom_base_data_class& d) {
    uint32_t position = 0;
    dicom_value_list_class* list = d.get_list(position);
    std::string out;
    for (dicom_segment_node* n = list->first_segment(); n; n = list->next_segment(n)) {
        std::string part(n->ref->length(), '\0');
        // An empty segment has no first byte to unpack into, so it is skipped.
        if (!part.empty()) n->ref->unpack_bytes(0, &part[0], static_cast<uint32_t>(part.size()));
        out += part;
    }
    return out;
}

// Reads a 16-bit element of group 0 from an encoded command. 0xFFFF stands for an absent element,
// so a missing field fails a comparison instead of passing as 0.
uint16_t us(const std::string& set, uint16_t element) {
    std::string v;
    return rq_find_element(set, 0, element, v) ? rq_us_of(v) : 0xFFFF;
}

// Reads a text or UID element of group 0 without its padding. DICOM values have even length, so an
// odd UID ends in a NUL and odd text in a space: "Refused: Out Of Resources" has 25 characters and
// travels as 26. An absent element gives a marker that differs from an empty value.
std::string ui(const std::string& set, uint16_t element) {
    std::string v;
    if (!rq_find_element(set, 0, element, v)) return "<absent>";
    while (!v.empty() && (v.back() == '\0' || v.back() == ' ')) v.pop_back();
    return v;
}

// ---------------------------------------------------------------- commands

TEST(DicomCommand, RequestsAndResponses) {
    rq_log_capture cap(7);
    dicom_c_store_request_class store(k_ct, "1.2.3.4", 0);
    EXPECT_EQ(store.command_field(), DICOM_C_STORE_RQ);
    EXPECT_EQ(store.data_set_type(), DICOM_DATA_SET_PRESENT);
    // A request has no status element; the getter reports that with its own constant instead of 0,
    // which would read as success.
    EXPECT_EQ(store.status(), DICOM_STATUS_ABSENT);
    // The expected elements are SOP class, command field 1, message ID 0, priority 2, data set
    // type 0 (a data set follows) and instance UID. There is no group length among them, though
    // NCreateAndNSet finds one in the command its peer reads.
    const std::string expected =
        rq_element_ui(0, 0x0002, k_ct) + rq_element_us(0, 0x0100, 1) + rq_element_us(0, 0x0110, 0) +
        rq_element_us(0, 0x0700, 2) + rq_element_us(0, 0x0800, 0) + rq_element_ui(0, 0x1000, "1.2.3.4");
    EXPECT_EQ(set_bytes(store), expected);  // implicit VR little endian, tag order

    // A C-CANCEL for a C-STORE has no command field.
    dicom_c_cancel_request_class cancel(store);
    EXPECT_EQ(cancel.command_field(), DICOM_STATUS_ABSENT);
    EXPECT_EQ(cancel.data_set_type(), DICOM_NO_DATA_SET);
    // Preset to 9, so that reading 0 proves the message ID was written even though the cancel as a
    // whole is not defined.
    uint16_t id = 9;
    EXPECT_EQ(cancel.get_short(DICOM_tag_message_id_being_responded_to, id), 0);
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "dicom_c_cancel_request_class::dicom_c_cancel_request_class: C-Cancel not defined for this command type."));
    dicom_c_find_request_class find(k_study_root, 0);
    // A C-FIND can be cancelled, so here the command field is filled in.
    dicom_c_cancel_request_class find_cancel(find);
    EXPECT_EQ(find_cancel.command_field(), DICOM_C_CANCEL_RQ);

    // A C-STORE response built from an N-SET holds nothing at all.
    dicom_n_set_request_class nset("1.2.840.10008.5.1.1.1", "1.2.3", 0);
    // N commands announce their data set with another value than C commands, 0x0100 instead of 0.
    // Only 0x0101 means that none follows.
    EXPECT_EQ(nset.data_set_type(), DICOM_DATA_SET_PRESENT_N);
    dicom_c_store_response_class wrong(nset, 0);
    // Length 0 shows that nothing was half filled: a command of the wrong kind is detected before
    // any element is set.
    EXPECT_EQ(wrong.get_length(), 0u);
    EXPECT_TRUE(rq_logged(cap, 'E', ": Incorrect command passed"));

    // A request without an instance UID gives an empty one.
    dicom_cmd_class bare;
    // Built by hand from the base class, because the C-STORE request constructor takes an instance
    // UID and this case needs a request lacking one.
    bare.set_command_field(DICOM_C_STORE_RQ);
    bare.set_affected_sop_class_uid(k_ct);
    bare.set_message_id(5);
    dicom_c_store_response_class rsp(bare, 0xB000);
    norva_string_class instance;
    // The call succeeds with an empty string, so the element is present but empty in the response.
    EXPECT_EQ(rsp.get_affected_sop_instance_uid(instance), 0);
    EXPECT_EQ(instance.length(), 0);
    EXPECT_EQ(rsp.status(), 0xB000);
    EXPECT_EQ(rsp.data_set_type(), DICOM_NO_DATA_SET);
    uint16_t status = 0;
    norva_string_class comment("untouched");
    // Without a comment element the call returns -1, yet it has already delivered the status and
    // leaves the comment argument as it was. A caller can use the status even on this failure.
    EXPECT_EQ(rsp.get_status_and_comment(status, comment), -1);
    EXPECT_EQ(status, 0xB000);
    EXPECT_EQ(comment.str(), "untouched");
    // Replaces the status 0xB000 set by the constructor and adds the comment, after which the same
    // getter succeeds.
    rsp.set_status_and_comment(DICOM_STATUS_OUT_OF_RESOURCES, "Refused: Out Of Resources");
    EXPECT_EQ(rsp.get_status_and_comment(status, comment), 0);
    EXPECT_EQ(comment.str(), "Refused: Out Of Resources");

    dicom_n_create_request_class create("1.2.840.10008.5.1.1.1", "1.2.3", 0);
    norva_string_class cls;
    EXPECT_EQ(create.get_affected_sop_class_uid(cls), 0);
    EXPECT_EQ(create.command_field(), DICOM_N_CREATE_RQ);
}

// ---------------------------------------------------------------- C-STORE with storescp

TEST(DicomRequester, StoresOnStorescp) {
    rq_temp_dir dir;
    rq_image_fields fields{"Store^Sam", "PIDS", "1.2.826.0.1.3680043.9.7410.9", "ACCS", "20240505",
                       "1.2.826.0.1.3680043.9.7410.9.1", "1.2.826.0.1.3680043.9.7410.9.1.1", 64, 64};
    const std::string image = dir.file("image.dcm");
    ASSERT_TRUE(rq_write_image(image, fields));
    const std::string out = dir.file("in");
    // storescp expects its output folder to exist when it starts.
    rq_run("mkdir -p '" + out + "'");
    const int port = rq_free_port();
    rq_process scp;
    ASSERT_TRUE(scp.start({"storescp", "-od", out, std::to_string(port)}, dir.path(), dir.file("scp.log")));
    // The process exists before it listens; connecting earlier could be refused.
    ASSERT_TRUE(rq_wait_for_port(port));

    rq_log_capture cap(7);
    station s(port, "STORESCP");
    // Only explicit VR is proposed, which is what makes the implicit request below fail.
    s.requester.add_presentation_context(k_ct, 1, k_explicit);
    ASSERT_EQ(s.requester.negotiate(), 0);

    // The toolkit's read leaves the pixel data in the file; it is streamed from there.
    dtk_ddo_class ddo;
    ASSERT_EQ(ddo.read_smart(image.c_str()), 0);
    // The file's own syntax has to be the one named to c_store, since the data set is to go out on
    // a context with that syntax.
    ASSERT_STREQ(ddo.get_transfer_syntax_uid(), k_explicit);
    dicom_data_class& data = *ddo.get_data_object();
    uint32_t position = 0;
    dicom_value_list_class* list = data.get_list(position);
    // Checked with ASSERT because the next line dereferences this pointer.
    ASSERT_NE(list->segments()->last(), nullptr);
    EXPECT_EQ(norva_ref_list_element<dicom_value_class>(list->segments()->last())->storage_kind(), DICOM_STORAGE_FILE_REF);
    dicom_cmd_class response;
    // The refusal comes from the lookup of the context, before anything is sent, so the
    // association stays usable for the store that follows.
    EXPECT_EQ(s.requester.c_store(data, response, k_implicit), -1);  // not the syntax that was accepted
    EXPECT_TRUE(rq_logged(cap, 'I', ": presentation context not negotiated"));
    ASSERT_EQ(s.requester.c_store(data, response, k_explicit), 0) << cap.text();
    EXPECT_EQ(response.status(), 0);
    norva_string_class instance;
    response.get_affected_sop_instance_uid(instance);
    EXPECT_EQ(instance.str(), fields.sop_uid);

    // A data set with an instance UID but no SOP class: without the class there is no way to
    // choose a presentation context, and c_store gives up with an error.
    dicom_data_class no_class(2, 2);
    no_class.set_uid(DICOM_tag_sop_instance_uid, "1.2.3");
    EXPECT_EQ(s.requester.c_store(no_class, response, k_explicit), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "dicom_requester_class::c_store: no sop class specified, not sending image."));
    EXPECT_EQ(s.requester.request_release(), 0);

    // storescp names a received file after the modality and the SOP instance UID.
    const std::string received = out + "/CT." + fields.sop_uid;
    // The data sets are compared as dumps, not the files as bytes, because the receiver writes its
    // own file header.
    const std::vector<std::string> sent_dump = rq_dump_data_set(image), received_dump = rq_dump_data_set(received);
    // Guards the comparison: two empty dumps would also be equal. The server log tells why nothing
    // arrived.
    ASSERT_FALSE(received_dump.empty()) << rq_read_file(dir.file("scp.log"));
    EXPECT_EQ(received_dump, sent_dump);
}

// ---------------------------------------------------------------- Orthanc as a second peer

// Images stored through the requester are found again, by the requester and
// by findscu alike, on a second implementation of both services.
TEST(DicomRequester, StoresAndFindsOnOrthanc) {
    rq_temp_dir dir;
    rq_process orthanc;
    int port = 0;
    // The port is an output of the start call, so it can be used only after this line.
    ASSERT_TRUE(rq_start_orthanc(orthanc, dir.path(), port)) << rq_read_file(dir.file("orthanc.log"));
    std::vector<rq_image_fields> images;
    for (int i = 1; i <= 3; ++i) {
        // Images 1 and 2 share a study and image 3 has its own, which makes two studies out of
        // three images. Accession numbers differ within the shared study; the test does not say
        // which one the server must report, only that both clients see the same.
        rq_image_fields f{"Orthanc^Olga", "PIDO", "1.2.826.0.1.3680043.9.7410.31." + std::to_string(i <= 2 ? 1 : 2),
                          "ACCO" + std::to_string(i), "2024060" + std::to_string(i),
                          "1.2.826.0.1.3680043.9.7410.31.9." + std::to_string(i),
                          "1.2.826.0.1.3680043.9.7410.31.9." + std::to_string(i) + ".1", 64, 64};
        images.push_back(f);
    }
    rq_log_capture cap(7);
    {
        // The inner scope ends the storing association and its connection before findscu and the
        // second station connect.
        station s(port, "ORTHANC");
        s.requester.add_presentation_context(k_ct, 1, k_explicit);
        ASSERT_EQ(s.requester.negotiate(), 0) << cap.text();
        for (size_t i = 0; i < images.size(); ++i) {
            const std::string path = dir.file("img" + std::to_string(i) + ".dcm");
            ASSERT_TRUE(rq_write_image(path, images[i]));
            // A fresh object for each file, so nothing read from the previous image is carried
            // into the next store.
            dtk_ddo_class ddo;
            ASSERT_EQ(ddo.read_smart(path.c_str()), 0);
            dicom_cmd_class response;
            ASSERT_EQ(s.requester.c_store(*ddo.get_data_object(), response, k_explicit), 0) << cap.text();
            EXPECT_EQ(response.status(), 0);
        }
        EXPECT_EQ(s.requester.request_release(), 0);
    }
    // Both sides reduce their answers to these tags in this order, which makes the identifiers
    // comparable.
    const std::vector<std::string> tags = {"0020,000d", "0010,0010", "0008,0050"};
    // The same query as the one built below. A key without a value matches everything and asks for
    // the attribute to be returned.
    std::vector<rq_identifier> theirs =
        rq_findscu(dir.path(), port, "ORTHANC",
                   {"-S", "-k", "0008,0052=STUDY", "-k", "0010,0020=PIDO", "-k", "0020,000d", "-k", "0010,0010", "-k",
                    "0008,0050"},
                   tags);
    // A new association is needed, because the first proposed only CT storage and contexts are
    // fixed once negotiated.
    station s(port, "ORTHANC");
    s.requester.add_presentation_context(k_study_root, 1, k_implicit);
    ASSERT_EQ(s.requester.negotiate(), 0);
    dicom_data_class q(2, 1);
    q.set_string(DICOM_tag_query_retrieve_level, "STUDY");
    q.set_string(DICOM_tag_patient_id, "PIDO");
    // An empty UID is a return key here, not a condition; only the level and the patient ID
    // restrict the query.
    q.set_uid(DICOM_tag_study_instance_uid, "");
    q.set_string(DICOM_tag_patient_name, "");
    q.set_string(DICOM_tag_accession_number, "");
    dicom_cmd_class response;
    ASSERT_EQ(s.requester.c_find(DICOM_MODEL_STUDY_ROOT, q, response), 0) << cap.text();
    EXPECT_EQ(s.requester.request_release(), 0);
    std::vector<rq_identifier> ours;
    for (auto& row : s.requester.rows) ours.push_back(rq_identifier_of(*row, tags));
    // Servers may answer in any order, so both lists are sorted before they are compared.
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    // Two studies, not three images: the count also keeps two empty lists from passing as equal.
    EXPECT_EQ(ours.size(), 2u);
    EXPECT_EQ(ours, theirs);
}

// ---------------------------------------------------------------- C-FIND with dcmqrscp and wlmscpfs

TEST(DicomRequester, FindsLikeFindscu) {
    rq_qr_peer qr;
    // rq_qr_peer supplies the server and its folder; the port and log files used below belong to
    // it.
    ASSERT_TRUE(qr.start());
    struct query {
        int32_t model;
        const char* level;
        std::vector<std::pair<std::string, std::string>> keys;  // tag, value
    };
    // Covers both query models, a patient key, a date key and a wildcard that matches nobody. The
    // last one checks that a query with no rows still ends with success.
    const std::vector<query> queries = {
        {DICOM_MODEL_PATIENT_ROOT, "PATIENT", {{"0010,0010", ""}, {"0010,0020", ""}}},
        {DICOM_MODEL_PATIENT_ROOT, "STUDY", {{"0010,0020", "PID2"}, {"0020,000d", ""}, {"0008,0050", ""}}},
        {DICOM_MODEL_STUDY_ROOT, "STUDY", {{"0020,000d", ""}, {"0008,0020", "20240102"}, {"0010,0010", ""}}},
        {DICOM_MODEL_STUDY_ROOT, "STUDY", {{"0020,000d", ""}, {"0010,0010", "Nobody*"}}},
    };
    // findscu first: the peer serves one association at a time.
    std::vector<std::vector<rq_identifier>> expected;
    for (const query& q : queries) {
        // The model picks findscu's -P or -S option, the counterpart of the model passed to c_find
        // below.
        std::vector<std::string> options = {q.model == DICOM_MODEL_PATIENT_ROOT ? "-P" : "-S", "-k",
                                            std::string("0008,0052=") + q.level};
        std::vector<std::string> tags;
        for (const auto& k : q.keys) {
            options.push_back("-k");
            // An empty value leaves "tag=", which asks for the attribute without restricting the
            // match.
            options.push_back(k.first + "=" + k.second);
            tags.push_back(k.first);
        }
        expected.push_back(rq_findscu(qr.dir.path(), qr.port, "QRSCP", options, tags));
        std::sort(expected.back().begin(), expected.back().end());
    }
    // These counts pin the reference itself. Without them a findscu that failed and returned
    // nothing would agree with a requester that returned nothing.
    EXPECT_EQ(expected[0].size(), 3u);
    EXPECT_EQ(expected[2].size(), 3u) << rq_read_file(qr.dir.file("qr.log")) << rq_read_file(qr.dir.file("findscu.log"));
    EXPECT_EQ(expected[3].size(), 0u);

    rq_log_capture cap(7);
    station s(qr.port, "QRSCP");
    // Both models are negotiated on one association, since the loop switches between them without
    // reconnecting.
    s.requester.add_presentation_context(k_patient_root, 1, k_implicit);
    s.requester.add_presentation_context(k_study_root, 1, k_implicit);
    ASSERT_EQ(s.requester.negotiate(), 0);
    for (size_t i = 0; i < queries.size(); ++i) {
        const query& q = queries[i];
        dicom_data_class identifier(2, 1);
        identifier.set_string(DICOM_tag_query_retrieve_level, q.level);
        std::vector<std::string> tags;
        for (const auto& k : q.keys) {
            // Splits "0010,0020" at fixed places: characters 0 to 3 give group 0x0010, characters
            // 5 to 8 give element 0x0020, and the comma at 4 is skipped.
            const uint16_t g = static_cast<uint16_t>(std::stoul(k.first.substr(0, 4), nullptr, 16));
            const uint16_t e = static_cast<uint16_t>(std::stoul(k.first.substr(5, 4), nullptr, 16));
            // The study instance UID is the one UID among these keys. UIDs are padded with a NUL
            // and text with a space, so it needs its own setter.
            if (g == 0x0020 && e == 0x000d)
                identifier.set_uid(dicom_string_tag_class(g, e), k.second.c_str());
            else
                identifier.set_string(dicom_string_tag_class(g, e), k.second.c_str());
            tags.push_back(k.first);
        }
        // The collector never empties itself; rows of the previous query would be counted again.
        s.requester.rows.clear();
        dicom_cmd_class response;
        ASSERT_EQ(s.requester.c_find(q.model, identifier, response), 0) << cap.text();
        EXPECT_EQ(response.status(), 0);
        std::vector<rq_identifier> ours;
        for (auto& row : s.requester.rows) ours.push_back(rq_identifier_of(*row, tags));
        std::sort(ours.begin(), ours.end());
        EXPECT_EQ(ours, expected[i]) << q.level;
    }

    // Stopped by the hook after two of six studies: the query ends as
    // cancelled, and the next query on the association gets its own answers.
    dicom_data_class all(2, 1);
    all.set_string(DICOM_tag_query_retrieve_level, "STUDY");
    all.set_uid(DICOM_tag_study_instance_uid, "");
    s.requester.rows.clear();
    s.requester.stop_after = 2;
    dicom_cmd_class response;
    EXPECT_EQ(s.requester.c_find(DICOM_MODEL_STUDY_ROOT, all, response), DICOM_FIND_CANCELLED);
    // A pending status would mean that the cancelled query still had answers on the way. The wait
    // has to run on to the final response, or leftovers would be read as answers to the next
    // query.
    EXPECT_NE(response.status(), DICOM_STATUS_PENDING);
    // Both must be reset: the old rows would spoil the count, and the old limit would cancel the
    // next query as well.
    s.requester.rows.clear();
    s.requester.stop_after = 0;
    EXPECT_EQ(s.requester.c_find(DICOM_MODEL_STUDY_ROOT, all, response), 0);
    // Six rows are the whole set, with none missing and none left over from the cancelled query.
    EXPECT_EQ(s.requester.rows.size(), 6u);
    // An unknown model is refused by name, while the worklist below is a known model that fails
    // for want of a context.
    EXPECT_EQ(s.requester.c_find(7, all, response), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "dicom_requester_class::c_find: unknown model"));
    EXPECT_EQ(s.requester.c_find(DICOM_MODEL_WORKLIST, all, response), -1);  // not proposed
}

TEST(DicomRequester, UnknownCalledTitleIsRejected) {
    rq_qr_peer qr;
    ASSERT_TRUE(qr.start());
    // The tests that look for 'S' lines open their capture with 199; those that use 7 look only
    // for 'E', 'I' and 'D' lines.
    rq_log_capture cap(199);
    // The connection itself succeeds; the title is judged only when the association is requested.
    station s(qr.port, "NOSUCHAE");
    s.requester.add_presentation_context(k_study_root, 1, k_implicit);
    EXPECT_EQ(s.requester.negotiate(), -1);
    EXPECT_TRUE(rq_logged(cap, 'S', "Association rejected with codes for DICOM service user called title not recognized"))
        << cap.text();
}

TEST(DicomRequester, WorklistLikeFindscu) {
    rq_worklist_peer wl;
    ASSERT_TRUE(wl.start());
    station s(wl.port, "WLM");
    s.requester.add_presentation_context(k_worklist, 1, k_implicit);
    ASSERT_EQ(s.requester.negotiate(), 0);
    dicom_data_class q(2, 1);
    q.set_string(DICOM_tag_patient_name, "");
    q.set_string(DICOM_tag_patient_id, "");
    q.set_string(DICOM_tag_accession_number, "");
    // In a worklist query the modality belongs to the scheduled procedure step, so it goes into a
    // nested sequence item and not to the top level. The item is filled before it is added and the
    // sequence before it is set, so the result does not depend on when either is copied.
    dicom_sq_class steps(2, 1);
    dicom_sq_item_class step(2, 1);
    step.set_string(DICOM_tag_modality, "CT");
    steps.add(step);
    q.set_sq(DICOM_tag_scheduled_procedure_step_sequence, steps);
    dicom_cmd_class response;
    ASSERT_EQ(s.requester.c_find(DICOM_MODEL_WORKLIST, q, response), 0);
    const std::vector<std::string> tags = {"0010,0010", "0010,0020", "0008,0050"};
    std::vector<rq_identifier> ours;
    for (auto& row : s.requester.rows) ours.push_back(rq_identifier_of(*row, tags));
    // findscu reaches the same nested key with a path, item 0 of the sequence, instead of building
    // the item.
    std::vector<rq_identifier> theirs =
        rq_findscu(wl.dir.path(), wl.port, "WLM",
                   {"-W", "-k", "0010,0010", "-k", "0010,0020", "-k", "0008,0050", "-k",
                    "ScheduledProcedureStepSequence[0].Modality=CT"},
                   tags);
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    // Keeps the comparison from passing on two empty lists, as a query with a misplaced modality
    // key might give.
    EXPECT_EQ(ours.size(), 2u);
    EXPECT_EQ(ours, theirs);
}

// ---------------------------------------------------------------- scripted peers

std::string rsp_command(uint16_t field, uint16_t status, uint16_t data_type, const std::string& extra = "") {
    // Builds a response to message 0, the ID the requester uses in these tests. Elements must
    // stand in ascending order, so extra comes first: callers pass only the SOP class, element
    // 0x0002, in it. A data_type of 0x0101 means no data set follows; other values announce one.
    return rq_command(extra + rq_element_us(0, 0x0100, field) + rq_element_us(0, 0x0120, 0) +
                      rq_element_us(0, 0x0800, data_type) + rq_element_us(0, 0x0900, status));
}

TEST(DicomRequester, NCreateAndNSet) {
    // The data set as it must reach the peer: implicit VR, since that is the only syntax proposed.
    const std::string data_in = rq_element_text(0x0010, 0x0020, "PID9");
    // Filled by the script with command and data set in turn, two entries for one message; the
    // checks at the end rely on that order.
    std::vector<std::string> seen;
    rq_scripted_peer peer([&](rq_peer_connection& c) {
        if (!c.read_request() || !c.accept()) return;
        std::string cmd, data;
        int ctx = 0;
        // N-CREATE with its data set, answered with a data set.
        if (!c.read_message(cmd, data, ctx)) return;
        seen.push_back(cmd);
        seen.push_back(data);
        // 0x8140 is the N-CREATE response. Its data set type 0 makes the requester go on to read
        // the data set that follows.
        c.send_message(ctx, rsp_command(0x8140, 0, 0, rq_element_ui(0, 0x0002, k_storage_commitment)),
                       rq_element_text(0x0008, 0x0050, "BACK"));
        // N-SET announcing a data set it does not have: goes without one.
        if (!c.read_message(cmd, data, ctx)) return;
        seen.push_back(cmd);
        seen.push_back(data);
        // 0x8120 is the N-SET response, with a failure status and no data set.
        c.send_message(ctx, rsp_command(0x8120, 0x0106, 0x0101), "");
        c.expect_release();
    });
    rq_log_capture cap(7);
    station s(peer.port(), "PEER");
    s.requester.add_presentation_context(k_storage_commitment, 1, k_implicit);
    ASSERT_EQ(s.requester.negotiate(), 0);

    dicom_n_create_request_class create(k_storage_commitment, "1.2.3.99", 0);
    dicom_data_class data(2, 1), response_data(2, 1);
    data.set_string(DICOM_tag_patient_id, "PID9");
    dicom_cmd_class response;
    // Returns 0 once the exchange is complete and fills both the response command and, when one
    // came, the response data set.
    ASSERT_EQ(s.requester.n_default(create, data, response, response_data), 0) << cap.text();
    EXPECT_EQ(response.status(), 0);
    norva_string_class back;
    EXPECT_EQ(response_data.get_string(DICOM_tag_accession_number, back), 0);
    EXPECT_EQ(back.str(), "BACK");
    // The data type line ends before the next one starts.
    const std::vector<std::string> lines = cap.lines();
    // Matches only at the end of a captured line, so text run on after the value would fail the
    // test. The size check comes first because the subtraction would wrap around for a shorter
    // line.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        const std::string tail = "dicom_requester_class::n_default: data_type=0x0000";
        return l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
    })) << cap.text();

    dicom_n_set_request_class set(k_storage_commitment, "1.2.3.99", 0);
    // The command class announces a data set, but this one has no elements. The peer must
    // therefore see the type changed to 0x0101, as checked below, or it would wait for data that
    // never comes.
    dicom_data_class empty(2, 1);
    ASSERT_EQ(s.requester.n_default(set, empty, response, response_data), 0);
    EXPECT_EQ(response.status(), 0x0106);  // the caller judges the status
    EXPECT_TRUE(rq_logged(cap, 'D', ": refusing implementation request to send empty dataset"));
    EXPECT_EQ(set.data_set_type(), DICOM_DATA_SET_PRESENT_N);  // the caller's command is left alone
    EXPECT_EQ(s.requester.request_release(), 0);
    // The script writes seen until it ends, so the vector is read only after join.
    peer.join();

    // An ASSERT, because the lines below index all four entries.
    ASSERT_EQ(seen.size(), 4u);
    const std::string& c1 = seen[0];
    std::string length;
    ASSERT_TRUE(rq_find_element(c1, 0, 0, length));
    // The first element is the group length, 12 bytes including its header, and it counts what
    // comes after it. The value is little endian, and its two low bytes are enough for a command
    // this short.
    EXPECT_EQ(static_cast<size_t>(static_cast<unsigned char>(length[0]) | (static_cast<unsigned char>(length[1]) << 8)),
              c1.size() - 12);
    EXPECT_EQ(us(c1, 0x0100), 0x0140);
    EXPECT_EQ(us(c1, 0x0110), 0);
    EXPECT_EQ(us(c1, 0x0700), 2);
    EXPECT_EQ(us(c1, 0x0800), 0x0100);
    EXPECT_EQ(ui(c1, 0x0002), k_storage_commitment);
    EXPECT_EQ(ui(c1, 0x1000), "1.2.3.99");
    EXPECT_EQ(seen[1], data_in);
    EXPECT_EQ(us(seen[2], 0x0100), 0x0120);
    EXPECT_EQ(us(seen[2], 0x0800), 0x0101);
    // N-SET names an existing object, so class and instance travel in the requested elements
    // 0x0003 and 0x1001. N-CREATE above uses the affected ones, 0x0002 and 0x1000.
    EXPECT_EQ(ui(seen[2], 0x0003), k_storage_commitment);
    EXPECT_EQ(ui(seen[2], 0x1001), "1.2.3.99");
    EXPECT_EQ(seen[3], "");
}

// While the station waits for its C-STORE response the peer sends an
// N-EVENT-REPORT with event data, a C-STORE of an image, a study content
// notification and a stray response; each is answered or passed over, and
// the wait goes on to the real response.
TEST(DicomRequester, AnswersWhatThePeerPushesWhileWaiting) {
    std::vector<std::string> answers;
    // The script first takes the station's C-STORE and leaves it unanswered. It then pushes its
    // own messages, reading one answer after each of the first three, and sends the real response
    // last.
    rq_scripted_peer peer([&](rq_peer_connection& c) {
        if (!c.read_request() || !c.accept()) return;
        std::string cmd, data;
        int ctx = 0;
        if (!c.read_message(cmd, data, ctx)) return;
        // An N-EVENT-REPORT request with message ID 41, event type 1 and event data to follow. The
        // ID and the event type must both come back in the answer.
        const std::string report = rq_command(rq_element_ui(0, 0x0002, k_storage_commitment) +
                                              rq_element_us(0, 0x0100, 0x0100) + rq_element_us(0, 0x0110, 41) +
                                              rq_element_us(0, 0x0800, 0) + rq_element_ui(0, 0x1000, "1.2.3.5") +
                                              rq_element_us(0, 0x1002, 1));
        c.send_message(ctx, report, rq_element_ui(0x0008, 0x1195, "1.2.3.6"));
        std::string a, d;
        if (!c.read_message(a, d, ctx)) return;
        answers.push_back(a);
        auto store = [&](const char* sop_class, uint16_t id) {
            return rq_command(rq_element_ui(0, 0x0002, sop_class) + rq_element_us(0, 0x0100, 1) +
                              rq_element_us(0, 0x0110, id) + rq_element_us(0, 0x0700, 0) +
                              rq_element_us(0, 0x0800, 0) + rq_element_ui(0, 0x1000, "1.2.3.7"));
        };
        c.send_message(ctx, store(k_ct, 42), rq_element_text(0x0010, 0x0020, "PUSHED"));
        if (!c.read_message(a, d, ctx)) return;
        answers.push_back(a);
        // This class is the study content notification, which the requester handles apart from
        // ordinary images.
        c.send_message(ctx, store("1.2.840.10008.1.9", 43), rq_element_text(0x0010, 0x0020, "CONTENT"));
        if (!c.read_message(a, d, ctx)) return;
        answers.push_back(a);
        c.send_message(ctx, rsp_command(0x8030, 0, 0x0101), "");  // a C-ECHO-RSP nobody asked for
        // The response to the station's own store, 0x8001 with status 0, which finally ends the
        // wait.
        c.send_message(ctx, rsp_command(0x8001, 0, 0x0101, rq_element_ui(0, 0x0002, k_ct)), "");
        c.expect_release();
    });
    rq_log_capture cap(7);
    station s(peer.port(), "PEER");
    s.requester.add_presentation_context(k_ct, 1, k_implicit);
    s.requester.add_presentation_context(k_storage_commitment, 1, k_implicit);
    s.requester.add_presentation_context("1.2.840.10008.1.9", 1, k_implicit);
    ASSERT_EQ(s.requester.negotiate(), 0);
    // Only the two UIDs that c_store needs to choose a context and build its command; the content
    // plays no part in this test.
    dicom_data_class image(2, 1);
    image.set_uid(DICOM_tag_sop_class_uid, k_ct);
    image.set_uid(DICOM_tag_sop_instance_uid, "1.2.3.8");
    dicom_cmd_class response;
    ASSERT_EQ(s.requester.c_store(image, response, k_implicit), 0) << cap.text();
    EXPECT_EQ(s.requester.request_release(), 0);
    peer.join();
    // Logged for the stray echo response, which is passed over without an answer.
    EXPECT_TRUE(rq_logged(cap, 'D', ": Received incorrect response command."));
    // Three answers for five messages: neither of the two responses may be answered.
    ASSERT_EQ(answers.size(), 3u);
    // The answer repeats the request: 0x0100 becomes 0x8100, the ID is 41 again, and the event
    // type is returned. 0x0101 says that no data set follows.
    EXPECT_EQ(us(answers[0], 0x0100), 0x8100);
    EXPECT_EQ(us(answers[0], 0x0120), 41);
    EXPECT_EQ(us(answers[0], 0x0900), 0);
    EXPECT_EQ(us(answers[0], 0x1002), 1);
    EXPECT_EQ(us(answers[0], 0x0800), 0x0101);
    EXPECT_EQ(us(answers[1], 0x0100), 0x8001);
    EXPECT_EQ(us(answers[1], 0x0120), 42);
    EXPECT_EQ(us(answers[1], 0x0900), 0);
    EXPECT_EQ(ui(answers[1], 0x1000), "1.2.3.7");
    EXPECT_EQ(us(answers[2], 0x0120), 43);
    // The notification is answered, but with status 0x0003 and not with success as the image was.
    EXPECT_EQ(us(answers[2], 0x0900), 0x0003);
    // Each answer announces itself once, from the send.
    const std::vector<std::string> lines = cap.lines();
    // Counting lines catches a send that is logged both by a handler and by the function it calls.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find(": Sending response") != std::string::npos; }),
              3);
    EXPECT_FALSE(cap.contains("handle_c_store_study_content_command: Sending response"));
}

// A requester whose store hooks refuse as told.
struct refusing_requester : dicom_requester_class {
    using dicom_requester_class::dicom_requester_class;
    // Each mode makes one hook fail in its own way; accept_all leaves allocation to the base
    // class.
    enum { accept_all, refuse_allocation, no_object, handler_fails } mode = accept_all;
    int allocate_receive_object(dicom_cmd_class& command, int32_t a, int32_t b,
                                norva_ref_ptr<dicom_base_data_class>& object) override {
        // A negative result refuses the object, while success with no object set, as on the next
        // line, counts as running out of memory. The peer gets a different status for each.
        if (mode == refuse_allocation) return -1;
        if (mode == no_object) return 0;
        return dicom_requester_class::allocate_receive_object(command, a, b, object);
    }
    int handle_c_store_data(dicom_cmd_class&, dicom_base_data_class&, dicom_cmd_class&) override {
        // Nonzero reports that the data arrived but could not be handled.
        return mode == handler_fails ? 1 : 0;
    }
};

// A C-STORE the peer pushes while the station waits is refused with the
// status and comment of what went wrong, and the wait goes on.
TEST(DicomRequester, IncomingStoreRefusals) {
    struct refusal {
        const char* what;
        // The enum has no name, so its type is taken from the member.
        decltype(refusing_requester::mode) mode;
        bool with_instance;
        uint16_t status;
        const char* comment;
        const char* line;
    };
    // Three of the cases give 0xC005; only the missing object gives 0xA700. The log line therefore
    // tells the equal statuses apart. The first case leaves the hooks alone and fails on the
    // command itself.
    const refusal cases[] = {
        {"no instance UID", refusing_requester::accept_all, false, 0xC005, "Error: Cannot Understand",
         "handle_c_store_command: Error retrieving affected sop class, or instance uid."},
        {"allocation refused", refusing_requester::refuse_allocation, true, 0xC005, "Error: Cannot Understand",
         "handle_c_store_command: Refused to allocate image."},
        {"no object", refusing_requester::no_object, true, 0xA700, "Refused: Out Of Resources",
         "handle_c_store_command: Error allocating image."},
        {"handler fails", refusing_requester::handler_fails, true, 0xC005, "Error: Cannot Understand",
         "handle_c_store_command: Error occured while handling c_store data"},
    };
    for (const refusal& r : cases) {
        std::string answer;
        rq_scripted_peer peer([&](rq_peer_connection& c) {
            if (!c.read_request() || !c.accept()) return;
            std::string cmd, data;
            int ctx = 0;
            if (!c.read_message(cmd, data, ctx)) return;
            std::string push = rq_element_ui(0, 0x0002, k_ct) + rq_element_us(0, 0x0100, 1) +
                               rq_element_us(0, 0x0110, 77) + rq_element_us(0, 0x0700, 0) +
                               rq_element_us(0, 0x0800, 0);
            // Appended last because element 0x1000 follows 0x0800 in tag order.
            if (r.with_instance) push += rq_element_ui(0, 0x1000, "1.2.3.77");
            c.send_message(ctx, rq_command(push), rq_element_text(0x0010, 0x0020, "PUSHED"));
            if (!c.read_message(answer, data, ctx)) return;
            // Completes the station's own store after the refusal, so c_store below can return.
            c.send_message(ctx, rsp_command(0x8001, 0, 0x0101, rq_element_ui(0, 0x0002, k_ct)), "");
            c.expect_release();
        });
        rq_log_capture cap(7);
        // Set up by hand, since station holds a collecting requester. The connection again comes
        // first, so that it outlives the requester.
        norva_tcp_client_class connection(SOCK_STREAM, 0);
        connection.set_timeout(5);
        ASSERT_EQ(connection.connect(peer.port(), "127.0.0.1"), 0);
        refusing_requester requester(&connection, "PEER", "STATION", 16384, "1.2.840.10008.3.1.1.1",
                                     "1.2.124.806417.1.1", "NORVA22JAN97");
        // Set before the store, during which the pushed image arrives.
        requester.mode = r.mode;
        requester.add_presentation_context(k_ct, 1, k_implicit);
        ASSERT_EQ(requester.negotiate(), 0) << r.what;
        dicom_data_class image(2, 1);
        image.set_uid(DICOM_tag_sop_class_uid, k_ct);
        image.set_uid(DICOM_tag_sop_instance_uid, "1.2.3.8");
        dicom_cmd_class response;
        // Refusing the peer's image must not fail the station's own store.
        EXPECT_EQ(requester.c_store(image, response, k_implicit), 0) << r.what << cap.text();
        EXPECT_EQ(requester.request_release(), 0) << r.what;
        peer.join();
        EXPECT_EQ(us(answer, 0x0100), 0x8001) << r.what;
        EXPECT_EQ(us(answer, 0x0120), 77) << r.what;
        EXPECT_EQ(us(answer, 0x0900), r.status) << r.what;
        // The comment goes through ui for its padding: "Refused: Out Of Resources" arrives with a
        // space at the end.
        EXPECT_EQ(ui(answer, 0x0902), r.comment) << r.what;
        EXPECT_TRUE(rq_logged(cap, 'E', r.line)) << r.what << cap.text();
    }
}

// Answers of a peer that each end an exchange, with the result the caller sees.
TEST(DicomRequester, FailedExchanges) {
    struct exchange {
        const char* what;
        std::function<void(rq_peer_connection&, int ctx)> answer;
        int expected;
        // Used only when line is set. A null line means that the result alone is checked.
        char level;
        const char* line;
    };
    const std::vector<exchange> finds = {
        {"final at once", [](rq_peer_connection& c, int ctx) { c.send_message(ctx, rsp_command(0x8020, 0, 0x0101), ""); }, 0,
         0, nullptr},
        {"refused", [](rq_peer_connection& c, int ctx) { c.send_message(ctx, rsp_command(0x8020, 0xA700, 0x0101), ""); },
         -1, 0, nullptr},
        {"stray store response",
         [](rq_peer_connection& c, int ctx) {
             // The response to another command is logged and skipped; the pending answer and the
             // final one after it are still taken, so the query succeeds.
             c.send_message(ctx, rsp_command(0x8001, 0, 0x0101), "");
             c.send_message(ctx, rsp_command(0x8020, 0xFF00, 0), rq_element_text(0x0010, 0x0020, "P1"));
             c.send_message(ctx, rsp_command(0x8020, 0, 0x0101), "");
         },
         0, 'E', "dicom_requester_class::handle_command: unrecognized command"},
        {"abort", [](rq_peer_connection& c, int ctx) { c.write(rq_pdu(7, std::string("\0\0\2\0", 4))); }, -1,
         'I', "dicom_state_class::check_event: Received Association Abort."},
        {"release instead of an answer",
         [](rq_peer_connection& c, int ctx) { c.write(rq_pdu(5, std::string(4, '\0'))); }, -1, 'S',
         "Acknowledging association release"},
        {"closed mid-PDU",
         [](rq_peer_connection& c, int ctx) {
             // The whole PDU is 6 + 4 + 2 + 40 = 52 bytes. Cut to 20, it keeps the header, the PDV
             // length, context and control byte and 8 of the 40 data bytes, so the connection
             // closes inside the body.
             c.write(rq_pdu(4, rq_be32(42) + "\1\3" + std::string(40, 'x')).substr(0, 20));
             c.close();
         },
         -1, 'D', "dicom_literal_class::receive: Error receiving data PDU body"},
    };
    for (const exchange& x : finds) {
        rq_scripted_peer peer([&](rq_peer_connection& c) {
            if (!c.read_request() || !c.accept()) return;
            std::string cmd, data;
            int ctx = 0;
            if (!c.read_message(cmd, data, ctx)) return;
            x.answer(c, ctx);
            int type = 0;
            std::string body;
            // Keeps the peer's side open for a short while after its answer, so the station meets
            // that answer and not an early close.
            c.read_pdu(type, body, 500);
        });
        rq_log_capture cap(199);
        station s(peer.port(), "PEER");
        s.requester.add_presentation_context(k_study_root, 1, k_implicit);
        ASSERT_EQ(s.requester.negotiate(), 0);
        dicom_data_class q(2, 1);
        q.set_string(DICOM_tag_query_retrieve_level, "STUDY");
        dicom_cmd_class response;
        EXPECT_EQ(s.requester.c_find(DICOM_MODEL_STUDY_ROOT, q, response), x.expected) << x.what;
        // Braces keep the macro's own if and else from pairing with this if.
        if (x.line) { EXPECT_TRUE(rq_logged(cap, x.level, x.line)) << x.what << cap.text(); }
        // An exchange such as the first leaves the association open. It is aborted and not
        // released, because this script would not answer a release.
        s.requester.abort(0, 0);
    }

    // A warning status is a failed store.
    rq_scripted_peer peer([&](rq_peer_connection& c) {
        if (!c.read_request() || !c.accept()) return;
        std::string cmd, data;
        int ctx = 0;
        if (!c.read_message(cmd, data, ctx)) return;
        // 0xB000 is a DICOM warning, not an error status.
        c.send_message(ctx, rsp_command(0x8001, 0xB000, 0x0101), "");
        c.expect_release();
    });
    rq_log_capture cap(7);
    station s(peer.port(), "PEER");
    s.requester.add_presentation_context(k_ct, 1, k_implicit);
    ASSERT_EQ(s.requester.negotiate(), 0);
    dicom_data_class image(2, 1);
    image.set_uid(DICOM_tag_sop_class_uid, k_ct);
    image.set_uid(DICOM_tag_sop_instance_uid, "1.2.3.8");
    dicom_cmd_class response;
    EXPECT_EQ(s.requester.c_store(image, response, k_implicit), -1);
    EXPECT_TRUE(rq_logged(cap, 'I', "dicom_requester_class::c_store: Failure for c_store."));
    // The response is filled in even though c_store fails, so a caller can still tell a warning
    // from a refusal.
    EXPECT_EQ(response.status(), 0xB000);
}

// Identifiers of falling and rising sizes, some over several PDUs, come
// back byte for byte: one message's bytes never show in the next, whose
// block the association may hand on.
TEST(DicomRequester, FindAnswersOfMixedSizesArriveExact) {
    // Large and small sizes alternate, so a small identifier follows a much larger one whose
    // leftover bytes would show. With the station's maximum of 16384, sizes 40000 and 70000 need
    // several PDUs. All sizes are even, so no padding is involved.
    const std::vector<size_t> sizes = {12000, 10, 40000, 30, 16300, 2, 70000, 100};
    std::vector<std::string> sent;
    for (size_t i = 0; i < sizes.size(); ++i)
        sent.push_back(rq_element_text(0x0010, 0x0010, std::string(sizes[i], static_cast<char>('a' + i))));
    rq_scripted_peer peer([&](rq_peer_connection& c) {
        if (!c.read_request() || !c.accept()) return;
        std::string cmd, data;
        int ctx = 0;
        if (!c.read_message(cmd, data, ctx)) return;
        // Status 0xFF00 is pending: an identifier follows, and more answers come after it.
        for (const std::string& identifier : sent) c.send_message(ctx, rsp_command(0x8020, 0xFF00, 0), identifier);
        c.send_message(ctx, rsp_command(0x8020, 0, 0x0101), "");
        c.expect_release();
    });
    station s(peer.port(), "PEER");
    s.requester.add_presentation_context(k_study_root, 1, k_implicit);
    ASSERT_EQ(s.requester.negotiate(), 0);
    dicom_data_class q(2, 1);
    q.set_string(DICOM_tag_query_retrieve_level, "STUDY");
    dicom_cmd_class response;
    ASSERT_EQ(s.requester.c_find(DICOM_MODEL_STUDY_ROOT, q, response), 0);
    EXPECT_EQ(s.requester.request_release(), 0);
    // Stops before the loop indexes rows that may not be there.
    ASSERT_EQ(s.requester.rows.size(), sent.size());
    // Each identifier has its own letter, from 'a' for 12000 bytes to 'h' for 100, so a byte from
    // another message cannot go unnoticed.
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(set_bytes(*s.requester.rows[i]), sent[i]) << sizes[i];
}

// Answers that put the wrong kind of PDV where a command or a data set is
// awaited, answer another message, or bring a data set nobody asked for.
TEST(DicomRequester, PdvKindsAndMessageIds) {
    const std::string final_rsp = rsp_command(0x8020, 0, 0x0101);
    const std::string pending_rsp = rsp_command(0x8020, 0xFF00, 0);
    // One last-fragment PDV in one P-DATA PDU; the control byte says command or data set.
    auto pdv = [](int ctx, const std::string& bytes, char control) {
        // The PDV length counts the context and control bytes as well, hence the 2.
        return rq_pdu(4, rq_be32(static_cast<uint32_t>(bytes.size() + 2)) + std::string(1, char(ctx)) +
                             std::string(1, control) + bytes);
    };
    // In the control byte bit 0 marks a command and bit 1 the last fragment: 2 is a complete data
    // set and 3 a complete command. The two helpers can thus send bytes under the wrong kind,
    // which send_message is not used for.
    auto data_pdus = [&](int ctx, const std::string& bytes) { return pdv(ctx, bytes, '\2'); };
    auto command_pdus = [&](int ctx, const std::string& bytes) { return pdv(ctx, bytes, '\3'); };
    struct answer {
        const char* what;
        std::function<void(rq_peer_connection&, int ctx)> send;
        int expected;
        size_t rows;
        const char* line;
        // Whether the station must abort. A PDV of the wrong kind or context breaks the message
        // framing and ends the association; a response with a wrong message ID only fails the
        // query.
        bool aborted;
    };
    const std::vector<answer> answers = {
        {"final response with the command bit clear",
         [&](rq_peer_connection& c, int ctx) { c.write(data_pdus(ctx, final_rsp)); }, -1, 0,
         "dicom_literal_class::receive: data set PDV (context 1) where a command was expected", true},
        {"stray store response whose data set is a final find response",
         [&](rq_peer_connection& c, int ctx) {
             // Type 0 announces a data set, so the station awaits one even for this stray
             // response. The command PDV sent next must not be taken for it, although its bytes
             // would make a valid final answer.
             c.send_message(ctx, rsp_command(0x8001, 0, 0x0000), "");
             c.write(command_pdus(ctx, final_rsp));
         },
         -1, 0, "dicom_literal_class::receive: command PDV (context 1) where a data set of context 1 was expected",
         true},
        {"identifier on another context",
         [&](rq_peer_connection& c, int ctx) {
             // Context 3 is negotiated too, so its ID is valid; it is wrong only because the
             // command came on context 1.
             c.send_message(ctx, pending_rsp, "");
             c.write(data_pdus(3, rq_element_text(0x0010, 0x0020, "P1")));
         },
         -1, 0, "dicom_literal_class::receive: data set PDV of context 3 where one of context 1 was expected", true},
        {"stray store response with a data set, then the answers",
         [&](rq_peer_connection& c, int ctx) {
             // The stray data set has to be read and dropped. Left unread, it would be met where
             // the next command is expected; stored, it would give a second row.
             c.send_message(ctx, rsp_command(0x8001, 0, 0x0000), rq_element_text(0x0010, 0x0020, "STRAY"));
             c.send_message(ctx, pending_rsp, rq_element_text(0x0010, 0x0020, "P1"));
             c.send_message(ctx, final_rsp, "");
         },
         0, 1, "dicom_requester_class::handle_command: unrecognized command", false},
        {"final response to another message",
         [&](rq_peer_connection& c, int ctx) {
             // Identical to a normal final response except for message ID 5 in place of 0.
             c.send_message(ctx, rq_command(rq_element_us(0, 0x0100, 0x8020) + rq_element_us(0, 0x0120, 5) +
                                            rq_element_us(0, 0x0800, 0x0101) + rq_element_us(0, 0x0900, 0)),
                            "");
         },
         -1, 0, "dicom_requester_class::handle_receive_response: response to message 5 where one to message 0 was expected",
         false},
        {"pending response without a message id, then the final one",
         [&](rq_peer_connection& c, int ctx) {
             // With no message ID the answer cannot be matched to the query. The query fails at
             // once, without keeping the identifier, although a proper final response follows.
             c.send_message(ctx, rq_command(rq_element_us(0, 0x0100, 0x8020) + rq_element_us(0, 0x0800, 0) +
                                            rq_element_us(0, 0x0900, 0xFF00)),
                            rq_element_text(0x0010, 0x0020, "P1"));
             c.send_message(ctx, final_rsp, "");
         },
         -1, 0,
         "dicom_requester_class::handle_receive_response: response to message (none) where one to message 0 was "
         "expected",
         false},
    };
    for (const answer& a : answers) {
        bool abort_seen = false;
        rq_scripted_peer peer([&](rq_peer_connection& c) {
            if (!c.read_request() || !c.accept()) return;
            std::string cmd, data;
            int ctx = 0;
            if (!c.read_message(cmd, data, ctx)) return;
            a.send(c, ctx);
            int type = 0;
            std::string body;
            // Reads on until the station closes or falls silent, noting an abort (type 7) and
            // answering a release request (type 5) with a release reply (type 6).
            while (c.read_pdu(type, body, 2000)) {
                if (type == 7) abort_seen = true;
                if (type == 5) c.write(rq_pdu(6, std::string(4, '\0')));
            }
        });
        rq_log_capture cap(7);
        station s(peer.port(), "PEER");
        s.requester.add_presentation_context(k_study_root, 1, k_implicit);
        // Proposed only to make context 3 exist for the case that answers on it.
        s.requester.add_presentation_context(k_patient_root, 1, k_implicit);
        ASSERT_EQ(s.requester.negotiate(), 0) << a.what;
        dicom_data_class q(2, 1);
        q.set_string(DICOM_tag_query_retrieve_level, "STUDY");
        dicom_cmd_class response;
        EXPECT_EQ(s.requester.c_find(DICOM_MODEL_STUDY_ROOT, q, response), a.expected) << a.what << cap.text();
        EXPECT_EQ(s.requester.rows.size(), a.rows) << a.what;
        EXPECT_TRUE(rq_logged(cap, 'E', a.line))
            << a.what << cap.text();
        // Confirms that the one kept row is the real answer and not the stray data set.
        if (a.rows) {
            norva_string_class id;
            s.requester.rows[0]->get_string(DICOM_tag_patient_id, id);
            EXPECT_EQ(id.str(), "P1") << a.what;
        }
        if (a.aborted) {
            // An abort also closes the socket.
            EXPECT_EQ(s.connection.descriptor(), -1) << a.what;
        } else {
            s.requester.request_release();
        }
        // Ends the script's read loop, which would otherwise sit out its time-out. After join,
        // abort_seen has its final value.
        s.connection.close();
        peer.join();
        EXPECT_EQ(abort_seen, a.aborted) << a.what;
    }
}

// The peer accepted the query model only as explicit VR little endian: the
// identifier goes out in it, the answers are read in it, and the caller's
// query stays as it was built.
TEST(DicomRequester, IdentifiersGoInTheAcceptedTransferSyntax) {
    std::string received;
    rq_scripted_peer peer([&](rq_peer_connection& c) {
        if (!c.read_request() || !c.accept()) return;
        std::string cmd;
        int ctx = 0;
        // The query's data set lands in received, to be compared after join.
        if (!c.read_message(cmd, received, ctx)) return;
        // (0010,0020) LO "P1" in explicit VR little endian.
        const std::string explicit_id = std::string("\x10\0\x20\0LO\2\0P1", 10);
        c.send_message(ctx, rsp_command(0x8020, 0xFF00, 0), explicit_id);
        c.send_message(ctx, rsp_command(0x8020, 0, 0x0101), "");
        c.expect_release();
    });
    station s(peer.port(), "PEER");
    // Explicit VR is the only syntax offered, while the query below is built as implicit, so
    // c_find has to convert it.
    s.requester.add_presentation_context(k_study_root, 1, k_explicit);
    ASSERT_EQ(s.requester.negotiate(), 0);
    dicom_data_class q(2, 1);
    q.set_string(DICOM_tag_query_retrieve_level, "STUDY");
    q.set_string(DICOM_tag_patient_name, "Doe*");
    // Taken before c_find, as the reference for the check that the query was not converted in
    // place.
    const std::string implicit_bytes = set_bytes(q);
    dicom_cmd_class response;
    ASSERT_EQ(s.requester.c_find(DICOM_MODEL_STUDY_ROOT, q, response), 0);
    EXPECT_EQ(s.requester.request_release(), 0);
    peer.join();
    // (0008,0052) CS "STUDY " then (0010,0010) PN "Doe*", each with its VR and a 16-bit length.
    EXPECT_EQ(received, std::string("\x08\0\x52\0CS\6\0STUDY \x10\0\x10\0PN\4\0Doe*", 26));
    // 1 is the implicit VR type that the query was built with.
    EXPECT_EQ(q.get_vr_type(), 1);
    EXPECT_EQ(set_bytes(q), implicit_bytes);
    ASSERT_EQ(s.requester.rows.size(), 1u);
    norva_string_class id;
    // Read as implicit VR, the letters LO would become part of the length and the value would not
    // be found; getting P1 back shows that the answer was parsed as explicit.
    EXPECT_EQ(s.requester.rows[0]->get_string(DICOM_tag_patient_id, id), 0);
    EXPECT_EQ(id.str(), "P1");
}

// A clock on which every wait for the peer lasts one second, whatever it
// really lasts: a peer that sends a byte per wait sends one byte a second.
struct second_per_wait_clock : port::clock_source {
    // Atomic, so that threads sharing the clock may read and advance it. Wall and monotonic time
    // both come from it.
    std::atomic<int64_t> now{1700000000000LL};
    int64_t wall_ms() override { return now; }
    uint64_t monotonic_ms() override { return static_cast<uint64_t>(now.load()); }
    // Moves time on without sleeping.
    void sleep_ms(uint32_t ms) override { now += ms; }
    int poll_fds(pollfd* fds, unsigned long count, int timeout_ms) override {
        // Charged for the wait whatever its outcome, so ten waits use up a time-out of 10 seconds
        // in very little real time.
        now += 1000;
        // Real waits are capped at 2000 ms, also when the caller asks to wait without limit, so a
        // fault makes the test fail and not hang.
        return ::poll(fds, count, timeout_ms < 0 || timeout_ms > 2000 ? 2000 : timeout_ms);
    }
};

// Writes bytes one at a time, a little apart, until the station hangs up.
void trickle(rq_peer_connection& c, const std::string& bytes) {
    // The short pause lets the station take bytes one wait at a time. If they piled up, one wait
    // could cover many and less time would pass. A failed write means that the station has closed,
    // which is how the loop normally ends.
    for (char b : bytes) {
        if (!c.write(std::string(1, b))) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
}

// A peer that trickles its answer one byte a second gets one time-out for a
// whole PDU (and for the whole association request), not one per byte.
TEST(DicomRequester, TricklingPeersAreCutOffAtTheTimeOut) {
    second_per_wait_clock clock;
    port::clock_override use(&clock);
    const int timeout = 10;
    // Whole association request: an accept padded to 2000 bytes.
    {
        rq_scripted_peer peer([&](rq_peer_connection& c) {
            if (!c.read_request()) return;
            // The accept is built whole, then trickled.
            std::string body = rq_be16(1) + rq_be16(0) + c.called_title + c.calling_title + std::string(32, '\0');
            // An item is a type byte, a reserved byte, a 16-bit length and the value; items nest
            // by passing one as the value of another.
            auto item = [](int type, const std::string& v) {
                return std::string(1, char(type)) + std::string(1, '\0') + rq_be16(static_cast<uint16_t>(v.size())) + v;
            };
            body += item(0x10, "1.2.840.10008.3.1.1.1");
            // Accepts the first proposed context: its ID, a reserved byte, result 0 and another
            // reserved byte, then the transfer syntax.
            body += item(0x21, std::string{char(c.contexts[0].id), 0, 0, 0} + item(0x40, k_implicit));
            // The 2000 bytes of padding make the accept far longer than the time-out: at one byte
            // a second it would take over half an hour, while each single byte arrives in time.
            body += item(0x50, item(0x51, rq_be32(16384)) + item(0x60, std::string(2000, 'p')));
            trickle(c, rq_pdu(2, body));
        });
        rq_log_capture cap(7);
        {
            station s(peer.port(), "PEER");
            // Replaces the 5 seconds that station sets, and is passed in seconds where the clock
            // counts milliseconds.
            s.connection.set_timeout(timeout);
            s.requester.add_presentation_context(k_study_root, 1, k_implicit);
            const int64_t start = clock.now;
            EXPECT_EQ(s.requester.negotiate(), -1);
            // With a time-out of 10 the limit is 12000 ms, which leaves room for two extra waits.
            // A time-out restarted by each byte would run far past it.
            EXPECT_LE(clock.now - start, (timeout + 2) * 1000) << cap.text();
            EXPECT_EQ(s.connection.descriptor(), -1);
        }  // nothing left to release or abort
        // The script is joined after the station is gone, so its writes fail at the latest then.
        peer.join();
        EXPECT_TRUE(rq_logged(cap, 'E', ": time-out inside a PDU, association aborted")) << cap.text();
        // The station has been destroyed by now, so this also covers its destructor, which must
        // not raise an event on the aborted association.
        EXPECT_FALSE(cap.contains("Have entered into undefined state"));
    }
    // A C-FIND response, command and identifier, trickled.
    {
        rq_scripted_peer peer([&](rq_peer_connection& c) {
            if (!c.read_request() || !c.accept()) return;
            std::string cmd, data;
            int ctx = 0;
            if (!c.read_message(cmd, data, ctx)) return;
            const std::string rsp = rsp_command(0x8020, 0xFF00, 0);
            // The whole response sits in one PDU as a complete command, so the time-out strikes
            // inside that PDU and not between two.
            trickle(c, rq_pdu(4, rq_be32(static_cast<uint32_t>(rsp.size() + 2)) + std::string(1, char(ctx)) + "\3" + rsp));
        });
        rq_log_capture cap(7);
        station s(peer.port(), "PEER");
        s.connection.set_timeout(timeout);
        s.requester.add_presentation_context(k_study_root, 1, k_implicit);
        ASSERT_EQ(s.requester.negotiate(), 0);
        dicom_data_class q(2, 1);
        q.set_string(DICOM_tag_query_retrieve_level, "STUDY");
        dicom_cmd_class response;
        // Taken after negotiating, so only the query is measured.
        const int64_t start = clock.now;
        EXPECT_EQ(s.requester.c_find(DICOM_MODEL_STUDY_ROOT, q, response), -1);
        EXPECT_LE(clock.now - start, (timeout + 2) * 1000) << cap.text();
        EXPECT_TRUE(rq_logged(cap, 'E', "dicom_literal_class::receive: time-out inside a PDU, association aborted"))
            << cap.text();
        EXPECT_EQ(s.connection.descriptor(), -1);
        peer.join();
    }
}

// An association whose answer never came is aborted by the destructor,
// not released from the middle of its negotiation.
TEST(DicomRequester, DestructorAbortsAHalfNegotiatedAssociation) {
    bool abort_seen = false;
    rq_scripted_peer peer([&](rq_peer_connection& c) {
        int type = 0;
        std::string body;
        // Runs until the station closes the connection, taking in the association request on the
        // way.
        while (c.read_pdu(type, body, 3000))
            if (type == 7) abort_seen = true;
    });
    rq_log_capture cap(7);
    {
        station s(peer.port(), "PEER");
        s.requester.add_presentation_context(k_study_root, 1, k_implicit);
        // The request goes out; the answer is never read.
        dicom_assoc_rq_class rq;
        // Walks the state machine through the first steps of a negotiation by hand: the request
        // event, the send, then the transport confirmation. This order brings it to the state of
        // waiting for the accept, which the ASSERT below confirms before the station is destroyed.
        s.requester.state().set_event(DICOM_EVENT_A_ASSOCIATE_REQUEST);
        ASSERT_EQ(rq.set_protocol_version(1), 0);
        ASSERT_EQ(rq.send(s.requester), 0);
        s.requester.state().set_event(DICOM_EVENT_TRANSPORT_CONFIRMED);
        s.requester.state().check_event(s.requester);
        ASSERT_EQ(s.requester.state().state(), DICOM_STATE_AWAITING_AC);
    }
    // The block above has ended, so the destructor has run; join then makes abort_seen final.
    peer.join();
    EXPECT_TRUE(abort_seen);
    EXPECT_FALSE(cap.contains("Have entered into undefined state")) << cap.text();
    // A release is not a valid event while the accept is awaited, and trying one would be logged
    // like this.
    EXPECT_FALSE(cap.contains("Incorrect event occurred")) << cap.text();
}

}  // namespace

namespace {

TEST(StringTokenizer, SplitsAtDelimiters) {
    struct split {
        const char* text;
        const char* delimiters;
        std::vector<std::string> tokens;
    };
    // Two delimiters in a row give an empty token between them, but one at the end gives none:
    // "A^" yields just "A". Every character of the delimiter string separates, so "Doe^John=Roe"
    // splits at both signs.
    const split cases[] = {
        {"A^^B", "^", {"A", "", "B"}},
        {"A^", "^", {"A"}},
        {"Doe^John=Roe", "^=", {"Doe", "John", "Roe"}},
        {"", "^", {}},
        {"plain", "^", {"plain"}},
    };
    for (const split& c : cases) {
        string_tokenizer_class t(c.text);
        std::vector<std::string> got;
        // A null pointer ends the loop, whereas an empty token is a valid pointer to "" and lets
        // it go on. Each token is copied into a string before the next call.
        for (const char* token = t.next_token(c.delimiters); token; token = t.next_token(c.delimiters))
            got.push_back(token);
        EXPECT_EQ(got, c.tokens) << c.text;
        // Asking again after the end must keep giving null.
        EXPECT_EQ(t.next_token(c.delimiters), nullptr) << c.text;
    }
}

}  // namespace
