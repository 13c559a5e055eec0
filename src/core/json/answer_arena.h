#pragma once

#include <boost/json/memory_resource.hpp>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace znt::json {

// The memory of one parsed answer. A large answer (tens of megabytes of records) parsed with
// the C allocator costs one allocation per string, list and object, then as many frees, and
// the allocator's bookkeeping over millions of small chunks. Here everything is cut in turn
// from a few blocks and given back at once when the arena goes: freeing a value costs nothing.
//
// Blocks grow from 64 KiB to `BlockSize`. Full-size blocks are kept, up to `KeptBlocks` of them
// (128 MiB) for the whole process, and handed to the next answer's arena: the same memory,
// already mapped and warm, serves each load of a large page. Safe to use from any thread (one
// arena per answer; the kept blocks are shared under a lock).
class AnswerArena final : public boost::json::memory_resource {
public:
    static constexpr std::size_t BlockSize = std::size_t(2) << 20;
    static constexpr std::size_t KeptBlocks = 64;

    AnswerArena() = default;
    ~AnswerArena() override;
    AnswerArena(const AnswerArena&) = delete;
    AnswerArena& operator=(const AnswerArena&) = delete;

    // Full-size blocks kept for the next answers at this moment.
    static std::size_t keptBlocks();

private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }

    struct Block {
        void* data;
        std::size_t size;
        std::size_t alignment; // of an own allocation; 0 for a block of the arena
    };
    std::vector<Block> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
    std::size_t nextSize_ = std::size_t(64) << 10;
};

} // namespace znt::json

template <>
struct boost::json::is_deallocate_trivial<znt::json::AnswerArena> : std::true_type {};
