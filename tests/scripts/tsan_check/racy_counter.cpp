// Two worker threads add to one counter without a lock. Built only by the
// ThreadSanitizer stage (scripts/tsan.sh), which runs it first and fails
// unless the sanitizer reports this race: a stage that stays silent here
// would pass every real race too.
#include <cstdio>

#include "base/norva_thread.h"

namespace {

int g_counter = 0;  // unguarded on purpose
norva_semaphore_class g_done(0);

class adder_class : public norva_thread_class {
public:
    adder_class() : norva_thread_class(0) {}
    void main() override {
        for (int i = 0; i < 1000; ++i) ++g_counter;
        g_done.signal();
    }
};

}  // namespace

int main() {
    if ((new adder_class)->start() != 0 || (new adder_class)->start() != 0) return 2;
    g_done.wait();
    g_done.wait();
    std::printf("counter: %d\n", g_counter);
    return 0;
}
