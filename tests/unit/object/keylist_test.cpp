// The list of keys controls register against a plain list of the same
// entries: after every addition and removal (a control's first entry, its
// first for a stack, or all of them), the entries come in the same order and
// each control's first is the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "object/keylist.h"

namespace {

struct Entry {
    int key;
    KSControl* button;
    int stack;
    bool operator==(const Entry& o) const { return key == o.key && button == o.button && stack == o.stack; }
};

TEST(KeyList, AgreesWithAListThroughChanges) {
    // Controls are only compared: addresses inside an array stand for them.
    static char controls[12];
    auto control = [](size_t i) { return reinterpret_cast<KSControl*>(&controls[i]); };
    KSKeyList<Entry, &Entry::button> list;
    std::vector<Entry> model;
    std::mt19937 random(11);
    for (int step = 0; step < 3000; step++) {
        KSControl* c = control(random() % 12);
        int stack = int(random() % 3);
        uint32_t what = random() % 10;
        if (what < 5) {
            Entry e{int(random() % 100), c, stack};
            list.add(e);
            model.push_back(e);
        } else {
            bool all = what == 9;
            bool anystack = what >= 8;
            auto match = [&](const Entry& e) { return anystack || e.stack == stack; };
            list.remove(c, match, all);
            for (auto it = model.begin(); it != model.end();) {
                if (it->button == c && match(*it)) {
                    it = model.erase(it);
                    if (!all) break;
                } else {
                    ++it;
                }
            }
        }
        ASSERT_EQ(list.all(), model) << "step " << step;
        for (size_t i = 0; i < 12; i++) {
            auto it = std::find_if(model.begin(), model.end(), [&](const Entry& e) { return e.button == control(i); });
            Entry* first = list.first(control(i));
            ASSERT_EQ(first != nullptr, it != model.end()) << "step " << step;
            if (first) {
                EXPECT_EQ(*first, *it) << "step " << step;
            }
        }
        const Entry* found = list.find([](const Entry& e) { return e.key == 7; });
        auto want = std::find_if(model.begin(), model.end(), [](const Entry& e) { return e.key == 7; });
        ASSERT_EQ(found != nullptr, want != model.end());
        if (found) {
            EXPECT_EQ(*found, *want);
        }
        EXPECT_EQ(list.empty(), model.empty());
    }
}

}  // namespace
