#pragma once

#include <functional>
#include <vector>

#include <QByteArray>
#include <QtGlobal>

// One zlib stream of equal records, deflated in bands of whole records on
// the pool threads at once. Each band is deflated on its own, primed with the
// 32 KiB of records before it as its dictionary, so that its matches reach
// back as far as they would in one pass, and ends on a sync flush (the last
// band finishes the stream). The pieces laid end to end are one valid zlib
// stream, and the same bytes whatever the number of threads.
//
// Each band is deflated twice, at zlib's level 3 and by Huffman coding
// alone, and the shorter kept: the first wins where the data repeats (flat
// beds, pages, graphics), the second on the fine grain of photographs,
// where matches cost more than they save. Together they come out about as
// small as level 6 in a fraction of its time.
class BandDeflater {
public:
    // Writes count records from first on into out, bytes_each each; false
    // when it cannot. Called from several threads at once, for ranges that
    // may overlap.
    using Producer = std::function<bool(int first, int count, uchar* out)>;

    // A band holds about this many bytes of records, at least one record.
    static constexpr qint64 default_band_bytes = qint64(1) << 20;

    BandDeflater(int count, int bytes_each, Producer make);

    void set_band_bytes(qint64 bytes);

    // The stream's pieces, one a band: the first begins with the zlib
    // header, the last ends with the Adler-32 checksum of all records.
    // Empty when a band could not be made or deflated.
    std::vector<QByteArray> deflate() const;

private:
    struct Band;

    // How many bands deflate cuts the records into.
    int bands() const;
    // The first record of band b.
    int band_start(int b) const;
    bool deflate_band(int b, Band& band) const;

    int records;
    int record_bytes;
    Producer producer;
    qint64 band_bytes = default_band_bytes;
};
