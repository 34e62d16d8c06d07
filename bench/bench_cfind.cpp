// A flood of pending C-FIND answers on loopback: the station's requester next
// to dcmtk's findscu asking the same scripted peer, which answers any query
// with the given number of pending identifiers (of a few lengths, in implicit
// VR little endian) and a final success. The peer writes its whole answer in
// one go, so that both figures are the asking side and the network.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/norva_log.h"
#include "base/norva_socket.h"
#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "dicom/net/dicom_cmd.h"
#include "dicom/net/dicom_requester.h"
#include "tests/support/dicom_peer.h"

namespace {

const char k_study_root[] = "1.2.840.10008.5.1.4.1.2.2.1";
const char k_implicit[] = "1.2.840.10008.1.2";

// One P-DATA PDU per fragment of a message part (control 3 command, 2 data set).
void append_pdus(std::string& out, int context, const std::string& bytes, char control, uint32_t max_pdu) {
    const size_t room = (max_pdu > 6 ? max_pdu : 16384) - 6;
    for (size_t at = 0; at < bytes.size(); at += room) {
        const std::string part = bytes.substr(at, room);
        const char c = static_cast<char>(at + room >= bytes.size() ? control : (control & 1));
        out += rq_pdu(4, rq_be32(static_cast<uint32_t>(part.size() + 2)) + std::string(1, static_cast<char>(context)) +
                             std::string(1, c) + part);
    }
}

// Accepts study root queries in implicit VR little endian, reads one query
// and answers it with `answers` pending identifiers, then takes the release.
void flood(rq_peer_connection& c, int answers) {
    if (!c.read_request()) return;
    const auto decide = [](const rq_proposed_context& p) -> std::pair<int, std::string> {
        for (const std::string& ts : p.transfer_syntaxes)
            if (ts == k_implicit && p.abstract_syntax == k_study_root) return {0, k_implicit};
        return {4, ""};
    };
    if (!c.accept(16384, decide)) return;
    std::string command, query;
    int context = 0;
    if (!c.read_message(command, query, context)) return;
    std::string id;
    const uint16_t message_id = rq_find_element(command, 0, 0x0110, id) ? rq_us_of(id) : 1;
    const auto rsp = [&](uint16_t status, uint16_t data_type) {
        return rq_command(rq_element_ui(0, 0x0002, k_study_root) + rq_element_us(0, 0x0100, 0x8020) +
                          rq_element_us(0, 0x0120, message_id) + rq_element_us(0, 0x0800, data_type) +
                          rq_element_us(0, 0x0900, status));
    };
    std::vector<std::string> identifiers;
    for (int i = 0; i < 8; ++i)
        identifiers.push_back(rq_element_text(0x0008, 0x0050, "ACC" + std::to_string(i)) +
                              rq_element_text(0x0008, 0x0052, "STUDY") +
                              rq_element_text(0x0010, 0x0010, "Flood^Patient" + std::string(i * 9, 'x')) +
                              rq_element_text(0x0010, 0x0020, "PID" + std::to_string(1000 + i)) +
                              rq_element_ui(0x0020, 0x000d, "1.2.826.0.1.3680043.9.7410.620." + std::to_string(i)));
    const uint32_t max_pdu = c.peer_max_pdu;
    const std::string pending = rsp(0xFF00, 0x0000);
    std::string out;
    for (int i = 0; i < answers; ++i) {
        append_pdus(out, context, pending, 3, max_pdu);
        append_pdus(out, context, identifiers[i % identifiers.size()], 2, max_pdu);
    }
    append_pdus(out, context, rsp(0x0000, 0x0101), 3, max_pdu);
    if (!c.write(out)) return;
    c.expect_release();
}

// 100,000 answers at the common PDU size and at one whose two-packet
// receive block is past the small-block sizes of the allocator.
void flood_runs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"answers", "max_pdu"})
        ->Args({100000, 16384})
        ->Args({100000, 131072})
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

class counting_requester : public dicom_requester_class {
public:
    using dicom_requester_class::dicom_requester_class;
    int handle_c_find_response(dicom_cmd_class&, norva_ref_ptr<dicom_base_data_class>&) override {
        ++rows;
        return 0;
    }
    long rows = 0;
};

void BM_StationCFindFlood(benchmark::State& state) {
    static bool quiet = (norva_log_set_level(0), true);
    (void)quiet;
    const int answers = static_cast<int>(state.range(0));
    const uint32_t max_pdu = static_cast<uint32_t>(state.range(1));
    for (auto _ : state) {
        rq_scripted_peer peer([answers](rq_peer_connection& c) { flood(c, answers); });
        norva_tcp_client_class connection(SOCK_STREAM, 0);
        connection.set_timeout(30);
        if (connection.connect(peer.port(), "127.0.0.1") != 0) {
            state.SkipWithError("connect failed");
            return;
        }
        counting_requester requester(&connection, "FLOOD", "STATION", max_pdu, "1.2.840.10008.3.1.1.1",
                                     "1.2.124.806417.1.1", "NORVA22JAN97");
        requester.add_presentation_context(k_study_root, 1, k_implicit);
        dicom_data_class query(2, 1);
        query.set_string(DICOM_tag_query_retrieve_level, "STUDY");
        query.set_string(DICOM_tag_patient_name, "");
        query.set_string(DICOM_tag_patient_id, "");
        query.set_uid(DICOM_tag_study_instance_uid, "");
        dicom_cmd_class response;
        if (requester.negotiate() != 0 || requester.c_find(DICOM_MODEL_STUDY_ROOT, query, response) != 0 ||
            requester.rows != answers) {
            state.SkipWithError("c_find failed");
            return;
        }
        requester.request_release();
    }
    state.SetItemsProcessed(state.iterations() * answers);
}
BENCHMARK(BM_StationCFindFlood)->Apply(flood_runs);

void BM_DcmtkFindscuFlood(benchmark::State& state) {
    const int answers = static_cast<int>(state.range(0));
    const std::string options = " -S --max-pdu " + std::to_string(state.range(1)) +
                                " -k 0008,0052=STUDY -k 0010,0010 -k 0010,0020 -k 0020,000d 127.0.0.1 ";
    for (auto _ : state) {
        rq_scripted_peer peer([answers](rq_peer_connection& c) { flood(c, answers); });
        const std::string command =
            "findscu -aec FLOOD -aet STATION" + options + std::to_string(peer.port()) + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("findscu failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * answers);
}
BENCHMARK(BM_DcmtkFindscuFlood)->Apply(flood_runs);

}  // namespace
