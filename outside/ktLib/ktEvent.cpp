#include "ktEvent.h"

#include <atomic>
#include <new>
#include <thread>

namespace {

// Under AddressSanitizer every block goes back to the allocator, so that a use
// after free is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCacheFreedBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kCacheFreedBlocks = false;
#else
constexpr bool kCacheFreedBlocks = true;
#endif
#else
constexpr bool kCacheFreedBlocks = true;
#endif

// Freed event blocks, shared by all threads. Bounded, so a burst of events
// does not keep its memory for good. Constant-initialized and never destroyed:
// events may still be freed while other statics are torn down at exit.
class FreeBlockCache
{
public:
    static constexpr std::size_t kMaxBlocks = 4096;

    void* take()
    {
        lock();
        Block* pBlock = m_pFirst;
        if (pBlock) {
            m_pFirst = pBlock->pNext;
            --m_nBlocks;
        }
        unlock();
        return pBlock;
    }

    bool keep(void* pMemory)
    {
        lock();
        const bool bKept = m_nBlocks < kMaxBlocks;
        if (bKept) {
            auto* pBlock = static_cast<Block*>(pMemory);
            pBlock->pNext = m_pFirst;
            m_pFirst = pBlock;
            ++m_nBlocks;
        }
        unlock();
        return bKept;
    }

private:
    struct Block {
        Block* pNext;
    };

    // Held for a few instructions only; a holder that lost its core gets it
    // back sooner when the waiter yields.
    void lock()
    {
        while (m_bLocked.exchange(true, std::memory_order_acquire))
            std::this_thread::yield();
    }

    void unlock() { m_bLocked.store(false, std::memory_order_release); }

    std::atomic<bool> m_bLocked{false};
    Block* m_pFirst = nullptr;
    std::size_t m_nBlocks = 0;
};

FreeBlockCache g_freeBlocks;

} // namespace

namespace ktLib {

ktEvent::ktEvent(QEvent::Type type)
    : QEvent(type)
{
}

ktEvent::~ktEvent() = default;

void* ktEvent::operator new(std::size_t nBytes)
{
    // Classes derived from this one have other sizes: they use the allocator.
    if (kCacheFreedBlocks && nBytes == sizeof(ktEvent)) {
        if (void* pBlock = g_freeBlocks.take())
            return pBlock;
    }
    return ::operator new(nBytes);
}

void ktEvent::operator delete(void* pBlock, std::size_t nBytes) noexcept
{
    if (!pBlock)
        return;
    if (kCacheFreedBlocks && nBytes == sizeof(ktEvent) && g_freeBlocks.keep(pBlock))
        return;
    ::operator delete(pBlock);
}

} // namespace ktLib
