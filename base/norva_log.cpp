/*
 * Builds log lines piece by piece and writes each one whole to a file, to standard error, or into
 * a string that captures one thread's lines. A statement picks a stream through a channel: a
 * stream that is off returns at once, a live one takes the shared line lock and keeps it until the
 * line is written or cleared. The shared state is one heap object made on first use. Level
 * requests are merged into the registered categories and remembered for later ones. The line lock
 * comes before the write lock, and no code may end a log line while it holds the write lock.
 */
#include "base/norva_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/norva_buffer.h"
#include "base/norva_critical.h"
#include "base/norva_thread.h"
#include "port/core/clock.h"
#include "port/core/file_modes.h"
#include "port/core/paths.h"
#include "port/core/port_log.h"
#include "port/core/thread_id.h"

namespace {

// One remembered level request; the empty name is the global setting. A first request is stored
// unmerged, so a bare 128 (service off) is still there for categories that register later.
struct log_setting {
    log_setting* next;
    norva_string_class name;
    int32_t level;
};

// The line lock: re-entrant critical section plus the "held" flag, so that
// the first insertion of a line takes it and the end of line frees it whole.
struct log_lock {
    norva_critical_section_class cs;
    int32_t held = 0;
    void lock() {
        // For a thread that already owns the section this raises its count to two, and the leave
        // below brings it back to one. However many insertions a line has, one unlock is enough.
        cs.enter();
        if (held)
            cs.leave();
        else
            held = 1;
    }
    void unlock() {
        // With held set the count is now two, so both leaves are needed to free the section; with
        // held clear the last leave only balances this enter. The flag is cleared while the
        // section is still owned.
        cs.enter();
        if (held) {
            cs.leave();
            held = 0;
        }
        cs.leave();
    }
};

struct log_state {
    // One stream object per level, and so one line buffer per level, shared by all threads. That
    // is why a line may only be built under the line lock.
    norva_log_stream_class off{0}, audit{1}, error{3}, info{6}, debug{7}, service{192};
    norva_log_channel_class channels[8];
    std::atomic<norva_log_channel_class*> default_channel{nullptr};
    int32_t global_level = 3;
    norva_string_class app_name{"app"};
    norva_string_class file_name;
    // What is written: the file's local path, empty when a station path
    // could not be mapped (the mapping said why).
    std::string target;
    // The bits and group a new log file gets.
    port::creation_modes modes;
    // Whether standard error has been told why the file is not written.
    bool refusal_told = false;
    log_setting* settings = nullptr;
    norva_log_category_class* categories = nullptr;
    log_lock lock;
    // Guards the names a line is written with and the output itself. A thread that ends a log line
    // while holding it would wait for itself.
    norva_semaphore_class write_lock{1};
    // Separate from write_lock because the prefix is stamped, through norva_localtime, while
    // write_lock is already held.
    norva_semaphore_class time_lock{1};

    log_state() {
        // Channels 0 to 3 add error, info and debug in turn to audit; 4 to 7 repeat them with
        // service. A disabled level points at the off stream, not at null, so callers insert
        // without a test.
        norva_log_stream_class* o = &off;
        channels[0] = {&audit, o, o, o, o};
        channels[1] = {&audit, &error, o, o, o};
        channels[2] = {&audit, &error, &info, o, o};
        channels[3] = {&audit, &error, &info, &debug, o};
        channels[4] = {&audit, o, o, o, &service};
        channels[5] = {&audit, &error, o, o, &service};
        channels[6] = {&audit, &error, &info, o, &service};
        channels[7] = {&audit, &error, &info, &debug, &service};
        // Has to agree with the initial global_level of 3: audit and error are live.
        default_channel = &channels[1];
    }
};

// A plain pointer with a constant initial value, so it is valid before any constructor of a static
// object runs.
log_state* g_log = nullptr;
int g_init_counter = 0;
// Each thread sees only its own capture, so it is tested without a lock.
thread_local norva_log_thread_capture* t_capture = nullptr;

log_state& state() {
    if (!g_log) norva_log_initialize();
    return *g_log;
}

void take_lock() { state().lock.lock(); }

// Control characters inside a line are written as "\n", "\r" or "\xNN", so
// that a text carried into a line (a refused statement, a DICOM value) can
// never start a line of its own.
void append_escaped_text(norva_string_class& line, const char* text, size_t length) {
    // Start of the pending run of ordinary characters. Runs are copied whole, and only a control
    // character interrupts them: "a", tab, "b" becomes "a", "\x09", "b".
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        // The unsigned value keeps bytes from 0x80 up out of the test below, so UTF-8 text passes
        // unchanged.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != 0x7f) continue;
        if (i > start) line.append(text + start, static_cast<int32_t>(i - start));
        char code[8];
        if (c == '\n')
            std::memcpy(code, "\\n", 3);
        else if (c == '\r')
            std::memcpy(code, "\\r", 3);
        else
            std::snprintf(code, sizeof code, "\\x%02X", c);
        line.append(code, c == '\n' || c == '\r' ? 2 : 4);
        start = i + 1;
    }
    if (length > start) line.append(text + start, static_cast<int32_t>(length - start));
}

// Appends time, thread and application name, as in "2024.03.05 14:07:09.042 (4711) app ". The
// caller must hold the write lock, since app_name can change under it.
void append_prefix(norva_string_class& out) {
    int64_t ms = port::wall_ms();
    time_t secs = static_cast<time_t>(ms / 1000);
    struct tm t {};
    // A time that cannot be converted gives a zeroed date, printed as 1900.01.00, and the line is
    // still written.
    if (!norva_localtime(secs, &t)) std::memset(&t, 0, sizeof t);
    char buf[96];
    int n = std::snprintf(buf, sizeof buf, "%04d.%02d.%02d %02d:%02d:%02d.%03d (%d) ", t.tm_year + 1900, t.tm_mon + 1,
                          t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(ms % 1000), port::thread_id());
    // snprintf returns the length it wanted, which may exceed the buffer; at most the 95
    // characters really stored are appended.
    if (n > 0) out.append(buf, n < static_cast<int>(sizeof buf) ? n : static_cast<int>(sizeof buf) - 1);
    out += state().app_name;
    out += ' ';
}

char level_letter(int32_t level) {
    switch (level) {
        case 1: return 'A';
        case 3: return 'E';
        case 6: return 'I';
        case 7: return 'D';
        case 192: return 'S';
        default: return '?';
    }
}

bool is_windows_style(const char* p) {
    if (!p || !*p) return false;
    if (std::strchr(p, '\\')) return true;
    // The text is not empty here, so p[1] is at worst the terminator. "C:/logs/a" is caught by
    // this test, a path with a backslash by the one above.
    return p[1] == ':';
}

// Once per file name, on standard error: the trace log cannot log its own
// failures, and this one would otherwise leave no trace.
void tell_refusal(log_state& st, const char* why) {
    if (st.refusal_told) return;
    st.refusal_told = true;
    std::fprintf(stderr, "norva_log: the trace log %s %s: its lines are dropped\n", st.file_name.c_str(), why);
}

// Opens the log file to append one line, or -1. It never follows a link
// and never blocks on a pipe, and a file that is not this user's own
// regular file is refused: the lines hold patient data. Bits that a file
// of an earlier run gave others are taken back.
int open_log_file(log_state& st) {
    // The file name is set in this case but had no local path, so the line is dropped and does not
    // go to standard error instead.
    if (st.target.empty()) {
        tell_refusal(st, "names no place under the root folder");
        return -1;
    }
    int unshared = 0;
    const int fd = port::open_local(st.target, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                                    0666, st.modes, &unshared);
    if (fd < 0) {
        // Any other failure drops the line, as it always has.
        if (errno == ELOOP) tell_refusal(st, "is a symbolic link");
        // With O_NONBLOCK, opening a pipe that has no reader for writing fails with ENXIO instead
        // of waiting.
        if (errno == ENXIO) tell_refusal(st, "is not a regular file");
        return -1;
    }
    if (unshared) tell_refusal(st, "could not be given to the site's group");
    struct stat info;
    // Checks the open descriptor and not the path, so the answer is about the very file that will
    // be written, even if the name is changed meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        tell_refusal(st, "is not a regular file of this user");
        return -1;
    }
    const unsigned allowed = st.modes.file(0666);
    // Bits are only taken away, never added: with 0640 allowed, a 0666 file becomes 0640 and a
    // 0600 file stays as it is.
    if (info.st_mode & 0777 & ~allowed) (void)::fchmod(fd, info.st_mode & 0777 & allowed);
    return fd;
}

// port/ lies below the trace log and writes its lines through this.
void write_port_line(port::log_level level, const char* line) {
    switch (level) {
        case port::log_level::error: norva_log_error() << line << norva_log_eol; break;
        case port::log_level::info: norva_log_info() << line << norva_log_eol; break;
        default: norva_log_debug() << line << norva_log_eol; break;
    }
}

}  // namespace

// Also called by state() on first use. A repeated call resets names, level and default channel but
// keeps the settings and the registered categories.
void norva_log_initialize() {
    // g_log has to be set before anything below calls state(), which would otherwise come back
    // here.
    if (!g_log) g_log = new log_state;
    port::set_log_hook(write_port_line);
    // Running out of memory for plain new is logged from here on.
    norva_install_new_handler();
    g_log->app_name = "app";
    g_log->file_name = "";
    g_log->target.clear();
    g_log->global_level = 3;
    g_log->default_channel = norva_log_channel_for_level(3);
}

norva_log_initializer::norva_log_initializer() {
    if (g_init_counter++ == 0) norva_log_initialize();
}

norva_log_initializer::~norva_log_initializer() {
    if (--g_init_counter == 0 && g_log) {
        log_setting* s = g_log->settings;
        // Only the settings are freed. The state object stays, so destructors of static objects
        // that run later can still log.
        g_log->settings = nullptr;
        while (s) {
            log_setting* n = s->next;
            delete s;
            s = n;
        }
    }
}

norva_log_stream_class::norva_log_stream_class(int32_t level) : level_(level) {}

// An off stream costs one comparison and no lock. On a live one the lock stays taken after the
// insertion returns, so a statement that never ends its line keeps every other thread's live lines
// waiting.
#define NORVA_LOG_LIVE_OR_RETURN \
    if (level_ == 0) return *this; \
    take_lock()

norva_log_stream_class& norva_log_stream_class::operator<<(char c) {
    NORVA_LOG_LIVE_OR_RETURN;
    // A string terminator adds nothing, as it adds nothing to a string.
    if (c) append_escaped_text(line_, &c, 1);
    return *this;
}
norva_log_stream_class& norva_log_stream_class::operator<<(short v) {
    NORVA_LOG_LIVE_OR_RETURN;
    line_ += static_cast<int>(v);
    return *this;
}
norva_log_stream_class& norva_log_stream_class::operator<<(unsigned short v) {
    NORVA_LOG_LIVE_OR_RETURN;
    line_ += static_cast<unsigned int>(v);
    return *this;
}
norva_log_stream_class& norva_log_stream_class::operator<<(int v) {
    NORVA_LOG_LIVE_OR_RETURN;
    line_ += v;
    return *this;
}
norva_log_stream_class& norva_log_stream_class::operator<<(unsigned int v) {
    NORVA_LOG_LIVE_OR_RETURN;
    line_ += v;
    return *this;
}
norva_log_stream_class& norva_log_stream_class::operator<<(long v) {
    NORVA_LOG_LIVE_OR_RETURN;
    line_ += v;
    return *this;
}
norva_log_stream_class& norva_log_stream_class::operator<<(unsigned long v) {
    NORVA_LOG_LIVE_OR_RETURN;
    line_ += v;
    return *this;
}
norva_log_stream_class& norva_log_stream_class::operator<<(long long v) {
    NORVA_LOG_LIVE_OR_RETURN;
    line_ += v;
    return *this;
}
norva_log_stream_class& norva_log_stream_class::operator<<(unsigned long long v) {
    NORVA_LOG_LIVE_OR_RETURN;
    line_ += v;
    return *this;
}
norva_log_stream_class& norva_log_stream_class::operator<<(float v) {
    NORVA_LOG_LIVE_OR_RETURN;
    line_ += static_cast<double>(v);
    return *this;
}
norva_log_stream_class& norva_log_stream_class::operator<<(double v) {
    NORVA_LOG_LIVE_OR_RETURN;
    line_ += v;
    return *this;
}
norva_log_stream_class& norva_log_stream_class::operator<<(const char* s) {
    NORVA_LOG_LIVE_OR_RETURN;
    if (s) append_escaped_text(line_, s, std::strlen(s));
    return *this;
}
norva_log_stream_class& norva_log_stream_class::operator<<(const void* p) {
    NORVA_LOG_LIVE_OR_RETURN;
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    line_ += buf;
    return *this;
}
norva_log_stream_class& norva_log_stream_class::operator<<(const norva_string_class& s) {
    NORVA_LOG_LIVE_OR_RETURN;
    append_escaped_text(line_, s.c_str(), static_cast<size_t>(s.length()));
    return *this;
}
norva_log_stream_class& norva_log_stream_class::operator<<(norva_log_manipulator m) {
    // The off test comes before the manipulator runs, so a disabled statement's norva_log_eol has
    // nothing to write or unlock.
    NORVA_LOG_LIVE_OR_RETURN;
    return m(*this);
}
#undef NORVA_LOG_LIVE_OR_RETURN

void norva_log_stream_class::clear_line() {
    // Taking the lock first makes this correct whether or not the thread already holds it. The
    // unlock below frees it completely, so this also ends a line that is given up.
    take_lock();
    line_.truncate(0);
    state().lock.unlock();
}

// Sends the finished line to the capture, the file or standard error, then empties the buffer and
// frees the line lock on each of these paths.
void norva_log_stream_class::write_line() {
    if (level_ == 0) return;
    log_state& st = state();
    take_lock();
    // Applies to the streams of categories too, if their own channel has the level on. Service
    // lines have level 192 and so pass by a capture of level 7.
    if (t_capture && level_ <= t_capture->level) {
        // As the log file's line after the application name: a blank, the
        // message, each line feed (its own breaks too) a CR LF.
        t_capture->out += ' ';
        for (const char* c = line_.c_str(); *c; ++c) {
            // Inserted texts arrive escaped, so a line feed here comes from norva_log_break. "a",
            // a break and "b" are captured as a blank, "a", CR LF, "b", CR LF.
            if (*c == '\n') t_capture->out += '\r';
            t_capture->out += *c;
        }
        t_capture->out += "\r\n";
        clear_line();
        return;
    }
    st.write_lock.wait();
    char letter = level_letter(level_);
    if (st.file_name.length() > 0) {
        norva_string_class full;
        full += letter;
        full += ' ';
        append_prefix(full);
        full += line_;
        full += '\n';
        // The file is opened anew for each line, so one that was moved or deleted is created again
        // by the next line.
        int fd = open_log_file(st);
        if (fd >= 0) {
            // One write of the whole line on an O_APPEND descriptor puts it at the current end of
            // the file, also when another process appends to it.
            ssize_t rc = ::write(fd, full.c_str(), static_cast<size_t>(full.length()));
            (void)rc;
            ::close(fd);
        }
    } else {
        norva_string_class prefix;
        append_prefix(prefix);
        std::fprintf(stderr, "%c %s%s\n", letter, prefix.c_str(), line_.c_str());
    }
    clear_line();
    st.write_lock.signal();
}

norva_log_stream_class& norva_log_eol(norva_log_stream_class& s) {
    if (s.live()) s.write_line();
    return s;
}

norva_log_stream_class& norva_log_break(norva_log_stream_class& s) {
    if (s.live()) {
        // Taken here as well because the function can be called directly, not only inserted. The
        // line lock remains held for the rest of the line.
        take_lock();
        s.line() += '\n';
    }
    return s;
}

norva_log_stream_class& norva_log_prefix(norva_log_stream_class& s) {
    if (s.live()) {
        take_lock();
        // append_prefix reads the application name. The order, line lock and then write lock, is
        // that of write_line; reversing it could deadlock the two.
        norva_lock_guard hold(state().write_lock);
        append_prefix(s.line());
    }
    return s;
}

// Appends formatted text without ending the line. The result is cut at 1023 characters, and line
// feeds from the format are escaped like those of any other text.
void norva_log_printf(norva_log_stream_class& s, const char* format, ...) {
    if (!s.live() || !format) return;
    take_lock();
    norva_buffer_ptr<char[]> buf = norva_alloc_buffer<char>(1024);
    if (!buf) return;
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf.get(), 1024, format, ap);
    va_end(ap);
    if (n > 0) append_escaped_text(s.line(), buf.get(), static_cast<size_t>(n < 1024 ? n : 1023));
}

norva_log_channel_class* norva_log_default_channel() {
    // A capturing thread's lines up to its level are built whatever the
    // program's level.
    if (t_capture) {
        // The higher of the two plain levels wins and the service bits stay the program's. With
        // global 195 and a capture at 6, plain is 3 and the result is 6 | 192 = 198: audit, error,
        // info and service.
        const int32_t global = state().global_level, plain = global & ~NORVA_LOG_SERVICE_BITS;
        return norva_log_channel_for_level((t_capture->level > plain ? t_capture->level : plain) |
                                           (global & NORVA_LOG_SERVICE_BITS));
    }
    return state().default_channel.load(std::memory_order_relaxed);
}

norva_log_thread_capture::norva_log_thread_capture(int32_t level_, std::string& out_) : level(level_), out(out_) {
    // A nested capture stays inactive, and its destructor then leaves the outer one in place.
    if (t_capture) return;
    t_capture = this;
    active_ = true;
}

norva_log_thread_capture::~norva_log_thread_capture() {
    if (active_) t_capture = nullptr;
}

norva_log_stream_class& norva_log_stream_for_level(int32_t level) {
    log_state& st = state();
    switch (level) {
        case 1: return st.audit;
        case 3: return st.error;
        case 6: return st.info;
        case 7: return st.debug;
        case 192: return st.service;
        default: return st.off;
    }
}

// Levels with service bits map to the channel four places after the plain one: 3 gives channel 1,
// 195 gives channel 5. Numbers not listed, 199 among them, get the channel with all streams on.
norva_log_channel_class* norva_log_channel_for_level(int32_t level) {
    log_state& st = state();
    switch (level) {
        case 1: return &st.channels[0];
        case 3: return &st.channels[1];
        case 6: return &st.channels[2];
        case 7: return &st.channels[3];
        case 129: case 193: return &st.channels[4];
        case 131: case 195: return &st.channels[5];
        case 134: case 198: return &st.channels[6];
        default: return &st.channels[7];
    }
}

// Merges a request into a stored level, treating service bits and plain level separately; a part
// that is zero in the request stays unchanged. Both bits (192) switch service on, one alone (128)
// switches it off. Stored 3 with request 198 gives 198; a further request of 128 gives 6.
void norva_log_merge_level(int32_t requested, int32_t* stored) {
    if (requested & NORVA_LOG_SERVICE_BITS) {
        if ((requested & NORVA_LOG_SERVICE_BITS) == NORVA_LOG_SERVICE_BITS)
            *stored |= NORVA_LOG_SERVICE_BITS;
        else
            *stored &= ~NORVA_LOG_SERVICE_BITS;
    }
    if (requested & ~NORVA_LOG_SERVICE_BITS)
        *stored = (*stored & NORVA_LOG_SERVICE_BITS) | (requested & ~NORVA_LOG_SERVICE_BITS);
}

// Lets a category's default lower a level but not raise it: default 3 turns 199 into 195 and
// leaves 1 alone. A default with 128 alone in its service bits switches service off, and a plain
// part of zero sets no limit.
void norva_log_apply_category_default(int32_t default_level, int32_t* stored) {
    if ((default_level & NORVA_LOG_SERVICE_BITS) == 128) *stored &= ~NORVA_LOG_SERVICE_BITS;
    int32_t d = default_level & ~NORVA_LOG_SERVICE_BITS;
    if (d != 0 && d < (*stored & ~NORVA_LOG_SERVICE_BITS)) *stored = (*stored & NORVA_LOG_SERVICE_BITS) | d;
}

// Returns 1 when the whole name fits the pattern. "%" stands for the rest of one dot-separated
// part, "*" for all that remains: "net.%.send" fits "net.tcp.send" but not "net.tcp.x.send". Null
// counts as empty.
int norva_log_name_matches(const char* pattern, const char* name) {
    const char* p = pattern ? pattern : "";
    const char* n = name ? name : "";
    for (;;) {
        if (!*p && !*n) return 1;
        if (*p == '%') {
            while (*n && *n != '.') ++n;
            ++p;
            continue;
        }
        if (*p == '*') return 1;
        // Lets "net.*" match "net" itself as well as the names below it.
        if (*p == '.' && p[1] == '*' && !*n) return 1;
        if (!*p || !*n || *p != *n) return 0;
        ++p;
        ++n;
    }
}

// Accepts any abbreviation, so "d" and "deb" both mean debug; an empty word matches nothing.
int norva_log_word_is_prefix(const char* word, const char* keyword) {
    if (!word || !*word || !keyword) return 0;
    for (; *word; ++word, ++keyword)
        if (!*keyword || *word != *keyword) return 0;
    return 1;
}

// Strips level words from the end of the text, last one first. "net.assoc.debug.service" first
// sets the service bits, then gives 192 | 7 = 199 and leaves "net.assoc". Returns 0 if no level
// word was found.
int norva_log_split_category_level(const char* text, int32_t* level, norva_string_class* name) {
    *level = 0;
    *name = text ? text : "";
    int ok = 0;
    for (;;) {
        const char* s = name->c_str();
        const char* dot = std::strrchr(s, '.');
        if (!dot) break;
        // The text before the first dot is never tested as a level word, since the loop ends when
        // no dot is left.
        const char* word = dot + 1;
        if (norva_log_word_is_prefix(word, "debug"))
            *level = (*level & NORVA_LOG_SERVICE_BITS) | 7;
        else if (norva_log_word_is_prefix(word, "info"))
            *level = (*level & NORVA_LOG_SERVICE_BITS) | 6;
        else if (norva_log_word_is_prefix(word, "error"))
            *level = (*level & NORVA_LOG_SERVICE_BITS) | 3;
        else if (norva_log_word_is_prefix(word, "audit"))
            *level = (*level & NORVA_LOG_SERVICE_BITS) | 1;
        else if (norva_log_word_is_prefix(word, "service"))
            *level |= NORVA_LOG_SERVICE_BITS;
        else if (norva_log_word_is_prefix(word, "noservice"))
            *level = (*level & ~64) | 128;
        else
            break;
        name->truncate(static_cast<int32_t>(dot - s));
        ok = 1;
    }
    return ok;
}

namespace {
// Settings are kept for categories that register later, so names from
// outside (a peer's log level signal) are bounded by this many.
const int k_setting_limit = 64;

// 0, or -1 (logged) when the table is full and the name new; the global
// setting ("") always has its place.
int add_setting(const char* name, int32_t level) {
    static const char method[] = "norva_log_parse_level";
    log_state& st = state();
    int count = 0;
    for (log_setting* s = st.settings; s; s = s->next, ++count) {
        if (s->name == name) {
            // A known name is merged in place, so repeated requests do not use up the limit.
            norva_log_merge_level(level, &s->level);
            return 0;
        }
    }
    if (count >= k_setting_limit && *name) {
        norva_log_error() << method << ": already " << k_setting_limit << " log settings, refusing the one for \""
                          << name << "\"" << norva_log_eol;
        return -1;
    }
    st.settings = new log_setting{st.settings, norva_string_class(name), level};
    return 0;
}
}  // namespace

void norva_log_set_level(int32_t level) {
    log_state& st = state();
    norva_log_merge_level(level, &st.global_level);
    st.default_channel = norva_log_channel_for_level(st.global_level);
    for (norva_log_category_class* c = st.categories; c; c = c->next) {
        // A category gets the new level and is then held to its default: with global 7 and default
        // 3 it ends at 3. A request by category name, in norva_log_parse_level, skips that step
        // and can raise it to 7.
        norva_log_merge_level(level, &c->effective_level);
        norva_log_apply_category_default(c->default_level, &c->effective_level);
        c->channel = norva_log_channel_for_level(c->effective_level);
    }
    // Remembered under the empty name for categories that register later.
    add_setting("", level);
}

// Takes a number, a level word or a category with level words, and returns 0 if it was applied, -1
// if not. Zero and text that is not a number both leave atoi with 0 and go on to the words.
int norva_log_parse_level(const char* text) {
    if (!text) return -1;
    int n = std::atoi(text);
    if (n > 0) {
        // Service bits are applied first and then removed, leaving the plain level: 195 sets 192
        // and then 3, 131 sets 128 and then 3.
        if (n >= 192) {
            norva_log_set_level(192);
            n &= ~NORVA_LOG_SERVICE_BITS;
            if (n == 0) return 0;
        }
        if (n >= 128) {
            norva_log_set_level(128);
            n &= ~NORVA_LOG_SERVICE_BITS;
            if (n == 0) return 0;
        }
        // Numbers between the known levels fall to the next lower one: 5 and 4 become 3, and 2
        // becomes 1.
        if (n >= 7)
            norva_log_set_level(7);
        else if (n == 6)
            norva_log_set_level(6);
        else if (n >= 3)
            norva_log_set_level(3);
        else
            norva_log_set_level(1);
        return 0;
    }
    static const struct {
        const char* word;
        int32_t level;
    } keywords[] = {{"debug", 7}, {"info", 6}, {"error", 3}, {"audit", 1}, {"service", 192}, {"noservice", 128}};
    for (const auto& k : keywords) {
        if (norva_log_word_is_prefix(text, k.word)) {
            norva_log_set_level(k.level);
            return 0;
        }
    }
    int32_t level = 0;
    norva_string_class category;
    if (!norva_log_split_category_level(text, &level, &category)) return -1;
    // A refused setting is not applied to the existing categories either.
    if (add_setting(category.c_str(), level) != 0) return -1;
    log_state& st = state();
    for (norva_log_category_class* c = st.categories; c; c = c->next) {
        if (norva_log_name_matches(category.c_str(), c->name.c_str())) {
            norva_log_merge_level(level, &c->effective_level);
            c->channel = norva_log_channel_for_level(c->effective_level);
        }
    }
    return 0;
}

norva_log_category_class::norva_log_category_class(const char* name_, int32_t default_level_)
    : channel(nullptr), next(nullptr), name(name_), default_level(default_level_),
      effective_level(state().global_level) {
    register_self();
}

norva_log_category_class::norva_log_category_class(const char* name_, int32_t default_level_, int32_t initial_level)
    : channel(nullptr), next(nullptr), name(name_), default_level(default_level_), effective_level(initial_level) {
    register_self();
}

// Links the category in and brings it up to date with the settings made before it existed. The
// channel is chosen last, from the final level.
void norva_log_category_class::register_self() {
    log_state& st = state();
    next = st.categories;
    st.categories = this;
    for (log_setting* s = st.settings; s; s = s->next) {
        if (s->name.length() == 0) {
            norva_log_merge_level(s->level, &effective_level);
            norva_log_apply_category_default(default_level, &effective_level);
        } else if (norva_log_name_matches(s->name.c_str(), name.c_str())) {
            norva_log_merge_level(s->level, &effective_level);
        }
    }
    channel = norva_log_channel_for_level(effective_level);
}

// The names a line is written with change under the write lock, which every
// writer holds while it reads them.
void norva_log_set_app_name(const char* name) {
    log_state& st = state();
    norva_lock_guard hold(st.write_lock);
    st.app_name = name ? name : "";
}
norva_string_class norva_log_get_app_name() {
    log_state& st = state();
    norva_lock_guard hold(st.write_lock);
    return st.app_name;
}

void norva_log_set_file_name(const char* path) {
    log_state& st = state();
    // Mapped first, and the site's modes read: both may log, which takes
    // the write lock.
    std::string target = is_windows_style(path) ? port::map_path(path) : std::string(path ? path : "");
    const port::creation_modes modes = path && *path ? port::site_creation_modes() : port::creation_modes();
    norva_lock_guard hold(st.write_lock);
    st.file_name = path ? path : "";
    st.target = std::move(target);
    st.modes = modes;
    // A new file name may report its own refusal once.
    st.refusal_told = false;
}
norva_string_class norva_log_get_file_name() {
    log_state& st = state();
    norva_lock_guard hold(st.write_lock);
    return st.file_name;
}
int32_t norva_log_get_level() { return state().global_level; }

struct tm* norva_localtime(time_t seconds, struct tm* out) {
    if (!out) return nullptr;
    log_state& st = state();
    st.time_lock.wait();
    struct tm* r = localtime_r(&seconds, out);
    st.time_lock.signal();
    return r ? out : nullptr;
}
