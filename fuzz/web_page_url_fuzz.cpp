// Report page URLs from any template, key, value and host-file bytes: the
// substitution ends, replaces exactly what one pass from the left finds,
// and the values put in for the patient and the accession leave only URL
// characters that decode back to them; a host file gives at most 99 bytes
// without a trailing line end or blank, or nothing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "port/core/paths.h"
#include "tools/web_pages/servlet_page_dialog.h"
#include "tools/web_pages/web_browser_base_dialog.h"

namespace {
std::string take(const uint8_t*& data, size_t& size) {
    // A part ends at a 0 byte or at the end.
    std::string out;
    while (size) {
        const uint8_t c = *data++;
        --size;
        if (c == 0) break;
        out += static_cast<char>(c);
    }
    return out;
}

std::string one_pass(const std::string& text, const std::string& key, const std::string& value) {
    if (key.empty()) return text;
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, from)) {
        out += text.substr(from, at - from) + value;
        from = at + key.size();
    }
    return out + text.substr(from);
}

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::string decoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            if (!unreserved(static_cast<unsigned char>(s[i]))) std::abort();
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) std::abort();
        out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return out;
}

const std::string& root() {
    static std::string* folder = [] {
        char name[] = "/tmp/web_page_url_fuzz.XXXXXX";
        if (!mkdtemp(name)) std::abort();
        port::set_root_folder(name);
        return new std::string(name);
    }();
    return *folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = take(data, size), key = take(data, size), value = take(data, size);
    const std::string patient = take(data, size), accession = take(data, size);
    const std::string host(reinterpret_cast<const char*>(data), size);

    norva_string_class replaced = text;
    web_browser_base_dialog_class::replace_all_occurrences(replaced, key, value);
    if (replaced.str() != one_pass(text, key, value)) std::abort();

    static web_browser_base_dialog_class* page = new web_browser_base_dialog_class(1, 0);
    norva_string_class url;
    if (page->substitute_url_placeholders("s?p={PATIENT_ID}&a={ACCESSION_NUMBER}", "S", patient, accession, url) != 0)
        std::abort();
    const std::string u = url.str();
    const size_t p = u.find("?p="), a = u.find("&a=");
    if (u.compare(0, 1, "s") != 0 || p != 1 || a == std::string::npos) std::abort();
    if (decoded(u.substr(p + 3, a - p - 3)) != patient || decoded(u.substr(a + 3)) != accession) std::abort();

    // Any template and values: the substitution ends.
    page->substitute_url_placeholders(text, value, key, value, url);

    const std::string file = root() + "/host.txt";
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(host.data(), 1, host.size(), f);
    std::fclose(f);
    norva_string_class server;
    const int rc = read_servlet_host_file("fuzz", file.c_str(), server);
    if (rc == 0) {
        const std::string s = server.str();
        if (host.size() > 99 || s.size() > host.size() || host.compare(0, s.size(), s) != 0) std::abort();
        if (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) std::abort();
    } else if (host.size() <= 99) {
        std::abort();
    }
    return 0;
}
