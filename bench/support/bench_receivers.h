// A receiver the benchmarks call through a virtual function whose body is
// in another unit, so that the compiler can neither see it nor inline it:
// the baseline of a dispatch measures real calls.
#pragma once
#include <cstdint>
#include <memory>

class bench_receiver {
public:
    virtual ~bench_receiver() = default;
    // Adds the first word to the receiver's total; 1.
    virtual int handle(intptr_t* words, int count) = 0;
    int64_t total = 0;
};

std::unique_ptr<bench_receiver> bench_make_receiver();
