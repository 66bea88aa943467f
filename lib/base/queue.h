// Queue: the one list of the library. Values go in at the newest end and normally come out at
// the oldest, so a queue keeps insertion order; a ListCursor walks it oldest to newest without
// changing it. StrList holds texts; CursorList is a queue that carries its own reading position.
#pragma once

#include <cstdint>
#include <list>
#include <utility>

#include "base/str.h"

template <class T>
class ListCursor;

template <class T>
class Queue {
public:
    Queue() = default;
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;
    Queue(Queue&&) noexcept = default;
    Queue& operator=(Queue&&) noexcept = default;
    virtual ~Queue() = default;

    void Push(T value) { nodes_.push_back(std::move(value)); }

    // 1 with the oldest value taken out, 0 when empty.
    int PopFirst(T& out) {
        if (nodes_.empty()) return 0;
        out = std::move(nodes_.front());
        drop(nodes_.begin());
        return 1;
    }
    // 1 with the newest value taken out, 0 when empty.
    int PopLast(T& out) {
        if (nodes_.empty()) return 0;
        out = std::move(nodes_.back());
        drop(std::prev(nodes_.end()));
        return 1;
    }
    // 1 when the oldest value was removed, 0 when empty.
    int DropFirst() {
        if (nodes_.empty()) return 0;
        drop(nodes_.begin());
        return 1;
    }
    void Clear() {
        nodes_.clear();
        ++removals_;
    }

    std::int32_t Count() const { return static_cast<std::int32_t>(nodes_.size()); }
    bool empty() const { return nodes_.empty(); }

    // For range-for over the values, oldest first.
    auto begin() const { return nodes_.begin(); }
    auto end() const { return nodes_.end(); }

private:
    friend class ListCursor<T>;
    void drop(typename std::list<T>::iterator at) {
        nodes_.erase(at);
        ++removals_;  // cursors standing on a node must not follow it out of the list
    }
    std::list<T> nodes_;
    std::uint64_t removals_ = 0;
};

// A reading position on a queue: nowhere at first, on a value after First or Next, and nowhere
// again after the last value. Taking values out of the queue puts its cursors nowhere.
template <class T>
class ListCursor {
public:
    explicit ListCursor(const Queue<T>& list) : list_(&list) {}
    virtual ~ListCursor() = default;

    int First(T& out) {
        standsNowhere();
        return Next(out);
    }

    int Next(T& out) {
        if (!onNode_ || seenRemovals_ != list_->removals_) {
            at_ = list_->nodes_.begin();
        } else {
            ++at_;
        }
        seenRemovals_ = list_->removals_;
        onNode_ = at_ != list_->nodes_.end();
        if (!onNode_) return 0;
        out = *at_;
        return 1;
    }

    void Rewind() { standsNowhere(); }

private:
    void standsNowhere() { onNode_ = false; }
    const Queue<T>* list_;  // the walked list, which outlives the cursor
    typename std::list<T>::const_iterator at_{};
    bool onNode_ = false;
    std::uint64_t seenRemovals_ = 0;
};

// A queue that is also its own cursor.
template <class T>
class CursorList : public Queue<T>, public ListCursor<T> {
public:
    CursorList() : ListCursor<T>(static_cast<const Queue<T>&>(*this)) {}
    using ListCursor<T>::Next;
    using ListCursor<T>::First;
    using ListCursor<T>::Rewind;
};

using StrList = Queue<Str>;
