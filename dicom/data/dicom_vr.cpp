/*
 * Translates value representations between text and number, and gives the byte order and VR
 * encoding of a transfer syntax. Parsing rests on k_vr_texts alone: a table built from it at
 * compile time answers two-capital codes by index, and other texts are compared in turn. Names for
 * output come from two separate arrays indexed by number, so a new VR has to be entered both in
 * k_vr_texts and in the array for its range.
 */
#include "dicom/data/dicom_vr.h"

#include <cstring>

#include "base/norva_log.h"
#include "dicom/data/dicom_syntax.h"

namespace {

struct vr_text {
    const char* text;
    dicom_vr_code vr;
};

// In the order they are tried.
constexpr vr_text k_vr_texts[] = {
    {"??", DICOM_VR_UNDETERMINED}, {"AE", DICOM_VR_AE}, {"AS", DICOM_VR_AS}, {"AT", DICOM_VR_AT},
    {"CS", DICOM_VR_CS}, {"DA", DICOM_VR_DA}, {"DS", DICOM_VR_DS}, {"DT", DICOM_VR_DT},
    {"FD", DICOM_VR_FD}, {"FL", DICOM_VR_FL}, {"IS", DICOM_VR_IS}, {"LO", DICOM_VR_LO},
    {"LT", DICOM_VR_LT}, {"OB", DICOM_VR_OB}, {"OW", DICOM_VR_OW}, {"PN", DICOM_VR_PN},
    {"SH", DICOM_VR_SH}, {"SL", DICOM_VR_SL}, {"SQ", DICOM_VR_SQ}, {"SS", DICOM_VR_SS},
    {"ST", DICOM_VR_ST}, {"TM", DICOM_VR_TM}, {"UI", DICOM_VR_UI}, {"UL", DICOM_VR_UL},
    {"UN", DICOM_VR_UN}, {"US", DICOM_VR_US}, {"UT", DICOM_VR_UT}, {"RET", DICOM_VR_RET},
    {"US_OR_SS", DICOM_VR_US_OR_SS}, {"OW_OR_OB", DICOM_VR_OW_OR_OB}, {"Unknown", DICOM_VR_UNKNOWN},
    {"UC", DICOM_VR_UC}, {"UR", DICOM_VR_UR}, {"OD", DICOM_VR_OD}, {"OF", DICOM_VR_OF},
    {"OL", DICOM_VR_OL}, {"OV", DICOM_VR_OV}, {"SV", DICOM_VR_SV}, {"UV", DICOM_VR_UV},
};

// Indexed by number; OW_OR_OB is written as "OW".
const char* const k_vr_names[] = {
    "AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "LO", "LT", "OB", "OW", "PN", "SH",
    "SL", "SQ", "SS", "ST", "TM", "UI", "UL", "UN", "US", "UT", "US_OR_SS", "OW", "??", "Unknown", "RET",
};

// From DICOM_VR_UC on.
const char* const k_later_vr_names[] = {"UC", "UR", "OD", "OF", "OL", "OV", "SV", "UV"};

struct syntax_props {
    const char* uid;
    int32_t byte_order;
    int32_t vr_type;
};

// Only these differ from explicit VR little endian; every other syntax the
// system names (JPEG, RLE, the wavelet ones) takes the default.
const syntax_props k_syntaxes[] = {
    {DICOM_TS_IMPLICIT_LITTLE_ENDIAN, DICOM_LITTLE_ENDIAN, DICOM_IMPLICIT_VR},
    {DICOM_TS_EXPLICIT_LITTLE_ENDIAN, DICOM_LITTLE_ENDIAN, DICOM_EXPLICIT_VR},
    {DICOM_TS_EXPLICIT_BIG_ENDIAN, DICOM_BIG_ENDIAN, DICOM_EXPLICIT_VR},
    {DICOM_TS_IMPLICIT_BIG_ENDIAN, DICOM_BIG_ENDIAN, DICOM_IMPLICIT_VR},
};

const syntax_props* find_syntax(const char* uid) {
    if (!uid) return nullptr;
    for (const auto& s : k_syntaxes)
        if (std::strcmp(uid, s.uid) == 0) return &s;
    return nullptr;
}

// Element headers name their VR in two capitals: those codes are looked up
// by index rather than compared one text after another. The entries are the
// table's own (its first entry for a code), 0xFF where it has none.
struct two_letter_table {
    uint8_t vr[26 * 26] = {};
    constexpr two_letter_table() {
        for (uint8_t& slot : vr) slot = 0xFF;
        for (const auto& t : k_vr_texts) {
            const char a = t.text[0], b = a ? t.text[1] : 0;
            if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z' || t.text[2] != 0) continue;
            uint8_t& slot = vr[(a - 'A') * 26 + (b - 'A')];
            if (slot == 0xFF) slot = static_cast<uint8_t>(t.vr);
        }
    }
};
constexpr two_letter_table k_two_letters;

}  // namespace

int dicom_get_vr(const char* text, dicom_vr_code& vr) {
    static const char name[] = "dicom_get_vr";
    if (text && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'A' && text[1] <= 'Z' && text[2] == 0) {
        // For "CS" the index is 2 * 26 + 18 = 70. An unassigned pair such as "ZZ" holds 0xFF and
        // falls through to the comparison, which fails too and logs the text.
        const uint8_t found = k_two_letters.vr[(text[0] - 'A') * 26 + (text[1] - 'A')];
        if (found != 0xFF) {
            vr = static_cast<dicom_vr_code>(found);
            return 0;
        }
    }
    if (text) {
        for (const auto& t : k_vr_texts) {
            if (std::strcmp(text, t.text) == 0) {
                vr = t.vr;
                return 0;
            }
        }
    }
    norva_log_error() << name << ": Unknown VR code " << (text ? text : "") << norva_log_eol;
    vr = DICOM_VR_UNKNOWN;
    return -1;
}

int dicom_get_vr_name(dicom_vr_code vr, norva_string_class& name) {
    // These numbers start at 32, so DICOM_VR_OF, 35, takes entry 3. The test has to precede the
    // next one, which would reject them all.
    if (vr >= DICOM_VR_UC && vr <= DICOM_VR_UV) {
        name = k_later_vr_names[vr - DICOM_VR_UC];
        return 0;
    }
    // With the later range handled, this catches 31 and everything from 40 up, which would index
    // past k_vr_names.
    if (vr > DICOM_VR_RET) {
        name = "Unimplemented Type";
        return -1;
    }
    name = k_vr_names[vr];
    switch (vr) {
    case DICOM_VR_US_OR_SS:
    case DICOM_VR_UNDETERMINED:
    case DICOM_VR_UNKNOWN:
    case DICOM_VR_RET:
        return -1;
    default:
        return 0;
    }
}

// A null or unlisted uid gets the default, little endian here and explicit VR in the next
// function, so an unknown uid is not reported.
int32_t dicom_byte_order_of_transfer_syntax(const char* uid) {
    const syntax_props* s = find_syntax(uid);
    return s ? s->byte_order : DICOM_LITTLE_ENDIAN;
}

int32_t dicom_vr_type_of_transfer_syntax(const char* uid) {
    const syntax_props* s = find_syntax(uid);
    return s ? s->vr_type : DICOM_EXPLICIT_VR;
}
