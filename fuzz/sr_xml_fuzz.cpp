// Raw structured-report XML as any bytes, through to_dicom and the edits:
// a refusal or a data set, never a crash; what a data set holds is written
// as raw XML that, from its second round on, reads back to the same text. The second half of the
// input is a report content date and time for the menu's labels.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dicom/toolkit/dtk_ddo.h"
#include "port/components/components.h"
#include "reports/sr/sr_converter.h"
#include "reports/sr/sr_dialog.h"

namespace {

const char k_identity[] =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/>"
    "<xsl:template match=\"@*|node()\"><xsl:copy><xsl:apply-templates select=\"@*|node()\"/></xsl:copy>"
    "</xsl:template></xsl:stylesheet>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (rq_fuzz_quiet_log(), port::components::register_components(), true);
    (void)ready;
    const std::string all(reinterpret_cast<const char*>(data), size);
    const size_t cut = all.find('\x01');
    const std::string xml = all.substr(0, cut);
    const std::string rest = cut == std::string::npos ? std::string() : all.substr(cut + 1);

    dicom_sr_converter_class converter(k_identity, k_identity, "");
    dtk_ddo_class ddo;
    if (converter.to_dicom(xml.c_str(), ddo) == 0) {
        ddo.set_uid(0x00080016, k_sr_basic_text_class);
        norva_string_class once;
        // A value stored under another element's VR can read back as bytes
        // that are no XML text: refused with a line.
        if (converter.to_xml(ddo, once) != 0) return 0;
        dtk_ddo_class again;
        if (converter.to_dicom(once.text(), again) != 0) std::abort();
        norva_string_class twice;
        if (converter.to_xml(again, twice) != 0) std::abort();
        // Elements the walk cannot name (a sequence under a tag no
        // dictionary knows, in implicit VR) go in the first round; from
        // then on the text is stable.
        dtk_ddo_class third;
        if (converter.to_dicom(twice.text(), third) != 0) std::abort();
        norva_string_class thrice;
        if (converter.to_xml(third, thrice) != 0) std::abort();
        if (twice.str() != thrice.str()) std::abort();
    }
    norva_string_class text(xml.c_str());
    converter.get_is_finalized(text.text());
    converter.update_sop_class_uid_to_basic_text(text);
    converter.edit_report(text);

    const size_t space = rest.find(' ');
    const std::string date = rest.substr(0, space);
    const std::string time = space == std::string::npos ? std::string() : rest.substr(space + 1);
    const std::string label = sr_menu_label(date.c_str(), time.c_str(), 1);
    if (label.size() < 9 || label.compare(label.size() - 9, 9, " Report 1") != 0) std::abort();
    return 0;
}
