// Viewable structured-report text as any bytes through to_dicom twice: the
// station's own stylesheet, whose result the converter reads straight off
// the text, and the same stylesheet with a line added, which the parser
// and libxslt run. Both refuse the text, or both give the same data set
// byte for byte.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "dicom/toolkit/dtk_ddo.h"
#include "port/components/components.h"
#include "reports/sr/sr_converter.h"

namespace {

std::string station_sheet() {
    std::ifstream in(RQ_SOURCE_DIR "/resources/root/c/zelto/dicom-sr/xsl/viewable_to_raw.xsl", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!sr_is_station_raw_sheet(text.str().c_str())) std::abort();
    return text.str();
}

// The data set's bytes as its element walk reads them, or "-" for a refusal.
std::string converted(dicom_sr_converter_class& converter, const std::string& xml) {
    dtk_ddo_class ddo;
    if (converter.to_dicom(xml.c_str(), ddo) != 0) return "-";
    dicom_value_list_class* list = ddo.get_data_object()->get_own_list();
    std::string bytes(list->get_length(), '\0');
    uint32_t at = 0;
    for (dicom_segment_node* s = list->first_segment(); s; s = list->next_segment(s)) {
        const uint32_t n = s->ref->length();
        if (n && s->ref->unpack_bytes(0, &bytes[at], n) != 0) std::abort();
        at += n;
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string sheet = (rq_fuzz_quiet_log(), port::components::register_components(), station_sheet());
    static const std::string run = sheet + "\n";
    static dicom_sr_converter_class straight("", sheet.c_str(), ""), general("", run.c_str(), "");
    const std::string xml(reinterpret_cast<const char*>(data), size);
    if (xml.find('\0') != std::string::npos) return 0;
    if (converted(straight, xml) != converted(general, xml)) std::abort();
    return 0;
}
