#include "engine/png/banddeflater.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

#include <QSemaphore>
#include <QThreadPool>

#include <zlib.h>

#include "foundation/memoryguard.h"

namespace {

// What a deflate match may reach back: the window of a zlib stream.
const int window_bytes = 32 * 1024;

// The ways each band is deflated, the shortest result kept.
struct Setting {
    int level;
    int strategy;
};
const Setting settings[] = {{3, Z_DEFAULT_STRATEGY}, {1, Z_HUFFMAN_ONLY}};

struct FreeDeleter {
    void operator()(uchar* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uchar, FreeDeleter>;

void put_big_endian(char* at, quint32 value)
{
    at[0] = char(value >> 24);
    at[1] = char(value >> 16);
    at[2] = char(value >> 8);
    at[3] = char(value);
}

// The zlib header as deflate writes it for the first setting: deflate with
// a 32 KiB window, and the level's speed class, which no decoder reads.
QByteArray zlib_header()
{
    const Setting& first = settings[0];
    const int speed = first.strategy >= Z_HUFFMAN_ONLY || first.level < 2 ? 0
                      : first.level < 6                                   ? 1
                      : first.level == 6                                  ? 2
                                                                          : 3;
    int header = (Z_DEFLATED + (7 << 4)) << 8 | speed << 6;
    header += 31 - header % 31;
    QByteArray bytes(2, Qt::Uninitialized);
    bytes[0] = char(header >> 8);
    bytes[1] = char(header);
    return bytes;
}

// The bytes of a band and the dictionary before them.
struct Span {
    const uchar* data;
    qint64 length;
    qint64 window;
    bool last;
};

// Deflates the span with z as it is set into out, after head free bytes.
bool deflate_span(z_stream& z, const Span& span, int head, QByteArray& out)
{
    if (span.window > 0 && deflateSetDictionary(&z, span.data - span.window, uInt(span.window)) != Z_OK)
        return false;
    qint64 size = head + qint64(deflateBound(&z, uLong(span.length))) + 64;
    out.resize(int(size));
    z.next_in = const_cast<uchar*>(span.data);
    z.avail_in = uInt(span.length);
    qint64 produced = head;
    const int flush = span.last ? Z_FINISH : Z_SYNC_FLUSH;
    while (true) {
        z.next_out = reinterpret_cast<uchar*>(out.data()) + produced;
        z.avail_out = uInt(size - produced);
        const int result = ::deflate(&z, flush);
        produced = size - z.avail_out;
        if (span.last ? result == Z_STREAM_END : z.avail_in == 0 && z.avail_out > 0)
            break;
        if ((result != Z_OK && result != Z_BUF_ERROR) || z.avail_out != 0)
            return false;
        size += size / 2 + 64;
        out.resize(int(size));
    }
    out.resize(int(produced));
    return true;
}

// Runs work(0) to work(count - 1) on the calling thread and on as many pool
// threads as are free now. The calling thread takes part and waits only for
// threads that did start, so it never waits on a pool that is busy, with
// its own job among others. A failed allocation in work is caught there.
//
// QSemaphore::release writes to the semaphore once more after adding its
// count (it clears the waiters' flag), and that count may already have let
// acquire return. The semaphore is therefore held by the helpers too: a
// helper's late write lands in memory still held, not in a frame of this
// thread's stack that a later call has taken, where clearing the top bit of
// a stack guard aborts the process.
void run_on_free_threads(int count, const std::function<void(int)>& work)
{
    std::atomic<int> next{0};
    const auto drain = [&] {
        for (int i = next++; i < count; i = next++)
            U::run_memory_guarded([&] { work(i); });
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    const auto finished = std::make_shared<QSemaphore>();
    int helpers = 0;
    while (helpers < std::min(count - 1, pool->maxThreadCount()) && pool->tryStart([&drain, finished] {
        drain();
        finished->release();
    }))
        ++helpers;
    drain();
    finished->acquire(helpers);
}

} // namespace

struct BandDeflater::Band {
    QByteArray data;
    quint32 adler = 1;
    qint64 length = 0;
    bool ok = false;
};

BandDeflater::BandDeflater(int count, int bytes_each, Producer make)
    : records(count), record_bytes(bytes_each), producer(std::move(make))
{
}

void BandDeflater::set_band_bytes(qint64 bytes)
{
    band_bytes = std::max<qint64>(1, bytes);
}

int BandDeflater::bands() const
{
    if (records <= 0 || record_bytes <= 0)
        return 0;
    const qint64 total = qint64(records) * record_bytes;
    return int(std::min<qint64>(records, std::max<qint64>(1, (total + band_bytes / 2) / band_bytes)));
}

int BandDeflater::band_start(int b) const
{
    return int(qint64(records) * b / bands());
}

bool BandDeflater::deflate_band(int b, Band& band) const
{
    const int first = band_start(b);
    const int last = band_start(b + 1);
    // The records before the band that its dictionary needs.
    const int window_records = std::min(first, (window_bytes + record_bytes - 1) / record_bytes);
    const qint64 window = std::min<qint64>(window_bytes, qint64(window_records) * record_bytes);
    const qint64 length = qint64(last - first) * record_bytes;
    Buffer buffer(static_cast<uchar*>(std::malloc(size_t(length + qint64(window_records) * record_bytes))));
    if (!buffer || !producer(first - window_records, last - first + window_records, buffer.get()))
        return false;
    const uchar* data = buffer.get() + qint64(window_records) * record_bytes;
    band.adler = quint32(adler32_z(1, data, size_t(length)));
    band.length = length;

    z_stream z{};
    if (deflateInit2(&z, settings[0].level, Z_DEFLATED, -15, 8, settings[0].strategy) != Z_OK)
        return false;
    // Room for the zlib header before the first band.
    const int head = b == 0 ? 2 : 0;
    const Span span{data, length, window, b == bands() - 1};
    bool ok = false;
    for (const Setting& setting : settings) {
        if (&setting != settings
            && (deflateReset(&z) != Z_OK || deflateParams(&z, setting.level, setting.strategy) != Z_OK))
            break;
        QByteArray tried;
        if (!deflate_span(z, span, head, tried))
            break;
        if (!ok || tried.size() < band.data.size())
            band.data = std::move(tried);
        ok = true;
    }
    deflateEnd(&z);
    if (!ok)
        return false;
    if (b == 0)
        band.data.replace(0, 2, zlib_header());
    return true;
}

std::vector<QByteArray> BandDeflater::deflate() const
{
    const int count = bands();
    if (count == 0)
        return {};
    std::vector<Band> work(static_cast<size_t>(count));
    run_on_free_threads(count, [&](int b) { work[size_t(b)].ok = deflate_band(b, work[size_t(b)]); });

    std::vector<QByteArray> pieces;
    pieces.reserve(size_t(count));
    uLong adler = 1;
    for (Band& band : work) {
        if (!band.ok)
            return {};
        adler = adler32_combine(adler, band.adler, z_off_t(band.length));
        pieces.push_back(std::move(band.data));
    }
    char checksum[4];
    put_big_endian(checksum, quint32(adler));
    pieces.back().append(checksum, 4);
    return pieces;
}
