// The upper layer on a socket pair: state machine, headers, association
// PDUs, their printout and the transfer of values as presentation data values.
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "base/norva_file.h"
#include "base/norva_socket.h"
#include "dicom/net/dicom_assoc.h"
#include "dicom/data/dicom_debug_flags.h"
#include "dicom/data/dicom_file_ref.h"
#include "dicom/net/dicom_pdu.h"
#include "dicom/net/dicom_state.h"
#include "dicom/net/dicom_transfer.h"
#include "dicom/data/dicom_value.h"
#include "port/core/clock.h"
#include "tests/support/dicom_peer.h"
#include "tests/support/log_capture.h"

namespace {

// Turns an already connected descriptor into a transport without going through connect. It owns
// that descriptor and closes it on destruction, which is why the fixture itself closes only the
// peer's end.
struct socket_end : norva_ip_class {
    explicit socket_end(int fd) { descriptor_ = fd; }
    ~socket_end() override { close(); }
};

// An association on one end of a socket pair; the test plays the peer on
// the other end with raw bytes.
struct pair_fixture : ::testing::Test {
    // Index 0 is the association's end, index 1 the peer's end that the tests read and write raw.
    int fds[2] = {-1, -1};
    socket_end* end = nullptr;
    // Plain pointers, since some tests call TearDown and SetUp in a loop to get a fresh connection
    // for each case.
    dicom_assoc_class* assoc = nullptr;
    dicom_transfer_class hooks;

    // Starts directly in data transfer, so values can be sent and received without negotiating
    // first. The time-out of 5 seconds is what SilentPeerTimesOut measures, and context id 1 is
    // what the expected PDVs carry.
    void SetUp() override {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        end = new socket_end(fds[0]);
        end->set_timeout(5);
        assoc = new dicom_assoc_class(end, DICOM_STATE_DATA_TRANSFER, 0);
        assoc->user_info().set_max_input_packet_size(16384);
        assoc->user_info().set_max_output_packet_size(16384);
        assoc->set_current_context_id(1);
    }
    // The association goes first because it was built on the transport. The peer's descriptor may
    // already be -1 when a test has closed it.
    void TearDown() override {
        delete assoc;
        delete end;
        if (fds[1] >= 0) ::close(fds[1]);
    }
    // Peer and association share one thread, so the bytes must fit in the socket's buffer;
    // otherwise the write would block with nobody reading.
    void put(const std::string& bytes) { ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
    // Everything the association wrote so far.
    std::string taken() {
        std::string out;
        char buf[65536];
        for (;;) {
            // Silence for 50 ms counts as the end of the output, so a call that finds nothing on
            // an open connection costs that long. A closed connection ends the loop at once
            // through the read.
            pollfd p{fds[1], POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) break;
            ssize_t n = ::read(fds[1], buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    // (data length, control byte) of each PDU of a run of single-PDV P-DATA PDUs.
    static std::vector<std::pair<uint32_t, int>> fragments(const std::string& bytes) {
        std::vector<std::pair<uint32_t, int>> out;
        size_t p = 0;
        while (p + 12 <= bytes.size()) {
            EXPECT_EQ(bytes[p], 4);
            const uint32_t pdu = (uint8_t(bytes[p + 2]) << 24) | (uint8_t(bytes[p + 3]) << 16) |
                                 (uint8_t(bytes[p + 4]) << 8) | uint8_t(bytes[p + 5]);
            // The PDU length covers the PDV length field, context id and control byte, 6 bytes
            // together. With 40 bytes of data it is 46, and the next PDU starts 52 bytes further
            // on.
            out.push_back({pdu - 6, uint8_t(bytes[p + 11])});
            p += 6 + pdu;
        }
        // Fails when bytes are left over that are too few for another header, or when a length
        // points past the end.
        EXPECT_EQ(p, bytes.size());
        return out;
    }
};

// The length field counts the context id and the control byte as well as the data: pdv(1, 2,
// "abc") is 00 00 00 05, 01, 02 and the three letters.
std::string pdv(int ctx, int control, const std::string& data) {
    return rq_be32(static_cast<uint32_t>(data.size() + 2)) + std::string(1, char(ctx)) + std::string(1, char(control)) +
           data;
}

// Built from pointer and length, so zero bytes inside the value are kept.
std::string bytes_of(dicom_literal_class& v) { return std::string(reinterpret_cast<char*>(v.data()), v.length()); }

// ---------------------------------------------------------------- state machine

using DicomStateTest = pair_fixture;

TEST_F(DicomStateTest, Transitions) {
    rq_log_capture cap(7);
    struct step {
        // The first two are the input, the last two the expected return value and state. An event
        // that is invalid in its state gives -1 and state 0, while state 0 itself accepts the
        // events tried here with 0 and stays where it is.
        int32_t state, event, result, next;
    };
    const step steps[] = {
        {1, DICOM_EVENT_A_ASSOCIATE_REQUEST, 0, 4},  {4, DICOM_EVENT_TRANSPORT_CONFIRMED, 0, 5},
        {5, DICOM_EVENT_AC_PDU, 0, 6},               {5, DICOM_EVENT_RJ_PDU, 0, 1},
        {6, DICOM_EVENT_P_DATA_REQUEST, 0, 6},       {6, DICOM_EVENT_RELEASE_REQUEST, 0, 7},
        {7, DICOM_EVENT_RELEASE_RP_PDU, 0, 1},       {6, DICOM_EVENT_ABORT_REQUEST, 0, 13},
        {13, DICOM_EVENT_TRANSPORT_CLOSED, 0, 1},    {7, DICOM_EVENT_RELEASE_RQ_PDU, 0, 7},
        {2, DICOM_EVENT_RQ_PDU, 0, 3},               {9, DICOM_EVENT_RELEASE_RESPONSE, 0, 1},
        {1, DICOM_EVENT_P_DATA_REQUEST, -1, 0},      {0, DICOM_EVENT_P_DATA_PDU, 0, 0},
        {0, DICOM_EVENT_A_ASSOCIATE_REQUEST, 0, 0},
    };
    for (const step& s : steps) {
        // A separate machine, not the one inside the association, so the association stays in data
        // transfer from row to row.
        dicom_state_class m(s.state, s.event);
        EXPECT_EQ(m.check_event(*assoc), s.result) << s.state << "/" << s.event;
        EXPECT_EQ(m.state(), s.next) << s.state << "/" << s.event;
    }
    // Comes from the row with state 1 and a data request, the one row here that expects -1.
    EXPECT_TRUE(rq_logged(cap, 'E', "dicom_state_class::check_event: Have entered into undefined state; old state = "
                                 "<idle>, event = <p_data_request>, new state = <undefined>"));

    dicom_state_class m(6, 0);
    // check_pdu_type derives the event from the PDU type and then runs the same transition, as the
    // check_event log line shows. A release request in state 6 leads to state 8.
    EXPECT_EQ(m.check_pdu_type(*assoc, DICOM_PDU_TYPE_A_RELEASE_RQ), 0);
    EXPECT_EQ(m.state(), 8);
    EXPECT_TRUE(rq_logged(cap, 'D', "dicom_state_class::check_event: Received Association Release request."));
    EXPECT_EQ(taken(), "");  // nothing was sent to the peer

    // The flags outlive this test's objects, so they are cleared straight after the one traced
    // call to keep the trace out of other tests.
    set_dicom_debug_flags(DICOM_DEBUG_STATE_MACHINE);
    dicom_state_class traced(1, 0);
    traced.check_event(*assoc);
    clear_dicom_debug_flags(DICOM_DEBUG_STATE_MACHINE);
    EXPECT_TRUE(rq_logged(cap, 'D', ": Current state = <idle>, event = <a_associate_request>, new state = <wait loc transport>"));
}

TEST_F(DicomStateTest, UnexpectedPduAbortsTowardsThePeer) {
    // A P-DATA-TF while the accept is awaited, and an unknown PDU type in
    // data transfer: the provider abort reaches the peer and the transport closes.
    for (int32_t state_and_type : {5 * 100 + DICOM_PDU_TYPE_P_DATA_TF, 6 * 100 + 9}) {
        // The abort closes the transport, so each case needs its own connection. For the first
        // case this replaces the pair that the framework has just set up.
        TearDown();
        SetUp();
        rq_log_capture cap(7);
        assoc->state().set_state(state_and_type / 100);
        EXPECT_EQ(assoc->state().check_pdu_type(*assoc, state_and_type % 100), -1);
        // Source 2 is the service provider. The unknown type is answered with the same source and
        // reason as the PDU that came at the wrong time.
        EXPECT_EQ(taken(), rq_pdu(7, std::string("\0\0\2\2", 4)));
        EXPECT_EQ(assoc->state().state(), DICOM_STATE_IDLE);
        // The transport reports -1 once it is closed.
        EXPECT_EQ(end->descriptor(), -1);
        EXPECT_TRUE(rq_logged(cap, 'I', "dicom_state_class::check_event: Sending Association Abort."));
    }
}

// Every cell of the transition table: its entry, and what check_event does
// with it on a live association. Rows are events 0 to 18, columns states 0
// to 13; "a/s" is action a to state s, "-" an invalid event.
TEST_F(DicomStateTest, EveryCellOfTheTable) {
    // Whitespace only separates the cells, so a cell left out shifts the rest of its row to the
    // left; the checks for too few and too many cells below catch that.
    static const char* const rows[DICOM_EVENT_COUNT] = {
        "11/0 11/4 - - - - - - - - - - - -",
        "0/0 - - - 12/5 - - - - - - - - -",
        "0/0 - 19/13 4/13 - 13/6 4/13 4/13 4/13 4/13 4/13 4/13 4/13 21/13",
        "0/0 - 19/13 4/13 - 14/1 4/13 4/13 4/13 4/13 4/13 4/13 4/13 21/13",
        "0/0 15/2 - - - - - - - - - - - -",
        "0/0 - 16/3 4/13 - 4/13 4/13 4/13 4/13 4/13 4/13 4/13 4/13 3/13",
        "0/0 - - 17/6 - - - - - - - - - -",
        "0/0 - - 18/13 - - - - - - - - - -",
        "0/0 - - - - - 5/6 - 25/8 - - - - -",
        "0/0 - 19/13 4/13 - 4/13 6/6 24/7 4/13 4/13 4/13 4/13 4/13 21/13",
        "0/0 - - - - - 22/7 - - - - - - -",
        "0/0 - 19/13 4/13 - 4/13 7/8 26/7 4/13 4/13 4/13 4/13 4/13 21/13",
        "0/0 - 19/13 4/13 - 4/13 4/13 23/1 4/13 4/13 28/12 23/13 4/13 21/13",
        "0/0 - - - - - - - 8/13 27/1 - - 8/13 -",
        "0/0 - - 19/13 20/1 19/13 19/13 19/13 19/13 19/13 19/13 19/13 19/13 -",
        "0/0 - 20/1 0/1 - 0/1 0/1 0/1 0/1 0/1 0/1 0/1 0/1 20/1",
        "0/0 - 10/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 1/1 9/1",
        "0/0 - 20/1 - - - - - - - - - - 20/1",
        "0/0 - 19/13 4/13 - 4/13 4/13 4/13 4/13 4/13 4/13 4/13 4/13 3/13",
    };
    const std::string abort_pdu = rq_pdu(7, std::string("\0\0\2\2", 4));
    int cells = 0;
    for (int32_t event = 0; event < DICOM_EVENT_COUNT; ++event) {
        std::istringstream row(rows[event]);
        for (int32_t state = 0; state < DICOM_STATE_COUNT; ++state) {
            std::string cell;
            ASSERT_TRUE(row >> cell) << event << "/" << state;
            // What a "-" cell stands for: action 29 and state 0. Other cells overwrite both
            // numbers.
            int32_t action = 29, next = 0;
            if (cell != "-") {
                ASSERT_EQ(std::sscanf(cell.c_str(), "%d/%d", &action, &next), 2) << cell;
            }
            const std::string where = "event " + std::to_string(event) + ", state " + std::to_string(state);
            // The lookup takes the event first, while the constructor of dicom_state_class takes
            // the state first.
            const dicom_state_class::entry e = dicom_state_class::transition(event, state);
            EXPECT_EQ(e.action, action) << where;
            EXPECT_EQ(e.next_state, next) << where;

            // A new connection for each cell, since an abort in one cell would leave the next with
            // a closed transport.
            TearDown();
            SetUp();
            rq_log_capture cap(7);
            assoc->state().set_state(state);
            assoc->state().set_event(event);
            const int result = assoc->state().check_event(*assoc);
            // Actions 3 and 4 are the ones that write to the peer from check_event, and they
            // return -1 although the table defines them. Action 29 also returns -1 but sends
            // nothing and leaves the transport alone.
            const bool sends_abort = action == 3 || action == 4;
            EXPECT_EQ(result, sends_abort || action == 29 ? -1 : 0) << where;
            // The abort closes the transport, which leaves the machine idle.
            EXPECT_EQ(assoc->state().state(), sends_abort ? DICOM_STATE_IDLE : next) << where;
            // Cells that send nothing must leave the socket silent. This covers release and data
            // actions too, whose PDUs are not written by check_event.
            EXPECT_EQ(taken(), sends_abort ? abort_pdu : std::string()) << where;
            if (sends_abort) {
                EXPECT_TRUE(rq_logged(cap, 'I', "check_event: Sending Association Abort.")) << where;
            }
            if (action == 0 || action == 1) {
                EXPECT_TRUE(rq_logged(cap, 'I', "check_event: Received Association Abort.")) << where;
            }
            if (action == 7) {
                EXPECT_TRUE(rq_logged(cap, 'D', "check_event: Received Association Release request.")) << where;
            }
            // The message is put together from state_name and event_name, so this also ties the
            // names to the numbers in the table.
            if (action == 29) {
                EXPECT_TRUE(rq_logged(cap, 'E', std::string("check_event: Have entered into undefined state; old state = ") +
                                                    dicom_state_class::state_name(state) + ", event = " +
                                                    dicom_state_class::event_name(event) + ", new state = <undefined>"))
                    << where;
            }
            ++cells;
        }
        std::string extra;
        // Reading one more cell must fail, otherwise the row is longer than the number of states.
        EXPECT_FALSE(row >> extra) << "row " << event << " has more than " << DICOM_STATE_COUNT << " cells";
    }
    // 19 events times 14 states, 266 cells.
    EXPECT_EQ(cells, DICOM_EVENT_COUNT * DICOM_STATE_COUNT);
}

TEST(DicomHeaders, PduAndPdvLayouts) {
    // On the wire the type is followed by a zero byte and then the length, high byte first.
    dicom_pdu_header_class h(4, 0x01020304);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h.data()), 6), std::string("\4\0\1\2\3\4", 6));
    EXPECT_EQ(h.get_length(), 0x01020304u);
    dicom_pdv_header_class v;
    // In the control byte, bit 0 marks a command and bit 1 the last PDV of a message. A new header
    // starts as a command that is not the last, hence 1; set_last(1) adds 2 and gives 3.
    EXPECT_EQ(v.control(), 1);
    v.set_last(1);
    EXPECT_EQ(v.control(), 3);
    v.set_command(0);
    v.set_last(1);
    EXPECT_EQ(v.control(), 2);
    // Only the bit for "last" is at stake here, and 7 clears it instead of setting it, so callers
    // should pass 1 and not just a nonzero value.
    v.set_last(7);
    EXPECT_EQ(v.control(), 0);
    // The length takes four bytes, high byte first, followed by context id 5 and the control byte,
    // still 0 from the step before.
    v.set_length(0x10203);
    v.set_context_id(5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(v.data()), 6), std::string("\0\1\2\3\5\0", 6));
}

// ---------------------------------------------------------------- association PDUs

// Items (type, value) from an offset to the end of a body.
std::vector<std::pair<int, std::string>> items_of(const std::string& body, size_t from, size_t to) {
    std::vector<std::pair<int, std::string>> out;
    size_t p = from;
    while (p + 4 <= to) {
        const size_t n = (uint8_t(body[p + 2]) << 8) | uint8_t(body[p + 3]);
        out.push_back({uint8_t(body[p]), body.substr(p + 4, n)});
        p += 4 + n;
    }
    // Catches an item that runs past the end as well as stray bytes too few to form a header.
    EXPECT_EQ(p, to);
    return out;
}

TEST(DicomPdu, RequestLayout) {
    rq_log_capture cap(7);
    dicom_assoc_rq_class rq;
    // Titles aren't padded for the caller: "SHORT" is refused, and the accepted ones below are
    // filled with spaces to 16 characters.
    EXPECT_EQ(rq.set_called_title("SHORT"), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "dicom_base_ac_rq_class::set_called_title: Length of called title is not 16 characters."));
    EXPECT_EQ(rq.set_app_context(std::string(65, '1').c_str()), -1);
    ASSERT_EQ(rq.set_protocol_version(1), 0);
    ASSERT_EQ(rq.set_called_title("CALLED          "), 0);
    ASSERT_EQ(rq.set_calling_title("CALLING         "), 0);
    ASSERT_EQ(rq.set_app_context("1.2.840.10008.3.1.1.1"), 0);

    // A context without an id is refused, and the log names its abstract syntax so the caller can
    // tell which one it was.
    dicom_presentation_context_class unset;
    unset.abstract_syntax = "1.2.3";
    EXPECT_EQ(rq.add_presentation_context(unset), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": Attempt to pack an unset presentation context id, abstract syntax 1.2.3"));

    dicom_presentation_context_class one, three;
    one.set_id(1);
    one.abstract_syntax = "1.2.840.10008.1.1";
    one.add_transfer_syntax("1.2.840.10008.1.2");
    three.set_id(3);
    three.abstract_syntax = "1.2.840.10008.5.1.4.1.1.2";
    for (const char* ts : {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2", "1.2.840.10008.1.2.2"})
        three.add_transfer_syntax(ts);
    ASSERT_EQ(rq.add_presentation_context(one), 0);
    ASSERT_EQ(rq.add_presentation_context(three), 0);

    dicom_user_info_class info;
    // The implementation class UID is mandatory, and here it has not been set.
    EXPECT_EQ(rq.add_user_info(info), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "dicom_base_ac_rq_class::pack_implementation_class_uid: Error: Zero length implementation UID specified."));

    // Repeats the setup on a new request, so the layout checked below does not depend on what the
    // refused call left in the first one.
    dicom_assoc_rq_class rq2;
    rq2.set_protocol_version(1);
    rq2.set_called_title("CALLED          ");
    rq2.set_calling_title("CALLING         ");
    rq2.set_app_context("1.2.840.10008.3.1.1.1");
    rq2.add_presentation_context(one);
    rq2.add_presentation_context(three);
    info.set_max_input_packet_size(16384);
    info.set_implementation_class_uid("1.2.124.806417.1.1.33");  // 21 characters
    info.add_proposed_role(new dicom_role_selection_class("1.2.840.10008.1.9", 1, 0));  // 17 characters
    norva_ref_ptr<dicom_char_array_class> ext(new dicom_char_array_class);
    ext->assign("\1", 1);
    info.add_proposed_extended(new dicom_extended_negotiation_class("1.2.840.10008.5.1.4.1.2.2.1", ext.get()));
    ASSERT_EQ(rq2.add_user_info(info), 0);

    // The body starts after the 6 byte PDU header. Offsets in it: version 0, reserved 2, called
    // title 4, calling title 20, 32 reserved bytes at 36, and the items from 68 on.
    std::string body(reinterpret_cast<char*>(rq2.body().data()), rq2.body_length());
    EXPECT_EQ(body.substr(0, 4), std::string("\0\1\0\0", 4));
    EXPECT_EQ(body.substr(4, 16), "CALLED          ");
    EXPECT_EQ(body.substr(36, 32), std::string(32, '\0'));
    auto items = items_of(body, 68, body.size());
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], std::make_pair(0x10, std::string("1.2.840.10008.3.1.1.1")));
    EXPECT_EQ(items[1].first, 0x20);
    // The context id is followed by three reserved bytes, so the nested syntax items start at
    // offset 4.
    EXPECT_EQ(items[1].second.substr(0, 4), std::string("\1\0\0\0", 4));
    EXPECT_EQ(items_of(items[1].second, 4, items[1].second.size()).size(), 2u);
    auto sub3 = items_of(items[2].second, 4, items[2].second.size());
    // One abstract syntax and three transfer syntaxes, kept in the order they were added; index 3
    // is therefore the last one.
    ASSERT_EQ(sub3.size(), 4u);
    EXPECT_EQ(sub3[3], std::make_pair(0x40, std::string("1.2.840.10008.1.2.2")));
    EXPECT_EQ(items[3].first, 0x50);
    auto user = items_of(items[3].second, 0, items[3].second.size());
    ASSERT_EQ(user.size(), 5u);  // no version name: no 0x55
    EXPECT_EQ(user[0], std::make_pair(0x51, rq_be32(16384)));
    // The UID has 21 characters and is filled up with a zero byte to an even 22.
    EXPECT_EQ(user[1], std::make_pair(0x52, std::string("1.2.124.806417.1.1.33\0", 22)));
    // Never set in this test, yet packed: the numbers of operations invoked and performed default
    // to 1 and 1.
    EXPECT_EQ(user[2], std::make_pair(0x53, std::string("\0\1\0\1", 4)));
    // The UID's own length counts the padding, 17 characters and a zero byte making 18. The two
    // bytes after it are the SCU and SCP roles, 1 and 0.
    EXPECT_EQ(user[3], std::make_pair(0x54, rq_be16(18) + std::string("1.2.840.10008.1.9\0\1\0", 20)));
    EXPECT_EQ(user[4].first, 0x56);
    // The same padding takes 27 characters to 28. The application's bytes follow without a length
    // of their own and reach to the end of the item.
    EXPECT_EQ(user[4].second, rq_be16(28) + std::string("1.2.840.10008.5.1.4.1.2.2.1\0\1", 29));

    dicom_user_info_class even;
    even.set_implementation_class_uid("1.2.124.806417.1.1.3");  // 20 characters
    even.set_implementation_version_name("ODD");
    dicom_assoc_rq_class rq3;
    rq3.add_user_info(even);
    std::string b3(reinterpret_cast<char*>(rq3.body().data()), rq3.body_length());
    // Nothing was added before the user information, so it starts at offset 0 of the body, and
    // cutting 4 bytes removes its item header and leaves the nested items.
    auto u3 = items_of(b3.substr(4), 0, b3.size() - 4);
    EXPECT_EQ(u3[1].second, "1.2.124.806417.1.1.3");
    // A UID of even length gets no padding. The version name is not padded either, even with 3
    // characters, and it sits at index 3 because no role was proposed.
    EXPECT_EQ(u3[3], std::make_pair(0x55, std::string("ODD")));
}

TEST(DicomPdu, FixedBodiesAndPacketSizes) {
    // The arguments are source and reason; they land in the last two of the four bytes.
    dicom_assoc_abort_class abort(2, 2);
    EXPECT_EQ(bytes_of(abort.body()), std::string("\0\0\2\2", 4));
    EXPECT_EQ(abort.pdu_type(), 7);
    dicom_assoc_release_rq_class rq;
    EXPECT_EQ(bytes_of(rq.body()), std::string(4, '\0'));

    rq_log_capture cap(7);
    dicom_user_info_class info;
    // An odd size is rounded down and still counts as success.
    EXPECT_EQ(info.set_max_input_packet_size(16385), 0);
    EXPECT_EQ(info.get_max_input_packet_size(), 16384u);
    EXPECT_TRUE(rq_logged(cap, 'D', ": Trying to set odd valued packet size. Adjusting to 16384"));
    // Too small a size returns -1 but changes the setting all the same, to the minimum of 10. A
    // caller can't take -1 to mean that the old size is still in force.
    EXPECT_EQ(info.set_max_output_packet_size(5), -1);
    EXPECT_EQ(info.get_max_output_packet_size(), 10u);
    EXPECT_TRUE(rq_logged(cap, 'D', ": Setting the packet size to 10"));
    // Zero is exempt from that minimum and kept as it is; in the protocol it stands for no limit.
    EXPECT_EQ(info.set_max_output_packet_size(0), 0);
    EXPECT_EQ(info.get_max_output_packet_size(), 0u);

    // The accept class also reads the fields of a rejection. With an empty body the result is -1;
    // otherwise result, source and reason are bytes 1 to 3, after a reserved one.
    dicom_assoc_ac_class rj;
    EXPECT_EQ(rj.get_result(), -1);
    rj.body().pack_bytes(0, "\0\1\1\7", 4);
    EXPECT_EQ(rj.get_result(), 1);
    EXPECT_EQ(rj.get_source(), 1);
    EXPECT_EQ(rj.get_reason(), 7);
}

TEST(DicomPdu, Printout) {
    rq_log_capture cap(7);
    dicom_assoc_rq_class rq;
    rq.set_protocol_version(1);
    rq.set_called_title("CALLED          ");
    rq.set_calling_title("CALLING         ");
    rq.set_app_context("1.2.840.10008.3.1.1.1");
    dicom_presentation_context_class c;
    c.set_id(1);
    c.abstract_syntax = "1.2.840.10008.5.1.4.1.1.2";
    c.add_transfer_syntax("1.2.840.10008.1.2");
    rq.add_presentation_context(c);
    dicom_user_info_class info;
    info.set_max_input_packet_size(16384);
    info.set_implementation_class_uid("1.2.124.806417.1.1");
    info.set_implementation_version_name("NORVA22JAN97");
    info.add_proposed_role(new dicom_role_selection_class("1.2.840.10008.1.9", 1, 0));
    rq.add_user_info(info);
    EXPECT_EQ(rq.print_association(), 0);
    // The lines must come in this order with no others between them, since the count is compared
    // first. The numbers of operations appear although they were never set, because their defaults
    // are packed.
    const std::vector<std::string> want = {
        "Protocol Version: \"1\"",
        "Called Title:  \"CALLED          \"",
        "Calling Title: \"CALLING         \"",
        "Application Context: \"1.2.840.10008.3.1.1.1\" \"Dicom Application Context Name\" ",
        "Presentation RQ Context ID: 1",
        "    Abstract Syntax Name: \"1.2.840.10008.5.1.4.1.1.2\" \"CT Image Storage\" ",
        "    Transfer Syntax Name: \"1.2.840.10008.1.2\" \"Little Endian\" ",
        "User Information Structure:",
        "    Maximum length: 16384",
        "    Implementation UID: \"1.2.124.806417.1.1\"",
        "    Maximum number operations invoked: 1",
        "    Maximum number operations performed: 1",
        "    SCU/SCP Role Selection: 1.2.840.10008.1.9 SCU(1) SCP(0)",
        "    Implementation Version Name: \"NORVA22JAN97\"",
    };
    std::vector<std::string> lines = cap.lines();
    ASSERT_EQ(lines.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(lines[i][0], 'A');
        // Only the end of the line is compared, as the captured line has more text in front of the
        // message.
        EXPECT_EQ(lines[i].substr(lines[i].size() - want[i].size()), want[i]) << i;
    }

    // An accept with a refused context; then a body cut inside an item.
    cap.clear();
    dicom_assoc_ac_class ac;
    // Bytes 0 to 67 are the fixed part. The 12 bytes after it are one context item of length 8: id
    // 3, a reserved byte, result 3, a reserved byte, then a transfer syntax item of length 0. A
    // refused context therefore has no syntax name to print.
    std::string body = rq_be16(1) + rq_be16(0) + std::string(16, 'A') + std::string(16, 'B') + std::string(32, '\0') +
                       std::string("\x21\0\0\x08\3\0\3\0\x40\0\0\0", 12);
    ac.body().pack_bytes(0, body.data(), static_cast<uint32_t>(body.size()));
    EXPECT_EQ(ac.print_association(), 0);
    EXPECT_TRUE(rq_logged(cap, 'A', "    Result: 3 \"Abstract Syntax Not Supported\""));
    EXPECT_FALSE(rq_logged(cap, 'A', "Transfer Syntax Name"));
    // Cuts the body from 80 to 74 bytes. The context item still claims 8 bytes but only 2 are
    // left, and the printout must report that instead of reading on.
    ac.body().set_length(ac.body().length() - 6);
    EXPECT_EQ(ac.print_association(), -1);
    EXPECT_TRUE(rq_logged(cap, 'A', "An error occurred while printing the association structure."));

    // Trailing spaces don't hinder the lookup, and an unknown UID still yields a text, so the
    // result can go into a line without a check.
    EXPECT_EQ(dicom_uid_name("1.2.840.10008.1.2.1  ").str(), " \"Little Endian Explicit\" ");
    EXPECT_EQ(dicom_uid_name("1.2.840.10008.5.1.1.24.1").str(), " \"Basic print image overlay box\" ");
    EXPECT_EQ(dicom_uid_name("9.9.9").str(), " \"Unknown UID\" ");
}

// ---------------------------------------------------------------- value transfer

using DicomTransferTest = pair_fixture;

TEST_F(DicomTransferTest, LiteralSendFragments) {
    assoc->user_info().set_max_output_packet_size(46);  // packets of 40
    dicom_literal_class v(2, 1);
    v.pack_bytes(0, std::string(100, 'x').data(), 100);
    // The last two arguments say whether this is a command and whether the message ends here. They
    // become bits 0 and 1 of the control byte, the second only on the final PDV: 100 bytes go out
    // as 40, 40 and 20 with control 0, 0 and 2.
    ASSERT_EQ(v.send(*assoc, hooks, 0, 1), 0);
    EXPECT_EQ(fragments(taken()), (std::vector<std::pair<uint32_t, int>>{{40, 0}, {40, 0}, {20, 2}}));
    // 80 bytes fill two packets exactly. Neither is marked as last; an empty PDV follows that
    // carries the mark, so the peer must accept one without data.
    v.set_length(80);
    ASSERT_EQ(v.send(*assoc, hooks, 1, 1), 0);
    EXPECT_EQ(fragments(taken()), (std::vector<std::pair<uint32_t, int>>{{40, 1}, {40, 1}, {0, 3}}));
    v.set_length(0);
    // With no data and no end of message there is nothing to say, so no PDU is written.
    ASSERT_EQ(v.send(*assoc, hooks, 0, 0), 0);
    EXPECT_EQ(taken(), "");
    // An empty value that ends the message still sends one empty PDV, or the peer would go on
    // waiting for the end.
    ASSERT_EQ(v.send(*assoc, hooks, 0, 1), 0);
    EXPECT_EQ(taken(), rq_pdu(4, pdv(1, 2, "")));

    // A reference whose members are all empty still ends the message.
    norva_ref_ptr<norva_list_class> members(new norva_list_class);
    norva_ref_list_push_back<dicom_value_class>(*members, new dicom_literal_class(2, 1));
    norva_ref_list_push_back<dicom_value_class>(*members, new dicom_literal_class(2, 1));
    dicom_ref_class ref(2, 1, members);
    ASSERT_EQ(ref.send(*assoc, hooks, 0, 1), 0);
    EXPECT_EQ(taken(), rq_pdu(4, pdv(1, 2, "")));
    norva_ref_list_clear<dicom_value_class>(*members);

    // Outside data transfer nothing is written.
    rq_log_capture cap(7);
    // The state is checked before anything is written, so a value sent outside data transfer costs
    // nothing on the wire.
    assoc->state().set_state(DICOM_STATE_IDLE);
    EXPECT_EQ(v.send(*assoc, hooks, 0, 1), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "dicom_literal_class::send: Incorrect event occurred. Connection closed."));
    EXPECT_EQ(taken(), "");
}

TEST_F(DicomTransferTest, FileRefSendsToTheEndOfTheFile) {
    rq_temp_dir dir;
    const std::string path = dir.file("part.bin");
    ASSERT_TRUE(rq_write_file(path, "HEAD" + std::string(80, 'p')));
    norva_file_class file;
    ASSERT_EQ(file.open(path.c_str(), 0, 0), 0);
    // Sending starts at the file's current position, so the 4 bytes of "HEAD" are left out and 80
    // remain.
    ASSERT_EQ(file.lseek(4, SEEK_SET), 4);
    dicom_file_ref_class v(&file, 2, 2, 2);
    assoc->user_info().set_max_output_packet_size(46);  // exactly two buffers of 40
    ASSERT_EQ(v.send(*assoc, hooks, 0, 1), 0);
    const std::string out = taken();
    // As with a literal value, data that fits the buffers exactly is closed by an empty PDV with
    // the last bit.
    EXPECT_EQ(fragments(out), (std::vector<std::pair<uint32_t, int>>{{40, 0}, {40, 0}, {0, 2}}));
    // Offset 12 is the first data byte, after the headers of the PDU and the PDV.
    EXPECT_EQ(out.substr(12, 40), std::string(40, 'p'));
    file.close();
}

TEST_F(DicomTransferTest, ReceivesCommandThenDataFromOnePdu) {
    const std::string command = rq_command(rq_element_us(0, 0x0100, 0x8001));
    // The command's last PDV and the data set's first PDV share a PDU.
    put(rq_pdu(4, pdv(1, 1, command.substr(0, 5))));
    put(rq_pdu(4, pdv(1, 3, command.substr(5)) + pdv(1, 0, "abc")));
    put(rq_pdu(4, pdv(1, 2, "def")));
    dicom_literal_class c(2, 1), d(2, 1);
    int32_t type = 0;
    // Stops at the PDV that ends the command, although the same PDU goes on with data.
    ASSERT_EQ(c.receive(*assoc, hooks, type), 0);
    EXPECT_EQ(type, 4);
    EXPECT_EQ(bytes_of(c), command);
    EXPECT_EQ(c.capacity(), c.length());  // a short message is shrunk to size
    // The unread "abc" stays with the association, not with the value, so a different value can
    // pick it up in the next call.
    EXPECT_GT(assoc->receive_remaining(), 0u);
    ASSERT_EQ(d.receive(*assoc, hooks, type), 0);
    EXPECT_EQ(bytes_of(d), "abcdef");
    EXPECT_EQ(assoc->receive_remaining(), 0u);
    EXPECT_EQ(assoc->get_current_context_id(), 1);

    // A message larger than one packet grows the value in place.
    assoc->user_info().set_max_input_packet_size(64);
    std::string big;
    for (int i = 0; i < 50; ++i) {
        const std::string part(58, static_cast<char>('a' + i % 26));
        big += part;
        put(rq_pdu(4, pdv(3, i == 49 ? 2 : 0, part)));
    }
    dicom_literal_class g(2, 1);
    ASSERT_EQ(g.receive(*assoc, hooks, type), 0);
    EXPECT_EQ(bytes_of(g), big);
    // The current context id follows the PDVs that arrive; it was 1 before this message.
    EXPECT_EQ(assoc->get_current_context_id(), 3);
}

TEST_F(DicomTransferTest, ReleaseDuringAMessageIsAnswered) {
    rq_log_capture cap(199);
    // Control 0 leaves the message open, so the release request arrives where more data is due.
    put(rq_pdu(4, pdv(1, 0, "part")));
    put(rq_pdu(5, std::string(4, '\0')));
    dicom_literal_class v(2, 1);
    int32_t type = 0;
    // The value is incomplete, hence -1, but the type tells the caller that it was a release and
    // not an error. The reply has already gone out by then and needs no further call.
    EXPECT_EQ(v.receive(*assoc, hooks, type), -1);
    EXPECT_EQ(type, 5);
    EXPECT_EQ(taken(), rq_pdu(6, std::string(4, '\0')));
    EXPECT_TRUE(rq_logged(cap, 'S', "Received association release"));
    EXPECT_TRUE(rq_logged(cap, 'S', "Acknowledging association release"));
    EXPECT_EQ(assoc->state().state(), DICOM_STATE_IDLE);
}

TEST_F(DicomTransferTest, AcceptIsReadWhole) {
    assoc->state().set_state(DICOM_STATE_AWAITING_AC);
    const std::string body = std::string(68, 'b') + "\x10\0\0\1x";
    put(rq_pdu(2, body));
    dicom_literal_class v(1, 1);
    int32_t type = 0;
    // Unlike receive, this takes a PDU that is not made of PDVs and stores its body without the 6
    // byte header. Reading the accept also moves the association from state 5 to data transfer.
    ASSERT_EQ(v.receive_pdu(*assoc, type), 0);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(bytes_of(v), body);
    EXPECT_EQ(assoc->state().state(), DICOM_STATE_DATA_TRANSFER);
}

// Peers that break the protocol: each read ends in an abort (or the closed
// transport) with a log line, never in an allocation of the peer's size.
TEST_F(DicomTransferTest, BadInputAborts) {
    struct bad {
        std::string bytes;
        // The part of the log message that follows "dicom_literal_class::receive".
        std::string line;
        // False where the peer has itself aborted or where its bytes stop early; no answer is
        // expected then.
        bool abort_sent;
    };
    // The numbers in the log lines come from the bytes: 20000 of data plus 6 make 20006, against
    // the limit of 16384 that SetUp sets for data. Other PDU types have a limit of 65536, and
    // 0x7fffffff is 2147483647. In the third case 4 bytes of length, 2 of header and 2 of data
    // make 8, while the PDV claims 100.
    const std::vector<bad> cases = {
        {rq_pdu(4, pdv(1, 2, std::string(20000, 'x'))), ": Packet size of 20006 larger than requested size of 16384", true},
        {std::string("\5\0\x7f\xff\xff\xff", 6), ": PDU length 2147483647 beyond the limit of 65536, PDU type = 5", true},
        {rq_pdu(4, rq_be32(100) + "\1\2xx"), ": PDV length 100 does not fit PDU length 8", true},
        {rq_pdu(4, rq_be32(1) + "\1"), ": PDU ends inside a PDV header", true},
        {std::string("\7\0\x7f\xff\xff\xff", 6), ": PDU length 2147483647 beyond the limit of 65536, PDU type = 7", false},
        {rq_pdu(4, pdv(1, 0, "data") + pdv(1, 3, "cmd")), ": Command PDVs starting to accumulate with data PDVs", true},
        {std::string("\4\0\0\0\0\x20", 6) + rq_be32(28) + "\1\2abc", ": Error receiving data PDU body", false},
        {std::string("\4\0\0", 3), ": Error receiving PDU header", false},
        {"", ": Connection closed by peer", false},
    };
    for (const bad& b : cases) {
        TearDown();
        SetUp();
        rq_log_capture cap(7);
        put(b.bytes);
        ::shutdown(fds[1], SHUT_WR);
        // The peer has shut down its writing side by now, so a truncated case meets the end of the
        // stream instead of waiting for the time-out. Its reading side stays open, which lets
        // taken() still collect the abort.
        dicom_literal_class v(2, 1);
        int32_t type = 0;
        EXPECT_EQ(v.receive(*assoc, hooks, type), -1) << b.line;
        EXPECT_TRUE(rq_logged(cap, b.line.find("Error receiving data") != std::string::npos ? 'D' : (b.line.find("closed") != std::string::npos ? 'I' : 'E'),
                           "dicom_literal_class::receive" + b.line))
            << b.line << "\n" << cap.text();
        const std::string out = taken();
        if (b.abort_sent) {
            // Compares type and length only; the source and reason of the abort are left open.
            EXPECT_EQ(out.substr(0, 6), rq_pdu(7, std::string(4, '\0')).substr(0, 6)) << b.line;
        }
        EXPECT_EQ(end->descriptor(), -1) << b.line;
        EXPECT_EQ(assoc->state().state(), DICOM_STATE_IDLE) << b.line;
        // Two cases claim about 2 GB, and the buffer must not grow on the strength of that claim.
        EXPECT_LT(v.capacity(), 65536u) << b.line;
    }
}

TEST_F(DicomTransferTest, SilentPeerTimesOut) {
    port::fake_clock clock;
    // In force until the end of the test. Time is read from the fake clock, so the start and end
    // below are measured on it and not on the system's clock.
    port::clock_override use(&clock);
    dicom_literal_class v(2, 1);
    int32_t type = 0;
    const uint64_t start = clock.monotonic_ms();
    // Nothing has arrived yet, so the time-out leaves the connection usable, and the second half
    // of the test goes on with it.
    EXPECT_EQ(v.receive(*assoc, hooks, type), -10);
    EXPECT_GE(clock.monotonic_ms() - start, 5000u);
    // A peer that stops inside a PDU is cut off, with the time-out result.
    rq_log_capture cap(7);
    // 9 of 15 bytes: the whole PDU header and 3 bytes of the PDV header.
    put(rq_pdu(4, pdv(1, 2, "abc")).substr(0, 9));
    EXPECT_EQ(v.receive(*assoc, hooks, type), -10);
    // Both time-outs return -10. The difference is that one inside a PDU closes the transport,
    // because the rest of that PDU could no longer be told apart from a new one.
    EXPECT_EQ(end->descriptor(), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "dicom_literal_class::receive: time-out inside a PDU, association aborted"))
        << cap.text();
}

TEST_F(DicomTransferTest, FileRefReceivesIntoTheFile) {
    rq_temp_dir dir;
    const std::string path = dir.file("in.bin");
    ASSERT_TRUE(rq_write_file(path, "KEEP"));
    norva_file_class file;
    ASSERT_EQ(file.open(path.c_str(), 2, 0), 0);
    // Received bytes are written from the current position on, so "KEEP" survives in front of
    // them.
    ASSERT_EQ(file.lseek(4, SEEK_SET), 4);
    dicom_file_ref_class v(&file, 2, 2, 2);
    // Two PDVs in a single PDU, which must be joined in the file without their headers.
    put(rq_pdu(4, pdv(1, 0, "first-") + pdv(1, 2, "second")));
    int32_t type = 0;
    ASSERT_EQ(v.receive(*assoc, hooks, type), 0);
    file.close();
    EXPECT_EQ(rq_read_file(path), "KEEPfirst-second");

    rq_log_capture cap(7);
    dicom_ref_class ref(2, 1, new norva_list_class);
    // A value that only refers to a list of others can be sent but not filled by receive.
    EXPECT_EQ(ref.receive(*assoc, hooks, type), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "dicom_ref_class::receive: Attempt to write to read only value"));
}

// A TCP connection that notes the cork settings the association makes.
struct recording_tcp : norva_tcp_client_class {
    std::vector<int32_t> corks;
    recording_tcp() : norva_tcp_client_class(SOCK_STREAM, 0) {}
    int32_t tickle(int32_t option, int32_t value) override {
        // Noted and then passed on, so the socket is really corked and the test can see the effect
        // on the kernel's side too.
        if (option == NORVA_IO_OPTION_CORK) corks.push_back(value);
        return norva_tcp_client_class::tickle(option, value);
    }
};

// Over TCP with Nagle on, a message goes out corked and is pushed whole at
// its end: the peer has every byte at once, none held back for an ACK or a
// cork's timer.
TEST(DicomTransferTcp, MessagesArePushedWhole) {
    norva_tcp_server_class server(SOCK_STREAM, 0);
    // Port 0 lets the system choose a free one, which local_port then reports. With a backlog in
    // place, connect can finish before accept is called, so one thread is enough.
    ASSERT_EQ(server.bind_and_listen(0, 1, nullptr), 0);
    recording_tcp client;
    client.set_timeout(5);
    ASSERT_EQ(client.connect(server.local_port(), "127.0.0.1"), 0);
    server.set_timeout(5);
    const int peer = server.accept(nullptr, nullptr);
    ASSERT_GE(peer, 0);
    dicom_assoc_class assoc(&client, DICOM_STATE_DATA_TRANSFER, 0);
    assoc.user_info().set_max_output_packet_size(16384);
    assoc.set_current_context_id(1);
    dicom_transfer_class hooks;
    for (int message = 1; message <= 2; ++message) {
        // Three PDUs, the last a short one, through several writes of the buffer.
        dicom_literal_class v(2, 1);
        // Length and letter differ between the messages, 40001 times 'b' and 40002 times 'c', so
        // leftovers of the first can't pass for the second.
        const std::string bytes(40000 + message, static_cast<char>('a' + message));
        ASSERT_TRUE(v.realloc(static_cast<uint32_t>(bytes.size()), 1));
        ASSERT_EQ(v.pack_bytes(0, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
        ASSERT_EQ(v.send(assoc, hooks, 0, 1), 0);
        // Starts at -1, so the check for 0 can only pass on a value that getsockopt wrote.
        int corked = -1;
        socklen_t len = sizeof corked;
        ASSERT_EQ(getsockopt(client.descriptor(), IPPROTO_TCP, TCP_CORK, &corked, &len), 0);
        EXPECT_EQ(corked, 0);
        // Each PDU carries up to 16378 bytes. The first message splits into 16378, 16378 and 7245,
        // and three headers of 12 bytes bring it to 40037.
        const size_t expected = bytes.size() + 3 * 12;
        std::string got;
        char buffer[65536];
        while (got.size() < expected) {
            pollfd p{peer, POLLIN, 0};
            // The kernel releases corked data by itself after 200 ms. Waiting only 150 ms keeps
            // that timer from hiding an end of message that was never pushed.
            if (::poll(&p, 1, 150) <= 0) break;
            const ssize_t n = ::read(peer, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        EXPECT_EQ(got.size(), expected) << "message " << message;
        EXPECT_EQ(got.substr(got.size() - 10), bytes.substr(bytes.size() - 10));
    }
    // One cork and one release per message. A cork for each PDU or each write of the buffer would
    // make the list longer.
    EXPECT_EQ(client.corks, (std::vector<int32_t>{1, 0, 1, 0}));
    ::close(peer);
}

TEST_F(DicomTransferTest, BufferedWriterKeepsSmallWritesUntilFlush) {
    // The last argument asks for a flush; with 0 the bytes stay in the association's buffer, and
    // the next write joins them.
    ASSERT_EQ(assoc->buffered_write("abc", 3, 0), 0);
    EXPECT_EQ(taken(), "");
    ASSERT_EQ(assoc->buffered_write("def", 3, 1), 0);
    EXPECT_EQ(taken(), "abcdef");
    const std::string big(40000, 'z');
    ASSERT_EQ(assoc->buffered_write("x", 1, 0), 0);
    ASSERT_EQ(assoc->buffered_write(big.data(), 40000, 0), 0);
    std::string out = taken();
    // The buffer holds 32768 bytes: the "x" and 32767 of the big block. The other 7233 stay behind
    // until the flush.
    EXPECT_EQ(out.size(), 32768u);  // one full buffer; the rest waits
    // Flushing needs no data: a null pointer with length 0 just sends what is waiting.
    ASSERT_EQ(assoc->buffered_write(nullptr, 0, 1), 0);
    out += taken();
    EXPECT_EQ(out, "x" + big);
    // A write that cannot go out empties the buffer and fails.
    ::close(fds[1]);
    // Keeps TearDown from closing the same number a second time, when it might already belong to
    // another file.
    fds[1] = -1;
    EXPECT_EQ(assoc->buffered_write("abc", 3, 1), -1);
}

}  // namespace
