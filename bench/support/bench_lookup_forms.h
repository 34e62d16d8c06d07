// A benchmark's "form" argument (0 plain, 1 avx2, 2 vbmi: port/core/lookup_form.h)
// put in force for its run, so that one run gives every form's figure beside
// the peer's; the form in force before comes back at the end of the run.
#pragma once
#include <benchmark/benchmark.h>

#include <string>

#include "port/core/lookup_form.h"

namespace rq_bench {

class lookup_form_for_run {
public:
    lookup_form_for_run(benchmark::State& state, int64_t form) : before_(port::lookup_form_in_force()) {
        const auto wanted = static_cast<port::lookup_form>(form);
        ok_ = port::processor_runs(wanted);
        if (!ok_) {
            state.SkipWithError((std::string("the processor lacks the ") + port::lookup_form_name(wanted) +
                                 " form").c_str());
            return;
        }
        port::force_lookup_form(wanted);
    }
    ~lookup_form_for_run() { port::force_lookup_form(before_); }
    lookup_form_for_run(const lookup_form_for_run&) = delete;
    lookup_form_for_run& operator=(const lookup_form_for_run&) = delete;
    bool ok() const { return ok_; }

private:
    port::lookup_form before_;
    bool ok_ = false;
};

const int64_t k_plain_form = 0, k_vbmi_form = 2;

}  // namespace rq_bench
