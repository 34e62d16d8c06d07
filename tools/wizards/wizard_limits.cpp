/*
 * Holds Tcl scripts to limits on commands, running time, the size of a single value and the memory
 * the interpreter keeps. A guard is tied to one interpreter: its constructor registers limit
 * handlers and replaces or deletes commands that could build huge values or hide them. Around a
 * run, arm sets the limits and disarm lifts them and reports whether the script was stopped. In
 * between, a timer tick walks the interpreter to count its memory, and the replaced commands
 * estimate their result before they build it. The first reason for a stop is kept, and the
 * interpreter must be deleted before its guard.
 */
#include "tools/wizards/wizard_limits.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstring>
#include <deque>
#include <unordered_set>

#include "base/norva_log.h"
#include "port/core/config.h"

#include <tclTomMath.h>
// Tcl's own structures, as Debian's tcl8.6-dev ships them: Tcl offers no
// public calls to walk an interpreter's namespaces and call frames.
#include <tclInt.h>
#include <tclStringRep.h>

namespace {

// The defaults come to one million commands, 20 seconds, 4194304 bytes for one value and 67108864
// bytes kept in all.
const int64_t k_default_commands = 1000000;
const int64_t k_default_milliseconds = 20000;
// The shift is done in int and widened afterwards, so a default of 2048 << 20 or more would need
// an int64_t operand.
const int64_t k_default_value_bytes = 4 << 20;
const int64_t k_default_memory_bytes = 64 << 20;
// How often a running script's time, what it keeps and the stop request
// are looked at.
const long k_tick_microseconds = 20000;
// After events a script may leave pending.
const int k_most_pending_events = 100;

// One flag for the whole process. It stays set until it is cleared: running scripts see it at
// their next tick, and arm refuses new ones meanwhile.
std::atomic<int> g_stop_requested{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop request is made from a signal handler");

// Adds and stops at INT64_MAX, so a huge estimate stays huge instead of wrapping to a small one
// that would pass the limits. The check covers a positive b, which suits sizes and counts.
int64_t plus(int64_t a, int64_t b) { return b > 0 && a > INT64_MAX - b ? INT64_MAX : a + b; }

int64_t times(int64_t a, int64_t b) {
    // A negative count, as in a string repeated -3 times, builds nothing and so comes to 0.
    if (a <= 0 || b <= 0) return 0;
    return a > INT64_MAX / b ? INT64_MAX : a * b;
}

bool before(const Tcl_Time& a, const Tcl_Time& b) { return a.sec < b.sec || (a.sec == b.sec && a.usec < b.usec); }

// Keeps usec below one million, which before() relies on: 10 s 990000 us plus 20000 us gives
// 1010000 us, carried over to 11 s 10000 us.
Tcl_Time later(Tcl_Time t, int64_t microseconds) {
    t.sec += static_cast<long>(microseconds / 1000000);
    t.usec += static_cast<long>(microseconds % 1000000);
    if (t.usec >= 1000000) {
        t.sec += 1;
        t.usec -= 1000000;
    }
    return t;
}

// The bytes of a value's text: what most commands read anyway.
int64_t text_bytes(Tcl_Obj* obj) {
    // Tcl makes the text of a value that has none yet and keeps it with the value, so asking for
    // the size can itself take memory.
    int length = 0;
    Tcl_GetStringFromObj(obj, &length);
    return length;
}

// Characters and bytes differ outside ASCII: an e with an acute accent is one character and two
// bytes in UTF-8.
int64_t characters(Tcl_Obj* obj) { return Tcl_GetCharLength(obj); }

// --- what the interpreter keeps -------------------------------------------------------------

struct value_types {
    // The walk compares a value's typePtr with these pointers, so it needs no name comparison for
    // the common types.
    const Tcl_ObjType* list = Tcl_GetObjType("list");
    const Tcl_ObjType* dict = Tcl_GetObjType("dict");
    const Tcl_ObjType* bytes = Tcl_GetObjType("bytearray");
    const Tcl_ObjType* unicode = Tcl_GetObjType("string");
};

const value_types& types() {
    // Looked up on the first call, when Tcl's types must already be registered. It is not deleted,
    // so it stays usable while the program shuts down.
    static const value_types* known = new value_types;
    return *known;
}

// Digits of a big integer, packed by Tcl into the value itself up to 0x7fff
// of them, else held in an mp_int of its own.
int64_t bignum_bytes(const Tcl_Obj* obj) {
    const void* packed = obj->internalRep.twoPtrValue.ptr2;
    // This mark has to be tested first: read as a packed value, -1 would look like 32767 digits.
    if (packed == reinterpret_cast<void*>(-1)) {
        const mp_int* big = static_cast<const mp_int*>(obj->internalRep.twoPtrValue.ptr1);
        return big ? static_cast<int64_t>(sizeof(mp_int)) + static_cast<int64_t>(big->alloc) * sizeof(mp_digit) : 0;
    }
    // Bits 15 to 29 hold the digits allocated and the bits below them the digits used; memory goes
    // by the former. A packed value of 1048581, which is 32 * 32768 + 5, has 5 digits in use and
    // counts as 32.
    return static_cast<int64_t>((reinterpret_cast<uintptr_t>(packed) >> 15) & 0x7fff) * sizeof(mp_digit);
}

// The count of one walk: values shared by several holders are counted once,
// and the walk stops as soon as the ceiling is passed. Nested values wait on
// a stack of element ranges, so no nesting depth runs it out of stack.
class size_walk {
public:
    // A ceiling of 0 or less means none. Otherwise the total of a walk that was cut short is just
    // some number above the ceiling, not the full size.
    explicit size_walk(int64_t ceiling) : ceiling_(ceiling > 0 ? ceiling : INT64_MAX) {}
    bool over() const { return total_ > ceiling_; }
    int64_t total() const { return total_; }
    void add(int64_t bytes) { total_ = plus(total_, bytes); }

    // Counts a value and what is nested in it. For the list {a {b c}} the outer list puts a range
    // of two elements on the stack; a is visited, then the inner list adds its own range, which is
    // used up before the outer one is dropped.
    void value(Tcl_Obj* obj) {
        visit(obj);
        while (!ranges_.empty() && !over()) {
            range& top = ranges_.back();
            if (top.count == 0) {
                ranges_.pop_back();
                continue;
            }
            // The range is moved on before the visit because visit may push to ranges_, and the
            // vector's growth would leave top dangling.
            Tcl_Obj* next = *top.at;
            ++top.at;
            --top.count;
            visit(next);
        }
        // Needed when the ceiling ends the loop early. Both go together, since ranges may point
        // into loose_.
        ranges_.clear();
        loose_.clear();
    }

    void variable(Var* var) {
        if (TclIsVarLink(var)) return;  // counted where it leads
        // An array's elements sit in a table of their own. Tcl has no arrays of arrays, so this
        // recursion goes one level deep.
        if (TclIsVarArray(var)) {
            if (var->value.tablePtr) variables(var->value.tablePtr);
        } else if (var->value.objPtr) {
            value(var->value.objPtr);
        }
    }

    void variables(TclVarHashTable* table) {
        Tcl_HashSearch search;
        for (Tcl_HashEntry* h = Tcl_FirstHashEntry(&table->table, &search); h && !over();
             h = Tcl_NextHashEntry(&search)) {
            add(sizeof(VarInHash));
            if (h->key.objPtr) value(h->key.objPtr);
            // The hash entry is embedded in a VarInHash whose first member is the Var, so stepping
            // back by the entry's offset gives the variable.
            variable(reinterpret_cast<Var*>(reinterpret_cast<char*>(h) - offsetof(VarInHash, entry)));
        }
    }

    void command(Tcl_Command token, const char* name) {
        add(sizeof(Command) + std::strlen(name));
        Command* command = reinterpret_cast<Command*>(token);
        if (Proc* proc = TclIsProc(command)) {
            // An imported command leads to the same Proc as its origin. It is counted once, though
            // each command's own record and name have been added above.
            if (!procedures_.insert(proc).second) return;
            add(sizeof(Proc));
            if (proc->bodyPtr) value(proc->bodyPtr);
            for (CompiledLocal* local = proc->firstLocalPtr; local && !over(); local = local->nextPtr) {
                add(sizeof(CompiledLocal) + local->nameLength);
                if (local->defValuePtr) value(local->defValuePtr);
            }
        }
        // An ensemble's map, subcommand list, unknown handler and parameter list are values a
        // script can set, so they could hold any amount of data. A part that was not set comes
        // back null.
        if (Tcl_IsEnsemble(token)) {
            Tcl_Obj* part = nullptr;
            if (Tcl_GetEnsembleMappingDict(nullptr, token, &part) == TCL_OK && part) value(part);
            if (Tcl_GetEnsembleSubcommandList(nullptr, token, &part) == TCL_OK && part) value(part);
            if (Tcl_GetEnsembleUnknownHandler(nullptr, token, &part) == TCL_OK && part) value(part);
            if (Tcl_GetEnsembleParameterList(nullptr, token, &part) == TCL_OK && part) value(part);
        }
    }

    void namespaces(Namespace* global) {
        // A list of work instead of recursion, so deeply nested namespaces do not use up the
        // thread's stack.
        std::vector<Namespace*> todo{global};
        while (!todo.empty() && !over()) {
            Namespace* ns = todo.back();
            todo.pop_back();
            add(sizeof(Namespace) + std::strlen(ns->fullName));
            variables(&ns->varTable);
            for (int i = 0; i < ns->numExportPatterns; ++i)
                add(static_cast<int64_t>(sizeof(char*) + std::strlen(ns->exportArrayPtr[i]) + 1));
            if (ns->unknownHandlerPtr) value(ns->unknownHandlerPtr);
            Tcl_HashSearch search;
            for (Tcl_HashEntry* h = Tcl_FirstHashEntry(&ns->cmdTable, &search); h && !over();
                 h = Tcl_NextHashEntry(&search))
                command(static_cast<Tcl_Command>(Tcl_GetHashValue(h)),
                        static_cast<const char*>(Tcl_GetHashKey(&ns->cmdTable, h)));
            for (Tcl_HashEntry* h = Tcl_FirstHashEntry(&ns->childTable, &search); h; h = Tcl_NextHashEntry(&search))
                todo.push_back(static_cast<Namespace*>(Tcl_GetHashValue(h)));
        }
    }

    // The local variables of every procedure running; a namespace's frame
    // keeps its variables in the namespace.
    void frames(Interp* interp) {
        // Follows the callers and not the level that uplevel makes visible, so locals of
        // procedures hidden by an uplevel are counted too. Locals known at compile time are in an
        // array; those created while running are in a table that is null until there is one.
        for (CallFrame* frame = interp->framePtr; frame && !over(); frame = frame->callerPtr) {
            for (int i = 0; i < frame->numCompiledLocals && frame->compiledLocals && !over(); ++i)
                variable(&frame->compiledLocals[i]);
            if (frame->varTablePtr) variables(frame->varTablePtr);
        }
    }

private:
    // Elements still to be visited: a run inside a list's own array, or one slot of loose_. It
    // holds no reference, so the values must stay alive through the walk.
    struct range {
        Tcl_Obj* const* at;
        int count;
    };

    void visit(Tcl_Obj* obj) {
        // A value with one holder can be reached just once, so it skips the set; only shared
        // values are remembered there. A shared value also can't be walked twice by way of two
        // holders.
        if (!obj || (obj->refCount > 1 && !seen_.insert(obj).second)) return;
        add(sizeof(Tcl_Obj));
        if (obj->bytes) add(static_cast<int64_t>(obj->length) + 1);
        const Tcl_ObjType* type = obj->typePtr;
        if (!type) return;
        const value_types& known = types();
        // Each reader below is used on a value that already has its type, so Tcl converts nothing.
        // A conversion could free a list's array while a range still points into it.
        if (type == known.list) {
            int count = 0;
            Tcl_Obj** elements = nullptr;
            if (Tcl_ListObjGetElements(nullptr, obj, &count, &elements) != TCL_OK) return;
            add(times(count, sizeof(Tcl_Obj*)) + 32);
            if (count > 0 && !over()) ranges_.push_back({elements, count});
        } else if (type == known.dict) {
            Tcl_DictSearch search;
            Tcl_Obj *key = nullptr, *entry = nullptr;
            int done = 1;
            if (Tcl_DictObjFirst(nullptr, obj, &search, &key, &entry, &done) != TCL_OK) return;
            // loose_ may still hold the entries of an outer dictionary, so ranges are made from
            // this index on. They are pushed after the search is done.
            const size_t first = loose_.size();
            for (; !done && !over(); Tcl_DictObjNext(&search, &key, &entry, &done)) {
                add(64);
                loose_.push_back(key);
                loose_.push_back(entry);
            }
            Tcl_DictObjDone(&search);
            // The deque keeps its elements in place as it grows.
            for (size_t i = first; i < loose_.size(); ++i) ranges_.push_back({&loose_[i], 1});
        } else if (type == known.bytes) {
            int length = 0;
            Tcl_GetByteArrayFromObj(obj, &length);
            add(length);
        } else if (type == known.unicode) {
            // A text's room to grow, and its characters when it has them.
            if (const String* rep = GET_STRING(obj)) {
                add(static_cast<int64_t>(STRING_SIZE(rep->hasUnicode ? rep->maxChars : 0)));
                // The text itself was added above, so only the spare room is added here: 100 bytes
                // allocated for a text of 40 add another 60.
                if (obj->bytes && rep->allocated > obj->length) add(rep->allocated - obj->length);
            }
        } else if (type->name && std::strcmp(type->name, "bignum") == 0) {
            add(bignum_bytes(obj));
        }
    }

    int64_t ceiling_;
    int64_t total_ = 0;
    std::vector<range> ranges_;
    std::deque<Tcl_Obj*> loose_;
    // Lives as long as the walk, unlike ranges_ and loose_, which are emptied after each top-level
    // value. That is how a value shared by two variables is counted once.
    std::unordered_set<const Tcl_Obj*> seen_;
    std::unordered_set<const Proc*> procedures_;
};

}  // namespace

wizard_script_limits read_wizard_script_limits() {
    wizard_script_limits limits;
    limits.commands = port::config_positive("wizard.command_limit", k_default_commands);
    limits.milliseconds = port::config_positive("wizard.time_limit", k_default_milliseconds);
    limits.value_bytes = port::config_positive("wizard.value_limit", k_default_value_bytes);
    limits.memory_bytes = port::config_positive("wizard.memory_limit", k_default_memory_bytes);
    return limits;
}

void request_wizard_scripts_stop() { g_stop_requested.store(1); }

void clear_wizard_scripts_stop() { g_stop_requested.store(0); }

int wizard_scripts_stop_requested() { return g_stop_requested.load(); }

// Compare the result with the ceiling and no more: the walk stops soon after passing it. The cast
// works because the public Tcl_Interp is the front of Tcl's internal Interp.
int64_t wizard_interpreter_bytes(Tcl_Interp* interp, int64_t ceiling) {
    Interp* internals = reinterpret_cast<Interp*>(interp);
    size_walk walk(ceiling);
    walk.namespaces(internals->globalNsPtr);
    walk.frames(internals);
    return walk.total();
}

// --- the bounded commands ------------------------------------------------------------------------

enum bound_kind {
    BOUND_GONE,  // deleted: it would keep values out of the count or escape the bounds
    BOUND_STRING_REPEAT,
    BOUND_LREPEAT,
    BOUND_APPEND,
    BOUND_LAPPEND,
    BOUND_STRING_CAT,
    BOUND_CONCAT,
    BOUND_JOIN,
    BOUND_SPLIT,
    BOUND_FORMAT,
    BOUND_BINARY_FORMAT,
    BOUND_BINARY_SCAN,
    BOUND_STRING_MAP,
    BOUND_REGSUB,
    BOUND_REGEXP,
    BOUND_AFTER,
    BOUND_PACKAGE,
};

// What a replaced command needs when it is called: the guard to ask and the original procedure
// with its own data. Tcl holds a bare pointer to it, so it has to stay in place until the
// interpreter is gone.
struct wizard_bounded_command {
    wizard_script_guard* guard;
    const char* name;
    bound_kind kind;
    Tcl_ObjCmdProc* original;
    ClientData original_data;
};

namespace {

struct bounded_row {
    const char* name;
    const char* shown;  // in the stop's reason
    bound_kind kind;
};

// The names are those of the implementing commands. The string and binary ensembles lead to the
// ones under ::tcl, so a row covers the usual form and a direct call by full name.
const bounded_row k_bounded_commands[] = {
    {"::tcl::string::repeat", "string repeat", BOUND_STRING_REPEAT},
    {"::lrepeat", "lrepeat", BOUND_LREPEAT},
    {"::append", "append", BOUND_APPEND},
    {"::lappend", "lappend", BOUND_LAPPEND},
    {"::tcl::string::cat", "string cat", BOUND_STRING_CAT},
    {"::concat", "concat", BOUND_CONCAT},
    {"::join", "join", BOUND_JOIN},
    {"::split", "split", BOUND_SPLIT},
    {"::format", "format", BOUND_FORMAT},
    {"::tcl::binary::format", "binary format", BOUND_BINARY_FORMAT},
    {"::tcl::binary::scan", "binary scan", BOUND_BINARY_SCAN},
    {"::tcl::string::map", "string map", BOUND_STRING_MAP},
    {"::regsub", "regsub", BOUND_REGSUB},
    {"::regexp", "regexp", BOUND_REGEXP},
    {"::after", "after", BOUND_AFTER},
    {"::package", "package", BOUND_PACKAGE},
    // Child interpreters have the commands unbounded, coroutines and traces
    // keep values where the count does not look, zlib inflates without
    // bound, a pipe blocks the thread on a read or a full write, and class
    // definitions keep method bodies out of sight.
    {"::interp", "interp", BOUND_GONE},
    {"::coroutine", "coroutine", BOUND_GONE},
    {"::trace", "trace", BOUND_GONE},
    {"::zlib", "zlib", BOUND_GONE},
    {"::tcl::chan::pipe", "chan pipe", BOUND_GONE},
    {"::oo::define", "oo define", BOUND_GONE},
    {"::oo::objdefine", "oo objdefine", BOUND_GONE},
    {"::oo::copy", "oo copy", BOUND_GONE},
};

bool get_count(Tcl_Obj* obj, int64_t& out) {
    // The null interpreter keeps Tcl from leaving an error message, as the original command will
    // give its own. On failure out is left as it was.
    Tcl_WideInt value = 0;
    if (Tcl_GetWideIntFromObj(nullptr, obj, &value) != TCL_OK) return false;
    out = value;
    return true;
}

// Accepts abbreviations as Tcl does: with a shortest length of 2, "id" and "idle" stand for
// "idle", but "i" and "idles" do not.
bool is_prefix(const char* word, const char* of, size_t shortest) {
    const size_t length = std::strlen(word);
    return length >= shortest && length <= std::strlen(of) && std::strncmp(word, of, length) == 0;
}

// The options before the fixed arguments of regexp and regsub: the index
// of the first fixed one; -all seen; -inline seen.
int skip_options(int objc, Tcl_Obj* const objv[], bool& all, bool& inline_list) {
    // For -all -start 3 -- the fixed arguments begin at index 5, since -start takes the next word
    // along. With words missing the index can reach or pass objc, so callers must compare before
    // they use it.
    all = inline_list = false;
    int i = 1;
    while (i < objc) {
        const char* word = Tcl_GetString(objv[i]);
        if (word[0] != '-') break;
        ++i;
        if (std::strcmp(word, "--") == 0) break;
        if (std::strcmp(word, "-all") == 0) all = true;
        if (std::strcmp(word, "-inline") == 0) inline_list = true;
        if (std::strcmp(word, "-start") == 0) ++i;
    }
    return i;
}

// A run of decimal digits, saturated.
int64_t read_digits(const char*& p) {
    // Goes past the whole run of digits even once the number is saturated. Without a digit it
    // gives 0 and leaves p in place.
    int64_t n = 0;
    while (*p >= '0' && *p <= '9') {
        n = n > (INT64_MAX - 9) / 10 ? INT64_MAX : n * 10 + (*p - '0');
        ++p;
    }
    return n;
}

// An upper estimate, not the exact length: "%5d" with 42 comes to 3 for the format, 2 for the
// argument and 5 for the width, 10 in all, while the result has 5 characters.
int64_t bound_format(int objc, Tcl_Obj* const objv[]) {
    if (objc < 2) return -1;
    // Every argument's text may land in the result, and each conversion's
    // width and precision add to it; a '*' takes its number from the
    // arguments (the largest of them where positions are given).
    int64_t bound = text_bytes(objv[1]);
    for (int i = 2; i < objc; ++i) bound = plus(bound, text_bytes(objv[i]));
    // The size of a number counts, not its sign, because a negative width taken from an argument
    // means left-justified to that width.
    int64_t largest_argument = 0;
    for (int i = 2; i < objc; ++i) {
        int64_t n = 0;
        if (get_count(objv[i], n) && n > largest_argument) largest_argument = n;
        if (get_count(objv[i], n) && -n > largest_argument) largest_argument = -n;
    }
    const char* p = Tcl_GetString(objv[1]);
    int next_argument = 2;
    bool positional = false;
    // Takes the number for a '*' from the next argument. False means that the argument is no
    // integer, and the caller then leaves the complaint to the original command.
    auto star = [&](int64_t& out) {
        if (positional || next_argument >= objc) {
            out = largest_argument;
            return true;
        }
        if (!get_count(objv[next_argument++], out)) return false;
        if (out < 0) out = -out;
        return true;
    };
    while ((p = std::strchr(p, '%')) != nullptr) {
        ++p;
        if (*p == '%') {
            ++p;
            continue;
        }
        // Leading digits may be a position or a width. In "%2$s" the '$' shows a position; in
        // "%12s" there is none, so p goes back and the 12 is read again as the width.
        const char* mark = p;
        read_digits(p);
        if (*p == '$' && p != mark)
            positional = true, ++p;
        else
            p = mark;
        while (*p && std::strchr("-+ 0#", *p)) ++p;
        int64_t width = 0, precision = 0;
        if (*p == '*') {
            ++p;
            if (!star(width)) return -1;
        } else {
            width = read_digits(p);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                if (!star(precision)) return -1;
            } else {
                precision = read_digits(p);
            }
        }
        bound = plus(bound, plus(width, precision));
        // A '%' at the end leaves p on the terminator, and stepping over it would read past the
        // text.
        if (*p == '\0') break;
        if (!positional) ++next_argument;
        ++p;
    }
    return bound;
}

// Adds up the fields of a binary format: "a4 s2" gives 4 bytes for the text and 2 * 2 for the two
// short integers, 8 in all.
int64_t bound_binary_format(int objc, Tcl_Obj* const objv[]) {
    if (objc < 2) return -1;
    int64_t bound = 0;
    int next_argument = 2;
    const char* p = Tcl_GetString(objv[1]);
    while (*p) {
        const char type = *p++;
        if (type == ' ' || type == '\t' || type == '\n' || type == '\r') continue;
        bool all = false;
        bool counted = false;
        int64_t count = 1;
        if (*p == '*') {
            all = true;
            ++p;
        } else if (*p >= '0' && *p <= '9') {
            counted = true;
            count = read_digits(p);
        }
        Tcl_Obj* argument = nullptr;
        const bool takes_argument = !std::strchr("xX@", type);
        if (takes_argument) {
            if (next_argument >= objc) return -1;
            argument = objv[next_argument++];
        }
        int size = 0;
        switch (type) {
            case 'a':
            case 'A':
                bound = plus(bound, all ? text_bytes(argument) : count);
                continue;
            case 'b':
            case 'B':
                // Eight bits go into a byte, and the 1 covers a part byte: 12 bits come to 2. At a
                // multiple of eight this is one too many, which an upper estimate can afford.
                bound = plus(bound, (all ? text_bytes(argument) : count) / 8 + 1);
                continue;
            case 'h':
            case 'H':
                bound = plus(bound, (all ? text_bytes(argument) : count) / 2 + 1);
                continue;
            case 'x':
            case '@':
                // '@' moves to a position, but is counted as that many further bytes. After 4
                // bytes, "@10" brings the estimate to 14 where 10 are needed; too high is harmless
                // here, too low is not.
                bound = plus(bound, all ? 0 : count);
                continue;
            // Moving back takes nothing off, because the bytes passed before it were still
            // written.
            case 'X': continue;
            case 'c': size = 1; break;
            case 's':
            case 'S':
            case 't': size = 2; break;
            case 'i':
            case 'I':
            case 'n':
            case 'f':
            case 'r':
            case 'R': size = 4; break;
            case 'w':
            case 'W':
            case 'm':
            case 'd':
            case 'q':
            case 'Q': size = 8; break;
            default: return -1;
        }
        // With a count or '*' the argument is a list of numbers; without either it is a single
        // number, and count stays 1.
        if (all || counted) {
            int elements = 0;
            if (Tcl_ListObjLength(nullptr, argument, &elements) != TCL_OK) return -1;
            count = all ? elements : count;
        }
        bound = plus(bound, times(count, size));
    }
    return bound;
}

// Assumes the worst case, the longest value put in for as many of the shortest keys as fit.
// Mapping a to xyz in a text of 6 characters gives 6 + 6 * 3 = 24. Counting from the end of the
// arguments allows for -nocase before the map.
int64_t bound_string_map(int objc, Tcl_Obj* const objv[]) {
    if (objc < 3) return -1;
    int count = 0;
    Tcl_Obj** pairs = nullptr;
    if (Tcl_ListObjGetElements(nullptr, objv[objc - 2], &count, &pairs) != TCL_OK || count % 2 != 0) return -1;
    const int64_t length = text_bytes(objv[objc - 1]);
    int64_t shortest_key = INT64_MAX, longest_value = 0;
    for (int i = 0; i + 1 < count; i += 2) {
        const int64_t key = characters(pairs[i]);
        // Empty keys are left out: Tcl does not match them, and they would make the division below
        // one by zero.
        if (key > 0 && key < shortest_key) shortest_key = key;
        longest_value = std::max(longest_value, text_bytes(pairs[i + 1]));
    }
    if (shortest_key == INT64_MAX) return length;
    return plus(length, times(characters(objv[objc - 1]) / shortest_key, longest_value));
}

int64_t bound_regsub(int objc, Tcl_Obj* const objv[]) {
    bool all = false, inline_list = false;
    const int first = skip_options(objc, objv, all, inline_list);
    if (first + 2 >= objc) return -1;
    const int64_t length = text_bytes(objv[first + 1]);
    // Matches do not overlap: each reference to matched text adds at most
    // the subject once over all of them; the literal part comes once a
    // match, and there are at most one more matches than characters.
    int64_t literal = 0, references = 0;
    // A reference is & or a backslash and a digit. The digit is stepped over so that it does not
    // count as literal text too.
    for (const char* p = Tcl_GetString(objv[first + 2]); *p; ++p) {
        if (*p == '&' || (*p == '\\' && p[1] >= '0' && p[1] <= '9')) {
            ++references;
            if (*p == '\\') ++p;
        } else {
            if (*p == '\\' && p[1]) ++p;
            ++literal;
        }
    }
    // For -all on "aaa" with the replacement "x&" this gives 4 matches of 1 literal character and
    // 1 reference: 3 + 4 + 3 = 10, against a real result of 6.
    const int64_t matches = all ? plus(length, 1) : 1;
    return plus(plus(length, times(matches, literal)), times(references, length));
}

int64_t bound_regexp(int objc, Tcl_Obj* const objv[]) {
    bool all = false, inline_list = false;
    const int first = skip_options(objc, objv, all, inline_list);
    if (first + 1 >= objc) return -1;
    // Without -inline the result is just a number, so there is nothing to bound.
    if (!inline_list) return 0;
    int64_t groups = 1;
    // Counts each opening parenthesis, even an escaped one or one that captures nothing, on top of
    // the whole match. "(a)(b)" gives 3, and the count can come out too high but not too low.
    for (const char* p = Tcl_GetString(objv[first]); *p; ++p)
        if (*p == '(') ++groups;
    const int64_t length = text_bytes(objv[first + 1]);
    const int64_t matches = all ? plus(length, 1) : 1;
    return plus(times(times(matches, groups), 2 * sizeof(Tcl_Obj)), times(groups, length));
}

int64_t bound_split(int objc, Tcl_Obj* const objv[]) {
    if (objc != 2 && objc != 3) return -1;
    int length = 0;
    const char* text = Tcl_GetStringFromObj(objv[1], &length);
    int64_t elements = 1;
    const char* separators = objc == 3 ? Tcl_GetString(objv[2]) : " \n\t\r";
    // With empty separators each character becomes an element. Otherwise there is one element more
    // than there are separators, so "a,b,c" split at commas gives 3.
    if (*separators == '\0') {
        elements = characters(objv[1]);
    } else {
        for (const char* p = text; p < text + length;) {
            Tcl_UniChar c = 0;
            const int step = Tcl_UtfToUniChar(p, &c);
            char encoded[8] = {};
            // Copies one whole character, which may take several bytes, and leaves the zero at the
            // end, so strstr looks for the character and not for a stray byte of it.
            std::memcpy(encoded, p, static_cast<size_t>(std::min(step, 7)));
            if (std::strstr(separators, encoded)) ++elements;
            p += step;
        }
    }
    return plus(length, times(elements, sizeof(Tcl_Obj) + sizeof(Tcl_Obj*)));
}

int64_t bound_after(Tcl_Interp* interp, wizard_bounded_command& command, int objc, Tcl_Obj* const objv[]) {
    // Two words either wait or ask something and leave no script behind. The test below likewise
    // lets through the forms that start with neither a number nor "idle".
    if (objc < 3) return 0;
    int64_t ms = 0;
    if (!get_count(objv[1], ms) && !is_prefix(Tcl_GetString(objv[1]), "idle", 2)) return 0;
    // A new event: it and those pending keep their scripts.
    int64_t bound = 0;
    for (int i = 2; i < objc; ++i) bound = plus(bound, text_bytes(objv[i]) + 1);
    // The pending events are read through the original command itself: "after info" lists their
    // ids, and with an id it gives a list whose first element is the script.
    Tcl_Obj* words[3] = {objv[0], Tcl_NewStringObj("info", -1), nullptr};
    Tcl_IncrRefCount(words[1]);
    if (command.original(command.original_data, interp, 2, words) == TCL_OK) {
        Tcl_Obj* ids = Tcl_GetObjResult(interp);
        // Each call in the loop replaces the interpreter's result, so the list of ids needs a
        // reference of its own while id points into it.
        Tcl_IncrRefCount(ids);
        int count = 0;
        Tcl_Obj** id = nullptr;
        Tcl_ListObjGetElements(nullptr, ids, &count, &id);
        // With 100 events already pending the next one is refused: INT64_MAX is above any limit
        // that is set.
        if (count >= k_most_pending_events) bound = INT64_MAX;
        for (int i = 0; i < count && bound < INT64_MAX; ++i) {
            words[2] = id[i];
            if (command.original(command.original_data, interp, 3, words) != TCL_OK) continue;
            Tcl_Obj* script = nullptr;
            if (Tcl_ListObjIndex(nullptr, Tcl_GetObjResult(interp), 0, &script) == TCL_OK && script)
                bound = plus(bound, text_bytes(script));
        }
        Tcl_DecrRefCount(ids);
    }
    Tcl_DecrRefCount(words[1]);
    // Removes what the queries left, so it does not mix with the result of the command the script
    // called.
    Tcl_ResetResult(interp);
    return bound;
}

// How far a command's result may grow: the bytes, or -1 when the arguments
// are not what it takes (the original then says what is wrong).
int64_t bound_of(Tcl_Interp* interp, wizard_bounded_command& command, int objc, Tcl_Obj* const objv[]) {
    switch (command.kind) {
        case BOUND_STRING_REPEAT: {
            int64_t count = 0;
            if (objc != 3 || !get_count(objv[2], count)) return -1;
            // "abc" repeated 5 times gives 15.
            return times(text_bytes(objv[1]), count);
        }
        case BOUND_LREPEAT: {
            int64_t count = 0;
            if (objc < 2 || !get_count(objv[1], count)) return -1;
            // The repeated elements are shared, so just the pointers add up: 1000 times two
            // elements makes 2000 pointers, 16000 bytes where a pointer has 8.
            return times(times(count, objc - 2), sizeof(Tcl_Obj*));
        }
        case BOUND_APPEND: {
            if (objc < 2) return -1;
            // A variable that does not exist yet gives null and counts as empty. The text already
            // held is included because the limit applies to the whole value after the append, not
            // to what is added.
            Tcl_Obj* held = Tcl_ObjGetVar2(interp, objv[1], nullptr, 0);
            int64_t bound = held ? text_bytes(held) : 0;
            for (int i = 2; i < objc; ++i) bound = plus(bound, text_bytes(objv[i]));
            return bound;
        }
        case BOUND_LAPPEND: {
            if (objc < 2) return -1;
            int held = 0;
            Tcl_Obj* list = Tcl_ObjGetVar2(interp, objv[1], nullptr, 0);
            if (list && Tcl_ListObjLength(nullptr, list, &held) != TCL_OK) return -1;
            return times(plus(held, objc - 2), sizeof(Tcl_Obj*));
        }
        case BOUND_STRING_CAT:
        case BOUND_CONCAT: {
            // Starts from the number of words, which leaves room for the spaces that concat puts
            // between them.
            int64_t bound = objc;
            for (int i = 1; i < objc; ++i) bound = plus(bound, text_bytes(objv[i]));
            return bound;
        }
        case BOUND_JOIN: {
            if (objc != 2 && objc != 3) return -1;
            int count = 0;
            Tcl_Obj** elements = nullptr;
            if (Tcl_ListObjGetElements(nullptr, objv[1], &count, &elements) != TCL_OK) return -1;
            // One separator for each element is one more than join needs; the default separator is
            // a single space.
            int64_t bound = times(count, objc == 3 ? text_bytes(objv[2]) : 1);
            for (int i = 0; i < count; ++i) bound = plus(bound, text_bytes(elements[i]));
            return bound;
        }
        case BOUND_SPLIT: return bound_split(objc, objv);
        case BOUND_FORMAT: return bound_format(objc, objv);
        case BOUND_BINARY_FORMAT: return bound_binary_format(objc, objv);
        case BOUND_BINARY_SCAN: {
            if (objc < 3) return -1;
            int length = 0;
            Tcl_GetByteArrayFromObj(objv[1], &length);
            // At most an element a byte, or eight characters a byte.
            return times(length, 2 * sizeof(Tcl_Obj));
        }
        case BOUND_STRING_MAP: return bound_string_map(objc, objv);
        case BOUND_REGSUB: return bound_regsub(objc, objv);
        case BOUND_REGEXP: return bound_regexp(objc, objv);
        case BOUND_AFTER: return bound_after(interp, command, objc, objv);
        // No estimate for this kind: the call goes on to the original unchecked by allow_value.
        default: return 0;
    }
}

// Stands in for each replaced command: it estimates the result, asks the guard, then passes the
// same arguments on to the original. An estimate of 0 or -1 goes straight on, so error messages
// for bad arguments remain Tcl's own.
int bounded_command_proc(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    wizard_bounded_command& command = *static_cast<wizard_bounded_command*>(data);
    if (command.kind == BOUND_PACKAGE && objc >= 2) {
        // A package's script would be kept out of sight of the count.
        const char* word = Tcl_GetString(objv[1]);
        // The word counts tell setting from asking: "ifneeded" with a name and version alone only
        // reads the script, and "unknown" on its own only reads the handler. Both of these pass.
        if ((is_prefix(word, "ifneeded", 1) && objc >= 5) || (is_prefix(word, "unknown", 1) && objc >= 3)) {
            Tcl_SetObjResult(interp, Tcl_ObjPrintf("package %s with a script is not offered to wizard scripts", word));
            return TCL_ERROR;
        }
    }
    const int64_t bytes = bound_of(interp, command, objc, objv);
    if (bytes > 0 && command.guard->allow_value(command.name, bytes) != TCL_OK) return TCL_ERROR;
    return command.original(command.original_data, interp, objc, objv);
}

}  // namespace

// --- the guard -------------------------------------------------------------------------------------

wizard_script_guard::wizard_script_guard(Tcl_Interp* interp, const wizard_script_limits& limits)
    : interp_(interp), limits_(limits) {
    // Tcl keeps this pointer for both handlers, so a guard must stay at one address for as long as
    // the interpreter lives.
    Tcl_LimitAddHandler(interp_, TCL_LIMIT_COMMANDS, on_commands, this, nullptr);
    Tcl_LimitAddHandler(interp_, TCL_LIMIT_TIME, on_tick, this, nullptr);
    install_bounded_commands();
}

// The handlers and the bounded commands go with the interpreter, which is
// deleted first.
wizard_script_guard::~wizard_script_guard() = default;

void wizard_script_guard::install_bounded_commands() {
    for (const bounded_row& row : k_bounded_commands) {
        Tcl_CmdInfo info;
        // A command that this interpreter does not have is left out. The information has to be
        // read before the name is taken over, as the original is reached through it later.
        if (!Tcl_GetCommandInfo(interp_, row.name, &info)) continue;
        if (row.kind == BOUND_GONE) {
            Tcl_DeleteCommand(interp_, row.name);
            continue;
        }
        // The original is kept by its procedure: the bounded form takes its
        // name, and no compiled form of it remains.
        bounded_.emplace_back(new wizard_bounded_command{this, row.shown, row.kind, info.objProc, info.objClientData});
        // No delete procedure is given: the record belongs to bounded_, not to Tcl. It is held by
        // pointer, so its address stays the same when bounded_ grows.
        Tcl_CreateObjCommand(interp_, row.name, bounded_command_proc, bounded_.back().get(), nullptr);
    }
}

// To be called before each run. It clears what the last run left, including a command limit that
// stop left passed, and without that reset the next script would end at once.
int wizard_script_guard::arm() {
    static const char name[] = "wizard_script_guard::arm";
    reason_.clear();
    if (wizard_scripts_stop_requested()) {
        reason_ = "the station is closing down";
        norva_log_error() << name << ": no script runs: " << reason_ << norva_log_eol;
        return -1;
    }
    Tcl_LimitTypeReset(interp_, TCL_LIMIT_COMMANDS);
    Tcl_LimitTypeReset(interp_, TCL_LIMIT_TIME);
    if (limits_.commands > 0) {
        // Tcl's limit is a total over the interpreter's life, so the allowance is added to what
        // has run already: after 5000 commands a limit of 1000000 is set as 1005000. Tcl takes an
        // int, hence the cap.
        const int64_t done = reinterpret_cast<Interp*>(interp_)->cmdCount;
        Tcl_LimitSetCommands(interp_, static_cast<int>(std::min<int64_t>(plus(done, limits_.commands), INT_MAX)));
        Tcl_LimitTypeSet(interp_, TCL_LIMIT_COMMANDS);
    }
    Tcl_Time now;
    Tcl_GetTime(&now);
    deadline_ = limits_.milliseconds > 0 ? later(now, times(limits_.milliseconds, 1000)) : Tcl_Time{LONG_MAX, 0};
    // The time limit always ticks: the stop request and the memory are
    // looked at on each tick even without a deadline.
    Tcl_LimitSetGranularity(interp_, TCL_LIMIT_TIME, 1);
    kept_ = built_ = 0;
    armed_ = 1;
    next_tick();
    Tcl_LimitTypeSet(interp_, TCL_LIMIT_TIME);
    return 0;
}

// Lifts the limits and gives 1 when the script was stopped, else 0. The last count catches values
// stored after the final tick; it is left out when there is a reason already.
int wizard_script_guard::disarm() {
    Tcl_LimitTypeReset(interp_, TCL_LIMIT_COMMANDS);
    Tcl_LimitTypeReset(interp_, TCL_LIMIT_TIME);
    armed_ = 0;
    if (reason_.empty() && limits_.memory_bytes > 0 &&
        wizard_interpreter_bytes(interp_, limits_.memory_bytes) > limits_.memory_bytes)
        record("it keeps more than " + std::to_string(limits_.memory_bytes) + " bytes of values");
    return reason_.empty() ? 0 : 1;
}

void wizard_script_guard::next_tick() {
    Tcl_Time now;
    Tcl_GetTime(&now);
    Tcl_Time next = later(now, k_tick_microseconds);
    // The next look is in 20 ms or at the deadline, whichever comes first, so a run with 5 ms left
    // is not given the full 20.
    if (before(deadline_, next)) next = deadline_;
    Tcl_LimitSetTime(interp_, &next);
}

void wizard_script_guard::record(const std::string& reason) {
    static const char name[] = "wizard_script_guard::stop";
    // The first reason stands. Stopping a script can set off further handlers, and theirs would
    // hide the real cause.
    if (!reason_.empty()) return;
    reason_ = reason;
    norva_log_error() << name << ": the script was stopped: " << reason_ << norva_log_eol;
}

// Ends the script for the given reason. Outside a run no limits are in force, so a plain Tcl error
// has to do. Inside one an error could be caught by the script, so the command limit is used,
// which a catch in the script does not hold back.
int wizard_script_guard::stop(const std::string& reason) {
    record(reason);
    if (!armed_) {
        Tcl_SetObjResult(interp_, Tcl_NewStringObj(reason.c_str(), -1));
        return TCL_ERROR;
    }
    // Inside a run: the command limit passed at once, and left so.
    Tcl_LimitSetCommands(interp_, 0);
    Tcl_LimitTypeSet(interp_, TCL_LIMIT_COMMANDS);
    // Runs the limit's handlers now instead of at the next command. on_commands finds a reason
    // already recorded and leaves it.
    Tcl_LimitCheck(interp_);
    return TCL_ERROR;
}

// Asked before a value is built: first whether it is too large by itself, then whether the total
// may pass the memory limit. A limit of 0 or less turns its check off.
int wizard_script_guard::allow_value(const char* command, int64_t bytes) {
    if (limits_.value_bytes > 0 && bytes > limits_.value_bytes)
        return stop(std::string(command) + " would build a value of " +
                    (bytes == INT64_MAX ? std::string("too many") : std::to_string(bytes)) + " bytes, more than the " +
                    std::to_string(limits_.value_bytes) + " allowed");
    // What the commands built since the last count may have passed the
    // total: counted again now rather than at the next tick.
    const int64_t memory = limits_.memory_bytes;
    if (!armed_ || memory <= 0) return TCL_OK;
    built_ = plus(built_, bytes);
    // A cheap sum avoids a walk for each command. With 64 MiB allowed, 60 counted and 3 built
    // since, a value of 2 more gives 65 and forces a new count; if that finds 50, as earlier
    // values have been freed, the command may go on.
    if (plus(kept_, built_) <= memory) return TCL_OK;
    kept_ = wizard_interpreter_bytes(interp_, memory);
    built_ = 0;
    if (plus(kept_, bytes) > memory)
        return stop("its values would hold more than " + std::to_string(memory) + " bytes");
    return TCL_OK;
}

void wizard_script_guard::on_commands(ClientData data, Tcl_Interp*) {
    auto* guard = static_cast<wizard_script_guard*>(data);
    // The limit is not raised here, so Tcl ends the script when this returns.
    if (guard->armed_ && guard->reason_.empty())
        guard->record("it ran more than " + std::to_string(guard->limits_.commands) + " commands");
}

void wizard_script_guard::on_tick(ClientData data, Tcl_Interp* interp) {
    auto* guard = static_cast<wizard_script_guard*>(data);
    // A stopped script stays stopped: the limit is left passed.
    if (!guard->armed_ || !guard->reason_.empty()) return;
    // Checked in order: the stop request, the deadline, then the memory, which comes last because
    // it needs the walk. Each return before next_tick leaves the time limit passed, and that is
    // what ends the script.
    if (wizard_scripts_stop_requested()) {
        guard->record("the station is closing down");
        return;
    }
    Tcl_Time now;
    Tcl_GetTime(&now);
    if (!before(now, guard->deadline_)) {
        guard->record("it ran longer than " + std::to_string(guard->limits_.milliseconds) + " ms");
        return;
    }
    const int64_t memory = guard->limits_.memory_bytes;
    if (memory > 0) {
        guard->kept_ = wizard_interpreter_bytes(interp, memory);
        guard->built_ = 0;
        if (guard->kept_ > memory) {
            guard->record("its values hold more than " + std::to_string(memory) + " bytes");
            return;
        }
    }
    // Moving the limit forward lets the script go on. Without it Tcl would take the time as used
    // up at the first tick.
    guard->next_tick();
}
