// Objects filled from and written into DICOM objects, with dcmtk making the
// input files and checking the written ones.
#include <gtest/gtest.h>

#include "dicom/toolkit/dtk_ddo.h"
#include "dicom/toolkit/dtk_dicomdir.h"
#include "tests/archive/archive_fixture.h"
#include "tests/dicom/support/dcmtk_support.h"

namespace {

// Input for dump2dcm, chosen for its edge cases: 65535 is the largest US value, the patient name
// has an apostrophe and trailing blanks, and (0029,1005) holds text where a number is wanted. The
// creators at (0029,0010) and (0033,0010) reserve block 10, which is why their elements are
// numbered from 1000. Bits Stored and Study Description are absent on purpose of the load test,
// which expects preset values to survive.
const char k_dump[] =
    "(0008,0016) UI =CTImageStorage\n"
    "(0008,0018) UI [1.2.3.4.5.6]\n"
    "(0008,0060) CS [CT]\n"
    "(0008,1070) PN [OPERATOR^ONE]\n"
    "(0010,0010) PN [O'BRIEN^PAT  ]\n"
    "(0010,0020) LO [PID-77]\n"
    "(0020,000d) UI [1.2.826.0.1.3680043.9.7410.99]\n"
    "(0020,000e) UI [1.2.826.0.1.3680043.9.7410.99.1]\n"
    "(0028,0010) US 65535\n"
    "(0028,0011) US 512\n"
    "(0029,0010) LO [NORVA PRESENTATION 1.0]\n"
    "(0029,1000) CS [90]\n"
    "(0029,1001) LO [400]\n"
    "(0029,1002) LO [40]\n"
    "(0029,1003) IS [1]\n"
    "(0029,1005) CS [abc]\n"
    "(0033,0010) LO [NORVA OBJECT ATTRIBUTES 1.0]\n"
    "(0033,1001) SH [T]\n";

class QdzDicomTest : public rq_archive_db_test {
protected:
    void SetUp() override {
        // The tool check comes before the database set-up because every test of this class needs
        // dcmtk to make or read its files.
        RQ_REQUIRE_DCMTK();
        rq_archive_db_test::SetUp();
    }
    // The checks are EXPECTs because an ASSERT cannot be used in a function that returns a value.
    // If a step fails, the path is still returned and the caller's read of it stops the test.
    std::string make_file() {
        const std::string dump = dir_.file("in.dump"), path = dir_.file("in.dcm");
        EXPECT_TRUE(rq_write_file(dump, k_dump));
        EXPECT_EQ(rq_run("dump2dcm -q " + dcmtk::quote(dump) + " " + dcmtk::quote(path)), 0);
        return path;
    }
    rq_temp_dir dir_;
};

TEST_P(QdzDicomTest, LoadFillsTheValuesOfTheChosenClasses) {
    dtk_ddo_class ddo;
    ASSERT_EQ(ddo.read(make_file().c_str()), 0);
    qdz_object_class o;
    // Kept where the file has no usable element.
    o.set_attribute(qdz_well_known::object.norva_smooth_rotation, 7L);
    // The file has no Bits Stored, so loading must leave this value alone. The rotation flag set
    // before it is a different case: its element exists, but "abc" is not a number.
    o.set_attribute(qdz_well_known::object_detail.bits_stored, 12L);
    o.set_attribute(qdz_well_known::study.study_description, "KEPT");
    ASSERT_EQ(o.load_attribute_classes(ddo, qdz_classes_all_records), 0);
    // Rows is an unsigned 16-bit value; read as signed, 65535 would come back as -1.
    EXPECT_EQ(o.get_long_attribute(qdz_well_known::object_detail.rows), 65535);
    EXPECT_EQ(o.get_long_attribute(qdz_well_known::object_detail.columns), 512);
    // The element is a CS text, "90", but the attribute is a long, so loading converts it. The
    // window values and the invert flag are string attributes and stay text.
    EXPECT_EQ(o.get_long_attribute(qdz_well_known::object.norva_rotation), 90);
    EXPECT_STREQ(o.get_string_attribute(qdz_well_known::object.norva_window_width), "400");
    EXPECT_STREQ(o.get_string_attribute(qdz_well_known::object.norva_window_center), "40");
    EXPECT_STREQ(o.get_string_attribute(qdz_well_known::object.norva_invert), "1");
    // This value comes from the second private block, group 0033, so each creator must be matched
    // to its own group.
    EXPECT_STREQ(o.get_string_attribute(qdz_well_known::study.is_summary_study), "T");
    EXPECT_EQ(o.get_long_attribute(qdz_well_known::object.norva_smooth_rotation), 7);
    EXPECT_EQ(o.get_long_attribute(qdz_well_known::object_detail.bits_stored), 12);
    EXPECT_STREQ(o.get_string_attribute(qdz_well_known::study.study_description), "KEPT");
    EXPECT_STREQ(o.get_string_attribute(qdz_well_known::study.study_uid), "1.2.826.0.1.3680043.9.7410.99");
    EXPECT_STREQ(o.get_string_attribute(qdz_well_known::series.series_uid), "1.2.826.0.1.3680043.9.7410.99.1");
    EXPECT_STREQ(o.get_string_attribute(qdz_well_known::object.sop_instance_uid), "1.2.3.4.5.6");
    // Trailing blanks are padding in a person name and are dropped; the apostrophe is kept.
    EXPECT_STREQ(o.get_string_attribute(qdz_well_known::patient.patient_name), "O'BRIEN^PAT");
    EXPECT_STREQ(o.get_string_attribute(qdz_well_known::study.operator_name), "OPERATOR^ONE");
    // Classes not chosen stay out.
    qdz_object_class series_only;
    ASSERT_EQ(series_only.load_attribute_classes(ddo, qdz_classes_series), 0);
    // Two is the number of series attributes the file can fill: the series UID from (0020,000e)
    // and the modality from (0008,0060). A larger count would mean that another class had been
    // loaded as well.
    EXPECT_EQ(series_only.attribute_count(), 2);
    EXPECT_STREQ(series_only.get_string_attribute(qdz_well_known::series.modality), "CT");
    EXPECT_EQ(series_only.has_attribute(qdz_well_known::study.modality), QDZ_NOT_FOUND);
}

TEST_P(QdzDicomTest, SaveWritesTheCreatorsBlockAndLeavesZeroCodesOut) {
    qdz_object_class o;
    o.set_attribute(qdz_well_known::object.norva_rotation, 270L);
    o.set_attribute(qdz_well_known::object.norva_window_width, "4000");
    o.set_attribute(qdz_well_known::object.norva_window_center, "-600");
    // A "0" in this string attribute is a real value and is written as IS [0]. The long attribute
    // norva_smooth_rotation, also zero, must be left out, so the two together pin down which zeros
    // are dropped.
    o.set_attribute(qdz_well_known::object.norva_invert, "0");
    o.set_attribute(qdz_well_known::object.norva_has_tabstop, "1");
    o.set_attribute(qdz_well_known::object.norva_smooth_rotation, 0L);
    o.set_attribute(qdz_well_known::object_detail.rows, 65535L);
    o.set_attribute(qdz_well_known::study.study_uid, "1.2.3.4");
    o.set_attribute(qdz_well_known::patient.patient_name, "DOE^JOHN");
    o.set_attribute(qdz_well_known::study.study_description, "");
    o.set_attribute(qdz_well_known::study.accession_number, "A1");
    o.set_attribute(qdz_well_known::object.object_ref, 31L);  // no DICOM element
    dtk_ddo_class out;
    // The object has no SOP class or instance set, so the output gets them directly before it is
    // written as a file.
    out.set_sop_class_uid("1.2.840.10008.5.1.4.1.1.7");
    out.set_sop_instance_uid("1.2.3.4.5");
    // Explicit VR, so that dcmdump shows the private elements' VRs.
    ASSERT_EQ(out.set_transfer_syntax_uid("1.2.840.10008.1.2.1"), 0);
    ASSERT_EQ(o.save_attribute_classes(out), 0);
    const std::string path = dir_.file("out.dcm");
    ASSERT_EQ(out.write(path.c_str()), 0);
    const std::string listing = dcmtk::joined(dcmtk::dump(path, ""));
    // The dictionary holds private tags without their block, such as 0x00290001. Saving writes the
    // creator at (0029,0010) and places the element in that block, giving (0029,1001).
    for (const char* line : {"(0029,0010) LO [NORVA PRESENTATION 1.0]", "(0029,1000) CS [270]",
                             "(0029,1001) LO [4000]", "(0029,1002) LO [-600]", "(0029,1003) IS [0]",
                             "(0029,1004) IS [1]", "(0028,0010) US 65535", "(0020,000d) UI [1.2.3.4]",
                             "(0010,0010) PN [DOE^JOHN]", "(0008,0050) SH [A1]"})
        EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
    // (0029,1005) is the zero rotation flag and (0008,1030) the empty study description; with the
    // default arguments both must be missing.
    EXPECT_EQ(listing.find("(0029,1005)"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("(0008,1030)"), std::string::npos) << listing;

    // A present empty text is written only when asked.
    dtk_ddo_class with_empty;
    // The last argument asks for empty texts to be written. The class choice is limited to the
    // study, so the patient name must not appear even though the object holds one.
    ASSERT_EQ(o.save_attribute_classes(with_empty, qdz_classes_study, 1), 0);
    // The text starts as "x", so an empty result proves that the call stored the empty value and
    // did not merely leave the variable untouched.
    norva_string_class text = "x";
    EXPECT_EQ(with_empty.get_string(0x00081030, text), 0);
    EXPECT_STREQ(text.text(), "");
    EXPECT_NE(with_empty.get_string(0x00100010, text), 0);
}

// Goes from file to object, to a second DICOM object in memory, and back to an object. Equal
// counts rule out attributes that appear only after the trip, and the loop finds those that were
// lost or changed.
TEST_P(QdzDicomTest, ARoundTripKeepsEveryValue) {
    dtk_ddo_class in;
    ASSERT_EQ(in.read(make_file().c_str()), 0);
    qdz_object_class first, second;
    ASSERT_EQ(first.load_attribute_classes(in), 0);
    dtk_ddo_class out;
    ASSERT_EQ(first.save_attribute_classes(out), 0);
    ASSERT_EQ(second.load_attribute_classes(out), 0);
    EXPECT_EQ(second.attribute_count(), first.attribute_count());
    for (int32_t r = 0; r <= qdz_max_attribute_ref(); ++r) {
        // has_attribute gives 0 when the attribute is present, so this skips references the first
        // object does not hold.
        if (first.has_attribute(r) != 0) continue;
        EXPECT_STREQ(second.get_string_attribute(r), first.get_string_attribute(r)) << r;
        // Both the text and the number are compared, since an attribute may be held as either
        // type.
        EXPECT_EQ(second.get_long_attribute(r), first.get_long_attribute(r)) << r;
    }
}

TEST_P(QdzDicomTest, DicomdirRecordsFillObjectsToo) {
    const char dump[] =
        "(0008,0016) UI =CTImageStorage\n(0008,0018) UI [1.2.826.0.1.3680043.9.7410.5.1.1]\n"
        "(0008,0020) DA [20240115]\n(0008,0030) TM [093000]\n(0008,0050) SH [ACC5]\n(0008,0060) CS [CT]\n"
        "(0010,0010) PN [DIR^PATIENT]\n(0010,0020) LO [PID5]\n(0020,000d) UI [1.2.826.0.1.3680043.9.7410.5]\n"
        "(0020,000e) UI [1.2.826.0.1.3680043.9.7410.5.1]\n(0020,0010) SH [S5]\n(0020,0011) IS [3]\n"
        "(0020,0013) IS [1]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 2\n"
        "(0028,0011) US 2\n(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n"
        "(7fe0,0010) OW 0000\\0000\\0000\\0000\n";
    ASSERT_TRUE(rq_write_file(dir_.file("a.dump"), dump));
    // dcmmkdir runs inside the folder so that DICOMDIR and the file names in it are relative to
    // that folder; +r makes it descend into IMAGES. The upper-case names meet the DICOM rules for
    // file IDs.
    ASSERT_EQ(rq_run("cd '" + dir_.path() + "' && mkdir IMAGES && dump2dcm -q a.dump IMAGES/I1 && dcmmkdir -q +r +I IMAGES"),
              0);
    dtk_dicomdir_class dir;
    ASSERT_EQ(dir.read(dir_.file("DICOMDIR").c_str()), 0);
    dtk_directory_record_class patient, study, series;
    // The records form a tree. The first root record is the patient, and each call of over steps
    // down one level from the record given first to the one given second.
    ASSERT_EQ(dir.next_root_record(patient), 0);
    ASSERT_EQ(dtk_directory_record_class::over(patient, study), 0);
    ASSERT_EQ(dtk_directory_record_class::over(study, series), 0);
    qdz_object_class node;
    // Each directory record carries the attributes of its own level, so one object is filled by
    // three loads. Each load must add to the values already there, as the patient's are checked
    // after the series has been loaded.
    ASSERT_EQ(node.load_attribute_classes(patient, qdz_classes_patient), 0);
    ASSERT_EQ(node.load_attribute_classes(study, qdz_classes_study), 0);
    ASSERT_EQ(node.load_attribute_classes(series, qdz_classes_series), 0);
    EXPECT_STREQ(node.get_string_attribute(qdz_well_known::patient.patient_name), "DIR^PATIENT");
    EXPECT_STREQ(node.get_string_attribute(qdz_well_known::patient.patient_id), "PID5");
    EXPECT_STREQ(node.get_string_attribute(qdz_well_known::study.study_uid), "1.2.826.0.1.3680043.9.7410.5");
    EXPECT_STREQ(node.get_string_attribute(qdz_well_known::study.accession_number), "ACC5");
    EXPECT_STREQ(node.get_string_attribute(qdz_well_known::series.series_uid), "1.2.826.0.1.3680043.9.7410.5.1");
    EXPECT_STREQ(node.get_string_attribute(qdz_well_known::series.modality), "CT");
    EXPECT_STREQ(node.get_string_attribute(qdz_well_known::series.series_number), "3");
}

INSTANTIATE_TEST_SUITE_P(Databases, QdzDicomTest, ::testing::Values("sqlite", "pg"));

}  // namespace
