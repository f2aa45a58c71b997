#include "engine/largeimages.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/largepages.h"

namespace {

// Below this, the waste of aligning to a large page outweighs its gain.
const size_t least_large = size_t(8) << 20;

// The large blocks freed while a Reuse lives, by size.
struct Kept {
    std::mutex lock;
    int reuses = 0;
    std::multimap<size_t, void*> blocks;

    void free_all()
    {
        for (const auto& block : blocks)
            std::free(block.second);
        blocks.clear();
    }
};

Kept& kept()
{
    // Never destroyed, like the allocator that uses it.
    static Kept* const blocks = new Kept;
    return *blocks;
}

// A kept block of that size, or a fresh one once the kept are freed.
void* reused_block(size_t bytes)
{
    Kept& k = kept();
    const std::lock_guard<std::mutex> hold(k.lock);
    const auto found = k.blocks.find(bytes);
    if (found == k.blocks.end()) {
        k.free_all();
        return nullptr;
    }
    void* block = found->second;
    k.blocks.erase(found);
    return block;
}

// Whether the block was kept for reuse rather than freed.
bool kept_block(void* block, size_t bytes)
{
    Kept& k = kept();
    const std::lock_guard<std::mutex> hold(k.lock);
    if (k.reuses == 0)
        return false;
    k.blocks.emplace(bytes, block);
    return true;
}

// OpenCV's own allocator's bookkeeping, with the blocks from aligned_block.
class LargeAllocator : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag,
                           cv::UMatUsageFlags) const override
    {
        size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step) {
                if (data0 && step[i] != cv::Mat::AUTO_STEP)
                    total = step[i];
                else
                    step[i] = total;
            }
            total *= size_t(sizes[i]);
        }
        uchar* data = data0 ? static_cast<uchar*>(data0) : aligned_block(total);
        if (!data)
            CV_Error_(cv::Error::StsNoMem, ("Failed to allocate %llu bytes", static_cast<unsigned long long>(total)));
        cv::UMatData* u = new cv::UMatData(this);
        u->data = u->origdata = data;
        u->size = total;
        if (data0)
            u->flags |= cv::UMatData::USER_ALLOCATED;
        return u;
    }

    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override
    {
        return u != nullptr;
    }

    void deallocate(cv::UMatData* u) const override
    {
        if (!u)
            return;
        CV_Assert(u->urefcount == 0);
        CV_Assert(u->refcount == 0);
        if (!(u->flags & cv::UMatData::USER_ALLOCATED)) {
            if (u->size < least_large || !kept_block(u->origdata, u->size))
                std::free(u->origdata);
            u->origdata = nullptr;
        }
        delete u;
    }

private:
    static uchar* aligned_block(size_t bytes)
    {
        if (bytes >= least_large)
            if (void* block = reused_block(bytes))
                return static_cast<uchar*>(block);
        const size_t align = bytes >= least_large ? Platform::large_page_size() : size_t(64);
        void* block = nullptr;
        if (posix_memalign(&block, align, bytes) != 0)
            return nullptr;
        if (bytes >= least_large)
            Platform::prefer_large_pages(block, bytes);
        return static_cast<uchar*>(block);
    }
};

} // namespace

cv::MatAllocator* LargeImages::allocator()
{
    // Never destroyed: a Mat that outlives the program's statics still
    // frees its pixels through it.
    static LargeAllocator* const large = new LargeAllocator;
    return large;
}

LargeImages::Reuse::Reuse()
{
    Kept& k = kept();
    const std::lock_guard<std::mutex> hold(k.lock);
    ++k.reuses;
}

LargeImages::Reuse::~Reuse()
{
    Kept& k = kept();
    const std::lock_guard<std::mutex> hold(k.lock);
    if (--k.reuses == 0)
        k.free_all();
}
