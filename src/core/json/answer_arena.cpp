#include "json/answer_arena.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

namespace znt::json {

namespace {

// The full-size blocks given back by arenas, for the next ones.
struct BlockStore {
    std::mutex mutex;
    std::vector<void*> blocks;
};

BlockStore& kept()
{
    static auto* k = new BlockStore; // never destroyed: an arena may go after static destruction
    return *k;
}

void* takeFullBlock()
{
    BlockStore& k = kept();
    {
        const std::lock_guard lock(k.mutex);
        if (!k.blocks.empty()) {
            void* b = k.blocks.back();
            k.blocks.pop_back();
            return b;
        }
    }
    return ::operator new(AnswerArena::BlockSize);
}

} // namespace

AnswerArena::~AnswerArena()
{
    BlockStore& k = kept();
    std::vector<void*> surplus;
    {
        const std::lock_guard lock(k.mutex);
        for (const Block& b : blocks_) {
            if (b.alignment == 0 && b.size == BlockSize && k.blocks.size() < KeptBlocks)
                k.blocks.push_back(b.data);
            else if (b.alignment == 0)
                surplus.push_back(b.data);
        }
    }
    for (void* b : surplus)
        ::operator delete(b);
    for (const Block& b : blocks_)
        if (b.alignment != 0)
            ::operator delete(b.data, std::align_val_t(b.alignment));
}

std::size_t AnswerArena::keptBlocks()
{
    BlockStore& k = kept();
    const std::lock_guard lock(k.mutex);
    return k.blocks.size();
}

void* AnswerArena::do_allocate(std::size_t bytes, std::size_t alignment)
{
    const std::size_t pad = (alignment - std::uintptr_t(free_) % alignment) % alignment;
    if (free_ && pad + bytes <= left_) {
        void* p = free_ + pad;
        free_ += pad + bytes;
        left_ -= pad + bytes;
        return p;
    }
    // A large piece (a long text, the table of a big object) gets memory of its own rather than
    // leaving most of a block unused.
    blocks_.reserve(blocks_.size() + 1); // so that memory taken is always recorded
    if (bytes > BlockSize / 4 || alignment > alignof(std::max_align_t)) {
        void* p = ::operator new(bytes, std::align_val_t(alignment));
        blocks_.push_back({p, bytes, alignment});
        return p;
    }
    const std::size_t size = nextSize_;
    void* block = size == BlockSize ? takeFullBlock() : ::operator new(size);
    blocks_.push_back({block, size, 0});
    if (nextSize_ < BlockSize)
        nextSize_ *= 2;
    // Blocks of operator new are aligned for any fundamental type: the piece starts the block.
    free_ = static_cast<char*>(block) + bytes;
    left_ = size - bytes;
    return block;
}

} // namespace znt::json
