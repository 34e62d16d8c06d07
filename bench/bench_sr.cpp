// Structured reports of 500 text items: the station's data set to viewable
// XML (the walk into the raw form, the stylesheet, the image paths) next to
// dcmtk's structured-report document reading the data set and writing its
// XML in process; and the viewable XML back to a data set next to dcmtk
// reading its own XML form of the same report. Both sides start from the
// file or text each time.
#include <benchmark/benchmark.h>

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmsr/dsrdoc.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "dicom/toolkit/dtk_ddo.h"
#include "port/components/components.h"
#include "reports/sr/sr_converter.h"
#include "tests/support/log_capture.h"

namespace {

struct fixture {
    rq_temp_dir dir;
    std::string report, dcmtk_xml, to_view, to_raw, viewable;

    fixture() {
        port::components::register_components();
        std::string items;
        for (int i = 0; i < 500; ++i)
            items += "<text><relationship>CONTAINS</relationship><concept><value>121071</value><scheme><designator>"
                     "DCM</designator></scheme><meaning>Finding</meaning></concept><value>Finding number " +
                     std::to_string(i) + " of the report</value></text>\n";
        const std::string xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report type=\"Basic Text SR\">\n<sopclass "
            "uid=\"1.2.840.10008.5.1.4.1.1.88.11\">BasicTextSRStorage</sopclass>\n<modality>SR</modality>\n"
            "<patient><id>B500</id><name><last>BENCH</last></name></patient>\n<study uid=\"1.2.826.0.1.500\"><date>2024-01-15</date>"
            "<time>09:30:00</time></study>\n<series uid=\"1.2.826.0.1.500.1\"><number>1</number></series>\n"
            "<instance uid=\"1.2.826.0.1.500.1.1\"><number>1</number></instance>\n<document>\n"
            "<completion flag=\"PARTIAL\"/>\n<verification flag=\"UNVERIFIED\"/>\n<content>\n<date>2024-01-15</date>\n"
            "<time>09:30:00</time>\n<container flag="
            "\"SEPARATE\">\n<concept><value>121070</value><scheme><designator>DCM</designator></scheme><meaning>"
            "Findings</meaning></concept>\n" + items + "</container>\n</content>\n</document>\n</report>\n";
        dcmtk_xml = dir.file("report.xml");
        report = dir.file("report.dcm");
        rq_write_file(dcmtk_xml, xml);
        if (rq_run("xml2dsr '" + dcmtk_xml + "' '" + report + "'") != 0) std::abort();
        const char* top = std::getenv("RQ_TEST_SOURCE_DIR");
        const std::string xsl = std::string(top ? top : ".") + "/resources/root/c/zelto/dicom-sr/xsl/";
        to_view = rq_read_file(xsl + "raw_to_viewable.xsl");
        to_raw = rq_read_file(xsl + "viewable_to_raw.xsl");
        dicom_sr_converter_class c(to_view.c_str(), to_raw.c_str(), "");
        dtk_ddo_class ddo;
        norva_string_class out;
        if (ddo.read(report.c_str()) != 0 || c.to_xml(ddo, out) != 0) std::abort();
        viewable = out.text();
    }
};

fixture& the_fixture() {
    static fixture* f = new fixture;
    return *f;
}

void BM_station_to_xml(benchmark::State& state) {
    fixture& f = the_fixture();
    dicom_sr_converter_class c(f.to_view.c_str(), f.to_raw.c_str(), "");
    for (auto _ : state) {
        dtk_ddo_class ddo;
        norva_string_class out;
        if (ddo.read(f.report.c_str()) != 0 || c.to_xml(ddo, out) != 0) state.SkipWithError("to_xml failed");
        benchmark::DoNotOptimize(out.length());
    }
}
BENCHMARK(BM_station_to_xml)->Unit(benchmark::kMillisecond);

void BM_dcmtk_read_and_write_xml(benchmark::State& state) {
    fixture& f = the_fixture();
    for (auto _ : state) {
        DcmFileFormat file;
        DSRDocument document;
        std::ostringstream out;
        if (file.loadFile(f.report.c_str()).bad() || document.read(*file.getDataset()).bad() ||
            document.writeXML(out).bad())
            state.SkipWithError("dcmtk failed");
        benchmark::DoNotOptimize(out.str().size());
    }
}
BENCHMARK(BM_dcmtk_read_and_write_xml)->Unit(benchmark::kMillisecond);

void BM_station_to_dicom(benchmark::State& state) {
    fixture& f = the_fixture();
    dicom_sr_converter_class c(f.to_view.c_str(), f.to_raw.c_str(), "");
    for (auto _ : state) {
        dtk_ddo_class ddo;
        if (c.to_dicom(f.viewable.c_str(), ddo) != 0) state.SkipWithError("to_dicom failed");
    }
}
BENCHMARK(BM_station_to_dicom)->Unit(benchmark::kMillisecond);

void BM_dcmtk_read_xml(benchmark::State& state) {
    fixture& f = the_fixture();
    for (auto _ : state) {
        DSRDocument document;
        if (document.readXML(f.dcmtk_xml.c_str()).bad()) state.SkipWithError("dcmtk failed");
    }
}
BENCHMARK(BM_dcmtk_read_xml)->Unit(benchmark::kMillisecond);

}  // namespace
