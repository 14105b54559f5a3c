// The place of an element in a ring, kept beside the ring: a balanced tree
// (a treap) of nodes in ring order, each node knowing how many nodes its
// subtree holds and, with W weights of 0 or 1 a node, their sums. It answers the place of a
// node, the node at a place, and the node where a weight's running sum
// reaches a count, each in log time, and takes a node in or out at any
// place in log time. The nodes live inside the elements; the tree owns none.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

template <unsigned W> struct KSOrderNode {
    KSOrderNode* left = nullptr;
    KSOrderNode* right = nullptr;
    KSOrderNode* up = nullptr;
    uint32_t priority = 0;
    uint32_t size = 0;                // nodes in the subtree; 0 while in no tree
    uint32_t own = 0;                 // bit w: the node weighs 1 in weight w
    std::array<uint32_t, W> sum{};    // the subtree's weights
};

template <unsigned W> class KSOrderTree {
public:
    using Node = KSOrderNode<W>;

    KSOrderTree() = default;
    KSOrderTree(const KSOrderTree&) = delete;
    KSOrderTree& operator=(const KSOrderTree&) = delete;

    uint32_t size() const { return root ? root->size : 0; }
    bool empty() const { return root == nullptr; }
    static bool linked(const Node* n) { return n->size != 0; }

    // Puts the node (in no tree) at a place, 0 first; past the end: last.
    void insert(Node* n, uint32_t place) {
        static_assert(W <= 32, "a node's own weights are bits of a word");
        n->left = n->right = n->up = nullptr;
        n->priority = nextpriority();
        update(n);
        if (place > size()) place = size();
        Node* a;
        Node* b;
        split(root, place, a, b);
        root = merge(merge(a, n), b);
        root->up = nullptr;
    }
    void append(Node* n) { insert(n, size()); }

    // Takes the node out of the tree.
    void erase(Node* n) {
        Node* m = merge(n->left, n->right);
        Node* up = n->up;
        if (m) m->up = up;
        if (!up) root = m;
        else if (up->left == n) up->left = m;
        else up->right = m;
        for (; up; up = up->up) update(up);
        n->left = n->right = n->up = nullptr;
        n->size = 0;
    }

    // Forgets every node; each is left in no tree.
    void clear() {
        forget(root);
        root = nullptr;
    }
    // The same, showing each node to a visitor first, in order.
    template <class Visit> void clear(Visit visit) {
        each(root, visit);
        clear();
    }
    // The nodes (in no tree), in order, replace the tree's: built in one
    // pass, each node's priority drawn as insert draws it.
    void assign(const std::vector<Node*>& nodes) {
        clear();
        std::vector<Node*> spine;  // the right spine, root first
        for (Node* n : nodes) {
            n->left = n->right = n->up = nullptr;
            n->priority = nextpriority();
            Node* last = nullptr;
            while (!spine.empty() && spine.back()->priority < n->priority) {
                last = spine.back();
                spine.pop_back();
            }
            n->left = last;
            if (last) last->up = n;
            if (!spine.empty()) {
                spine.back()->right = n;
                n->up = spine.back();
            }
            spine.push_back(n);
        }
        root = spine.empty() ? nullptr : spine.front();
        fix(root);
    }

    // The place of a node of the tree, 0 first.
    static uint32_t rank(const Node* n) {
        uint32_t r = sizeof_(n->left);
        for (const Node* c = n; c->up; c = c->up)
            if (c->up->right == c) r += sizeof_(c->up->left) + 1;
        return r;
    }
    // The node at a place, or null past the end.
    Node* at(uint32_t place) const {
        Node* n = root;
        while (n) {
            uint32_t l = sizeof_(n->left);
            if (place < l) {
                n = n->left;
            } else if (place == l) {
                return n;
            } else {
                place -= l + 1;
                n = n->right;
            }
        }
        return nullptr;
    }

    // The sum of weight w over the nodes before this one.
    static uint32_t before(const Node* n, unsigned w) {
        uint32_t r = sumof(n->left, w);
        for (const Node* c = n; c->up; c = c->up)
            if (c->up->right == c) r += sumof(c->up->left, w) + ownof(c->up, w);
        return r;
    }
    uint32_t total(unsigned w) const { return sumof(root, w); }
    // The node whose own weight w holds the count-th unit (0 first) of the
    // running sum, or null when the sum is smaller.
    Node* atweight(unsigned w, uint32_t count) const {
        Node* n = root;
        while (n) {
            uint32_t l = sumof(n->left, w);
            if (count < l) {
                n = n->left;
            } else if (count < l + ownof(n, w)) {
                return n;
            } else {
                count -= l + ownof(n, w);
                n = n->right;
            }
        }
        return nullptr;
    }
    // Gives a node of the tree new weights (bit w: 1 in weight w).
    static void reweigh(Node* n, uint32_t own) {
        n->own = own;
        for (Node* c = n; c; c = c->up) update(c);
    }

private:
    static uint32_t sizeof_(const Node* n) { return n ? n->size : 0; }
    static uint32_t sumof(const Node* n, unsigned w) { return n ? n->sum[w] : 0; }
    static uint32_t ownof(const Node* n, unsigned w) { return (n->own >> w) & 1u; }
    static void update(Node* n) {
        n->size = 1 + sizeof_(n->left) + sizeof_(n->right);
        for (unsigned w = 0; w < W; w++) n->sum[w] = ownof(n, w) + sumof(n->left, w) + sumof(n->right, w);
    }
    // The first k nodes of t into a, the rest into b.
    static void split(Node* t, uint32_t k, Node*& a, Node*& b) {
        if (!t) {
            a = b = nullptr;
            return;
        }
        if (sizeof_(t->left) < k) {
            Node* r;
            split(t->right, k - sizeof_(t->left) - 1, r, b);
            t->right = r;
            if (r) r->up = t;
            if (b) b->up = nullptr;
            a = t;
        } else {
            Node* l;
            split(t->left, k, a, l);
            t->left = l;
            if (l) l->up = t;
            if (a) a->up = nullptr;
            b = t;
        }
        update(t);
    }
    static Node* merge(Node* a, Node* b) {
        if (!a) return b;
        if (!b) return a;
        if (a->priority > b->priority) {
            Node* r = merge(a->right, b);
            a->right = r;
            r->up = a;
            update(a);
            return a;
        }
        Node* l = merge(a, b->left);
        b->left = l;
        l->up = b;
        update(b);
        return b;
    }
    template <class Visit> static void each(Node* n, Visit& visit) {
        while (n) {
            each(n->left, visit);
            visit(n);
            n = n->right;
        }
    }
    // The sizes and sums of a subtree, children first.
    static void fix(Node* n) {
        if (!n) return;
        fix(n->left);
        fix(n->right);
        update(n);
    }
    static void forget(Node* n) {
        while (n) {
            forget(n->left);
            Node* r = n->right;
            n->left = n->right = n->up = nullptr;
            n->size = 0;
            n = r;
        }
    }
    uint32_t nextpriority() {
        // xorshift: the shape only needs priorities that look random.
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    }

    Node* root = nullptr;
    uint32_t seed = 2463534242u;
};
