// Stored XML documents as any bytes: a parse refuses or succeeds without
// harm (no outside entity, no unbounded expansion or nesting), and what it
// reads is written as text that parses again.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "archive/dare_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    // Stored documents are texts: up to the first NUL.
    std::string text(reinterpret_cast<const char*>(data), size);
    dare_xml_base_class doc;
    if (doc.read_from_text(text.c_str()) != 0) return 0;
    norva_string_class written;
    if (doc.write_to_text(written) != 0) std::abort();
    dare_xml_base_class again;
    if (again.read_from_text(written.text()) != 0) std::abort();
    norva_string_class rewritten;
    if (again.write_to_text(rewritten) != 0) std::abort();
    // A second round changes nothing, but for the white space in attribute
    // values and the line ends that the parser normalises.
    if (written.str().find_first_of("\t\n\r") == std::string::npos && rewritten.str() != written.str()) std::abort();
    return 0;
}
