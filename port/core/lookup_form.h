// Which form the pixel lookup loops run: plain loops the compiler widens as
// the build's baseline allows, AVX2 gathers, or the AVX-512 byte permutes
// (F, BW and VBMI). The widest the processor has is in force unless
// RQ_LOOKUP_FORM (plain, avx2 or vbmi), read once, names a narrower one;
// tests and benchmarks put each form in force to compare them. Every form
// writes the same bytes.
#pragma once

namespace port {

enum class lookup_form { plain = 0, avx2 = 1, vbmi = 2 };

// Whether this processor runs the form.
bool processor_runs(lookup_form form);
// The form the loops take now.
lookup_form lookup_form_in_force();
// Puts form in force; one the processor lacks gives way to the widest it
// has below it, with a line. Returns the form now in force.
lookup_form force_lookup_form(lookup_form form);
// "plain", "avx2" or "vbmi".
const char* lookup_form_name(lookup_form form);

}  // namespace port
