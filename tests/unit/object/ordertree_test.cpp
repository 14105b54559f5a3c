// The order tree against a plain list of the same nodes: after every
// insertion at a place, removal, change of weights and rebuild, each node's
// place, the node at each place, and the running sums of the weights agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "object/ordertree.h"

namespace {

using Tree = KSOrderTree<2>;
using Node = KSOrderNode<2>;

void agree(const Tree& tree, const std::vector<Node*>& list, const char* step) {
    ASSERT_EQ(tree.size(), list.size()) << step;
    uint32_t sums[2] = {0, 0};
    for (uint32_t i = 0; i < list.size(); i++) {
        Node* n = list[i];
        ASSERT_TRUE(Tree::linked(n)) << step;
        ASSERT_EQ(Tree::rank(n), i) << step;
        ASSERT_EQ(tree.at(i), n) << step;
        for (unsigned w = 0; w < 2; w++) {
            ASSERT_EQ(Tree::before(n, w), sums[w]) << step << " weight " << w;
            if ((n->own >> w) & 1u) {
                ASSERT_EQ(tree.atweight(w, sums[w]), n) << step;
                sums[w]++;
            }
        }
    }
    EXPECT_EQ(tree.at(uint32_t(list.size())), nullptr) << step;
    for (unsigned w = 0; w < 2; w++) {
        EXPECT_EQ(tree.total(w), sums[w]) << step;
        EXPECT_EQ(tree.atweight(w, sums[w]), nullptr) << step;
    }
}

TEST(OrderTree, AgreesWithAListThroughChanges) {
    std::vector<std::unique_ptr<Node>> pool;
    for (int i = 0; i < 400; i++) pool.push_back(std::make_unique<Node>());
    std::vector<Node*> spare;
    for (auto& n : pool) spare.push_back(n.get());
    std::vector<Node*> list;
    Tree tree;
    std::mt19937 random(7);
    for (int step = 0; step < 1500; step++) {
        uint32_t what = random() % 10;
        if ((what < 5 || list.empty()) && !spare.empty()) {
            // In at a place: first, last or between; past the end goes last.
            Node* n = spare.back();
            spare.pop_back();
            uint32_t place = uint32_t(random() % (list.size() + 2));
            tree.insert(n, place);
            list.insert(list.begin() + std::min<size_t>(place, list.size()), n);
            Tree::reweigh(n, uint32_t(random() % 4));
        } else if (what < 8 && !list.empty()) {
            size_t at = random() % list.size();
            tree.erase(list[at]);
            EXPECT_FALSE(Tree::linked(list[at]));
            spare.push_back(list[at]);
            list.erase(list.begin() + long(at));
        } else if (what < 9 && !list.empty()) {
            Tree::reweigh(list[random() % list.size()], uint32_t(random() % 4));
        } else {
            // Built again in one pass, in a new order, the weights kept.
            std::shuffle(list.begin(), list.end(), random);
            tree.assign(list);
        }
        agree(tree, list, "step");
        if (testing::Test::HasFatalFailure()) return;
    }
    std::vector<Node*> seen;
    tree.clear([&](Node* n) { seen.push_back(n); });
    EXPECT_EQ(seen, list);
    EXPECT_TRUE(tree.empty());
    for (Node* n : list) EXPECT_FALSE(Tree::linked(n));
}

}  // namespace
