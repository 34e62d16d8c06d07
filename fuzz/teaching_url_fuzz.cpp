// The patient's and the study's values as any bytes through the teaching
// page's address: only URL characters come out, and no value can end its
// parameter or start another.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "reports/teaching/teaching_file_controller.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Seven values, split at the bytes 0xFF.
    std::string parts[7];
    size_t n = 0;
    for (size_t i = 0; i < size && n < 7; ++i) {
        if (data[i] == 0xFF)
            ++n;
        else
            parts[n] += static_cast<char>(data[i]);
    }
    teaching_url_values v;
    v.patient_name = parts[0];
    v.patient_id = parts[1];
    v.patient_sex = parts[2];
    v.patient_age = parts[3];
    v.history = parts[4];
    v.referring_physician = parts[5];
    v.accession_number = parts[6];
    norva_string_class url;
    if (compose_teaching_url("tf", v, url) != 0) std::abort();
    const std::string u = url.text();
    for (unsigned char c : u)
        if (!(std::isalnum(c) || std::strchr("-._~!$'()*,/@:;[]%&=?", c)) || c == 0) std::abort();
    // The template's nine parameters, no more.
    size_t amps = 0, equals = 0;
    for (char c : u) {
        amps += c == '&';
        equals += c == '=';
    }
    if (amps != 7 || equals != 8 || u.find('?') != u.rfind('?')) std::abort();
    return 0;
}
