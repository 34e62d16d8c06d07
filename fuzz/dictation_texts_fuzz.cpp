// The dictation texts built from any bytes: the first byte picks the old
// and target letters, the second the signal name, the rest split at zero
// bytes into user, host, accession number and patient name (texts holding
// "<%1>", long or not UTF-8). Every placeholder filled once: the texts stay
// within their templates plus each value per placeholder, and never keep a
// placeholder a value did not bring.
#include "fuzz/fuzz_quiet.h"
#include "fuzz/fuzz_screen_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/layout/layout_shell.h"
#include "reports/dictation/dictation_base.h"

namespace {

// The English templates, as the language library holds them.
int load_text(uint32_t id, norva_string_class& text) {
    switch (id) {
        case 1577: text = "<%1>' on station <%2> is in the process of trainee dictating this study."; return 0;
        case 1581: text = "'<%1>' on station <%2> is in the process of dictating this study."; return 0;
        case 1579: text = "<%1>' on station <%2> with radiologist privilege is in the process of dictating this study.";
            return 0;
        case 1585:
        case 1586:
            text = "Dictation has been started for study with accession number '<%1>' and patient name '<%2>' by "
                   "user '<%3>' on station <%4>.";
            return 0;
        case 1587: text = "Would you like to remove this study from your worklist?"; return 0;
        default: return 1;
    }
}

bool brought(const std::string& values, const char* placeholder) { return values.find(placeholder) != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size < 2 || size > 1 << 13) return 0;
    set_display_string_loader(load_text);
    static const char letters[] = "NtTdDrRXF";
    static const char* names[] = {"DICTATION_STARTED", "DICTATION_COMPLETED", "TRAINEE_DICTATION_STARTED",
                                  "TRAINEE_DICTATION_COMPLETED", "DICTATION_PAUSED", ""};
    const char old_letter = letters[data[0] % 9];
    const char target = "tdTD"[(data[0] >> 4) % 4];
    const char* signal = names[data[1] % 6];
    std::vector<std::string> texts = rq_fuzz_pieces(data + 2, size - 2);
    texts.resize(4);
    const std::string all = texts[0] + texts[1] + texts[2] + texts[3];
    const size_t limit = 512 + 4 * all.size();

    norva_string_class text;
    const int id = dictation_refusal_text(old_letter, target, data[1] & 1, texts[0].c_str(), texts[1].c_str(), text);
    if ((id == 0 && text.length() != 0) || static_cast<size_t>(text.length()) > limit) std::abort();
    if (id != 0 && ((std::strstr(text.c_str(), "<%1>") && !brought(all, "<%1>")) ||
                    (std::strstr(text.c_str(), "<%2>") && !brought(all, "<%2>"))))
        std::abort();
    const int signal_id =
        dictation_signal_text(signal, texts[2].c_str(), texts[3].c_str(), texts[0].c_str(), texts[1].c_str(), text);
    if ((signal_id < 0 && text.length() != 0) || static_cast<size_t>(text.length()) > limit) std::abort();
    if (signal_id > 0 && std::strstr(text.c_str(), "<%4>") && !brought(all, "<%4>")) std::abort();
    set_display_string_loader(nullptr);
    return 0;
}
