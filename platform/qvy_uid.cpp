/*
 * Builds ids as dotted text from a site prefix, an adapter address, the local date and time, and a
 * number. One process-wide state caches the texts under one lock and the current number block
 * under another, and the two are not held together. Numbers are handed out from memory; only a
 * used-up block leads to uid.txt, where a file lock keeps other processes out. load_site_prefix
 * has to run before an id is built, since qvy_build_uid takes the cached prefix as it stands;
 * qvy_generate_new_message_id_internally makes that call itself.
 */
#include "platform/qvy_uid.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/norva_file.h"
#include "base/norva_log.h"
#include "base/norva_thread.h"
#include "platform/qvy_ids.h"
#include "platform/qvy_object.h"
#include "platform/qvy_status.h"
#include "port/core/clock.h"
#include "port/core/paths.h"
#include "port/core/win_types.h"
#include "port/sys/adapter.h"

namespace {

const char k_default_prefix[] = "1.2.124.806417";
const char k_file_name[] = "uid.txt";
const int32_t k_block_size = 500;

struct uid_state {
    // Guards the texts below.
    norva_semaphore_class prefix_lock{1};
    bool prefix_loaded = false;
    norva_string_class issuer;
    norva_string_class site_prefix;
    norva_string_class adapter;
    // Guards the block.
    norva_semaphore_class number_lock{1};
    int32_t block_size = 0;
    uint32_t next = 0;
    int32_t left = 0;
};

// Created on first use and never deleted, so the locks and texts stay usable for code that still
// runs while the program exits.
uid_state& state() {
    static uid_state* s = new uid_state;
    return *s;
}

// flock with its interruptions retried: 0 or -1.
int lock_file(int descriptor, int operation) {
    int r;
    do {
        r = ::flock(descriptor, operation);
    } while (r != 0 && errno == EINTR);
    return r;
}

// Appends "." unless the text ends in one, then the part.
void append_part(norva_string_class& text, const char* part) {
    if (text.last_char() != '.') text += '.';
    text += part;
}

// The result points into the argument, which must outlive it. A text of zeros only comes back
// empty.
const char* without_leading_zeros(const char* text) {
    while (*text == '0') ++text;
    return text;
}

}  // namespace

std::string qvy_uid_file_path() { return port::root_folder() + "/" + k_file_name; }

int load_site_prefix() {
    static const char name[] = "load_site_prefix";
    uid_state& s = state();
    norva_lock_guard hold(s.prefix_lock);
    if (s.prefix_loaded) return QVY_OK;
    // Set before the file is tried, so a failure is not retried: the first call returns its code,
    // later calls return 0 with the default prefix in place.
    s.prefix_loaded = true;
    qvy_get_source_id(s.issuer, "qvy", "", "");
    norva_file_class file;
    int rc = file.open(qvy_uid_file_path().c_str(), port::crt_o_rdonly | port::crt_o_binary, 0);
    if (rc != 0) {
        s.site_prefix = k_default_prefix;
        norva_log_debug() << name << ": unable to read site prefix file '" << k_file_name << "', code is " << rc
                          << ", default of '" << s.site_prefix << "' is being used" << norva_log_eol;
        return rc;
    }
    // A reservation rewriting the file meanwhile would show it half written.
    lock_file(file.descriptor(), LOCK_SH);
    qvy_object_class settings;
    rc = settings.read(file);
    file.close();
    if (rc != QVY_OK) {
        s.site_prefix = k_default_prefix;
        norva_log_error() << name << ": error receiving data from '" << k_file_name
                          << "' file, cannot obtain site prefix" << norva_log_eol;
        return rc;
    }
    if (settings.get_string_attribute("site_prefix", s.site_prefix) != QVY_OK) {
        s.site_prefix = k_default_prefix;
        norva_log_error() << name << ": site_prefix attribute not found in " << k_file_name << norva_log_eol;
        return QVY_NO_SITE_PREFIX;
    }
    norva_log_info() << name << ": site prefix is '" << s.site_prefix << "'" << norva_log_eol;
    return QVY_OK;
}

int reserve_uid_ref(int32_t* first, int32_t block_size) {
    static const char name[] = "reserve_uid_ref";
    norva_file_class file;
    // Only this user reads and writes the file.
    int rc = file.open(qvy_uid_file_path().c_str(), port::crt_o_rdwr | port::crt_o_creat | port::crt_o_binary,
                       port::crt_s_iread | port::crt_s_iwrite);
    if (rc != 0) {
        norva_log_error() << name << ": unable to read uid file '" << k_file_name << "', code is " << rc
                          << norva_log_eol;
        return rc;
    }
    // Held from the read to the rewrite: two processes never take one block.
    if (lock_file(file.descriptor(), LOCK_EX) != 0) {
        norva_log_error() << name << ": unable to lock uid file '" << k_file_name << "', errno is " << errno
                          << norva_log_eol;
        return QVY_READ_FAILED;
    }
    qvy_object_class settings;
    rc = settings.read(file);
    if (rc != QVY_OK) {
        norva_log_error() << name << ": error receiving data from '" << k_file_name << "' file, cannot obtain uid_ref"
                          << norva_log_eol;
        return rc;
    }
    int32_t uid_ref = 1;
    if (settings.get_integer_attribute("uid_ref", uid_ref) != QVY_OK) {
        uid_ref = 1;
        norva_log_debug() << name << ": uid_ref attribute not found in '" << k_file_name << "', using default of 1"
                          << norva_log_eol;
    }
    // The sum is taken in 64 bits because it could overflow 32. With blocks of 500 the last
    // uid_ref accepted is 2147483147, which moves the stored value to exactly INT32_MAX.
    if (static_cast<int64_t>(uid_ref) + block_size > INT32_MAX) {
        norva_log_error() << name << ": uid_ref " << uid_ref << " leaves no block of " << block_size << " numbers"
                          << norva_log_eol;
        return QVY_INVALID_BUFFER;
    }
    // With uid_ref 1 and a block of 500 the file gets 501 and the caller owns 1 to 500. The file
    // moves on before any number is used, so a process that stops early leaves a gap, not a
    // repeat.
    settings.set_integer_attribute("uid_ref", uid_ref + block_size);
    // Reading moved the file position, so without the rewind the new text would land after the old
    // one; without the cut, a shorter text would leave the old one's tail behind it.
    if (file.lseek(0, SEEK_SET) != 0 || ::ftruncate(file.descriptor(), 0) != 0)
        norva_log_error() << name << ": error truncating file" << norva_log_eol;
    rc = settings.send(file);
    if (rc != QVY_OK) {
        norva_log_error() << name << ": error writing uid.txt file, code is " << rc << norva_log_eol;
        return rc;
    }
    // Closing the descriptor drops the flock, so it must come after the rewrite; any earlier,
    // another process could read the old uid_ref and take the same block.
    file.close();
    *first = uid_ref;
    return QVY_OK;
}

int qvy_next_uid_number(uint32_t* out) {
    uid_state& s = state();
    norva_lock_guard hold(s.number_lock);
    // The lock stays held during the file work, so threads that find the block used up wait for
    // one reservation. If it fails, left is still 0 and the next call tries again.
    if (s.left == 0) {
        s.block_size = k_block_size;
        int32_t first = 0;
        int rc = reserve_uid_ref(&first, s.block_size);
        if (rc != QVY_OK) return rc;
        s.next = static_cast<uint32_t>(first);
        s.left = s.block_size;
    }
    *out = s.next++;
    --s.left;
    return QVY_OK;
}

void get_node_addy(norva_string_class& out) {
    static const char name[] = "get_node_addy";
    for (int lana = 0; lana <= 99; ++lana) {
        uint8_t mac[6];
        int rc = port::adapter_status(lana, mac);
        // Adapters are numbered without gaps: none after a missing one.
        if (rc == static_cast<int>(port::win::ERROR_FILE_NOT_FOUND)) break;
        // Other errors concern this adapter alone, so the search goes on.
        if (rc != 0) continue;
        char text[32];
        // Each pair of bytes forms one number, high byte first: 00-1A-2B-3C-4D-5E gives
        // 26.11068.19806.
        std::snprintf(text, sizeof text, "%d.%d.%d", (mac[0] << 8) | mac[1], (mac[2] << 8) | mac[3],
                      (mac[4] << 8) | mac[5]);
        out = text;
        norva_log_debug() << name << ": MAC Address is: " << out << norva_log_eol;
        // An all-zero address stays in out as a fallback while later adapters are tried; the next
        // one that answers overwrites it.
        if (out != "0.0.0") break;
    }
}

int qvy_build_uid(norva_string_class& out) {
    uid_state& s = state();
    norva_string_class prefix, adapter;
    {
        norva_lock_guard hold(s.prefix_lock);
        // While no adapter answers the text stays empty and every id searches again; "0.0.0" is
        // not empty, so it is cached.
        if (s.adapter.empty()) get_node_addy(s.adapter);
        prefix = s.site_prefix;
        adapter = s.adapter;
    }
    struct tm t;
    // A failed conversion gives the fixed texts 19000100 and 000000 instead of stopping the id.
    if (!norva_localtime(static_cast<time_t>(port::wall_ms() / 1000), &t)) std::memset(&t, 0, sizeof t);
    char date[16], time[16], number[16];
    std::strftime(date, sizeof date, "%Y%m%d", &t);
    std::strftime(time, sizeof time, "%H%M%S", &t);
    uint32_t n = 0;
    int rc = qvy_next_uid_number(&n);
    if (rc != QVY_OK) return rc;
    std::snprintf(number, sizeof number, "%u", n);
    // Prefix 1.2.3, the adapter 26.11068.19806, 5 March 2024 at 09:05:07 and number 501 give
    // 1.2.3.26.11068.19806.20240305.90507.501. At midnight the time strips to nothing; the text
    // then already ends in a dot, so append_part adds no second one and the number follows the
    // date.
    out = without_leading_zeros(prefix.text());
    append_part(out, adapter.text());
    append_part(out, without_leading_zeros(date));
    append_part(out, without_leading_zeros(time));
    append_part(out, number);
    return QVY_OK;
}

int qvy_new_internal_uid(char* buffer, int32_t size) {
    if (!buffer || size <= 0) return QVY_INVALID_BUFFER;
    norva_string_class uid;
    int rc = qvy_build_uid(uid);
    if (rc != QVY_OK) return rc;
    // A size of 64 takes at most 62 characters: 63 plus the NUL would fill the buffer exactly and
    // is refused.
    if (uid.length() + 1 >= size) return QVY_INVALID_BUFFER;
    std::memcpy(buffer, uid.text(), static_cast<size_t>(uid.length()) + 1);
    return QVY_OK;
}

int qvy_generate_new_message_id_internally(char* id, int32_t id_size, char* issuer, int32_t issuer_size) {
    static const char name[] = "qvy_generate_new_message_id_internally";
    int rc = qvy_check_id_buffers(name, id, id_size, issuer, issuer_size);
    if (rc != QVY_OK) return rc;
    // The code is not needed here: each failure has already put the default prefix in place, so an
    // id can still be built.
    load_site_prefix();
    // A size of 0 skips this half, so asking for the issuer alone uses up no number.
    if (id_size) {
        rc = qvy_new_internal_uid(id, id_size);
        if (rc != QVY_OK) {
            norva_log_error() << name << ": error obtaining message id, code is " << rc << norva_log_eol;
            return rc;
        }
    }
    if (issuer_size) {
        uid_state& s = state();
        norva_lock_guard hold(s.prefix_lock);
        qvy_copy_id_text(issuer, issuer_size, s.issuer.text());
    }
    return QVY_OK;
}

void qvy_reset_internal_uids_for_test() {
    uid_state& s = state();
    {
        norva_lock_guard hold(s.prefix_lock);
        s.prefix_loaded = false;
        s.issuer.clear();
        s.site_prefix.clear();
        s.adapter.clear();
    }
    // Only memory is cleared. uid.txt keeps its uid_ref, so if 1 to 500 were reserved before, the
    // next id starts a new block at 501.
    norva_lock_guard hold(s.number_lock);
    s.block_size = 0;
    s.next = 0;
    s.left = 0;
}
