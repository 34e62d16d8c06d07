// Each form of the pixel lookup loops in turn, for tests that hold every
// form to the bytes the plain one writes.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "port/core/lookup_form.h"

namespace rq_test {

// Runs body(form) once with each form the processor runs in force (RQ_LOOKUP_FORM
// aside), then puts back the form that was in force.
template <class body_fn>
void for_each_lookup_form(body_fn body) {
    const port::lookup_form before = port::lookup_form_in_force();
    for (port::lookup_form form : {port::lookup_form::plain, port::lookup_form::avx2, port::lookup_form::vbmi}) {
        if (!port::processor_runs(form)) continue;
        port::force_lookup_form(form);
        SCOPED_TRACE(std::string("lookup form ") + port::lookup_form_name(form));
        body(form);
    }
    port::force_lookup_form(before);
}

}  // namespace rq_test
