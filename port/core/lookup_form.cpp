/*
 * Keeps the form in one process-wide atomic, filled on first use from the environment and the
 * processor, then read or replaced through the public functions. Both the first choice and a
 * forced one pass through widest_below, so a form the processor lacks is not stored. Forcing a
 * form changes what later reads return, for all threads.
 */
#include "port/core/lookup_form.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "port/core/port_log.h"

namespace port {
namespace {

// Steps down by number, so the enumerators must stay ordered from narrowest to widest. With avx2
// but no vbmi, 2 becomes 1; plain, 0, ends the loop untested.
lookup_form widest_below(lookup_form form) {
    int f = static_cast<int>(form);
    while (f > 0 && !processor_runs(static_cast<lookup_form>(f))) --f;
    return static_cast<lookup_form>(f);
}

// The processor's widest form, or the one the environment names.
lookup_form first_form() {
    static const char name[] = "port::lookup_form_in_force";
    lookup_form wanted = lookup_form::vbmi;
    const char* text = std::getenv("RQ_LOOKUP_FORM");
    if (text && *text) {
        bool known = false;
        for (lookup_form f : {lookup_form::plain, lookup_form::avx2, lookup_form::vbmi}) {
            if (std::strcmp(text, lookup_form_name(f)) == 0) {
                wanted = f;
                known = true;
            }
        }
        // An unknown name leaves wanted at vbmi, so the choice then goes on as if the variable
        // were unset.
        if (!known) log_line(log_level::error, name, "RQ_LOOKUP_FORM \"%s\" is none of plain, avx2, vbmi", text);
    }
    const lookup_form form = widest_below(wanted);
    // Without the variable, stepping down is normal and gets no line.
    if (text && *text && form != wanted)
        log_line(log_level::info, name, "the processor lacks the %s form: %s in force", lookup_form_name(wanted),
                 lookup_form_name(form));
    return form;
}

std::atomic<int>& form_slot() {
    // Initialised once, even when threads race to the first call; a first call from
    // force_lookup_form also runs first_form before storing over it.
    static std::atomic<int> slot{static_cast<int>(first_form())};
    return slot;
}

}  // namespace

bool processor_runs(lookup_form form) {
#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
    switch (form) {
    case lookup_form::plain:
        return true;
    case lookup_form::avx2:
        return __builtin_cpu_supports("avx2");
    case lookup_form::vbmi:
        // AVX2 is asked for too, so a processor that runs vbmi also runs avx2.
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    }
    return false;
#else
    return form == lookup_form::plain;
#endif
}

// Relaxed order is enough: the slot is a lone number and publishes no other data.
lookup_form lookup_form_in_force() { return static_cast<lookup_form>(form_slot().load(std::memory_order_relaxed)); }

lookup_form force_lookup_form(lookup_form form) {
    static const char name[] = "port::force_lookup_form";
    const lookup_form in_force = widest_below(form);
    if (in_force != form)
        log_line(log_level::info, name, "the processor lacks the %s form: %s in force", lookup_form_name(form),
                 lookup_form_name(in_force));
    form_slot().store(static_cast<int>(in_force), std::memory_order_relaxed);
    return in_force;
}

const char* lookup_form_name(lookup_form form) {
    switch (form) {
    case lookup_form::plain:
        return "plain";
    case lookup_form::avx2:
        return "avx2";
    case lookup_form::vbmi:
        return "vbmi";
    }
    return "plain";
}

}  // namespace port
