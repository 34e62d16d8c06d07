// Statements of the query language run on dcmqrscp loaded with generated
// studies, and on scripted peers for relational queries and C-FINDs that
// fail part-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dicom/toolkit/dtk_ddo.h"
#include "dicom/toolkit/dtk_query_parser.h"
#include "dicom/toolkit/dtk_requester.h"
#include "dicom/toolkit/dtk_status.h"
#include "tests/dicom/support/dicom_net_fixtures.h"
#include "tests/support/dicom_peer.h"
#include "tests/support/log_capture.h"
#include "tests/dicom/support/toolkit_fixture.h"

namespace {

const char* const k_implicit = "1.2.840.10008.1.2";
const char* const k_patient_root = "1.2.840.10008.5.1.4.1.2.1.1";
const char* const k_study_root = "1.2.840.10008.5.1.4.1.2.2.1";
const char* const k_patient_study_only = "1.2.840.10008.5.1.4.1.2.3.1";
// Ends in a dot so that the short suffixes of the image table can be appended directly, as in
// k_root + "1.1.2".
const std::string k_root = "1.2.826.0.1.3680043.9.7410.900.";

// Counts log lines, which tells how many C-FINDs went out. The search resumes one character after
// each hit, so overlapping matches would count as well.
size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

// An element that cannot be read comes back as "<absent>", which keeps it apart from one that is
// there but empty. Trailing blanks and nulls are cut because DICOM pads values to an even length.
std::string value(dtk_ddo_class& row, uint32_t tag) {
    norva_string_class s;
    if (row.get_string(tag, s) != 0) return "<absent>";
    std::string v = s.str();
    while (!v.empty() && (v.back() == ' ' || v.back() == 0)) v.pop_back();
    return v;
}

// Every row left on the requester, its columns joined by "|".
std::vector<std::string> fetch_all(dtk_requester_class& requester, const std::vector<uint32_t>& tags) {
    std::vector<std::string> rows;
    dtk_ddo_class row;
    int rc;
    // Each fetch takes the next row, so a second call after this one finds none until another
    // query has run.
    while ((rc = requester.fetch(&row)) == 0) {
        std::string line;
        for (uint32_t t : tags) line += (line.empty() ? "" : "|") + value(row, t);
        rows.push_back(line);
    }
    // The loop stops on any nonzero code. This check keeps an error from passing as the normal end
    // of the rows.
    EXPECT_EQ(rc, DTK_NO_MORE);
    return rows;
}

const uint32_t PATIENT_ID = 0x00100020, PATIENT_NAME = 0x00100010, STUDY_UID = 0x0020000D, STUDY_DATE = 0x00080020,
               SERIES_UID = 0x0020000E, MODALITY = 0x00080060, SOP_UID = 0x00080018;

// Handed to count_rows as its context. The defaults answer 1 for each row, which keeps the row and
// goes on.
struct hook_log {
    int rows = 0, batches = 0;
    int answer = 1;  // what the hook answers for rows
    int answer_from = 1;  // from this row on
};

int count_rows(qsl_database_handle_class*, dtk_requester_class*, int32_t code, dtk_ddo_class* row, void* context) {
    auto* h = static_cast<hook_log*>(context);
    // Code 0 marks the closing call of a batch. It brings an empty data set instead of a row, so
    // it is counted apart and does not use the configured answer.
    if (code == 0) {
        h->batches += 1;
        EXPECT_EQ(row->get_data_object()->get_length(), 0u);
        return 1;
    }
    h->rows += 1;
    // The row is counted before the test, so answer_from is 1-based: with 2, the first row gets 1
    // and the second gets the configured answer.
    return h->rows >= h->answer_from ? h->answer : 1;
}

class DtkQueryTest : public rq_toolkit_db_test {
protected:
    void SetUp() override {
        rq_toolkit_db_test::SetUp();
        // ASSERT failures and skips in the base SetUp do not stop this function by themselves, and
        // the peer should not be started after one.
        if (IsSkipped() || HasFatalFailure()) return;
        warm_caches_and_unlock();
        struct image {
            const char *pid, *name, *study, *date, *series, *modality, *sop;
        };
        // Three patients, five studies, six series and seven images. Study 1 is the only one with
        // two series, and its series 1.1 the only one with two images, so counts per level differ.
        // PID2 comes before PID1 here, so a result ordered by patient id cannot come from load
        // order alone.
        const image images[] = {
            {"PID2", "BETA^BOB", "1", "20240310", "1.1", "CT", "1.1.1"},
            {"PID2", "BETA^BOB", "1", "20240310", "1.1", "CT", "1.1.2"},
            {"PID2", "BETA^BOB", "1", "20240310", "1.2", "CT", "1.2.1"},
            {"PID2", "BETA^BOB", "2", "20230105", "2.1", "MR", "2.1.1"},
            {"PID1", "ALPHA^ANN", "3", "20240120", "3.1", "CT", "3.1.1"},
            {"PID3", "GAMMA^GIL", "4", "20240601", "4.1", "MR", "4.1.1"},
            {"PID3", "GAMMA^GIL", "5", "20241231", "5.1", "CT", "5.1.1"},
        };
        std::vector<rq_image_fields> specs;
        for (const image& i : images) {
            rq_image_fields s;
            s.patient_id = i.pid;
            s.patient_name = i.name;
            s.study_uid = k_root + i.study;
            s.study_date = i.date;
            s.accession = std::string("ACC") + i.study;
            s.series_uid = k_root + i.series;
            s.modality = i.modality;
            s.sop_uid = k_root + i.sop;
            specs.push_back(s);
        }
        // Fatal because connect needs the port of a running peer.
        ASSERT_TRUE(qr_.start(specs));
    }

    // Connects with the demo device's contexts, or with these models only.
    void connect(dtk_requester_class& requester, const std::vector<const char*>& models = {}) {
        // Contexts are proposed in the association request, so they have to be added before
        // request_assoc. A failed ASSERT here leaves only this helper, not the calling test.
        for (const char* m : models) ASSERT_EQ(requester.add_presentation_context(m, k_implicit, "", ""), 0);
        // With no models given, the device name supplies the contexts; otherwise it is null and
        // only the contexts added above are offered.
        ASSERT_EQ(requester.request_assoc("QRSCP", "127.0.0.1", qr_.port, "RQ7410",
                                          models.empty() ? "DEMO_STATION" : nullptr, 10),
                  0);
    }

    // Lives as long as the fixture, so it still answers while the requesters local to a test close
    // down.
    rq_qr_peer qr_;
};

TEST_P(DtkQueryTest, StudyLevelDateRangeOrderedByPatientId) {
    dtk_requester_class requester(&handle_);
    // Connected before the log capture starts, so the capture holds the messages of the query
    // alone.
    connect(requester);
    rq_log_capture log;
    ASSERT_EQ(requester.query_by_sql("select patient_id, patient_name, study_uid, study_date from study "
                                     "where study_date between '20240101' and '20241231' "
                                     "order by patient_id, study_date"),
              0)
        << log.text();
    // Both roots accepted and no patient condition: study root, level by level.
    EXPECT_TRUE(log.contains("dtk_select_stmt_class::evaluate: using hierarchical query"));
    // One find at study level is enough: study root needs no patient pass first, and the selected
    // columns ask for nothing below the study.
    EXPECT_EQ(count_of(log.text(), ": doing a study level dimse-c find"), 1u);
    EXPECT_EQ(count_of(log.text(), ": doing a patient level dimse-c find"), 0u);
    // Study 2, dated 20230105, falls outside the range. The two studies of PID3 tie on patient id
    // and are put in order by the second key, the date.
    EXPECT_EQ(fetch_all(requester, {PATIENT_ID, PATIENT_NAME, STUDY_UID, STUDY_DATE}),
              (std::vector<std::string>{"PID1|ALPHA^ANN|" + k_root + "3|20240120",
                                        "PID2|BETA^BOB|" + k_root + "1|20240310",
                                        "PID3|GAMMA^GIL|" + k_root + "4|20240601",
                                        "PID3|GAMMA^GIL|" + k_root + "5|20241231"}));
    EXPECT_EQ(requester.close_assoc(), 0);
}

TEST_P(DtkQueryTest, PatientRootOnlyPeerIsAskedLevelByLevel) {
    dtk_requester_class requester(&handle_);
    connect(requester, {k_patient_root});
    rq_log_capture log;
    ASSERT_EQ(requester.query_by_sql("select patient_id, study_uid, study_date from study order by study_date desc"), 0);
    // Patient root has to start from the top: one find returns the three patients, then one study
    // find runs for each of them, 1 + 3 in all.
    EXPECT_EQ(count_of(log.text(), ": doing a patient level dimse-c find"), 1u);
    EXPECT_EQ(count_of(log.text(), ": doing a study level dimse-c find"), 3u);
    // The order holds across the separate finds. PID2 shows up in third and in last place, so the
    // rows are sorted after they have been brought together, not within each patient.
    EXPECT_EQ(fetch_all(requester, {PATIENT_ID, STUDY_UID, STUDY_DATE}),
              (std::vector<std::string>{"PID3|" + k_root + "5|20241231", "PID3|" + k_root + "4|20240601",
                                        "PID2|" + k_root + "1|20240310", "PID1|" + k_root + "3|20240120",
                                        "PID2|" + k_root + "2|20230105"}));
    // A patient condition with both roots accepted chooses patient root.
    dtk_requester_class both(&handle_);
    // The first association is closed before the second requester opens its own to the same peer.
    requester.close_assoc();
    connect(both, {k_patient_root, k_study_root});
    // Drops the finds of the first query, which would otherwise add to the count expected below.
    log.clear();
    ASSERT_EQ(both.query_by_sql("select patient_id, patient_name from patient where patient_name like 'B*'"), 0);
    EXPECT_EQ(count_of(log.text(), ": doing a patient level dimse-c find"), 1u);
    EXPECT_EQ(fetch_all(both, {PATIENT_ID, PATIENT_NAME}), std::vector<std::string>{"PID2|BETA^BOB"});
}

TEST_P(DtkQueryTest, SeriesAndImagesOfAStudyWithTheRowHook) {
    dtk_requester_class requester(&handle_);
    connect(requester);
    const std::string study = k_root + "1";
    // The statement is a temporary string. Its c_str() stays valid until the end of this full
    // expression, which covers the call.
    ASSERT_EQ(requester.query_by_sql(("select patient_id, study_uid, series_uid, modality from series, study, patient "
                                      "where study_uid = '" + study + "'")
                                         .c_str()),
              0);
    std::vector<std::string> series = fetch_all(requester, {PATIENT_ID, STUDY_UID, SERIES_UID, MODALITY});
    // The statement has no order by, so the rows are sorted here before they are compared.
    std::sort(series.begin(), series.end());
    EXPECT_EQ(series, (std::vector<std::string>{"PID2|" + study + "|" + k_root + "1.1|CT",
                                                "PID2|" + study + "|" + k_root + "1.2|CT"}));

    // One closing call after the images of each series.
    hook_log hook;
    // The hook and its context stay set for the later queries of this test. The requester keeps
    // the address of this variable, so it must outlive them.
    requester.set_query_row_function(count_rows, &hook);
    ASSERT_EQ(requester.query_by_sql(("select sop_uid, series_uid from image where study_uid = '" + study +
                                      "' order by sop_uid desc")
                                         .c_str()),
              0);
    // Study 1 holds three images in two series: series 1.1 closes after two rows and series 1.2
    // after one, which makes 3 rows and 2 closing calls.
    EXPECT_EQ(hook.rows, 3);
    EXPECT_EQ(hook.batches, 2);
    EXPECT_EQ(fetch_all(requester, {SOP_UID, SERIES_UID}),
              (std::vector<std::string>{k_root + "1.2.1|" + k_root + "1.2", k_root + "1.1.2|" + k_root + "1.1",
                                        k_root + "1.1.1|" + k_root + "1.1"}));

    // The hook's answers: 3 drops the row, 4 drops it and stops, 2 keeps it and stops.
    struct hook_case {
        int answer, from;
        size_t kept;
        bool stopped;
    };
    // Five studies are offered. Answer 3 from row 1 drops all five and runs to the end. Answer 4
    // from row 1 drops the first and stops, leaving none. Answer 2 from row 2 keeps the first by
    // the default answer 1, keeps the second and stops, leaving two.
    for (const hook_case& c : {hook_case{3, 1, 0, false}, hook_case{4, 1, 0, true}, hook_case{2, 2, 2, true}}) {
        SCOPED_TRACE(c.answer);
        // Assigned in place rather than replaced by a new object, because the requester still
        // points at this one.
        hook = hook_log{};
        hook.answer = c.answer;
        hook.answer_from = c.from;
        rq_log_capture log;
        // Stopping from the hook is not a failure: the query returns 0 and the rows kept so far
        // can be fetched.
        EXPECT_EQ(requester.query_by_sql("select patient_id, study_uid from study"), 0);
        EXPECT_EQ(log.contains("dtk_requester_class::query_by_sql: query was cancelled"), c.stopped);
        // A stopped query calls the hook up to the row that stopped it, and a full one calls it
        // for all five studies.
        EXPECT_EQ(hook.rows, c.stopped ? c.from : 5);
        EXPECT_EQ(fetch_all(requester, {PATIENT_ID}).size(), c.kept);
    }
}

TEST_P(DtkQueryTest, MaximumModelChoiceAndRefusals) {
    dtk_requester_class requester(&handle_);
    dtk_ddo_class row;
    // Neither call works without an association. Once connected, fetch fails differently, with
    // DTK_NO_QUERY, until a query has been run.
    EXPECT_EQ(requester.query_by_sql("select patient_id from patient"), DTK_NOT_CONNECTED);
    EXPECT_EQ(requester.fetch(&row), DTK_NOT_CONNECTED);
    connect(requester, {k_patient_root});
    EXPECT_EQ(requester.fetch(&row), DTK_NO_QUERY);
    {
        // Past the maximum the top level is cancelled and its answers used.
        rq_log_capture log;
        // There are three patients and the maximum is 1. The second match goes past it and
        // triggers the cancel, yet both answers received are kept, so the query succeeds with 2
        // rows instead of 1 or 3.
        ASSERT_EQ(requester.query_by_sql("select patient_id from patient", 1), 0);
        EXPECT_TRUE(log.contains(": number of matches at patient level exceeds specified maximum of 1"));
        EXPECT_EQ(fetch_all(requester, {PATIENT_ID}).size(), 2u);
    }
    // These three rows are deliberately left unread, so that the fetch after the refused statement
    // can show they are still there.
    ASSERT_EQ(requester.query_by_sql("select patient_id from patient order by patient_id"), 0);
    {
        // A statement that does not parse leaves the previous rows.
        rq_log_capture log;
        // The language has no "or", so the statement is refused while parsing and no find replaces
        // the rows on the requester.
        EXPECT_EQ(requester.query_by_sql("select patient_id from patient where patient_name = 'A' or x"),
                  DTK_QUERY_SYNTAX);
        EXPECT_TRUE(log.contains("dtk_requester_class::query_by_sql: error occured while parsing statement"));
    }
    EXPECT_EQ(fetch_all(requester, {PATIENT_ID}), (std::vector<std::string>{"PID1", "PID2", "PID3"}));
    {
        // An order by a column the statement does not select is the text's fault too.
        rq_log_capture log;
        // Both column names are known, so the lookup succeeds. What fails is the rule that an
        // order key must be in the select list, and it is reported with the same syntax code as
        // other faults in the text.
        EXPECT_EQ(requester.query_by_sql("select patient_id from patient order by patient_name"), DTK_QUERY_SYNTAX);
        EXPECT_TRUE(log.contains("order by a column that is not selected"));
        EXPECT_TRUE(log.contains("dtk_requester_class::query_by_sql: error occured while parsing statement"));
    }
    EXPECT_EQ(requester.close_assoc(), 0);

    dtk_requester_class unusable(&handle_);
    // The same statement ran above with patient root alone. With the patient/study only model
    // offered beside it, evaluate finds no context to use, and the query fails as a DIMSE failure,
    // not as a syntax error.
    connect(unusable, {k_patient_root, k_patient_study_only});
    rq_log_capture log;
    EXPECT_EQ(unusable.query_by_sql("select patient_id from patient"), DTK_DIMSE_FAILED);
    EXPECT_TRUE(log.contains("dtk_select_stmt_class::evaluate: no valid presentation context found"));
    EXPECT_TRUE(log.contains("dtk_requester_class::query_by_sql: query failed"));
}

INSTANTIATE_TEST_SUITE_P(Drivers, DtkQueryTest, ::testing::Values("sqlite"));

// ---------------------------------------------------------------- scripted peers

// A C-FIND response command; with_data announces an identifier after it.
std::string find_response(uint16_t status, bool with_data) {
    // 0x8020 marks a C-FIND response. In element 0x0800 the value 0x0101 means that no data set
    // follows, so with_data has to agree with what is sent after the command: claiming an
    // identifier and sending none would leave the receiver waiting.
    return rq_command(rq_element_ui(0, 0x0002, k_study_root) + rq_element_us(0, 0x0100, 0x8020) +
                      rq_element_us(0, 0x0120, 0) + rq_element_us(0, 0x0800, with_data ? 0 : 0x0101) +
                      rq_element_us(0, 0x0900, status));
}

std::string series_identifier(const std::string& pid, const std::string& series) {
    // The elements are in ascending tag order, as a DICOM data set requires. The modality is sent
    // even when the statement only uses it as a condition.
    return rq_element_text(0x0008, 0x0052, "SERIES") + rq_element_text(0x0008, 0x0060, "CT") +
           rq_element_text(0x0010, 0x0020, pid) + rq_element_ui(0x0020, 0x000E, series);
}

std::string relational_accept_item() {
    const std::string uid = k_study_root;
    // The value is a two-byte length, the UID and one byte set to 1, which accepts relational
    // queries. The study root UID has 27 characters, so the value takes 2 + 27 + 1 = 30 bytes.
    const std::string value = rq_be16(static_cast<uint16_t>(uid.size())) + uid + std::string(1, '\1');
    // 0x56 is the item type for SOP class extended negotiation, followed by a reserved zero byte.
    // The explicit length 2 is needed because the string constructor would otherwise stop at that
    // zero and leave it out.
    return std::string("\x56\0", 2) + rq_be16(static_cast<uint16_t>(value.size())) + value;
}

// How the scripted peer finishes after its two matches: normally, with a failure status, by
// dropping the connection, or by waiting for a cancel and confirming it.
enum peer_end { END_SUCCESS, END_ERROR_STATUS, END_CLOSED, END_CANCELLED };

// A study-root peer that answers one C-FIND with two matches and then ends
// as told; relational when asked to accept the extended negotiation.
struct find_peer {
    // Declared before peer because the script writes into it: members are built in this order and
    // destroyed in reverse, so it exists for as long as the peer does.
    std::string identifier;
    rq_scripted_peer peer;
    find_peer(bool relational, peer_end end)
        : peer([this, relational, end](rq_peer_connection& c) {
              // An empty item leaves the extended negotiation unanswered, and the requester then
              // has to query level by level.
              if (!c.read_request() || !c.accept(16384, nullptr, relational ? relational_accept_item() : "")) return;
              std::string command;
              int ctx = 0;
              // Also yields the presentation context id, which the responses below must reuse.
              if (!c.read_message(command, identifier, ctx)) return;
              // 0xFF00 is the pending status: a match is attached and more may follow. Both
              // matches go out before the ending is chosen, so each failure happens with rows
              // already received.
              c.send_message(ctx, find_response(0xFF00, true), series_identifier("P1", "1.2.3.1"));
              c.send_message(ctx, find_response(0xFF00, true), series_identifier("P2", "1.2.3.2"));
              switch (end) {
              case END_SUCCESS:
                  c.send_message(ctx, find_response(0x0000, false), "");
                  break;
              case END_ERROR_STATUS:
                  c.send_message(ctx, find_response(0xC001, false), "");
                  break;
              case END_CLOSED:
                  c.close();
                  // Returns at once, since no release can arrive on a closed connection.
                  return;
              case END_CANCELLED: {
                  std::string cancel, none;
                  // The cancel request has to be read before 0xFE00, the status that confirms it,
                  // is sent. It carries no data set, so the second string is just a placeholder.
                  if (!c.read_message(cancel, none, ctx)) return;
                  c.send_message(ctx, find_response(0xFE00, false), "");
                  break;
              }
              }
              c.expect_release();
          }) {}
};

class DtkQueryScriptedTest : public rq_toolkit_db_test {
protected:
    void SetUp() override {
        rq_toolkit_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        warm_caches_and_unlock();
    }
};

TEST_P(DtkQueryScriptedTest, RelationalQuerySendsOneIdentifier) {
    // Filled by the peer's script and checked at the end, so it is declared before the peer that
    // captures it by reference.
    std::string identifier;
    rq_scripted_peer peer([&](rq_peer_connection& c) {
        // Accepting the extended negotiation is what lets the requester send all levels in one
        // find. The script reads just one request, so a second find would get no answer.
        if (!c.read_request() || !c.accept(16384, nullptr, relational_accept_item())) return;
        std::string command;
        int ctx = 0;
        if (!c.read_message(command, identifier, ctx)) return;
        c.send_message(ctx, find_response(0xFF00, true), series_identifier("P1", "1.2.3.1"));
        c.send_message(ctx, find_response(0xFF00, true), series_identifier("P2", "1.2.3.2"));
        c.send_message(ctx, find_response(0x0000, false), "");
        c.expect_release();
    });
    dtk_requester_class requester(&handle_);
    ASSERT_EQ(requester.add_presentation_context(k_study_root, k_implicit, "T", ""), 0);
    ASSERT_EQ(requester.request_assoc("PEER", "127.0.0.1", peer.port(), "RQ7410", 10), 0);
    hook_log hook;
    requester.set_query_row_function(count_rows, &hook);
    std::vector<std::string> results;
    // The lambda captures nothing, which lets it convert to a plain function pointer; the results
    // vector travels through the context argument instead.
    requester.set_c_find_response_function(
        [](qsl_database_handle_class*, dtk_requester_class*, int32_t code, dtk_ddo_class* result, void* context) {
            static_cast<std::vector<std::string>*>(context)->push_back(std::to_string(code) + " " +
                                                                      value(*result, PATIENT_ID));
            // Answering 1 lets the find go on to the next response.
            return 1;
        },
        &results);
    rq_log_capture log;
    ASSERT_EQ(requester.query_by_sql("select patient_id, series_uid from series where modality = 'CT'"), 0);
    // Two entries for three responses: the function is called for the matches and not for the
    // final success status.
    EXPECT_EQ(results, (std::vector<std::string>{"67 P1", "67 P2"}));
    EXPECT_TRUE(log.contains("dtk_select_stmt_class::evaluate: using relational query"));
    // A relational query has one find and so one closing call, unlike the level by level query,
    // which closes once for each series.
    EXPECT_EQ(hook.batches, 1);
    // The peer did return the modality, but the statement does not select it, so it is left out of
    // the rows.
    EXPECT_EQ(fetch_all(requester, {PATIENT_ID, SERIES_UID, MODALITY}),
              (std::vector<std::string>{"P1|1.2.3.1|<absent>", "P2|1.2.3.2|<absent>"}));
    // The release must come before the join, because the script ends by waiting for it.
    EXPECT_EQ(requester.close_assoc(), 0);
    // Once the script has finished, identifier can be read without racing against it.
    peer.join();
    std::string v;
    // The selected columns go out empty, which asks the peer to return them, and the condition
    // goes out with its value. The ASSERTs separate an element sent empty from one not sent at
    // all; both would otherwise leave nothing to tell them apart.
    ASSERT_TRUE(rq_find_element(identifier, 0x0008, 0x0052, v));
    EXPECT_EQ(v, "SERIES");
    ASSERT_TRUE(rq_find_element(identifier, 0x0020, 0x000E, v));
    EXPECT_EQ(v, "");
    ASSERT_TRUE(rq_find_element(identifier, 0x0008, 0x0060, v));
    EXPECT_EQ(v, "CT");
    ASSERT_TRUE(rq_find_element(identifier, 0x0010, 0x0020, v));
    EXPECT_EQ(v, "");
}

TEST_P(DtkQueryScriptedTest, FindFailingPartWayFailsTheQuery) {
    struct fail_case {
        const char* name;
        bool relational;
        peer_end end;
        int32_t maximum;
        int result;
        size_t rows;
    };
    // A find that breaks off must not pass for a complete answer, so the two matches already
    // received are dropped and no rows remain. The fourth case has a maximum of 1 as well as a
    // lost connection, and the loss decides the result. The last case differs in that the
    // requester itself cut the find short: the peer confirms the cancel, the query returns 0 and
    // both matches are kept.
    const fail_case cases[] = {
        {"relational, error status after two matches", true, END_ERROR_STATUS, 0, DTK_DIMSE_FAILED, 0},
        {"relational, connection lost after two matches", true, END_CLOSED, 0, DTK_DIMSE_FAILED, 0},
        {"level by level, error status after two matches", false, END_ERROR_STATUS, 0, DTK_DIMSE_FAILED, 0},
        {"level by level, connection lost with a maximum", false, END_CLOSED, 1, DTK_DIMSE_FAILED, 0},
        {"relational, cut short by the maximum", true, END_CANCELLED, 1, 0, 2},
    };
    for (const fail_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own peer, since a script serves a single connection. It is declared
        // before the requester and therefore outlives it.
        find_peer fp(c.relational, c.end);
        dtk_requester_class requester(&handle_);
        ASSERT_EQ(requester.add_presentation_context(k_study_root, k_implicit, "T", ""), 0);
        ASSERT_EQ(requester.request_assoc("PEER", "127.0.0.1", fp.peer.port(), "RQ7410", 5), 0);
        rq_log_capture log;
        EXPECT_EQ(requester.query_by_sql("select patient_id, series_uid from series", c.maximum), c.result)
            << log.text();
        if (c.result != 0) {
            EXPECT_TRUE(log.contains("dtk_requester_class::query_by_sql: query failed"));
            // Only this ending delivers a status from the peer; a lost connection brings none to
            // compare.
            if (c.end == END_ERROR_STATUS) { EXPECT_EQ(requester.last_status().status, 0xC001); }
        }
        // After a lost connection there may be nothing left to fetch from, and fetch_all expects
        // to end in DTK_NO_MORE. The rows are therefore counted only while a connection remains.
        if (requester.connection()) { EXPECT_EQ(fetch_all(requester, {PATIENT_ID}).size(), c.rows); }
        // The result is not checked, because in some cases the connection is already gone.
        requester.close_assoc();
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, DtkQueryScriptedTest, ::testing::Values("sqlite"));

}  // namespace
