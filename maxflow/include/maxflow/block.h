// Block allocators: fixed-size records handed out from large blocks, so that
// a caller never asks the system for memory per record.
//
//   DBlock<T>  a pool with a free list: New() and Delete() in any order; a slot
//              given back is the first one handed out again (last in, first out).
//   Block<T>   an append-only store: New(num) hands out num consecutive items;
//              the items are read back in order and emptied all at once with
//              reset(), which keeps the blocks for the next round.
//
// Both obtain zero-filled blocks and keep them until they are destroyed. When
// a block cannot be obtained, the error handler (if any) receives
// "Not enough memory!" and the process ends with exit status 1.
#ifndef MAXFLOW_BLOCK_H
#define MAXFLOW_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <type_traits>

#include "check.h"

namespace maxflow::detail {

// Zero-filled storage for a block: a header followed by `count` records of
// `record_size` bytes starting at `records_offset`. Fatal when the size does
// not fit in size_t or the memory cannot be had.
inline void* allocate_block(std::size_t records_offset, int count, std::size_t record_size,
                            void (*error_handler)(const char*))
{
    const std::size_t limit = (SIZE_MAX - records_offset) / record_size;
    void* storage = static_cast<std::size_t>(count) <= limit
                        ? std::calloc(1, records_offset + static_cast<std::size_t>(count) * record_size)
                        : nullptr;
    if (!storage) fatal(error_handler, "Not enough memory!");
    return storage;
}

// Frees a chain of blocks linked through next_block.
template <class B> void free_chain(B* b)
{
    while (b) {
        B* next = b->next_block;
        std::free(b);
        b = next;
    }
}

// The first multiple of `alignment` at or after `offset`.
constexpr std::size_t align_up(std::size_t offset, std::size_t alignment)
{
    return (offset + alignment - 1) / alignment * alignment;
}

}  // namespace maxflow::detail

template <class T> class Block {
    static_assert(std::is_trivially_copyable<T>::value, "Block hands out raw, zero-filled storage");
    struct block;

public:
    class const_iterator;

    /// An empty store that will obtain blocks of `size` items (size > 0).
    Block(int size, void (*err_function)(const char*) = nullptr);
    /// Frees every block; items handed out become invalid.
    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    /// Room for `num` consecutive items (0 < num <= block size). When the
    /// current block has less room left, the rest of it is never used.
    T* New(int num = 1);

    /// The items handed out since construction or the last reset, block by
    /// block in the order they were obtained.
    const_iterator begin() const { return const_iterator(first_nonempty(first_block)); }
    const_iterator end() const { return const_iterator(nullptr); }
    /// True when nothing was handed out since construction or the last reset.
    bool empty() const { return begin() == end(); }

    /// Forgets every item handed out and keeps the blocks for reuse.
    void reset();

private:
    // A block: the header, then `block_size` items. Items from the first up to
    // item_last have been handed out; blocks after current_block have none.
    struct block {
        T* item_last;       // first item not yet handed out
        T* item_limit;      // one past the last item of the block
        block* next_block;  // the block obtained after this one; null for the last
    };

    static constexpr std::size_t items_offset = maxflow::detail::align_up(sizeof(block), alignof(T));
    static T* items(block* b) { return reinterpret_cast<T*>(reinterpret_cast<char*>(b) + items_offset); }
    static block* first_nonempty(block* b)
    {
        while (b && b->item_last == items(b)) b = b->next_block;
        return b;
    }

    int block_size;                       // items per block
    block* first_block;                   // oldest block; null until one exists
    block* current_block;                 // the block New() serves from
    void (*error_handler)(const char*);   // told about memory exhaustion; may be null

public:
    /// Forward iterator over the handed-out items; invalidated by New() and reset().
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const T& operator*() const { return *item; }
        const T* operator->() const { return item; }
        const_iterator& operator++()
        {
            if (++item == current->item_last) {
                current = first_nonempty(current->next_block);
                item = current ? items(current) : nullptr;
            }
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const { return item == other.item; }
        bool operator!=(const const_iterator& other) const { return item != other.item; }

    private:
        friend class Block;
        explicit const_iterator(block* b) : current(b), item(b ? items(b) : nullptr) {}
        block* current;
        const T* item;
    };
};

template <class T> class DBlock {
    static_assert(std::is_trivially_copyable<T>::value, "DBlock hands out raw, zero-filled storage");

public:
    /// An empty pool that will obtain blocks of `size` slots (size > 0).
    DBlock(int size, void (*err_function)(const char*) = nullptr);
    /// Frees every block; slots still handed out become invalid.
    ~DBlock();
    DBlock(const DBlock&) = delete;
    DBlock& operator=(const DBlock&) = delete;

    /// One slot; its contents are whatever the slot last held.
    T* New();
    /// Gives back a slot that New() handed out; it is the next one handed out.
    void Delete(T* t);

private:
    // A free slot links to the next free one; a handed-out slot is the caller's T.
    union slot {
        T item;
        slot* next_free;
    };
    // A block: this header, then `block_size` slots.
    struct block {
        block* next_block;  // the block obtained before this one; null for the oldest
    };

    static constexpr std::size_t slots_offset = maxflow::detail::align_up(sizeof(block), alignof(slot));
    static slot* slots(block* b) { return reinterpret_cast<slot*>(reinterpret_cast<char*>(b) + slots_offset); }

    int block_size;                       // slots per block
    block* first_block;                   // newest block, head of the chain; null until one exists
    slot* first_free;                     // head of the free list; null when no slot is free
    void (*error_handler)(const char*);   // told about memory exhaustion; may be null
};

// ---------------------------------------------------------------------------
// Block<T>

template <class T>
Block<T>::Block(int size, void (*err_function)(const char*))
    : block_size(size), first_block(nullptr), current_block(nullptr), error_handler(err_function)
{
    MAXFLOW_CHECK(size > 0);
}

template <class T> Block<T>::~Block()
{
    maxflow::detail::free_chain(first_block);
}

template <class T> T* Block<T>::New(int num)
{
    MAXFLOW_CHECK(num > 0 && num <= block_size);
    if (!current_block || current_block->item_limit - current_block->item_last < num) {
        if (current_block && current_block->next_block) {
            // Blocks after the current one were emptied by reset().
            current_block = current_block->next_block;
        } else {
            block* b = static_cast<block*>(
                maxflow::detail::allocate_block(items_offset, block_size, sizeof(T), error_handler));
            b->item_last = items(b);
            b->item_limit = items(b) + block_size;
            b->next_block = nullptr;
            if (current_block) current_block->next_block = b;
            else first_block = b;
            current_block = b;
        }
    }
    T* t = current_block->item_last;
    current_block->item_last += num;
    return t;
}

template <class T> void Block<T>::reset()
{
    for (block* b = first_block; b; b = b->next_block) b->item_last = items(b);
    current_block = first_block;
}

// ---------------------------------------------------------------------------
// DBlock<T>

template <class T>
DBlock<T>::DBlock(int size, void (*err_function)(const char*))
    : block_size(size), first_block(nullptr), first_free(nullptr), error_handler(err_function)
{
    MAXFLOW_CHECK(size > 0);
}

template <class T> DBlock<T>::~DBlock()
{
    maxflow::detail::free_chain(first_block);
}

template <class T> T* DBlock<T>::New()
{
    if (!first_free) {
        block* b = static_cast<block*>(
            maxflow::detail::allocate_block(slots_offset, block_size, sizeof(slot), error_handler));
        slot* s = slots(b);
        first_free = s;
        for (slot* last = s + block_size - 1; s < last; ++s) s->next_free = s + 1;
        s->next_free = nullptr;
        b->next_block = first_block;
        first_block = b;
    }
    slot* s = first_free;
    first_free = s->next_free;
    return &s->item;
}

template <class T> void DBlock<T>::Delete(T* t)
{
    slot* s = reinterpret_cast<slot*>(t);
    s->next_free = first_free;
    first_free = s;
}

#endif
