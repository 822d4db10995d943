#pragma once
// Sequences of strip numbers as a chain may deliver them, with what every
// view of a check must say of them: the counts and how each picture's number
// follows the ones before.
#include <vector>

namespace avitest {

struct SequenceCase {
    const char* what;
    std::vector<int> numbers;  // 0: no strip, -1: unreadable
    int dropped, repeated, outOfOrder;
    bool complete;
    const char* steps;  // per picture: o in order, g after a gap, r repeat, b back (out of order), - none
};

inline const std::vector<SequenceCase>& SequenceCases()
{
    static const std::vector<SequenceCase> cases{
        {"in order", {1, 2, 3, 4, 5}, 0, 0, 0, true, "ooooo"},
        {"starts later", {0, 0, 7, 8, 9, 0}, 0, 0, 0, true, "--ooo-"},
        {"two dropped", {1, 2, 5, 6}, 2, 0, 0, false, "oogo"},
        {"one repeated", {1, 2, 2, 3}, 0, 1, 0, false, "ooro"},
        {"held three times", {1, 2, 2, 2, 3}, 0, 2, 0, false, "oorro"},
        {"neighbours swapped", {1, 2, 4, 3, 5}, 0, 0, 1, false, "ooobo"},
        {"far swap", {1, 9, 3, 4, 5, 6, 7, 8, 2, 10}, 0, 0, 2, false, "oobbbbbbbo"},
        {"reversed", {5, 4, 3, 2, 1}, 0, 0, 4, false, "obbbb"},
        {"a gap whose numbers come later", {1, 4, 2, 3, 5}, 0, 0, 1, false, "oobbo"},
        {"wrap", {65534, 65535, 65536, 1, 2}, 0, 0, 0, true, "ooooo"},
        {"drop across the wrap", {65535, 2, 3}, 2, 0, 0, false, "ogo"},
        {"swap across the wrap", {65535, 1, 65536, 2}, 0, 0, 1, false, "oobo"},
        {"unreadable in between holds its number", {1, 2, -1, 4}, 0, 0, 0, false, "oo-o"},
        {"no strip in between", {1, 2, 0, 4}, 0, 0, 0, false, "oo-o"},
        {"nothing read", {0, 0, -1}, 0, 0, 0, false, "---"},
        {"all at once", {1, 2, 2, 4, 6, 5, 7, 9}, 2, 1, 1, false, "oorgobog"},
    };
    return cases;
}

}  // namespace avitest
