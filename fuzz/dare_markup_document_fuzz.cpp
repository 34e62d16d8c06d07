// Markup rows of any types, texts and segments built into an object
// document: every group is placed or skipped, and the document written as
// text parses again.
#include "fuzz/fuzz_quiet.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/dare_object_document.h"

namespace {

// Fills a list of markup records from the input, has the document class turn the list into XML,
// and parses the written text with a second, separate object. A failure at any of the three steps
// aborts, so odd rows must be tolerated, not reported as errors. The final parse checks only that
// the text is well formed enough to read; its content is not compared with the rows.
const char* const TYPES[] = {"CALIPER", "TEXT",    "ANGLE",   "ELLIPSE", "ARROW",
                             "RECTANGLE", "LINEARROW", "PROFILE", "FREEFORM", "freeform"};
// Coordinates from a small set, so that segments chain now and then.
const char* const NUMBERS[] = {"0", "1", "2", "1.5", "-3", "1e3", "0.1234567", "10", "x", ""};

// Cuts the text to the field and ends it with a zero byte; a zero byte inside the text ends it
// early. The "%s" keeps percent signs in the input from acting as formats.
void put(char* field, int32_t size, const std::string& text) { std::snprintf(field, size, "%s", text.c_str()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    FuzzedDataProvider in(data, size);
    dare_markup_class markup;
    const int rows = in.ConsumeIntegralInRange<int>(0, 40);
    for (int i = 0; i < rows && in.remaining_bytes() > 0; ++i) {
        auto* r = new dare_markup_record;
        // The narrow range makes several rows fall on the same frame.
        r->frame_number = in.ConsumeIntegralInRange<int32_t>(-1, 3);
        if (in.ConsumeBool())
            put(r->markup_type, sizeof r->markup_type, TYPES[in.ConsumeIntegralInRange<size_t>(0, 9)]);
        else
            put(r->markup_type, sizeof r->markup_type, in.ConsumeRandomLengthString(20));
        put(r->markup_text, sizeof r->markup_text, in.ConsumeRandomLengthString(80));
        // Parameters count from 1, and each is cut to its own size.
        for (int p = 1; p <= DARE_MARKUP_PARAMS; ++p) {
            std::string value = in.ConsumeBool() ? NUMBERS[in.ConsumeIntegralInRange<size_t>(0, 9)]
                                                 : in.ConsumeRandomLengthString(16);
            put(r->param(p), dare_markup_record::param_size(p), value);
        }
        put(r->pixel_size_x, sizeof r->pixel_size_x, in.ConsumeRandomLengthString(8));
        put(r->pixel_size_y, sizeof r->pixel_size_y, in.ConsumeRandomLengthString(8));
        put(r->markup_units, sizeof r->markup_units, in.ConsumeRandomLengthString(6));
        markup.records.emplace_back(r);
    }
    dare_object_document_class doc;
    if (doc.append_markup_to_xml_document(markup) != 0) std::abort();
    norva_string_class text;
    if (doc.write_to_text(text) != 0) std::abort();
    dare_xml_base_class again;
    if (again.read_from_text(text.text()) != 0) std::abort();
    return 0;
}
