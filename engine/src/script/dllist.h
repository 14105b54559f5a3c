// Intrusive rings: every list node is a KSDLlist; a list is a ring of nodes
// named by a head pointer that its owner keeps (null when empty).
#pragma once

#include <vector>

class KSObject;

class KSDLlist {
public:
    KSDLlist() : next_(this), prev_(this) {}
    KSDLlist(const KSDLlist&) : next_(this), prev_(this) {}
    KSDLlist& operator=(const KSDLlist&) { return *this; }
    // Unlinks the node from its ring; head pointers naming it are the owner's
    // business (remove before delete).
    virtual ~KSDLlist() {
        prev_->next_ = next_;
        next_->prev_ = prev_;
    }
    virtual void touch() {}
    virtual void forget(void*) {}

    KSDLlist* next() const { return next_; }
    KSDLlist* prev() const { return prev_; }
    template <class T> T* nextof() const { return static_cast<T*>(next_); }
    template <class T> T* prevof() const { return static_cast<T*>(prev_); }

    // Puts the ring of this node at the end of the list; returns the old head.
    template <class T> T* appendto(T*& head) {
        T* old = head;
        if (!head) head = static_cast<T*>(this);
        else splicering(head);
        return old;
    }
    // Puts the ring of this node at the front and makes this node the head.
    template <class T> T* inserthead(T*& head) {
        T* old = head;
        if (head) splicering(head);
        head = static_cast<T*>(this);
        return old;
    }
    // Puts this single node directly before the other node.
    void insertto(KSDLlist* other) {
        prev_ = other->prev_;
        next_ = other;
        other->prev_->next_ = this;
        other->prev_ = this;
    }
    // Takes this node out of the list; the head moves on when it named it.
    template <class T> T* remove(T*& head) {
        if (head == this) head = next_ == this ? nullptr : static_cast<T*>(next_);
        unlink();
        return static_cast<T*>(this);
    }
    // Joins two rings: this ring followed by the other's (or splits one ring).
    void splice(KSDLlist* other) {
        KSDLlist* a1 = prev_;
        KSDLlist* b1 = other->prev_;
        a1->next_ = other;
        b1->next_ = this;
        other->prev_ = a1;
        prev_ = b1;
    }
    template <class T> void totop(T*& head) {
        if (head == this) return;
        unlink();
        if (head) splicering(head);
        head = static_cast<T*>(this);
    }

private:
    void unlink() {
        prev_->next_ = next_;
        next_->prev_ = prev_;
        next_ = prev_ = this;
    }
    // Appends the ring of this node after the last node of the ring at head.
    void splicering(KSDLlist* head) {
        KSDLlist* last = head->prev_;
        KSDLlist* mylast = prev_;
        last->next_ = this;
        mylast->next_ = head;
        head->prev_ = mylast;
        prev_ = last;
    }

    KSDLlist* next_;
    KSDLlist* prev_;
};

// The nodes of the ring at head, head first, as a vector: a snapshot to walk
// while the ring changes under the visit (a visited node may leave the ring,
// or the ring may be rebuilt). With keep, only the nodes it accepts.
template <class T> std::vector<T*> ksringsnapshot(T* head) {
    std::vector<T*> v;
    if (T* n = head) {
        do {
            v.push_back(n);
            n = n->template nextof<T>();
        } while (n != head);
    }
    return v;
}
template <class T, class Keep> std::vector<T*> ksringsnapshot(T* head, Keep keep) {
    std::vector<T*> v;
    if (T* n = head) {
        do {
            if (keep(n)) v.push_back(n);
            n = n->template nextof<T>();
        } while (n != head);
    }
    return v;
}

// The node of the front-script and back-script lists.
class KSInsertnode : public KSDLlist {
public:
    explicit KSInsertnode(KSObject* o) : object(o) {}
    KSObject* object;
    bool removed = false;
};
