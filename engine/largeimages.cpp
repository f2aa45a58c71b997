#include "engine/largeimages.h"

#include <cstdlib>

#include "platform/largepages.h"

namespace {

// Below this, the waste of aligning to a large page outweighs its gain.
const size_t least_large = size_t(8) << 20;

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
            std::free(u->origdata);
            u->origdata = nullptr;
        }
        delete u;
    }

private:
    static uchar* aligned_block(size_t bytes)
    {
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
