// The undo history driven by any bytes: begin, end, a change (made in an
// action of its own outside one, as the image makes it), a change joining
// the last action, undo, redo and clear, against a plain model of two lists
// of actions that keep each change's value before and after. The values,
// the lists' emptiness and the open action must agree after every step.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "display/controller/undo_redo_controller.h"

namespace {

enum { SLOTS = 4 };

// One slot's value as the undo entries of the study model hold them.
class slot_entry : public study_undo_entry {
public:
    slot_entry(int32_t* slot) : slot_(slot), held_(*slot) {}
    const char* get_attribute() const override { return "slot"; }
    int apply() override {
        std::swap(*slot_, held_);
        return 0;
    }

private:
    int32_t* slot_;
    int32_t held_;
};

struct change {
    int slot;
    int32_t before, after;
};
typedef std::vector<change> action;

struct model {
    int32_t values[SLOTS] = {};
    std::vector<action> undo, redo;
    action current;
    int depth = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 12) return 0;
    undo_redo_controller_class history;
    int32_t values[SLOTS] = {};
    model m;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t op = data[i] % 7, arg = data[i] / 7;
        const int slot = arg % SLOTS;
        const int32_t value = arg / SLOTS;
        switch (op) {
            case 0:
                history.begin_action();
                if (m.depth++ == 0) m.current.clear();
                break;
            case 1:
                history.end_action();
                if (m.depth > 0 && --m.depth == 0 && !m.current.empty()) {
                    m.undo.push_back(m.current);
                    m.redo.clear();
                }
                break;
            case 2: {
                const bool own = !history.is_action_in_progress();
                if (own) history.begin_action();
                history.add_entry_to_current_action(new slot_entry(&values[slot]));
                values[slot] = value;
                if (own) history.end_action();
                const change c = {slot, m.values[slot], value};
                m.values[slot] = value;
                if (m.depth > 0) {
                    m.current.push_back(c);
                } else {
                    m.undo.push_back(action{c});
                    m.redo.clear();
                }
                break;
            }
            case 3:
                // Joining the last action only right after it, as the image
                // does: no action open and nothing undone since.
                if (m.undo.empty() || !m.redo.empty() || m.depth > 0) break;
                history.add_entry_to_previous_action(new slot_entry(&values[slot]));
                values[slot] = value;
                m.undo.back().push_back({slot, m.values[slot], value});
                m.values[slot] = value;
                break;
            case 4: {
                const int rc = history.undo();
                if ((rc == 0) != (m.depth == 0 && !m.undo.empty())) std::abort();
                if (rc != 0) break;
                action a = m.undo.back();
                m.undo.pop_back();
                for (size_t k = a.size(); k-- > 0;) m.values[a[k].slot] = a[k].before;
                m.redo.push_back(a);
                break;
            }
            case 5: {
                const int rc = history.redo();
                if ((rc == 0) != (m.depth == 0 && !m.redo.empty())) std::abort();
                if (rc != 0) break;
                action a = m.redo.back();
                m.redo.pop_back();
                for (const change& c : a) m.values[c.slot] = c.after;
                m.undo.push_back(a);
                break;
            }
            default:
                history.clear_history();
                m = model{{values[0], values[1], values[2], values[3]}, {}, {}, {}, 0};
                break;
        }
        for (int s = 0; s < SLOTS; ++s)
            if (values[s] != m.values[s]) std::abort();
        if (history.can_undo() != (m.undo.empty() ? 0 : 1) || history.can_redo() != (m.redo.empty() ? 0 : 1) ||
            history.is_action_in_progress() != (m.depth > 0 ? 1 : 0))
            std::abort();
    }
    return 0;
}
