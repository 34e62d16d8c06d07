// What the structured-report tests share: a Basic Text SR made by xml2dsr
// (three text items, two image items, a verifying observer), the station's
// stylesheets read from the source tree, identity stylesheets, and dcmdump's
// data set lines to compare two files element for element.
#pragma once
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

inline std::string sr_source_file(const std::string& relative) {
    const char* top = std::getenv("RQ_TEST_SOURCE_DIR");
    return std::string(top ? top : ".") + "/" + relative;
}

inline std::string sr_stylesheet(const std::string& name) {
    return rq_read_file(sr_source_file("resources/root/c/zelto/dicom-sr/xsl/" + name));
}

inline const char* sr_identity_stylesheet() {
    return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
           "<xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/>"
           "<xsl:template match=\"@*|node()\"><xsl:copy><xsl:apply-templates select=\"@*|node()\"/></xsl:copy>"
           "</xsl:template></xsl:stylesheet>";
}

// xml2dsr's input of the report; flags and UIDs as given.
inline std::string sr_report_text(const std::string& completion = "COMPLETE", const std::string& verification = "VERIFIED",
                                  const std::string& study_uid = "1.2.826.0.1.99",
                                  const std::string& image_uid = "1.2.826.0.1.99.5.1") {
    const std::string observer =
        verification == "VERIFIED"
            ? "<observer pos=\"1\"><datetime>20240115100000</datetime><name><first>V</first><last>Doctor</last></name>"
              "<organization>Hospital</organization></observer>"
            : "";
    auto text = [](const char* code, const char* meaning, const char* value) {
        return std::string("<text><relationship>CONTAINS</relationship><concept><value>") + code +
               "</value><scheme><designator>DCM</designator></scheme><meaning>" + meaning + "</meaning></concept><value>" +
               value + "</value></text>\n";
    };
    auto image = [](const std::string& uid) {
        return "<image><relationship>CONTAINS</relationship><value><sopclass uid=\"1.2.840.10008.5.1.4.1.1.2\">"
               "CTImageStorage</sopclass><instance uid=\"" + uid + "\"/></value></image>\n";
    };
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report type=\"Basic Text SR\">\n"
           "<sopclass uid=\"1.2.840.10008.5.1.4.1.1.88.11\">BasicTextSRStorage</sopclass>\n<modality>SR</modality>\n"
           "<patient><id>PSR</id><name><first>P</first><last>SR</last></name></patient>\n"
           "<study uid=\"" + study_uid + "\"><date>2024-01-15</date><time>09:30:00</time></study>\n"
           "<series uid=\"" + study_uid + ".0\"><number>1</number></series>\n"
           "<instance uid=\"" + study_uid + ".1\"><number>1</number></instance>\n<document>\n"
           "<completion flag=\"" + completion + "\"></completion>\n<verification flag=\"" + verification + "\">" +
           observer + "</verification>\n<content>\n<date>2024-01-15</date>\n<time>09:30:00</time>\n"
           "<container flag=\"SEPARATE\">\n<concept><value>121070</value><scheme><designator>DCM</designator>"
           "</scheme><meaning>Findings</meaning></concept>\n" +
           text("121071", "Finding", "First finding") + text("121071", "Finding", "Second &amp; more") +
           text("121106", "Comment", "Third") + image(image_uid) + image(study_uid + ".5.2") +
           "</container>\n</content>\n</document>\n</report>\n";
}

// Makes the report file; false when xml2dsr refused it.
inline bool sr_make_report(const rq_temp_dir& dir, const std::string& name, const std::string& text) {
    if (!rq_write_file(dir.file(name + ".xml"), text)) return false;
    return rq_run("xml2dsr '" + dir.file(name + ".xml") + "' '" + dir.file(name) + "' >/dev/null 2>&1") == 0;
}

// dcmdump's data set lines without lengths, comments and delimitation
// items: tag, VR and value, nested items indented.
inline std::vector<std::string> sr_dump(const std::string& path) {
    std::string out;
    rq_run("dcmdump -q '" + path + "'", &out);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        at = end + 1;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line = line.substr(0, hash);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        const size_t tag = line.find('(');
        if (tag == std::string::npos || line.compare(tag, 6, "(0002,") == 0 || line.compare(tag, 6, "(fffe,") == 0)
            continue;
        // An item of explicit or undefined length shows its count alike.
        const size_t sq = line.find("SQ (");
        if (sq != std::string::npos) line = line.substr(0, sq + 2);
        lines.push_back(line);
    }
    return lines;
}
