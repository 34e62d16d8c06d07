// Lossy-compression and derivation values of any bytes through the status
// bar's pane 7: pieces split at zero bytes are the cached value, the
// attribute, the transfer syntax, the derivation description and the series
// description. A baseline or extended JPEG image always shows its note; the
// pane always ends with the series description and begins with the note
// exactly when the value marks the image lossy.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_screen_format.h"
#include "tools/main_window/status_bar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 12) return 0;
    std::vector<std::string> texts = rq_fuzz_pieces(data, size);
    texts.resize(6);
    const bool has_data_set = !texts[5].empty() && (texts[5][0] & 1);
    const char* attribute = texts[1] == "-" ? nullptr : texts[1].c_str();
    const norva_string_class value =
        status_lossy_value(has_data_set, texts[0].c_str(), attribute, texts[2].c_str());
    const bool jpeg = texts[2] == "1.2.840.10008.1.2.4.50" || texts[2] == "1.2.840.10008.1.2.4.51";
    const bool lossy = status_value_is_lossy(value.text());
    if (jpeg && !lossy) std::abort();
    const norva_string_class pane =
        status_note_and_description(value.text(), texts[3].c_str(), texts[4].c_str());
    const std::string text = pane.text();
    const std::string note = lossy ? (texts[3].empty() ? "LOSSY COMPRESSED" : texts[3]) : "";
    if (text != note + texts[4]) std::abort();
    return 0;
}
