// The trace log: five level streams per channel, lines built by a chain of
// insertions and ended with norva_log_eol, written whole with level letter,
// time stamp, thread and application name.
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>

#include "base/norva_string.h"

enum {
    NORVA_LOG_OFF = 0,
    NORVA_LOG_AUDIT = 1,
    NORVA_LOG_ERROR = 3,
    NORVA_LOG_INFO = 6,
    NORVA_LOG_DEBUG = 7,
    NORVA_LOG_SERVICE = 192,
    NORVA_LOG_SERVICE_BITS = 192,
};

class norva_log_stream_class;
typedef norva_log_stream_class& (*norva_log_manipulator)(norva_log_stream_class&);

class norva_log_stream_class {
public:
    explicit norva_log_stream_class(int32_t level);
    ~norva_log_stream_class() = default;
    norva_log_stream_class(const norva_log_stream_class&) = delete;
    norva_log_stream_class& operator=(const norva_log_stream_class&) = delete;

    int32_t level() const { return level_; }
    bool live() const { return level_ != 0; }

    norva_log_stream_class& operator<<(char c);
    norva_log_stream_class& operator<<(signed char c) { return *this << static_cast<char>(c); }
    norva_log_stream_class& operator<<(unsigned char c) { return *this << static_cast<char>(c); }
    norva_log_stream_class& operator<<(short v);
    norva_log_stream_class& operator<<(unsigned short v);
    norva_log_stream_class& operator<<(int v);
    norva_log_stream_class& operator<<(unsigned int v);
    norva_log_stream_class& operator<<(long v);
    norva_log_stream_class& operator<<(unsigned long v);
    norva_log_stream_class& operator<<(long long v);
    norva_log_stream_class& operator<<(unsigned long long v);
    norva_log_stream_class& operator<<(float v);
    norva_log_stream_class& operator<<(double v);
    norva_log_stream_class& operator<<(const char* s);
    norva_log_stream_class& operator<<(const unsigned char* s) {
        return *this << reinterpret_cast<const char*>(s);
    }
    norva_log_stream_class& operator<<(const void* p);
    norva_log_stream_class& operator<<(const norva_string_class& s);
    norva_log_stream_class& operator<<(const std::string& s) { return *this << s.c_str(); }
    norva_log_stream_class& operator<<(norva_log_manipulator m);

    // Appends the current line text (under the lock already held).
    norva_string_class& line() { return line_; }

    void write_line();
    void clear_line();

private:
    int32_t level_;
    norva_string_class line_;
};

struct norva_log_channel_class {
    norva_log_stream_class* audit;
    norva_log_stream_class* error;
    norva_log_stream_class* info;
    norva_log_stream_class* debug;
    norva_log_stream_class* service;
};

norva_log_stream_class& norva_log_eol(norva_log_stream_class& s);
// A line break inside one record (a multi-line printout written whole). Line
// breaks in the texts inserted are escaped; only this one is written as is.
norva_log_stream_class& norva_log_break(norva_log_stream_class& s);
norva_log_stream_class& norva_log_prefix(norva_log_stream_class& s);
void norva_log_printf(norva_log_stream_class& s, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The channel through which uncategorised statements write.
norva_log_channel_class* norva_log_default_channel();
inline norva_log_stream_class& norva_log_audit() { return *norva_log_default_channel()->audit; }
inline norva_log_stream_class& norva_log_error() { return *norva_log_default_channel()->error; }
inline norva_log_stream_class& norva_log_info() { return *norva_log_default_channel()->info; }
inline norva_log_stream_class& norva_log_debug() { return *norva_log_default_channel()->debug; }
inline norva_log_stream_class& norva_log_service() { return *norva_log_default_channel()->service; }
// The global stream of a level (0, 1, 3, 6, 7 or 192; anything else is off).
norva_log_stream_class& norva_log_stream_for_level(int32_t level);

class norva_log_category_class {
public:
    norva_log_category_class(const char* name, int32_t default_level);
    norva_log_category_class(const char* name, int32_t default_level, int32_t initial_level);
    // Frees only the name; categories live for the whole run and stay linked.
    ~norva_log_category_class() = default;
    norva_log_category_class(const norva_log_category_class&) = delete;
    norva_log_category_class& operator=(const norva_log_category_class&) = delete;

    norva_log_stream_class& audit() { return *channel.load(std::memory_order_relaxed)->audit; }
    norva_log_stream_class& error() { return *channel.load(std::memory_order_relaxed)->error; }
    norva_log_stream_class& info() { return *channel.load(std::memory_order_relaxed)->info; }
    norva_log_stream_class& debug() { return *channel.load(std::memory_order_relaxed)->debug; }
    norva_log_stream_class& service() { return *channel.load(std::memory_order_relaxed)->service; }

    std::atomic<norva_log_channel_class*> channel;
    norva_log_category_class* next;
    norva_string_class name;
    int32_t default_level;
    int32_t effective_level;

private:
    void register_self();
};

// The calling thread's lines up to level (its default channel's, as long as
// the object lives) go to out instead of the log, each the message after a
// blank and ended by CR LF; other threads' lines and this thread's lines of
// a higher level go to the log as ever. Nothing of the capture touches a
// file. One capture per thread at a time (a nested one is refused: no lines).
class norva_log_thread_capture {
public:
    norva_log_thread_capture(int32_t level, std::string& out);
    ~norva_log_thread_capture();
    norva_log_thread_capture(const norva_log_thread_capture&) = delete;
    norva_log_thread_capture& operator=(const norva_log_thread_capture&) = delete;
    bool active() const { return active_; }

    int32_t level;
    std::string& out;

private:
    bool active_ = false;
};

void norva_log_set_app_name(const char* name);
norva_string_class norva_log_get_app_name();
void norva_log_set_file_name(const char* path);
norva_string_class norva_log_get_file_name();
int32_t norva_log_get_level();
void norva_log_set_level(int32_t level);
int norva_log_parse_level(const char* text);
norva_log_channel_class* norva_log_channel_for_level(int32_t level);
void norva_log_merge_level(int32_t requested, int32_t* stored);
void norva_log_apply_category_default(int32_t default_level, int32_t* stored);
int norva_log_name_matches(const char* pattern, const char* name);
int norva_log_word_is_prefix(const char* word, const char* keyword);
int norva_log_split_category_level(const char* text, int32_t* level, norva_string_class* name);
struct tm* norva_localtime(time_t seconds, struct tm* out);

void norva_log_initialize();

// Nifty counter: one instance per source file, so the log is usable from
// static initialisation on.
class norva_log_initializer {
public:
    norva_log_initializer();
    ~norva_log_initializer();
};
static norva_log_initializer norva_log_initializer_instance;
