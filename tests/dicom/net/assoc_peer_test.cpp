// Associations with real peers: dcmtk's storescp, and scripted peers for
// the answers no Debian program gives (rejects, aborts, odd accepts).
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>

#include "base/norva_socket.h"
#include "dicom/net/dicom_assoc.h"
#include "dicom/data/dicom_debug_flags.h"
#include "dicom/net/dicom_transfer.h"
#include "dicom/data/dicom_value.h"
#include "port/core/clock.h"
#include "tests/support/dicom_peer.h"
#include "tests/support/log_capture.h"

namespace {

// UIDs from the DICOM standard: CT image storage, verification (C-ECHO), and the implicit and
// explicit VR little endian transfer syntaxes.
const char* const k_ct = "1.2.840.10008.5.1.4.1.1.2";
const char* const k_verification = "1.2.840.10008.1.1";
const char* const k_implicit = "1.2.840.10008.1.2";
const char* const k_explicit = "1.2.840.10008.1.2.1";

// A connection and an association configured as the station does it.
struct station {
    norva_tcp_client_class connection{SOCK_STREAM, 0};
    // Holds a pointer to connection, so it must be declared after it: members are destroyed in
    // reverse order, and the connection then outlives the association.
    dicom_assoc_class assoc{&connection, 1, 0};
    station(int port, const char* called, uint32_t max_pdu = 16384) {
        // SilentPeerTimesOut relies on this value when it expects at least 5000 ms to pass.
        connection.set_timeout(5);
        // An ASSERT cannot be used in a constructor, because it returns from the function; a
        // failed connect is only recorded and the test runs on.
        EXPECT_EQ(connection.connect(port, "127.0.0.1"), 0);
        assoc.configure(called, "STATION", max_pdu, "1.2.840.10008.3.1.1.1", "1.2.124.806417.1.1", "NORVA22JAN97");
    }
};

std::string bytes_of(dicom_literal_class& v) { return std::string(reinterpret_cast<char*>(v.data()), v.length()); }

TEST(DicomAssocPeer, NegotiatesEchoesAndReleasesWithStorescp) {
    rq_temp_dir dir;
    const int port = rq_free_port();
    rq_process scp;
    ASSERT_TRUE(scp.start({"storescp", "-od", dir.path(), std::to_string(port)}, dir.path(), dir.file("scp.log")));
    ASSERT_TRUE(rq_wait_for_port(port));

    rq_log_capture cap(199);
    // The association printouts checked below are logged under this flag, so it is set before
    // negotiating and cleared once the answer has been printed.
    set_dicom_debug_flags(DICOM_DEBUG_ASSOCIATION);
    station s(port, "STORESCP");
    // The number before the syntaxes says how many follow. The three calls take context IDs 1, 3
    // and 5 in this order.
    s.assoc.add_presentation_context(k_ct, 2, k_implicit, k_explicit);
    s.assoc.add_presentation_context(k_verification, 1, k_implicit);
    s.assoc.add_presentation_context("1.2.3.4.5.6", 1, k_implicit);
    ASSERT_EQ(s.assoc.request_negotiate(), 0) << cap.text();
    clear_dicom_debug_flags(DICOM_DEBUG_ASSOCIATION);
    EXPECT_TRUE(rq_logged(cap, 'A', "Printout of request association."));
    EXPECT_TRUE(rq_logged(cap, 'A', "Printout of response accept association."));
    EXPECT_TRUE(rq_logged(cap, 'A', "    Result: 3 \"Abstract Syntax Not Supported\""));
    EXPECT_EQ(s.assoc.state().state(), DICOM_STATE_DATA_TRANSFER);
    // A refused context stays in the list with its result, so all three answers are counted, not
    // just the two usable ones.
    EXPECT_EQ(s.assoc.accepted_contexts().count(), 3);
    // Titles travel in fixed 16-character fields: the 8 letters of STORESCP come back followed by
    // 8 spaces.
    EXPECT_EQ(s.assoc.accepted_called_title().str(), "STORESCP        ");
    EXPECT_FALSE(s.assoc.user_info().get_peer_implementation_class_uid().empty());
    // 16378 is the 16384 both sides allow less the 6-byte PDU header.
    EXPECT_EQ(s.assoc.max_output_packet_size(), 16378u);

    // The third context was refused; CT went in one syntax only.
    EXPECT_EQ(s.assoc.validate_presentation_context("1.2.3.4.5.6"), -1);
    EXPECT_TRUE(rq_logged(cap, 'I', ": Presentation context \"1.2.3.4.5.6\" not agreed upon during association negotiation"));
    EXPECT_EQ(s.assoc.validate_presentation_context("1.2.840.10008.5.1.4.1.1.4"), -1);
    EXPECT_TRUE(rq_logged(cap, 'I', "\" not negotiated"));
    int32_t order = 0, vr = 0;
    ASSERT_EQ(s.assoc.validate_presentation_context(k_ct), 0);
    EXPECT_EQ(s.assoc.get_current_context_id(), 1);
    EXPECT_EQ(s.assoc.get_transfer_syntax(order, vr), 0);
    // A vr of 2 means explicit VR. The test does not fix which syntax storescp picks; it asks for
    // the other one next and expects a refusal.
    const bool took_explicit = vr == 2;
    EXPECT_EQ(s.assoc.validate_presentation_context(k_ct, took_explicit ? k_implicit : k_explicit), -1);
    EXPECT_TRUE(rq_logged(cap, 'I', ": presentation context not negotiated, sop class uid is \"1.2.840.10008.5.1.4.1.1.2\""));
    // Naming the accepted syntax must still work after the failed lookup.
    EXPECT_EQ(s.assoc.validate_presentation_context(k_ct, took_explicit ? k_explicit : k_implicit), 0);
    EXPECT_EQ(s.assoc.is_negotiated(k_verification), 0);
    EXPECT_EQ(s.assoc.is_negotiated("1.2.3.4.5.6"), -1);

    // A C-ECHO written by hand travels as command PDVs both ways.
    ASSERT_EQ(s.assoc.validate_presentation_context(k_verification), 0);
    // Elements go in ascending tag order: SOP class, command field 0x0030 (C-ECHO request),
    // message ID 7, and 0x0101 for no data set. The context for it was selected just above by
    // validate_presentation_context.
    const std::string echo = rq_command(rq_element_ui(0, 0x0002, k_verification) + rq_element_us(0, 0x0100, 0x0030) +
                                        rq_element_us(0, 0x0110, 7) + rq_element_us(0, 0x0800, 0x0101));
    dicom_literal_class rq(2, 1), rsp(2, 1);
    rq.pack_bytes(0, echo.data(), static_cast<uint32_t>(echo.size()));
    dicom_transfer_class hooks;
    ASSERT_EQ(rq.send(s.assoc, hooks, 1, 1), 0);
    int32_t type = 0;
    ASSERT_EQ(rsp.receive(s.assoc, hooks, type), 0);
    std::string status, field;
    ASSERT_TRUE(rq_find_element(bytes_of(rsp), 0, 0x0900, status));
    ASSERT_TRUE(rq_find_element(bytes_of(rsp), 0, 0x0100, field));
    EXPECT_EQ(rq_us_of(status), 0);
    // A response carries the request's command field with the top bit set: 0x0030 becomes 0x8030.
    EXPECT_EQ(rq_us_of(field), 0x8030);

    EXPECT_EQ(s.assoc.request_release(), 0);
    EXPECT_TRUE(rq_logged(cap, 'S', "Requesting association release"));
    EXPECT_EQ(s.assoc.state().state(), DICOM_STATE_IDLE);
    EXPECT_EQ(s.assoc.request_release(), 0);  // idle: nothing more is sent
}

TEST(DicomAssocPeer, RejectAndAbortAnswers) {
    struct answer {
        std::string pdu;
        std::string service_line;
    };
    // A reject body is a reserved byte, result, source and reason. In the first, result 1 is
    // permanent, source 1 the service user and reason 7 the unknown called title. The lengths are
    // passed explicitly because the strings contain NUL bytes, which would otherwise cut them
    // short.
    const answer answers[] = {
        {rq_pdu(3, std::string("\0\1\1\7", 4)),
         "Association rejected with codes for DICOM service user called title not recognized, result classed as permanent"},
        {rq_pdu(3, std::string("\0\2\3\1", 4)),
         "Association rejected with codes for DICOM service provider(Presentation related function) temporary "
         "congestion, result classed as transient"},
        {rq_pdu(3, std::string("\0\1\2\x09", 4)),
         "Association rejected with code for DICOM service provider(ACSE), but unrecognized reason (9), result classed "
         "as permanent"},
        {rq_pdu(7, std::string("\0\0\0\0", 4)), "Association request rejected by immediate abort"},
    };
    for (const answer& a : answers) {
        rq_scripted_peer peer([&](rq_peer_connection& c) {
            if (c.read_request()) c.write(a.pdu);
        });
        rq_log_capture cap(199);
        station s(peer.port(), "ANY");
        s.assoc.add_presentation_context(k_ct, 1, k_implicit);
        EXPECT_EQ(s.assoc.request_negotiate(), -1);
        EXPECT_TRUE(rq_logged(cap, 'S', a.service_line)) << cap.text();
        // After a reject or an abort no association exists, so the state machine must be back at
        // idle, ready for another attempt.
        EXPECT_EQ(s.assoc.state().state(), DICOM_STATE_IDLE);
    }
}

TEST(DicomAssocPeer, AcceptDetails) {
    // Own maximum, peer's maximum -> the largest PDU sent.
    struct sizes {
        uint32_t own, peer, out;
    };
    // The result is the smallest of own maximum, peer maximum and 16378, where 0 means no limit.
    // So 100000 with 0 gives 16378, 16384 with 4096 gives 4096, and 8192 with 65536 gives 8192.
    for (const sizes& z : {sizes{100000, 0, 16378}, sizes{16384, 4096, 4096}, sizes{8192, 65536, 8192},
                           sizes{0, 0, 16378}}) {
        // Three user information sub-items: role selection (0x54), extended negotiation (0x56) and
        // implementation version name (0x55). Lengths must match: the first UID has 17 characters
        // plus a NUL, 18 bytes, and with its 2-byte length and two role bytes that makes 22, or
        // 0x16. The second is 2 + 28 + 1 = 31, or 0x1f.
        const std::string extra =
            std::string("\x54\0\0\x16", 4) + rq_be16(18) + std::string("1.2.840.10008.1.9\0\0\1", 20) +
            std::string("\x56\0\0\x1f", 4) + rq_be16(28) + std::string("1.2.840.10008.5.1.4.1.2.2.1\0\1", 29) +
            std::string("\x55\0\0\3PEE", 7);
        rq_scripted_peer peer([&](rq_peer_connection& c) {
            if (!c.read_request()) return;
            // The callback accepts each context (result 0) with the last syntax proposed, so the
            // CT context ends up explicit.
            c.accept(z.peer,
                     [](const rq_proposed_context& pc) {
                         return std::make_pair(0, pc.transfer_syntaxes.back());
                     },
                     extra);
            c.expect_release();
        });
        station s(peer.port(), "ANY", z.own);
        s.assoc.add_presentation_context(k_ct, 2, k_implicit, k_explicit);
        s.assoc.add_presentation_context("1.2.840.10008.5.1.1.9", 1, k_implicit);
        // Must come before request_negotiate, since the proposal travels inside the association
        // request.
        s.assoc.propose_relational_query("1.2.840.10008.5.1.4.1.2.2.1", 1);
        ASSERT_EQ(s.assoc.request_negotiate(), 0);
        EXPECT_EQ(s.assoc.max_output_packet_size(), z.out) << z.own << "/" << z.peer;
        EXPECT_EQ(s.assoc.validate_presentation_context(k_ct, k_explicit), 0);
        // A member of a meta SOP class goes on the meta class's context.
        EXPECT_EQ(s.assoc.validate_presentation_context("1.2.840.10008.5.1.1.1"), 0);
        EXPECT_EQ(s.assoc.get_current_context_id(), 3);
        // This print class belongs to the colour meta class, not to the grayscale one proposed, so
        // no context can carry it.
        EXPECT_EQ(s.assoc.validate_presentation_context("1.2.840.10008.5.1.1.4.1"), -1);
        // Preset to a value neither answer uses, which shows that the call writes its output both
        // when it finds the class and when it fails, where it becomes 0.
        uint8_t relational = 9;
        EXPECT_EQ(s.assoc.accepted_relational_query("1.2.840.10008.5.1.4.1.2.2.1", relational), 0);
        EXPECT_EQ(relational, 1);
        EXPECT_EQ(s.assoc.accepted_relational_query(k_ct, relational), -1);
        EXPECT_EQ(relational, 0);
        EXPECT_EQ(s.assoc.user_info().accepted_roles().count(), 1);
        EXPECT_EQ(s.assoc.user_info().get_peer_implementation_version_name().str(), "PEE");
        EXPECT_EQ(s.assoc.request_release(), 0);
    }
}

TEST(DicomAssocPeer, BrokenAcceptIsAborted) {
    std::string seen;
    rq_scripted_peer peer([&](rq_peer_connection& c) {
        if (!c.read_request()) return;
        // A presentation context item that claims more bytes than the PDU has.
        std::string body = rq_be16(1) + rq_be16(0) + c.called_title + c.calling_title + std::string(32, '\0') +
                           std::string("\x21\0\0\x40\1\0\0\0", 8);
        // The item claims 0x40 = 64 bytes, yet only 4 follow its header. The PDU's own length is
        // right, so the fault shows only while the items are parsed.
        c.write(rq_pdu(2, body));
        int type = 0;
        std::string abort_body;
        if (c.read_pdu(type, abort_body)) seen = std::to_string(type) + ":" + abort_body;
    });
    rq_log_capture cap(7);
    station s(peer.port(), "ANY");
    s.assoc.add_presentation_context(k_ct, 1, k_implicit);
    EXPECT_EQ(s.assoc.request_negotiate(), -1);
    // The script fills seen while the test runs; it may be read only after join.
    peer.join();
    // PDU type 7 is an abort; its last two bytes are source 2, the service provider, and reason 6,
    // an invalid parameter value.
    EXPECT_EQ(seen, std::string("7:\0\0\2\6", 6));
    EXPECT_TRUE(rq_logged(cap, 'E', "dicom_assoc_class::request_negotiate: error occured parsing association response"));
    EXPECT_EQ(s.connection.descriptor(), -1);
}

TEST(DicomAssocPeer, BuildingFailuresSendNothing) {
    rq_scripted_peer peer([](rq_peer_connection& c) {
        int type = 0;
        std::string body;
        c.read_pdu(type, body, 500);
    });
    rq_log_capture cap(7);
    // Twenty characters do not fit the 16-character title field. The title is stored as given and
    // refused only when the request is built.
    station s(peer.port(), "A_TITLE_OF_20_CHARS_");
    EXPECT_EQ(s.assoc.add_presentation_context("", 1, k_implicit), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "dicom_assoc_class::add_presentation_context: Zero length abstract syntax passed."));
    EXPECT_EQ(s.assoc.request_negotiate(), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": Length of called title is not 16 characters."));
    EXPECT_TRUE(rq_logged(cap, 'E', "dicom_assoc_class::request_negotiate: error occured while requesting association"));
    EXPECT_EQ(s.assoc.state().state(), DICOM_STATE_IDLE);
    // A null title is refused and the previous one kept.
    EXPECT_EQ(s.assoc.set_called_title(nullptr), -1);
    EXPECT_EQ(s.assoc.called_title().str(), "A_TITLE_OF_20_CHARS_");

    // Context IDs go 1, 3, 5.
    s.assoc.add_presentation_context(k_ct, 1, k_implicit);
    s.assoc.add_presentation_context(k_ct, 1, k_explicit);
    // The count says 3, but the list ends at the null pointer, so the context gets one syntax and
    // the name after the null is passed over.
    s.assoc.add_presentation_context(k_ct, 3, k_explicit, nullptr, "ignored");
    auto* third = norva_ref_list_element<dicom_presentation_context_class>(s.assoc.proposed_contexts().last());
    // The earlier call with an empty abstract syntax failed without using up an ID; otherwise this
    // would be 7.
    EXPECT_EQ(third->id(), 5);
    EXPECT_EQ(third->transfer_syntaxes.count(), 1);
}

TEST(DicomAssocPeer, SilentPeerTimesOut) {
    rq_scripted_peer peer([](rq_peer_connection& c) {
        c.read_request();
        int type = 0;
        std::string body;
        c.read_pdu(type, body, 3000);  // says nothing until the station gives up
    });
    port::fake_clock clock;
    // Installed before the station connects, so its time-out is measured on the fake clock.
    port::clock_override use(&clock);
    station s(peer.port(), "ANY");
    s.assoc.add_presentation_context(k_ct, 1, k_implicit);
    const uint64_t start = clock.monotonic_ms();
    EXPECT_EQ(s.assoc.request_negotiate(), -1);
    EXPECT_GE(clock.monotonic_ms() - start, 5000u);
    // Aborting after the time-out must still succeed and leave the state idle.
    EXPECT_EQ(s.assoc.abort(0, 0), 0);
    EXPECT_EQ(s.assoc.state().state(), DICOM_STATE_IDLE);
}

}  // namespace
