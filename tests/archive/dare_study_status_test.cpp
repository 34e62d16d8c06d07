// The reading workflow on both databases: the transition table with the
// routes of each save, the first change that makes a study read and tells
// the HIS, the signals and audits, and the three HIS messages on loopback
// (storescp -pm for the content notification, a scripted peer for the
// N-CREATE and N-SET of a performed procedure step and a study component),
// each data set read back with dcmdump.
#include <gtest/gtest.h>
#include <dirent.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/dare_requester.h"
#include "archive/dare_status.h"
#include "tests/archive/study_records_fixture.h"
#include "tests/support/require_tool.h"

namespace study_records {
namespace {

// SOP class UIDs of the two services a scripted HIS can play. Each test gives one of them to
// his_peer along with the number of requests it expects.
const char k_mpps[] = "1.2.840.10008.3.1.2.3.3";
const char k_study_component[] = "1.2.840.10008.3.1.2.3.2";

// dcmdump's text of a raw implicit little-endian data set.
std::string dump(const std::string& data_set) {
    // Writes the bytes to a temporary file, since dcmdump reads files. A data set taken from a
    // network message has no file header, so -f tells dcmdump not to look for one and -ti gives
    // the transfer syntax it cannot find out by itself.
    rq_temp_dir dir;
    rq_write_file(dir.file("set"), data_set);
    std::string out;
    rq_run("dcmdump -q -f -ti '" + dir.file("set") + "'", &out);
    return out;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search goes on one character after each hit and ends when find returns npos.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Tests act on study 12: they set its status, call one of the dare_study_class changes, and look
// at what came of it in the study row, the SEND jobs, the signals and audits, and the messages
// that a HIS on loopback received. SetUp adds routing rules, two users and more objects to what
// the base fixture stores.
class StudyStatusTest : public StudyRecordsTest {
protected:
    void SetUp() override {
        StudyRecordsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        site();
        // One rule per status with a destination of its own.
        sql("insert into dare_routing_times (routing_time, sun, mon, tue, wed, thu, fri, sat) values ('ALL', "
            "'ALWAYS', 'ALWAYS', 'ALWAYS', 'ALWAYS', 'ALWAYS', 'ALWAYS', 'ALWAYS')");
        // One number serves as AE, rule and destination reference. Each status letter has its own
        // title, so the destination of a job tells which status caused it: DICT for D, TRAN for r,
        // APPR for R.
        const struct {
            int ae;
            const char* title;
            const char* letter;
        } rules[] = {{7, "DICT", "D"}, {8, "TRAN", "r"}, {9, "APPR", "R"}};
        for (auto& r : rules) {
            destination(r.ae, r.title);
            sql("insert into dare_routing_rules (rule_ref, prefetch_destination, routing_destination, study_status, "
                "summary_if_available, summary_only, routing_time, routing_name) values (" + n(r.ae) +
                ", 'F', 'T', '" + r.letter + "', 'F', 'F', 'ALL', '%')");
            sql("insert into dare_routing_destination (destination_ref, rule_ref, destination) values (" + n(r.ae) +
                ", " + n(r.ae) + ", '" + r.title + "')");
        }
        // The privilege level decides the letter a dictation gets. The radiologist moves a study
        // to d and D, while the trainee moves it to t and T.
        sql("insert into dare_user (user_id, privilege_level) values ('doctor', 'RADIOLOGIST')");
        sql("insert into dare_user (user_id, privilege_level) values ('junior', 'trainee')");
        // A second series of study 12, an overlay among its objects.
        sql("insert into dare_series (series_ref, study_ref, series_uid) values (22, 12, '1.2.4')");
        sql("insert into dare_object (object_ref, series_ref, study_ref, sop_instance_uid, sop_class_uid) values (32, "
            "21, 12, '1.2.3.2', '1.2.840.10008.5.1.4.1.1.2')");
        sql("insert into dare_object (object_ref, series_ref, study_ref, sop_instance_uid, sop_class_uid) values (33, "
            "22, 12, '1.2.4.1', '1.2.840.10008.5.1.4.1.1.4')");
        // This is the overlay. The content notification lists it, which makes four images there,
        // while the performed procedure step leaves it out and lists three.
        sql("insert into dare_object (object_ref, series_ref, study_ref, sop_instance_uid, sop_class_uid) values (34, "
            "22, 12, '1.2.4.2', '1.2.840.10008.5.1.4.1.1.8')");
    }
    // Puts study 12 into a known state. The default READ means that the study has been read
    // already, so a change sends nothing to the HIS; an empty status id makes the next change the
    // first one.
    void status(const std::string& letter, const std::string& status_id = "READ") {
        sql("update dare_study set status = " + rq_sql_literal(letter) + ", study_status_id = " +
            rq_sql_literal(status_id) + " where study_ref = 12");
    }
    std::string stored() { return outside_query("select status, study_status_id from dare_study where study_ref = 12"); }
    // Looks up the stored HIS service, so a test that opens its own association uses the same
    // settings as the code under test. A failed lookup is reported, but the record is returned all
    // the same.
    qeb_service_configuration_record his_service() {
        qeb_service_configuration_record r;
        EXPECT_EQ(qeb_service_class(&db_).get_service_configuration("HIS", "PUBLIC", "DICOM", r), 0);
        return r;
    }
};

// Starting gives t or d and completing gives T or D, by the user's privilege. A step that would
// repeat a status or fall back, such as a trainee completing a study at D, leaves the letter and
// returns DARE_NOTHING_TO_CHANGE. A letter the table does not know, or an empty one, returns
// DARE_NOT_FOUND and is left as it was.
TEST_P(StudyStatusTest, each_change_follows_the_transition_table) {
    enum { STARTED, COMPLETED, TRANSCRIBED, APPROVED };
    // The routed column shows that skipped statuses are still routed. Transcribing from N passes D
    // and gives DICT and TRAN, approving from N gives all three, and approving from D gives TRAN
    // and APPR. Completing as a trainee gives T, which has no rule here. Repeating r or R returns
    // 0 but sends nothing.
    struct {
        const char* old;
        int change;
        const char* user;
        const char* now;
        int rc;
        const char* routed;
    } cases[] = {
        {"N", STARTED, "junior", "t", 0, ""},
        {"N", STARTED, "doctor", "d", 0, ""},
        {"T", STARTED, "doctor", "d", 0, ""},
        {"t", STARTED, "junior", "t", DARE_NOTHING_TO_CHANGE, ""},
        {"D", STARTED, "doctor", "D", DARE_NOTHING_TO_CHANGE, ""},
        {"N", COMPLETED, "junior", "T", 0, ""},
        {"T", COMPLETED, "doctor", "D", 0, "DICT"},
        {"d", COMPLETED, "doctor", "D", 0, "DICT"},
        {"D", COMPLETED, "junior", "D", DARE_NOTHING_TO_CHANGE, ""},
        {"N", TRANSCRIBED, "typist", "r", 0, "DICT TRAN"},
        {"D", TRANSCRIBED, "typist", "r", 0, "TRAN"},
        {"r", TRANSCRIBED, "typist", "r", 0, ""},
        {"N", APPROVED, "doctor", "R", 0, "DICT TRAN APPR"},
        {"D", APPROVED, "doctor", "R", 0, "TRAN APPR"},
        {"r", APPROVED, "doctor", "R", 0, "APPR"},
        {"R", APPROVED, "doctor", "R", 0, ""},
        {"X", APPROVED, "doctor", "X", DARE_NOT_FOUND, ""},
        {"", STARTED, "doctor", "", DARE_NOT_FOUND, ""},
    };
    for (auto& c : cases) {
        const std::string what = std::string(c.old) + " change " + n(c.change) + " by " + c.user;
        // The status is set again and the jobs are deleted for each case, so a case sees just its
        // own jobs. The status id is READ, which keeps the HIS out of this test.
        status(c.old);
        sql("delete from qeb_job");
        dare_study_class study(&db_);
        norva_string_class old_letter, new_letter;
        int rc = -1;
        switch (c.change) {
            case STARTED: rc = study.study_dictation_started(12, c.user, old_letter, new_letter); break;
            case COMPLETED: rc = study.study_dictation_completed(12, c.user, "STATION", 1, old_letter, new_letter); break;
            case TRANSCRIBED: rc = study.study_interpretation_transcribed(12, c.user, "STATION", 1); break;
            case APPROVED: rc = study.study_interpretation_approved(12, c.user, "STATION", 1); break;
        }
        EXPECT_EQ(rc, c.rc) << what;
        EXPECT_EQ(stored(), std::string(c.now) + "|READ\n") << what;
        // Goes through the destinations in a fixed order, so the text does not depend on the order
        // of the jobs. A destination counts only with exactly one SEND job, so a job sent twice
        // would show up as a missing name.
        std::string routed;
        for (const char* d : {"DICT", "TRAN", "APPR"})
            if (count("qeb_job", std::string("type = 'SEND' and destination = '") + d + "'") == "1\n")
                routed += routed.empty() ? d : std::string(" ") + d;
        EXPECT_EQ(routed, c.routed) << what;
        // Starting and completing hand back the old letter, also when nothing changes or the call
        // fails. The other two calls have no such argument.
        if (c.change == STARTED || c.change == COMPLETED) EXPECT_STREQ(old_letter.text(), c.old) << what;
    }
    // The no-need line names the old letter; a trainee's completion after
    // a radiologist's still says what it would have made.
    status("D");
    dare_study_class study(&db_);
    norva_string_class old_letter, new_letter;
    rq_log_capture cap;
    EXPECT_EQ(study.study_dictation_completed(12, "junior", "STATION", 1, old_letter, new_letter),
              DARE_NOTHING_TO_CHANGE);
    EXPECT_STREQ(new_letter.text(), "T");
    EXPECT_TRUE(rq_logged(cap, 'D', "study_dictation_completed: no need to change status from \"D\" to dictated"));
    // An unknown user cannot start a dictation.
    status("N");
    EXPECT_EQ(dare_study_class(&db_).study_dictation_started(12, "nobody", old_letter, new_letter), DARE_NOT_FOUND);
    EXPECT_TRUE(rq_logged(cap, 'E', "study_dictation_started: failed to load user information, code is 22003"));
}

// Rule 7, for D, sends just a summary series; rule 8, for r, prefers one and otherwise sends the
// study. Transcribing from N passes both statuses, so one call tries both rules.
TEST_P(StudyStatusTest, summary_rules_send_the_summary_series_or_nothing) {
    sql("update dare_routing_rules set summary_only = 'T' where rule_ref = 7");
    sql("update dare_routing_rules set summary_if_available = 'T' where rule_ref = 8");
    // No summary series: the summary-only rule sends nothing, the other the study.
    status("N");
    ASSERT_EQ(dare_study_class(&db_).study_interpretation_transcribed(12, "typist", "STATION", 1), 0);
    EXPECT_EQ(jobs(), "SEND|TRAN|STUDY|12|NEW|101\n");
    // With one both send the series.
    sql("delete from qeb_job");
    // Names series 22 as the summary. The jobs now refer to SERIES 22 where the first round had
    // STUDY 12, and the DICT rule, silent before, sends as well.
    sql("update dare_study set summary_series_ref = 22 where study_ref = 12");
    status("N");
    ASSERT_EQ(dare_study_class(&db_).study_interpretation_transcribed(12, "typist", "STATION", 1), 0);
    EXPECT_EQ(jobs(), "SEND|DICT|SERIES|22|NEW|101\nSEND|TRAN|SERIES|22|NEW|101\n");
}

// Goes through two changes of one unread study. The first marks it READ, signals, writes an audit
// row and notifies the HIS; the second must not notify again.
TEST_P(StudyStatusTest, the_first_change_makes_the_study_read_signals_and_tells_the_his_once) {
    RQ_REQUIRE_COMMANDS("storescp", "dcmdump");
    rq_temp_dir out, config;
    // A HIS that takes the notification and nothing else (promiscuous mode
    // accepts unknown classes only, and the notification is a known one).
    ASSERT_TRUE(rq_write_file(config.file("his.cfg"),
                              "[[TransferSyntaxes]]\n[Implicit]\nTransferSyntax1 = LittleEndianImplicit\n"
                              "[[PresentationContexts]]\n[Notification]\nPresentationContext1 = 1.2.840.10008.1.9\\"
                              "Implicit\n[[Profiles]]\n[His]\nPresentationContexts = Notification\n"));
    const int port = rq_free_port();
    rq_process scp;
    // The profile name His must match the one in the file written above. Each object received
    // becomes a file in the output directory, so counting files counts messages.
    ASSERT_TRUE(scp.start({"storescp", "-xf", config.file("his.cfg"), "His", "-aet", "HIS", "-od", out.path(),
                           std::to_string(port)}));
    // storescp needs a moment before it listens. Without the wait the association could be
    // refused, and the test would fail for the wrong reason.
    ASSERT_TRUE(rq_wait_for_port(port));
    his(port, {"BASIC_STUDY_CONTENT_NOTIFICATION"});
    rq_loopback_listener& hears = receiver(900, 1, "127.0.0.2");
    target("DICTATION_STARTED", 1, 900);
    // The empty status id marks the study as not read yet, which is what triggers the message.
    status("N", "");
    norva_string_class old_letter, new_letter;
    ASSERT_EQ(dare_study_class(&db_).study_dictation_started(12, "doctor", old_letter, new_letter), 0);
    EXPECT_EQ(stored(), "d|READ\n");
    // The signal comes in over a socket, so the test waits for it before it looks at the received
    // list.
    ASSERT_TRUE(hears.wait_for(1));
    rq_signal_record signal;
    ASSERT_TRUE(rq_parse_signal_record(hears.received().front(), &signal));
    EXPECT_EQ(signal.name, "DICTATION_STARTED");
    EXPECT_EQ(signal.signal_ref, 12);
    EXPECT_EQ(signal.string_arg1, "1.2.826.0.1.3680043.9.7410.12");
    EXPECT_EQ(outside_query("select user_id, event_type, object_ref, identifier from qeb_event"),
              "doctor|DICTATION_STARTED|12|ACC12\n");
    // The next change finds the study read: no second message.
    ASSERT_EQ(dare_study_class(&db_).study_dictation_completed(12, "doctor", "STATION", 1, old_letter, new_letter), 0);
    // Stopping the receiver first means that no further file can appear while the directory is
    // listed.
    scp.stop();
    std::vector<std::string> files;
    if (DIR* d = opendir(out.path().c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') files.push_back(e->d_name);
        closedir(d);
    }
    // One file after two changes: the first change sent its message and the second sent none.
    ASSERT_EQ(files.size(), 1u);
    std::string text;
    rq_run("dcmdump -q '" + out.file(files[0]) + "'", &text);
    EXPECT_NE(text.find("BasicStudyContentNotification"), std::string::npos) << text;
    EXPECT_NE(text.find("(0010,0020) LO [DEMO0001]"), std::string::npos) << text;
    // One item per series, holding its images.
    EXPECT_EQ(occurrences(text, "(0020,000e) UI"), 2u) << text;
    // Two images in each of the two series. The overlay is among them, as this message does not
    // filter by class.
    EXPECT_EQ(occurrences(text, "(0008,1155) UI"), 4u) << text;
    EXPECT_NE(text.find("(0008,0054) AE [DEMO_STATION]"), std::string::npos) << text;
}

// The HIS is set up for both services but the peer is there for the performed procedure step, and
// exactly one command may arrive. With both configured, the step is the one that is sent.
TEST_P(StudyStatusTest, the_performed_procedure_step_goes_to_a_his_that_takes_it) {
    RQ_REQUIRE_COMMANDS("dcmdump");
    his_peer peer(k_mpps, 1);
    his(peer.port(), {"MODALITY_PERFORMED_PROCEDURE_STEP", "STUDY_COMPONENT_MANAGEMENT"});
    // Has to run before load_study, since the message is built from the loaded object. CTSR is
    // sent as CT, and RP7 appears twice, as the id of the step and as the requested procedure.
    sql("update dare_study set modality = 'CTSR', requested_procedure_id = 'RP7', source_calling_title = 'MOD1' "
        "where study_ref = 12");
    dare_study_object_class study;
    ASSERT_EQ(study.load_study(&db_, 12), 0);
    ASSERT_EQ(dare_send_his_read_notification(&db_, study, "HIS", "STATION", "test", ""), 0);
    // The peer records what it receives while the test is running, so it must have finished before
    // commands and data_sets are read.
    peer.join();
    ASSERT_EQ(peer.commands.size(), 1u);
    // 0x0140 is the command field of an N-CREATE request.
    EXPECT_EQ(peer.field(0), 0x0140);
    const std::string text = dump(peer.data_sets[0]);
    for (const char* line : {"(0040,0252) CS [READ]", "(0040,0253) SH [RP7]", "(0040,0241) AE [MOD1]",
                             "(0008,0060) CS [CT]", "(0010,0020) LO [DEMO0001]", "(0010,0010) PN [DOE^JOHN]",
                             "(0040,1001) SH [RP7]", "(0020,000d) UI [1.2.826.0.1.3680043.9.7410.12]",
                             "(0008,1032) SQ"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // Both series; the overlay is not listed.
    EXPECT_EQ(occurrences(text, "(0020,000e) UI"), 2u) << text;
    EXPECT_EQ(occurrences(text, "(0008,1155) UI"), 3u) << text;
    EXPECT_EQ(text.find("1.2.4.2"), std::string::npos) << text;
}

// The combined status STARTED&COMPLETED turns into two requests on one association: an N-CREATE
// that opens the step as IN PROGRESS and an N-SET (0x0120) that closes it as COMPLETED.
TEST_P(StudyStatusTest, started_and_completed_creates_then_sets_the_reduced_step) {
    RQ_REQUIRE_COMMANDS("dcmdump");
    his_peer peer(k_mpps, 2);
    his(peer.port(), {"MODALITY_PERFORMED_PROCEDURE_STEP"});
    dare_study_object_class study;
    ASSERT_EQ(study.load_study(&db_, 12), 0);
    qsl_database_handle_class handle(&db_, 0);
    {
        // The requester lives in a block of its own, so it is gone before peer.join() and the join
        // does not wait on an association still held here. It uses the handle, which is therefore
        // declared outside.
        dare_requester_class requester(&handle);
        ASSERT_EQ(requester.request_association(his_service(), "STATION", "HIS_SCU"), 0);
        ASSERT_EQ(dare_study_class::send_performed_procedure_step(&requester, study, "STARTED&COMPLETED", "STATION"),
                  0);
    }
    peer.join();
    ASSERT_EQ(peer.commands.size(), 2u);
    EXPECT_EQ(peer.field(0), 0x0140);
    EXPECT_EQ(peer.field(1), 0x0120);
    std::string v;
    ASSERT_TRUE(rq_find_element(peer.commands[1], 0, 0x1001, v));
    // Element (0000,1001) names the instance to be changed. The UID has 29 characters, and DICOM
    // pads odd lengths with a null byte, so only the first 29 are compared.
    EXPECT_EQ(v.substr(0, 29), "1.2.826.0.1.3680043.9.7410.77");
    const std::string created = dump(peer.data_sets[0]), set = dump(peer.data_sets[1]);
    EXPECT_NE(created.find("(0040,0252) CS [IN PROGRESS]"), std::string::npos) << created;
    EXPECT_NE(created.find("(0040,0244) DA"), std::string::npos) << created;
    EXPECT_NE(set.find("(0040,0252) CS [COMPLETED]"), std::string::npos) << set;
    EXPECT_NE(set.find("(0040,0250) DA"), std::string::npos) << set;
    EXPECT_NE(set.find("(0040,0340) SQ"), std::string::npos) << set;
    // The N-SET carries what is new at the end of the step. Its start date, the patient and the
    // step's own id were given with the N-CREATE and must not be sent again.
    for (const char* gone : {"(0040,0244)", "(0040,0270)", "(0010,0020)", "(0010,0010)", "(0040,0253)",
                             "(0040,0241)", "(0020,0010)"})
        EXPECT_EQ(set.find(gone), std::string::npos) << gone << "\n" << set;
}

// Modality holds a single value, so the study's text has to come down to one. CTSR becomes CT; for
// CTMR and MX the element is left out altogether, not sent empty.
TEST_P(StudyStatusTest, a_study_component_reports_one_modality_or_none) {
    RQ_REQUIRE_COMMANDS("dcmdump");
    const char* modalities[] = {"CTSR", "CTMR", "MX"};
    his_peer peer(k_study_component, 3);
    his(peer.port(), {"STUDY_COMPONENT_MANAGEMENT"});
    qsl_database_handle_class handle(&db_, 0);
    {
        dare_requester_class requester(&handle);
        ASSERT_EQ(requester.request_association(his_service(), "STATION", "HIS_SCU"), 0);
        for (const char* m : modalities) {
            // Loaded afresh in each round, so the modality set on the object in one round does not
            // carry over into the next.
            dare_study_object_class study;
            ASSERT_EQ(study.load_study(&db_, 12), 0);
            study.set_attribute(wk::study.modality, m);
            ASSERT_EQ(dare_study_class::send_study_component(&requester, study, "READ", "STATION"), 0);
        }
    }
    peer.join();
    ASSERT_EQ(peer.data_sets.size(), 3u);
    const std::string ct = dump(peer.data_sets[0]);
    for (const char* line : {"(0008,0060) CS [CT]", "(0032,000a) CS [READ]", "(0032,0034) DA",
                             "(0008,0054) AE [STATION]", "(0020,1004) IS [1]", "(0010,0020) LO [DEMO0001]"})
        EXPECT_NE(ct.find(line), std::string::npos) << line << "\n" << ct;
    // Indexes 1 and 2 are CTMR and MX, in the order in which they were sent.
    for (int i : {1, 2}) EXPECT_EQ(dump(peer.data_sets[i]).find("(0008,0060)"), std::string::npos) << modalities[i];
}

// Telling the HIS must not stand in the way of the reading workflow. In both failures the change
// returns 0 and the study is stored as d and READ, with an error in the log as the only trace.
TEST_P(StudyStatusTest, a_his_that_refuses_or_drops_keeps_the_stored_status) {
    // Nobody listens.
    his(rq_free_port(), {"MODALITY_PERFORMED_PROCEDURE_STEP"});
    status("N", "");
    rq_log_capture cap;
    norva_string_class old_letter, new_letter;
    ASSERT_EQ(dare_study_class(&db_).study_dictation_started(12, "doctor", old_letter, new_letter), 0);
    EXPECT_EQ(stored(), "d|READ\n");
    EXPECT_TRUE(rq_logged(cap, 'E', "dare_save_new_study_status: unable to request association, code is "));
    EXPECT_TRUE(rq_logged(cap, 'E', ", ignoring"));
    // A HIS that accepts and then hangs up.
    rq_scripted_peer dropping([](rq_peer_connection& c) {
        if (!c.read_request() || !c.accept()) return;
        std::string command;
        int ctx = 0;
        c.read_command(command, ctx);
        c.close();
    });
    // Points the stored HIS service at the new peer. The study then has to be set back to unread,
    // or the change would not contact the HIS at all.
    sql("update qeb_service set port = " + n(dropping.port()) + " where service_ref = 201");
    status("N", "");
    // Empties the capture, so the line expected below can come only from the second attempt.
    cap.clear();
    ASSERT_EQ(dare_study_class(&db_).study_dictation_started(12, "doctor", old_letter, new_letter), 0);
    dropping.join();
    EXPECT_EQ(stored(), "d|READ\n");
    EXPECT_TRUE(rq_logged(cap, 'E', "dare_save_new_study_status: failed to create performed procedure step, code is"))
        << cap.text();
}

INSTANTIATE_TEST_SUITE_P(Databases, StudyStatusTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace study_records
