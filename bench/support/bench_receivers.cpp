/*
 * Supplies a receiver that sums first words, its concrete type hidden behind the factory.
 */
#include "bench/support/bench_receivers.h"

namespace {

class counting_receiver : public bench_receiver {
public:
    int handle(intptr_t* words, int) override {
        // Reads words[0] whatever the count, so callers must pass at least one word.
        total += words[0];
        return 1;
    }
};

}  // namespace

std::unique_ptr<bench_receiver> bench_make_receiver() { return std::unique_ptr<bench_receiver>(new counting_receiver); }
