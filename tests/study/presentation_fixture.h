// Image headers for the presentation tests, written by dump2dcm from the
// fields a test names and changed by dcmodify, and a presentation host that
// stands in for the image controller.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "study/query_image_parameters.h"
#include "tests/imaging/presentation/lut_fixture.h"
#include "tests/study/study_nodes_fixture.h"

namespace presentation_test {

const char k_ct[] = "1.2.840.10008.5.1.4.1.1.2";
const char k_mr[] = "1.2.840.10008.5.1.4.1.1.4";
const char k_cr[] = "1.2.840.10008.5.1.4.1.1.1";
const char k_sc[] = "1.2.840.10008.5.1.4.1.1.7";

// A grey image's header; empty texts are left out.
struct image_header {
    std::string sop = k_ct, modality = "CT", image_type, manufacturer, model, private_creator;
    std::string photometric = "MONOCHROME2";
    int rows = 4, columns = 4, allocated = 16, stored = 12, representation = 0;
    std::string centre = "40", width = "400", intercept = "-1024", slope = "1", rescale_type;
    // Further dump lines (MR times, plane, Presentation LUT Shape ...).
    std::string extra;

    std::string lines() const {
        std::string s;
        auto text = [&s](const char* tag, const char* vr, const std::string& v) {
            if (!v.empty()) s += std::string("(") + tag + ") " + vr + " [" + v + "]\n";
        };
        auto number = [&s](const char* tag, int v) { s += std::string("(") + tag + ") US " + std::to_string(v) + "\n"; };
        text("0008,0008", "CS", image_type);
        s += "(0008,0016) UI " + sop + "\n";
        text("0008,0060", "CS", modality);
        text("0008,0070", "LO", manufacturer);
        text("0008,1090", "LO", model);
        text("0009,0010", "LO", private_creator);
        s += extra;
        number("0028,0002", 1);
        text("0028,0004", "CS", photometric);
        number("0028,0010", rows);
        number("0028,0011", columns);
        number("0028,0100", allocated);
        number("0028,0101", stored);
        number("0028,0102", stored > 0 ? stored - 1 : 0);
        number("0028,0103", representation);
        text("0028,1050", "DS", centre);
        text("0028,1051", "DS", width);
        text("0028,1052", "DS", intercept);
        text("0028,1053", "DS", slope);
        text("0028,1054", "LO", rescale_type);
        return s;
    }
};

// The plane of an axial slice and an MR sequence's times ("" leaves one out).
inline std::string mr_lines(const std::string& tr, const std::string& te, const std::string& ti = "",
                            const std::string& flip = "", const std::string& sequence = "SE") {
    std::string s = "(0018,0020) CS [" + sequence + "]\n";
    if (!tr.empty()) s += "(0018,0080) DS [" + tr + "]\n";
    if (!te.empty()) s += "(0018,0081) DS [" + te + "]\n";
    if (!ti.empty()) s += "(0018,0082) DS [" + ti + "]\n";
    if (!flip.empty()) s += "(0018,1314) DS [" + flip + "]\n";
    return s + "(0020,0032) DS [-100\\-100\\20]\n(0020,0037) DS [1\\0\\0\\0\\1\\0]\n(0028,0030) DS [0.5\\0.5]\n";
}

// dcmodify over a file, once per entry of options ("-m '(0028,0103)=1'",
// "-e '(0028,1050)'").
inline void dcmodify_file(const std::string& path, const std::vector<std::string>& options) {
    for (const std::string& o : options) {
        std::string out;
        EXPECT_EQ(rq_run("dcmodify -nb " + o + " '" + path + "' 2>&1", &out), 0) << out;
    }
}

// Study-node tests over such headers, with the display parameters of the
// station of AE 1 on the database in use.
class presentation_db_test : public study_nodes::StudyNodesTest {
protected:
    void SetUp() override {
        StudyNodesTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        LUTFX_REQUIRE_DCMTK();
        parameters_ = new query_image_parameters_class(&db_, 1);
    }
    void TearDown() override {
        parameters_.release();
        StudyNodesTest::TearDown();
    }
    // The header read back from the file dump2dcm made and dcmodify changed.
    std::unique_ptr<dtk_ddo_class> header(const image_header& h, const std::vector<std::string>& modify = {}) {
        const std::string path = files_.make(h.lines());
        dcmodify_file(path, modify);
        return files_.read(path);
    }

    lutfx::files files_;
    norva_ref_ptr<query_image_parameters_class> parameters_;
};

// The image controller as the set-up sees it.
struct fake_host : study_presentation_host {
    query_image_parameters_class* parameters = nullptr;
    ip_image_server_class* server = nullptr;
    std::vector<int32_t> formats;
    int apply = 0;
    std::vector<std::string> asked;
    query_image_parameters_class* get_query_image_parameters() override { return parameters; }
    ip_image_server_class* get_image_server() override { return server; }
    void get_screen_formats(std::vector<int32_t>& out) override { out = formats; }
    int apply_presets(const char* modality, const char* body_part) override {
        asked.push_back(std::string(modality) + "/" + body_part);
        return apply;
    }
};

}  // namespace presentation_test
