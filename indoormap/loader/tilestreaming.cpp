// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The streaming tile generator: the input is read once, and everything that does not fit in the
// memory budget goes through sorted run files on disk. Node positions are joined to the ways that
// use them by sorting the way node references by node id, then the located references by way;
// every way is then cut as in memory. Relations go the same way: their member nodes and ways are
// looked up by sorting the members by id, and the answers back by relation. The pieces of all
// elements are sorted by tile, so that each tile can be put together and written on its own.

#include "tilegenerator_p.h"

#include <osm/abstractreader.h>
#include <osm/abstractwriter.h>
#include <osm/io.h>
#include <osm/o5m.h>
#include <osm/o5mparser.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

using namespace Vantrel;

namespace {
// An OutFile hands its buffer to the system once it holds this much, and an InFile asks for at
// least this much per read unless it is opened with another chunk size.
constexpr std::size_t IoBufferSize = 1 << 20;
// merging in one pass keeps the temporary disk low and saves copying; each run read takes a small
// buffer and an open file
constexpr std::size_t RunReadBuffer = 256 * 1024;
// Even a tiny sort buffer merges this many runs at once. The read buffers may then exceed the sort
// buffer, but the number of merge passes stays low.
constexpr std::size_t MinimumFanIn = 16;
// files that one merge may hold open, of those allowed: several merges run at once
constexpr std::size_t FileShare = 16;
// The RunSorter constructor raises smaller buffers to this, so dividing the sort buffer among many
// threads cannot lead to runs of a few records each.
constexpr std::size_t MinimumSortBuffer = 64 * 1024;

// measured on a 200 MB input: about 65 MB, and 9 MB more for each thread
uint64_t memoryFloorFor(int threads)
{
    constexpr uint64_t MB = uint64_t(1) << 20;
    // One thread gives 64 + 10 = 74 MB and eight give 64 + 80 = 144 MB. A count of zero or less is
    // taken as one thread.
    return 64 * MB + uint64_t(std::max(threads, 1)) * 10 * MB;
}

// node id ranges that are located on threads of their own; each reads all runs of its range at once
constexpr std::size_t MaxLocatingThreads = 8;
// When the list of samples reaches this length, every second one is dropped and the distance
// between samples doubles. The list thus stays bounded for inputs of any size, while still
// covering the ids evenly by node count.
constexpr std::size_t MaxNodeSamples = 4096;
// Second sort key of the records of a tile: nodes take 0, ways 1 plus their place in the input,
// relations a value above RelationSeqBase. TileAssembler depends on this order, because a relation
// piece looks up the ids that the ways before it were given.
constexpr uint64_t NodeSeq = 0;
constexpr uint64_t RelationSeqBase = uint64_t(1) << 62;
// Stored as the first line of the state file. A state with another number is refused on resuming,
// so raise it whenever the state or the layout of the run files changes.
constexpr int StateVersion = 2;

// The last finished phase, as stored in the state file. run() compares these with less-than and
// greater-or-equal, so the values must grow in the order in which the phases run.
enum Phase { NotStarted = 0, Read = 1, Located = 2, WaysCut = 3, RelationsPlaced = 4 };

// Maps signed ids to unsigned keys of the same order by flipping the top bit: -1 becomes
// 0x7fffffffffffffff, 0 becomes 0x8000000000000000 and 1 becomes 0x8000000000000001. Without it,
// negative ids would sort after all positive ones.
uint64_t orderedId(OSM::Id id)
{
    return static_cast<uint64_t>(id) ^ (uint64_t(1) << 63);
}

// The column goes into the upper half and the row into the lower, so the numeric order of keys is
// the order of TileIndex. Column 3, row 5 becomes 0x0000000300000005, which sorts before any tile
// of column 4. writeTiles() steps through the empty tiles in the same order.
uint64_t tileKey(TileIndex t)
{
    return (uint64_t(t.x) << 32) | t.y;
}

TileIndex tileOfKey(uint64_t key)
{
    return TileIndex{uint32_t(key >> 32), uint32_t(key & 0xffffffffu)};
}

// --- record encoding ---

struct Encoder {
    // The bytes encoded so far. Callers reuse one encoder and clear this before each record, which
    // keeps the allocated memory; a forgotten clear would glue two records together.
    std::string s;
    // Numbers are written as varints, seven bits to a byte, so small values take one byte. This is
    // why ids are written as differences and keys are biased.
    void u(uint64_t v)
    {
        uint8_t b[OSM::O5m::MaxVarintLength];
        s.append(reinterpret_cast<const char *>(b), OSM::O5m::encodeUnsigned(v, b));
    }
    // Zigzag folds the sign into the lowest bit, so small negative numbers stay short too: -1 is
    // written as 1, 1 as 2 and -3 as 5.
    void i(int64_t v) { u(OSM::O5m::zigzagEncode(v)); }
    // The length comes first, so the text may hold any bytes, a zero byte included, and a reader
    // can step over it without looking inside.
    void str(std::string_view v)
    {
        u(v.size());
        s.append(v);
    }
    void tags(const std::vector<OSM::Tag> &tags)
    {
        u(tags.size());
        for (const auto &t : tags) {
            // A tag without a key name is still written, with an empty name, so that the number of
            // tags written before stays right.
            str(t.key.name() ? std::string_view(t.key.name()) : std::string_view());
            str(std::string_view(t.value.constData(), t.value.size()));
        }
    }
    // Minimum before maximum and latitude before longitude; Decoder::box() reads the four numbers
    // back in exactly this order.
    void box(OSM::BoundingBox b)
    {
        u(b.min.latitude);
        u(b.min.longitude);
        u(b.max.latitude);
        u(b.max.longitude);
    }
};

// Reads what Encoder wrote, field by field in the same order. It only points into the bytes it is
// given, so these must stay in place while it is used. Running out of data clears ok and yields
// zeros or empty strings, which lets callers read several fields and check once at the end.
struct Decoder {
    const uint8_t *it;
    const uint8_t *end;
    bool ok = true;
    explicit Decoder(std::string_view v)
        : it(reinterpret_cast<const uint8_t *>(v.data()))
        , end(it + v.size())
    {
    }
    uint64_t u()
    {
        if (it >= end) {
            ok = false;
            return 0;
        }
        return OSM::O5m::decodeUnsigned(it, end);
    }
    int64_t i() { return OSM::O5m::zigzagDecode(u()); }
    uint32_t u32() { return static_cast<uint32_t>(u()); }
    std::string_view str()
    {
        const auto n = u();
        // The length is compared with what is left before it is used, so a damaged length cannot
        // make the view reach past the record. Moving to the end makes the reads that follow fail
        // as well.
        if (n > static_cast<uint64_t>(end - it)) {
            ok = false;
            it = end;
            return {};
        }
        const std::string_view v(reinterpret_cast<const char *>(it), n);
        it += n;
        return v;
    }
    // Keys are stored by name and made anew in the data set of the reader, so the tags belong to
    // @p keys and that data set must live as long as they do. The loop also ends on ok, so a
    // damaged count cannot keep it running after the data is used up.
    void tags(std::vector<OSM::Tag> &tags, OSM::DataSet &keys)
    {
        const auto n = u();
        for (uint64_t k = 0; k < n && ok; ++k) {
            const std::string key(str());
            const auto value = str();
            tags.push_back(OSM::Tag{keys.makeTagKey(key.c_str(), OSM::StringMemory::Transient), QByteArray(value.data(), qsizetype(value.size()))});
        }
        // The tags were written in the order they had with the keys of another data set. They are
        // sorted again so that they are in order for the keys made here.
        std::sort(tags.begin(), tags.end());
    }
    OSM::BoundingBox box()
    {
        OSM::BoundingBox b;
        b.min.latitude = u32();
        b.min.longitude = u32();
        b.max.latitude = u32();
        b.max.longitude = u32();
        return b;
    }
};

// --- temporary files ---

// shared by the threads that cut ways, each with run files of its own
class TempArea
{
public:
    // All names handed to path() and remove() are relative to this directory, and scan() counts
    // every file directly in it.
    QString dir;
    // The most bytes the temporary files may take together; 0 means no limit. prepare() sets
    // either this or keepFree, depending on whether the size of the input is known.
    uint64_t limit = 0;
    // when more is not known: the run stops once less than this is free
    uint64_t keepFree = 0;

    [[nodiscard]] QString path(const QString &name) const { return dir + QLatin1Char('/') + name; }
    // Called with the bytes that have just been written. It returns false for good once any error
    // is recorded, by whichever thread, and this is how one full disk or failed write stops all
    // writers.
    bool account(uint64_t bytes)
    {
        std::lock_guard lock(m_mutex);
        m_used += bytes;
        m_peak = std::max(m_peak, m_used);
        if (limit > 0 && m_used > limit && m_error.isEmpty()) {
            m_error = QStringLiteral("temporary files grew past the %1 MB stated at the start").arg(limit >> 20);
        }
        if (keepFree > 0 && m_error.isEmpty()) {
            // The encoded name is computed once and kept, as this check runs again each time a
            // buffer has been written.
            if (m_encodedDir.isEmpty()) {
                m_encodedDir = QFile::encodeName(dir);
            }
            struct statvfs fs {
            };
            if (::statvfs(m_encodedDir.constData(), &fs) == 0 && uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize) < keepFree) {
                m_error = QStringLiteral("less than %1 MB free in %2: stopped before the disk is full (the temporary disk an input on "
                                         "standard input needs is not known up front)")
                              .arg(keepFree >> 20)
                              .arg(dir);
            }
        }
        return m_error.isEmpty();
    }
    void remove(const QString &name)
    {
        const QFileInfo info(path(name));
        if (info.exists()) {
            std::lock_guard lock(m_mutex);
            // Files that are cut short or were never counted could make the sum go below zero,
            // which for an unsigned number would be a huge value; so at most what is counted is
            // taken off. The peak is left alone, since it is reported at the end.
            m_used -= std::min<uint64_t>(m_used, uint64_t(info.size()));
            QFile::remove(info.filePath());
        }
    }
    // Counts afresh what lies in the directory, so that the run files a resumed run takes over are
    // part of the use and of the limit.
    void scan()
    {
        std::lock_guard lock(m_mutex);
        m_used = 0;
        for (const auto &info : QDir(dir).entryInfoList(QDir::Files)) {
            m_used += uint64_t(info.size());
        }
        m_peak = std::max(m_peak, m_used);
    }
    // the first error stays
    void fail(const QString &error)
    {
        std::lock_guard lock(m_mutex);
        if (m_error.isEmpty()) {
            m_error = error;
        }
    }
    [[nodiscard]] bool failed() const
    {
        std::lock_guard lock(m_mutex);
        return !m_error.isEmpty();
    }
    [[nodiscard]] QString error() const
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }
    [[nodiscard]] uint64_t used() const
    {
        std::lock_guard lock(m_mutex);
        return m_used;
    }
    [[nodiscard]] uint64_t peak() const
    {
        std::lock_guard lock(m_mutex);
        return m_peak;
    }

private:
    mutable std::mutex m_mutex;
    uint64_t m_used = 0;
    uint64_t m_peak = 0;
    QString m_error;
    QByteArray m_encodedDir;
};

// A buffered file that accounts for its bytes in the TempArea. Errors are not returned by write();
// they are kept in the TempArea and come out as false from flush() or close(). A caller that
// writes many records therefore needs to check only the close. open() must come before any write.
class OutFile
{
public:
    OutFile() = default;
    OutFile(const OutFile &) = delete;
    OutFile &operator=(const OutFile &) = delete;
    ~OutFile()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    bool open(TempArea &temp, const QString &name)
    {
        m_temp = &temp;
        m_name = temp.path(name);
        // An existing file of that name is cut to nothing, so output that an interrupted attempt
        // left under the same name is not mixed with the new one.
        m_fd = ::open(QFile::encodeName(m_name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_fd < 0) {
            return fail();
        }
        return true;
    }
    void write(std::string_view data)
    {
        m_size += data.size();
        m_buffer.append(data);
        if (m_buffer.size() >= IoBufferSize) {
            flush();
        }
    }
    bool flush()
    {
        // After an error anywhere in the run the data is thrown away instead of written. Threads
        // that still produce records then neither fill the disk further nor let their buffers
        // grow.
        if (m_temp->failed()) {
            m_buffer.clear();
            return false;
        }
        std::size_t done = 0;
        // The system may take only part of the buffer or be interrupted by a signal, so this goes
        // on from where it stopped until all is written.
        while (done < m_buffer.size()) {
            const auto n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                m_buffer.clear();
                return fail();
            }
            done += std::size_t(n);
        }
        const bool ok = m_temp->account(m_buffer.size());
        m_buffer.clear();
        return ok;
    }
    // what was written so far
    [[nodiscard]] uint64_t size() const { return m_size; }
    bool close()
    {
        const bool ok = flush();
        // The descriptor is given up even when the flush failed. An error from closing is recorded
        // only if there was none before, as it can be the first sign that the data did not reach
        // the disk.
        if (m_fd >= 0 && ::close(m_fd) != 0 && ok) {
            m_fd = -1;
            return fail();
        }
        m_fd = -1;
        return ok;
    }

private:
    bool fail()
    {
        m_temp->fail(QStringLiteral("cannot write %1: %2").arg(m_name, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }

    TempArea *m_temp = nullptr;
    QString m_name;
    int m_fd = -1;
    std::string m_buffer;
    // Counts what was handed to write(), buffered bytes included. read() relies on this when it
    // notes the offset of a node record in nodes.pos before writing that record.
    uint64_t m_size = 0;
};

// Reads a file through a window of buffered bytes: ensure() fills it, data() and available() show
// it, consume() moves past what was used. Pointers from data() are void after the next ensure(),
// which may move or reallocate the buffer, so readers keep offsets and fetch the pointer again.
class InFile
{
public:
    InFile() = default;
    InFile(const InFile &) = delete;
    InFile &operator=(const InFile &) = delete;
    ~InFile()
    {
        // Standard input is not ours to close; any descriptor opened here is above it.
        if (m_fd > STDIN_FILENO) {
            ::close(m_fd);
        }
    }

    bool open(const QString &name, std::size_t chunk = IoBufferSize)
    {
        m_name = name;
        m_chunk = chunk;
        m_fd = name == QLatin1String("-") ? STDIN_FILENO : ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) {
            error = QStringLiteral("cannot open %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        return true;
    }
    // What is buffered belongs to the old place and is dropped, and the end mark is cleared so
    // that reading can go on.
    bool seek(uint64_t offset)
    {
        m_pos = m_end = 0;
        m_eof = false;
        if (::lseek(m_fd, off_t(offset), SEEK_SET) < 0) {
            error = QStringLiteral("cannot read %1: %2").arg(m_name, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        return true;
    }
    // makes @p n bytes available at data(); false when the file ends (or fails) before
    bool ensure(std::size_t n)
    {
        if (m_end - m_pos >= n) {
            return true;
        }
        // The unread bytes move to the front, so the buffer grows with the largest record and not
        // with the file. With 10 bytes left and 100 asked for, the 10 are moved and a whole chunk
        // is read behind them.
        if (m_pos > 0) {
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(m_pos));
            m_end -= m_pos;
            m_pos = 0;
        }
        while (m_end < n && !m_eof) {
            // Asks for a full chunk even if a few bytes would do, to keep the number of reads low.
            // A read may still return less, for instance from a pipe, and then the loop goes on
            // until @p n is reached or the file ends.
            const auto want = std::max(n - m_end, m_chunk);
            if (m_buffer.size() < m_end + want) {
                m_buffer.resize(m_end + want);
            }
            const auto r = ::read(m_fd, m_buffer.data() + m_end, want);
            if (r < 0 && errno == EINTR) {
                continue;
            }
            if (r < 0) {
                error = QStringLiteral("cannot read %1: %2").arg(m_name, QString::fromLocal8Bit(std::strerror(errno)));
                // A failed read is treated as the end of the file, so that no caller loops on it.
                // The two cases differ only in that error is set.
                m_eof = true;
                break;
            }
            if (r == 0) {
                m_eof = true;
            }
            m_end += std::size_t(r);
        }
        return m_end - m_pos >= n;
    }
    [[nodiscard]] std::size_t available() const { return m_end - m_pos; }
    [[nodiscard]] const uint8_t *data() const { return m_buffer.data() + m_pos; }
    // @p n must not be more than available(); this is not checked here.
    void consume(std::size_t n)
    {
        m_pos += n;
        m_consumed += n;
    }
    [[nodiscard]] uint64_t consumed() const { return m_consumed; }
    // Not a mere query: it may read from the file to find out, and so voids pointers taken from
    // data() before.
    [[nodiscard]] bool atEnd()
    {
        ensure(1);
        return available() == 0;
    }

    QString error;

private:
    QString m_name;
    int m_fd = -1;
    std::vector<uint8_t> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    std::size_t m_chunk = IoBufferSize;
    uint64_t m_consumed = 0;
    bool m_eof = false;
};

// --- external sort of (hi, lo, payload) records ---

struct Record {
    // The keys of a record, compared first by hi and then by lo; the payload takes no part in the
    // comparison. What they mean is up to each sorter, for example the tile and the place within
    // the tile for the records of tiles.
    uint64_t hi = 0;
    uint64_t lo = 0;
    std::string payload;
};

// Reads one sorted run. Each record in it is three varints, the biased first key, the second key
// and the payload's length, followed by the payload, as written by writeRun() and mergeInto(). @p
// bias must be the one the run was written with, or the keys come out wrong and the merge out of
// order.
class RunReader
{
public:
    explicit RunReader(uint64_t bias)
        : m_bias(bias)
    {
    }
    bool open(const QString &name) { return m_in.open(name, RunReadBuffer); }
    // false at the end of the run; a damaged run sets error
    bool next(Record &r)
    {
        if (m_in.atEnd()) {
            return false;
        }
        // Brings in enough for the three numbers at their longest. Near the end of a run fewer
        // bytes may be left, which is fine as long as the record itself is whole; the check after
        // the length is read decides that.
        m_in.ensure(3 * OSM::O5m::MaxVarintLength);
        const auto *it = m_in.data();
        const auto *end = it + m_in.available();
        r.hi = OSM::O5m::decodeUnsigned(it, end) ^ m_bias;
        r.lo = OSM::O5m::decodeUnsigned(it, end);
        const auto len = OSM::O5m::decodeUnsigned(it, end);
        // Kept as an offset and not as a pointer, because the next ensure() may move the buffer.
        const auto head = std::size_t(it - m_in.data());
        if (!m_in.ensure(head + len)) {
            error = QStringLiteral("damaged run file");
            return false;
        }
        r.payload.assign(reinterpret_cast<const char *>(m_in.data() + head), len);
        m_in.consume(head + len);
        return true;
    }
    [[nodiscard]] uint64_t consumed() const { return m_in.consumed(); }
    QString error;

private:
    uint64_t m_bias;
    InFile m_in;
};

// Sorts more records than fit in memory. add() collects them and writes a sorted run whenever half
// the buffer is full; startMerge() then opens all runs and next() hands out the records in key
// order. Runs are found by file name, so one phase may fill a sorter and a later one, or a resumed
// program, may merge it with a new object of the same name and bias. One object is used by one
// thread at a time.
class RunSorter
{
public:
    // @p bias is flipped into the first key in the files, so that keys near it take few bytes there
    RunSorter(TempArea &temp, QString name, std::size_t bufferBytes, uint64_t bias = 0)
        : m_temp(temp)
        , m_name(std::move(name))
        , m_bufferBytes(std::max(bufferBytes, MinimumSortBuffer))
        , m_bias(bias)
    {
        // Numbering goes on after the runs that exist already, so a sorter made to add to or merge
        // earlier runs does not overwrite them: with refs-00.000004.run present the next run gets
        // number 5.
        for (const auto &r : QDir(m_temp.dir).entryList({m_name + QStringLiteral(".*.run")}, QDir::Files)) {
            m_nextRun = std::max(m_nextRun, r.section(QLatin1Char('.'), -2, -2).toInt() + 1);
        }
    }

    // what an interrupted earlier attempt at the same phase left
    void clear()
    {
        for (const auto &r : QDir(m_temp.dir).entryList({m_name + QStringLiteral(".*.run")}, QDir::Files)) {
            m_temp.remove(r);
        }
        m_nextRun = 0;
    }

    // The thread that writes a run uses this object, so it must have ended before the members go
    // away.
    ~RunSorter() { waitForFlush(); }
    RunSorter(const RunSorter &) = delete;
    RunSorter &operator=(const RunSorter &) = delete;

    // The payload is copied into one large string and the entry keeps its offset, which spares an
    // allocation for each record. False means that writing has failed and the caller should stop;
    // the reason is in the TempArea.
    bool add(uint64_t hi, uint64_t lo, std::string_view payload)
    {
        m_entries.push_back(Entry{hi, lo, m_arena.size(), payload.size()});
        // Entries count as well as payloads, since many records have no payload at all. With the
        // smallest buffer of 64 KB and entries of 32 bytes, 1024 records without payload fill half
        // of it and start a run.
        m_arena.append(payload);
        // half the buffer fills while the other half is sorted and written
        if (m_arena.size() + m_entries.size() * sizeof(Entry) >= m_bufferBytes / 2) {
            return startFlush();
        }
        return !m_temp.failed();
    }

    // writes what is held in memory as a run of its own, and waits until it is written
    bool flush() { return startFlush() && waitForFlush(); }

    // opens the runs for reading in order, merging them down to a few first
    bool startMerge()
    {
        if (!flush()) {
            return false;
        }
        auto runs = runFiles();
        const auto fanIn = qsizetype(maximumFanIn());
        // Merges the first runs into one and puts that at the end, until few enough are left to
        // open together. With 40 runs and a fan-in of 16 the count goes from 40 to 25 to 10, and
        // these 10 are read at once.
        while (runs.size() > fanIn) {
            QStringList group = runs.mid(0, fanIn);
            runs = runs.mid(fanIn);
            const auto merged = runName(m_nextRun++);
            if (!mergeInto(group, merged)) {
                return false;
            }
            runs.push_back(merged);
        }
        // Taken after the merging passes, so that fraction() measures just the final reading.
        m_totalBytes = 0;
        for (const auto &r : runs) {
            m_totalBytes += uint64_t(QFileInfo(m_temp.path(r)).size());
        }
        return openAll(runs);
    }

    // Hands out the smallest record left and refills the heap from the run it came from, so each
    // open run has at most one record in the heap. False means either the end or a damaged run, so
    // callers have to look at error once their loop ends.
    bool next(Record &r)
    {
        if (m_heap.empty()) {
            return false;
        }
        const auto top = m_heap.top();
        m_heap.pop();
        r = std::move(m_current[top.run]);
        advance(top.run);
        return error.isEmpty();
    }

    // Counts bytes handed out by the readers, not records, as the number of records is not known.
    // Without any data it reports that all is done.
    [[nodiscard]] double fraction() const
    {
        uint64_t done = 0;
        for (const auto &reader : m_readers) {
            done += reader->consumed();
        }
        return m_totalBytes > 0 ? double(done) / double(m_totalBytes) : 1.0;
    }

    // The readers are closed before their files are deleted. Like the merge, this takes in the
    // runs of sorters whose names continue this one's, so removing "answers" also removes
    // "answers-n" and "answers-w".
    void remove()
    {
        m_readers.clear();
        m_heap = {};
        for (const auto &r : runFiles()) {
            m_temp.remove(r);
        }
    }

    QString error;

private:
    struct Entry {
        uint64_t hi;
        uint64_t lo;
        std::size_t offset;
        std::size_t length;
    };
    // The comparison is turned around because std::priority_queue puts the largest item on top and
    // the merge needs the smallest.
    struct HeapItem {
        uint64_t hi;
        uint64_t lo;
        std::size_t run;
        // earlier runs first among equal keys, which keeps the sort stable
        bool operator<(const HeapItem &o) const { return std::tie(hi, lo, run) > std::tie(o.hi, o.lo, o.run); }
    };

    // Sorting and writing happen on a thread of their own while add() fills the next half. Waiting
    // for the previous run first means that no more than two halves are held at a time, and that a
    // failure of that run is noticed before more work is started.
    bool startFlush()
    {
        if (!waitForFlush()) {
            return false;
        }
        if (m_entries.empty()) {
            return true;
        }
        // The run's name is taken here, on the calling thread, so the numbers follow the order in
        // which records came in and the counter needs no lock.
        m_flushing = std::thread([this, entries = std::move(m_entries), arena = std::move(m_arena), name = runName(m_nextRun++)]() mutable {
            m_flushOk = writeRun(entries, arena, name);
        });
        // What a moved-from container holds is not specified, so both are set to empty before new
        // records go in.
        m_entries = {};
        m_arena = {};
        return true;
    }

    bool waitForFlush()
    {
        if (m_flushing.joinable()) {
            m_flushing.join();
        }
        // The thread sets m_flushOk, and it is read after the join, so the flag needs no lock.
        // With no flush under way it still tells how the last one ended.
        return m_flushOk && !m_temp.failed();
    }

    bool writeRun(std::vector<Entry> &entries, const std::string &arena, const QString &name)
    {
        // the offset keeps records of one key in the order they came, without the buffer a stable sort takes
        std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
            return std::tie(a.hi, a.lo, a.offset) < std::tie(b.hi, b.lo, b.offset);
        });
        OutFile out;
        if (!out.open(m_temp, name)) {
            return false;
        }
        Encoder e;
        for (const auto &entry : entries) {
            e.s.clear();
            // The bias is flipped out of the key only in the file; sorting uses the real key. With
            // the bias of orderedId(0), id 5 has the key 0x8000000000000005 but is stored as 5, in
            // one byte.
            e.u(entry.hi ^ m_bias);
            e.u(entry.lo);
            e.u(entry.length);
            out.write(e.s);
            out.write(std::string_view(arena).substr(entry.offset, entry.length));
        }
        return out.close();
    }

    // as many runs as read buffers fit in the sort buffer, and as files may be open
    [[nodiscard]] std::size_t maximumFanIn() const
    {
        // The fallback if the system does not tell its limit: 1024 files shared by 16 merges leave
        // 64 for each.
        std::size_t byFiles = 1024 / FileShare;
        rlimit files{};
        if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
            byFiles = files.rlim_cur == RLIM_INFINITY ? std::size_t(1) << 16 : std::size_t(files.rlim_cur) / FileShare;
        }
        // A buffer of 64 MB has room for 256 read buffers, but with 1024 open files allowed only
        // 64 runs are merged at once. A buffer of 1 MB has room for 4, which is raised to 16.
        return std::max(MinimumFanIn, std::min(m_bufferBytes / RunReadBuffer, byFiles));
    }

    // The number is padded to six digits because runFiles() sorts by name, and unpadded 10 would
    // come before 9.
    QString runName(int n) const { return QStringLiteral("%1.%2.run").arg(m_name).arg(n, 6, 10, QLatin1Char('0')); }
    // of this sorter and of those whose names continue this one's ("tiles" merges "tiles1", "tiles3", ...)
    QStringList runFiles() const { return QDir(m_temp.dir).entryList({m_name + QStringLiteral("*.run")}, QDir::Files, QDir::Name); }

    // Loads the first record of every run into the heap. An empty run adds nothing and simply
    // takes no further part.
    bool openAll(const QStringList &runs)
    {
        m_readers.clear();
        m_current.clear();
        m_heap = {};
        for (const auto &r : runs) {
            auto reader = std::make_unique<RunReader>(m_bias);
            if (!reader->open(m_temp.path(r))) {
                error = QStringLiteral("cannot open run file %1").arg(r);
                return false;
            }
            m_readers.push_back(std::move(reader));
            m_current.emplace_back();
            advance(m_readers.size() - 1);
        }
        return error.isEmpty();
    }

    // Must be called once for each record taken from a run. A run that has ended puts nothing into
    // the heap, and when the heap is empty the merge is over.
    void advance(std::size_t run)
    {
        auto &r = m_current[run];
        if (m_readers[run]->next(r)) {
            m_heap.push(HeapItem{r.hi, r.lo, run});
        } else if (!m_readers[run]->error.isEmpty()) {
            error = m_readers[run]->error;
        }
    }

    bool mergeInto(const QStringList &group, const QString &target)
    {
        if (!openAll(group)) {
            return false;
        }
        OutFile out;
        if (!out.open(m_temp, target)) {
            return false;
        }
        Record r;
        Encoder e;
        while (next(r)) {
            e.s.clear();
            e.u(r.hi ^ m_bias);
            e.u(r.lo);
            e.u(r.payload.size());
            out.write(e.s);
            out.write(r.payload);
        }
        m_readers.clear();
        if (!error.isEmpty() || !out.close()) {
            return false;
        }
        // The sources go only after the merged run is written and closed. Until then both lie on
        // disk, so a merge needs as much extra space as its group takes.
        for (const auto &g : group) {
            m_temp.remove(g);
        }
        return true;
    }

    TempArea &m_temp;
    QString m_name;
    std::size_t m_bufferBytes;
    uint64_t m_bias;
    int m_nextRun = 0;
    std::vector<Entry> m_entries;
    std::string m_arena;
    std::thread m_flushing;
    bool m_flushOk = true;
    std::vector<std::unique_ptr<RunReader>> m_readers;
    std::vector<Record> m_current;
    std::priority_queue<HeapItem> m_heap;
    uint64_t m_totalBytes = 0;
};

// --- input read as a stream, through a reader's element sink ---

// the length of the first blob header, then that header's type
bool startsAsPbf(QIODevice &io)
{
    // One tag byte, a length of nine and the nine letters of the type. sizeof also counts the
    // closing zero, hence the minus one: 11 bytes are compared, after 4 bytes of length that are
    // skipped. Peeking leaves the position alone, so standard input can still be read from its
    // first byte.
    static constexpr char PbfStart[] = "\x0a\x09OSMHeader";
    constexpr qint64 PbfStartLength = sizeof(PbfStart) - 1;
    return io.peek(4 + PbfStartLength).mid(4) == QByteArrayView(PbfStart, PbfStartLength);
}

// Passes each element from a reader to a callback as soon as it is parsed, so that the input never
// has to be held as a whole. A callback that returns false stops the reading for good. The owner
// of the callbacks has to remember why it refused; here the outcome is just "stopped".
class ElementStream : public OSM::ElementSink
{
public:
    std::function<bool(OSM::Node &&)> onNode;
    std::function<bool(OSM::Way &&)> onWay;
    std::function<bool(OSM::Relation &&)> onRelation;
    std::function<bool(uint64_t)> onProgress;
    // Holds the keys and roles of the elements handed out, so elements must not be kept longer
    // than this stream. StreamRun encodes them by name at once.
    OSM::DataSet keys;
    QString error;

    bool read(const QString &fileName)
    {
        const bool standardInput = fileName == QLatin1String("-");
        QFile file;
        const bool opened = standardInput ? file.open(STDIN_FILENO, QIODevice::ReadOnly)
                                          : (file.setFileName(fileName), file.open(QIODevice::ReadOnly));
        if (!opened) {
            error = QStringLiteral("cannot open %1: %2").arg(fileName, file.errorString());
            return false;
        }
        auto reader = readerFor(fileName, file);
        reader->setElementSink(this);
        reader->read(&file);
        if (!file.isSequential()) {
            m_consumed = uint64_t(std::max<qint64>(file.pos(), 0));
        }
        // An interruption also sets m_stopped, so it is asked for first. StreamRun::read()
        // compares the text "interrupted" to tell the two apart, so the wording matters.
        if (m_interrupted) {
            error = QStringLiteral("interrupted");
        } else if (m_stopped) {
            error = QStringLiteral("stopped");
        } else if (reader->hasError()) {
            error = reader->errorString();
        } else if (!reader->isComplete()) {
            // An input that breaks off without a reading error is still refused here, as tiles
            // made from it would silently lack data.
            error = QStringLiteral("incomplete or damaged: %1").arg(reader->incompleteReason());
        }
        return error.isEmpty();
    }

    [[nodiscard]] uint64_t consumed() const { return m_consumed; }

    bool node(OSM::Node &&node) override { return pass(onNode, std::move(node)); }
    bool way(OSM::Way &&way) override { return pass(onWay, std::move(way)); }
    bool relation(OSM::Relation &&relation) override { return pass(onRelation, std::move(relation)); }
    bool progress(uint64_t bytesRead) override
    {
        // Noted even when the reading has been stopped. The callback is not asked again after
        // that, so the caller gets no further progress once it has said stop.
        m_consumed = bytesRead;
        if (!m_stopped && onProgress && !onProgress(bytesRead)) {
            m_stopped = m_interrupted = true;
        }
        return !m_stopped;
    }

private:
    // PBF tells itself by its first bytes (standard input has no name); otherwise by name, o5m if unsure
    std::unique_ptr<OSM::AbstractReader> readerFor(const QString &fileName, QFile &file)
    {
        if (startsAsPbf(file)) {
            if (auto reader = OSM::IO::readerForFileName(u".osm.pbf", &keys)) {
                return reader;
            }
        }
        if (auto reader = OSM::IO::readerForFileName(fileName, &keys)) {
            return reader;
        }
        return std::make_unique<OSM::O5mParser>(&keys);
    }

    template <typename Callback, typename Element>
    bool pass(const Callback &callback, Element &&element)
    {
        // a reader may hand over a few more after being told to stop
        if (!m_stopped && !callback(std::forward<Element>(element))) {
            m_stopped = true;
        }
        return !m_stopped;
    }

    uint64_t m_consumed = 0;
    bool m_stopped = false;
    bool m_interrupted = false;
};

// --- element records ---

void encodeWay(Encoder &e, const OSM::Way &way)
{
    e.i(way.id);
    e.u(way.nodes.size());
    OSM::Id prev = 0;
    for (const auto id : way.nodes) {
        // Ids are stored as the difference to the one before, as the nodes of a way often have
        // neighbouring ids: 1000, 1001, 1003 is stored as 1000, 1, 2. decodeWay() adds them up
        // again from 0.
        e.i(id - prev);
        prev = id;
    }
    e.tags(way.tags);
}

bool decodeWay(Decoder &d, OSM::Way &way, OSM::DataSet &keys)
{
    way.id = d.i();
    const auto n = d.u();
    // Every id takes at least one byte, so a count above the bytes left is a sign of damage.
    // Without this check a damaged count could ask for a vast amount of memory in the resize
    // below.
    if (n > uint64_t(d.end - d.it)) {
        return false;
    }
    way.nodes.resize(n);
    OSM::Id prev = 0;
    for (auto &id : way.nodes) {
        id = prev += d.i();
    }
    d.tags(way.tags, keys);
    return d.ok;
}

// scanRelation() reads the same layout without this function's counterpart, so a change here has
// to be made in decodeMembers() and there too. The role is stored by name, empty if there is none,
// as roles of one data set mean nothing in another.
void encodeMembers(Encoder &e, const std::vector<OSM::Member> &members)
{
    e.u(members.size());
    for (const auto &m : members) {
        e.u(uint64_t(m.type()));
        e.i(m.id);
        e.str(m.role().isValid() ? std::string_view(m.role().name()) : std::string_view());
    }
}

bool decodeMembers(Decoder &d, std::vector<OSM::Member> &members, OSM::DataSet &keys)
{
    const auto n = d.u();
    if (n > uint64_t(d.end - d.it)) {
        return false;
    }
    members.reserve(n);
    for (uint64_t k = 0; k < n && d.ok; ++k) {
        OSM::Member m;
        m.setType(static_cast<OSM::Type>(d.u() & 3));
        m.id = d.i();
        const std::string role(d.str());
        m.setRole(keys.makeRole(role.c_str(), OSM::StringMemory::Transient));
        members.push_back(m);
    }
    return d.ok;
}

void encodeRelation(Encoder &e, const OSM::Relation &rel)
{
    // The id has to stay first and the members second: rankRelations() reads just the id of a
    // record, and scanRelation() stops after the members without looking at the tags.
    e.i(rel.id);
    encodeMembers(e, rel.members);
    e.tags(rel.tags);
}

bool decodeRelation(Decoder &d, OSM::Relation &rel, OSM::DataSet &keys)
{
    rel.id = d.i();
    decodeMembers(d, rel.members, keys);
    d.tags(rel.tags, keys);
    return d.ok;
}

// records of a tile
enum RecordType : uint8_t { NodeRecord = 'N', WholeWayRecord = 'W', WayPiecesRecord = 'P', WholeRelationRecord = 'R', RelationPieceRecord = 'Q' };

// All records of one tile in the order of their second key: nodes, then ways, then relations with
// members before the relations that contain them. A tile without data has no records and is still
// written if it lies in the area.
struct TileJob {
    TileIndex tile;
    std::vector<std::string> records;
};

// Puts one tile together from its records in the order the in-memory generator makes them.
class TileAssembler
{
public:
    TileAssembler(const TileGeneratorPrivate &gen)
        : m_gen(gen)
    {
    }

    bool assemble(const std::vector<std::string> &records, OSM::DataSet &tile)
    {
        tile.nodes.clear();
        tile.ways.clear();
        tile.relations.clear();
        // Ids of pieces count from -1 in each tile, so what the maps say about the previous tile
        // is wrong for this one. The keys in m_keys do stay, as tiles mostly share them.
        m_wayIds.clear();
        m_relationIds.clear();
        OSM::Id nextNode = -1;
        OSM::Id nextWay = -1;
        OSM::Id nextRelation = -1;
        for (const auto &r : records) {
            Decoder d(r);
            const auto type = static_cast<RecordType>(d.u());
            switch (type) {
            case NodeRecord: {
                OSM::Node n;
                n.id = d.i();
                n.coordinate.latitude = d.u32();
                n.coordinate.longitude = d.u32();
                d.tags(n.tags, m_keys);
                tile.nodes.push_back(std::move(n));
                break;
            }
            case WholeWayRecord: {
                OSM::Way w;
                decodeWay(d, w, m_keys);
                const auto box = d.box();
                OSM::setTagValue(w.tags, m_gen.bboxKey, m_gen.bboxValue(box));
                // A whole way keeps its id and stands for itself, so a relation piece that has it
                // as a member finds it in the same way as a way cut into pieces.
                m_wayIds[w.id].push_back(w.id);
                tile.ways.push_back(std::move(w));
                break;
            }
            case WayPiecesRecord: {
                const auto origId = d.i();
                const auto box = d.box();
                std::vector<OSM::Tag> tags;
                d.tags(tags, m_keys);
                OSM::setTagValue(tags, m_gen.mxoidKey, QByteArray::number(qint64(origId)));
                OSM::setTagValue(tags, m_gen.bboxKey, m_gen.bboxValue(box));
                const auto borderCount = d.u();
                // The border nodes made in this tile so far. Each way was cut on its own and
                // numbers its border nodes from -1, so they have to be shifted here. If three
                // exist already, nextNode is -4 and the base is 3, and the way's local -1 becomes
                // -4, the id its first border node gets below.
                const OSM::Id nodeBase = -nextNode - 1;
                for (uint64_t k = 0; k < borderCount && d.ok; ++k) {
                    OSM::Node n;
                    n.id = nextNode--;
                    n.coordinate.latitude = d.u32();
                    n.coordinate.longitude = d.u32();
                    tile.nodes.push_back(std::move(n));
                }
                const auto foreignCount = d.u();
                for (uint64_t k = 0; k < foreignCount && d.ok; ++k) {
                    // Nodes the piece uses that lie in another tile. They come without tags; the
                    // tile that owns them has the full record.
                    OSM::Node n;
                    n.id = d.i();
                    n.coordinate.latitude = d.u32();
                    n.coordinate.longitude = d.u32();
                    tile.nodes.push_back(std::move(n));
                }
                const auto pieceCount = d.u();
                // One way can have several pieces in a tile, for example when it leaves and comes
                // back. The list keeps their order, so that a relation can name them all in place
                // of the way.
                auto &ids = m_wayIds[origId];
                for (uint64_t k = 0; k < pieceCount && d.ok; ++k) {
                    OSM::Way piece;
                    piece.id = nextWay--;
                    const auto n = d.u();
                    if (n > uint64_t(d.end - d.it)) {
                        return false;
                    }
                    piece.nodes.resize(n);
                    for (auto &id : piece.nodes) {
                        id = d.i();
                        if (id < 0) {
                            id -= nodeBase; // local border node -j becomes -(base + j)
                        }
                    }
                    piece.tags = tags;
                    ids.push_back(piece.id);
                    tile.ways.push_back(std::move(piece));
                }
                break;
            }
            case WholeRelationRecord: {
                OSM::Relation rel;
                decodeRelation(d, rel, m_keys);
                const auto box = d.box();
                OSM::setTagValue(rel.tags, m_gen.bboxKey, m_gen.bboxValue(box));
                m_relationIds[rel.id] = rel.id;
                tile.relations.push_back(std::move(rel));
                break;
            }
            case RelationPieceRecord: {
                OSM::Relation source;
                decodeRelation(d, source, m_keys);
                const auto box = d.box();
                OSM::Relation piece;
                piece.id = nextRelation--;
                for (const auto &m : source.members) {
                    // recorded only where they have a piece; ways and relations take the ids of theirs here
                    if (m.type() == OSM::Type::Node) {
                        piece.members.push_back(m);
                    } else if (m.type() == OSM::Type::Way) {
                        if (const auto it = m_wayIds.find(m.id); it != m_wayIds.end()) {
                            // A member way turns into as many members as it has pieces here, each
                            // with the role of the original. If the way has no piece in this tile
                            // the member is left out.
                            for (const auto id : it->second) {
                                auto member = m;
                                member.id = id;
                                piece.members.push_back(member);
                            }
                        }
                    } else if (m.type() == OSM::Type::Relation) {
                        if (const auto it = m_relationIds.find(m.id); it != m_relationIds.end()) {
                            auto member = m;
                            member.id = it->second;
                            piece.members.push_back(member);
                        }
                    }
                }
                piece.tags = std::move(source.tags);
                OSM::setTagValue(piece.tags, m_gen.mxoidKey, QByteArray::number(qint64(source.id)));
                OSM::setTagValue(piece.tags, m_gen.bboxKey, m_gen.bboxValue(box));
                // Recorded so that relations further on that contain this one point to its piece.
                // This works because members are placed, and so sorted, before the relations that
                // contain them.
                m_relationIds[source.id] = piece.id;
                tile.relations.push_back(std::move(piece));
                break;
            }
            default:
                return false;
            }
            if (!d.ok) {
                return false;
            }
        }
        // Several ways can bring along the same node of another tile, so ids can occur more than
        // once; sorting puts them side by side for the removal. A node with a full record here is
        // not among those brought along, as these are only nodes owned by other tiles, so no tags
        // are lost.
        std::sort(tile.nodes.begin(), tile.nodes.end());
        tile.nodes.erase(std::unique(tile.nodes.begin(), tile.nodes.end(),
                                     [](const OSM::Node &a, const OSM::Node &b) {
                                         return a.id == b.id;
                                     }),
                         tile.nodes.end());
        std::sort(tile.ways.begin(), tile.ways.end());
        return true;
    }

private:
    const TileGeneratorPrivate &m_gen;
    OSM::DataSet m_keys;
    std::unordered_map<OSM::Id, std::vector<OSM::Id>> m_wayIds;
    std::unordered_map<OSM::Id, OSM::Id> m_relationIds;
};

// What a later run needs to go on from the last finished phase, kept as a small text file beside
// the run files. input and settings are compared as text on resuming, so that run files are not
// used with another input, zoom, box or margin.
struct RunState {
    int phase = NotStarted;
    QString input;
    OSM::BoundingBox extent;
    // The number of ways in ways.dat. cutWays() reads exactly that many records, so it does not
    // depend on finding the end of the file.
    uint64_t wayCount = 0;
    QByteArray settings;
    // the first node id of each range located on its own, and where it starts in nodes.pos
    std::vector<std::pair<OSM::Id, uint64_t>> nodeRanges;

    bool load(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            return false;
        }
        const auto lines = f.readAll().split('\n');
        // save() writes seven lines in a fixed order: version, phase, input, settings, extent,
        // number of ways, node ranges. Fewer lines or another version make the state unusable, and
        // the caller reports it as damaged.
        if (lines.size() < 7 || lines[0].toInt() != StateVersion) {
            return false;
        }
        phase = lines[1].toInt();
        input = QString::fromUtf8(lines[2]);
        settings = lines[3];
        const auto e = lines[4].split(' ');
        if (e.size() == 4) {
            extent = OSM::BoundingBox(OSM::Coordinate(e[0].toUInt(), e[1].toUInt()), OSM::Coordinate(e[2].toUInt(), e[3].toUInt()));
        }
        wayCount = lines[5].toULongLong();
        nodeRanges.clear();
        for (const auto &range : lines[6].split(' ')) {
            if (const auto parts = range.split(':'); parts.size() == 2) {
                nodeRanges.emplace_back(parts[0].toLongLong(), parts[1].toULongLong());
            }
        }
        return true;
    }
    bool save(const QString &path) const
    {
        // Written under another name and renamed once complete. If the program ends in between,
        // the state of the phase before is still there and whole.
        QFile f(path + QStringLiteral(".new"));
        if (!f.open(QIODevice::WriteOnly)) {
            return false;
        }
        auto text = QByteArray::number(StateVersion) + '\n' + QByteArray::number(phase) + '\n' + input.toUtf8() + '\n' + settings + '\n'
            + QByteArray::number(extent.min.latitude) + ' ' + QByteArray::number(extent.min.longitude) + ' ' + QByteArray::number(extent.max.latitude)
            + ' ' + QByteArray::number(extent.max.longitude) + '\n' + QByteArray::number(wayCount) + '\n';
        QByteArrayList ranges;
        for (const auto &[id, offset] : nodeRanges) {
            ranges.push_back(QByteArray::number(qint64(id)) + ':' + QByteArray::number(offset));
        }
        text += ranges.join(' ') + '\n';
        const bool ok = f.write(text) == text.size() && f.flush();
        f.close();
        return ok && std::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(path).constData()) == 0;
    }
};
// Batches of work from the thread that reads to the threads that work; either side can stop it.
template <typename Job>
class BatchQueue
{
public:
    explicit BatchQueue(std::size_t maxQueued)
        : m_maxQueued(maxQueued)
    {
    }

    // false once the queue was finished
    bool push(std::vector<Job> &&batch)
    {
        std::unique_lock lock(m_mutex);
        // Waits while the queue is full, which keeps the reading thread from running ahead and
        // filling memory with work nobody has taken yet. finish() ends the wait, so a reader
        // cannot hang when all workers have given up.
        m_wake.wait(lock, [this] {
            return m_queue.size() < m_maxQueued || m_finished;
        });
        if (m_finished) {
            return false;
        }
        m_queue.push_back(std::move(batch));
        // Readers and workers wait on the same condition variable, each for something else, so all
        // are woken; waking one could reach a thread that still has to wait.
        m_wake.notify_all();
        return true;
    }
    // false when no work is left
    bool pop(std::vector<Job> &batch)
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] {
            return !m_queue.empty() || m_finished;
        });
        // An empty queue here means it was finished. Batches still queued at that time are handed
        // out first, unless finish() dropped them.
        if (m_queue.empty()) {
            return false;
        }
        batch = std::move(m_queue.front());
        m_queue.pop_front();
        m_wake.notify_all();
        return true;
    }
    // no more batches come; @p drop discards those not yet taken
    void finish(bool drop)
    {
        std::lock_guard lock(m_mutex);
        if (drop) {
            m_queue.clear();
        }
        m_finished = true;
        m_wake.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::vector<Job>> m_queue;
    std::size_t m_maxQueued;
    bool m_finished = false;
};

// reads the length-prefixed records of a file written with writeRecord()
class RecordFile
{
public:
    bool open(const QString &path) { return m_in.open(path); }
    // false at the end; a damaged file sets damaged
    bool next(std::string_view &record)
    {
        // The record handed out last is released only now, so the view in @p record stays valid
        // until the next call and no copy is needed. Callers that want to keep a record longer
        // have to copy it.
        if (m_held > 0) {
            m_in.consume(m_held);
            m_held = 0;
        }
        if (m_in.atEnd()) {
            return false;
        }
        m_in.ensure(OSM::O5m::MaxVarintLength);
        const auto *it = m_in.data();
        const auto len = OSM::O5m::decodeUnsigned(it, it + m_in.available());
        const auto head = std::size_t(it - m_in.data());
        if (!m_in.ensure(head + len)) {
            damaged = true;
            return false;
        }
        record = std::string_view(reinterpret_cast<const char *>(m_in.data() + head), len);
        m_held = head + len;
        return true;
    }
    [[nodiscard]] QString error() const { return m_in.error; }
    bool damaged = false;

private:
    InFile m_in;
    std::size_t m_held = 0;
};

// Puts the length before the record so that a reader knows how much to load. cutWays() takes
// ways.dat apart by hand, so it depends on this layout as much as RecordFile does.
void writeRecord(OutFile &out, std::string_view record)
{
    Encoder len;
    len.u(record.size());
    out.write(len.s);
    out.write(record);
}

// reads node positions of nodes.pos in id order
class PositionFile
{
public:
    bool open(const QString &path, uint64_t offset = 0) { return m_in.open(path) && (offset == 0 || m_in.seek(offset)); }
    // the position of @p id, if there is a node of that id; ids asked for must grow
    bool find(OSM::Id id, OSM::Coordinate &coordinate)
    {
        // Walks forward only, as in a merge: both the ids asked for and the file are in id order,
        // so one pass answers everything. The entry it stops at is kept, so asking for the same id
        // again works, and an id the file lacks is passed over without losing the next one.
        while (m_have && m_id < id) {
            next();
        }
        coordinate = m_coordinate;
        return m_have && m_id == id;
    }
    // Loads the first entry. Without this call find() would report every node as missing.
    bool start()
    {
        next();
        return m_in.error.isEmpty();
    }
    [[nodiscard]] QString error() const { return m_in.error; }

private:
    void next()
    {
        // The last entries of the file are shorter than the room asked for, so falling short is
        // the end only when nothing at all is left.
        if (!m_in.ensure(3 * OSM::O5m::MaxVarintLength) && m_in.available() == 0) {
            m_have = false;
            return;
        }
        Decoder d(std::string_view(reinterpret_cast<const char *>(m_in.data()), m_in.available()));
        m_id = d.i();
        m_coordinate.latitude = d.u32();
        m_coordinate.longitude = d.u32();
        // The decoder sees everything buffered, but just the bytes of this one entry are used up.
        m_in.consume(std::size_t(d.it - m_in.data()));
        m_have = d.ok;
    }

    InFile m_in;
    bool m_have = false;
    OSM::Id m_id = 0;
    OSM::Coordinate m_coordinate;
};

struct MemberRef {
    OSM::Type type;
    OSM::Id id;
};

// the id and members of an encoded relation, without making keys of its roles and tags
bool scanRelation(std::string_view record, OSM::Id &id, std::vector<MemberRef> &members)
{
    Decoder d(record);
    id = d.i();
    const auto n = d.u();
    // Each member takes more than one byte, so a larger count can only come from damage; it is
    // refused before memory is reserved for it.
    if (n > uint64_t(d.end - d.it)) {
        return false;
    }
    members.clear();
    members.reserve(n);
    for (uint64_t k = 0; k < n && d.ok; ++k) {
        const auto type = static_cast<OSM::Type>(d.u() & 3);
        members.push_back(MemberRef{type, d.i()});
        (void)d.str();
    }
    return d.ok;
}

// what a member of a relation was found to be: a node's position, a way's box and tiles, the
// tiles of a relation placed before
enum AnswerType : uint8_t { NoAnswer = 0, NodeAnswer = 'N', WayAnswer = 'W', RelationAnswer = 'R' };
// The answer to one member of a relation. Only the fields that go with its type are filled in.
// NoAnswer stays for members the input lacks and for member relations that are not placed yet, and
// such members take no part in the placement.
struct MemberAnswer {
    AnswerType type = NoAnswer;
    OSM::Coordinate coordinate;
    OSM::BoundingBox box;
    std::vector<TileIndex> tiles;
};

void decodeTiles(Decoder &d, std::vector<TileIndex> &tiles)
{
    const auto n = d.u();
    // Written by the thread that cut the way, as a count followed by column and row of each tile.
    // A count above the bytes left is refused before memory is reserved.
    if (n > uint64_t(d.end - d.it)) {
        d.ok = false;
        return;
    }
    tiles.reserve(n);
    for (uint64_t k = 0; k < n && d.ok; ++k) {
        const auto x = d.u32();
        tiles.push_back(TileIndex{x, d.u32()});
    }
}

struct RelationJob {
    uint64_t rank = 0;
    std::string record;
    std::vector<MemberAnswer> answers; // by member position
    // Set by the reading thread for relations that others contain, as it needs these tiles itself.
    // For the rest it is empty, and the thread that places the relation works the tiles out.
    std::optional<std::set<TileIndex>> touched;
};

// A relation that others contain: its place among the relations, and its tiles while relations
// that contain it are still to be placed.
struct Containee {
    // Stands for a relation that has not been given its rank yet; real ranks count up from 0.
    static constexpr uint64_t NoRank = ~uint64_t(0);
    uint64_t rank = NoRank;
    // Counts references, not relations: one that names this relation twice counts twice, and is
    // also taken off twice. At zero nobody needs the tiles any more and they are freed.
    int containersLeft = 0;
    // Set while the relation is on the stack of rankWithMembers(). Meeting it again in that state
    // means that relations contain each other in a circle, and the reference is not followed.
    bool inProgress = false;
    bool placed = false;
    std::vector<TileIndex> tiles;
};

// The state the phases of one run share.
class StreamRun
{
public:
    StreamRun(TileGeneratorPrivate &gen, const QString &inputFile, const QString &directory)
        : m_gen(gen)
        , m_inputFile(inputFile)
        , m_directory(directory)
        , m_standardInput(inputFile == QLatin1String("-"))
        , m_threadCount(gen.threads > 0 ? gen.threads : std::max(1, QThread::idealThreadCount()))
    {
    }

    bool run()
    {
        if (!prepare()) {
            return false;
        }
        // the area is known once the nodes are read; it is refused before more time goes into it
        if ((m_state.phase < Read && !read()) || !checkArea()) {
            // refusedTileCount is set just when the area has too many tiles, so other failures
            // keep their run files for a later resume. rmdir() removes the directory only if
            // nothing else lies in it.
            if (m_gen.refusedTileCount > 0) {
                removeLeftovers(); // the same command is refused again: nothing to resume
                QDir().rmdir(m_temp.dir);
            }
            return false;
        }
        // Each phase runs unless the saved state says it was finished. They are chained with a
        // logical and, so the first that fails ends the run, with the message already set. Writing
        // the tiles has no phase number and is repeated on resuming, skipping the tiles that
        // exist.
        return (m_state.phase >= Located || locate()) && (m_state.phase >= WaysCut || cutWays())
            && (m_state.phase >= RelationsPlaced || placeRelations()) && writeTiles();
    }

private:
    bool prepare();
    bool read();
    bool checkArea();
    bool locate();
    bool cutWays();
    bool placeRelations();
    bool rankRelations(std::unordered_map<OSM::Id, Containee> &containees);
    bool answerMembers();
    bool placeRanked(std::unordered_map<OSM::Id, Containee> &containees);
    bool writeTiles();

    // false when the caller wants the run to stop
    bool report(const QString &phase, double fraction) const { return !m_gen.progress || m_gen.progress(phase, std::clamp(fraction, 0.0, 1.0)); }
    bool fail(const QString &message)
    {
        // An error of the temporary files comes before @p message, as it is usually the cause of
        // what the caller noticed: a full disk on one thread shows up elsewhere only as a sorter
        // that stopped.
        m_gen.errorMessage = m_temp.failed() ? m_temp.error() : message;
        m_gen.temporaryDiskUsed = m_temp.peak();
        return false;
    }
    bool interrupted() { return fail(QStringLiteral("interrupted; --resume continues from the last finished phase")); }
    // Call this once everything the phase wrote is closed, and before the files it read are
    // deleted. After an interruption at any point there is then either the old state with its
    // inputs or the new state with its outputs.
    bool saveState(int phase)
    {
        m_state.phase = phase;
        if (!m_state.save(m_statePath)) {
            m_temp.fail(QStringLiteral("cannot write %1").arg(m_statePath));
            return fail(m_temp.error());
        }
        return true;
    }
    // with a bounding box, what lies in no tile that will be written need not go to disk
    bool kept(TileGeneratorPrivate &gen, TileIndex t) const
    {
        // The comparison with the corners settles tiles inside the box without asking for their
        // borders; the others go to isWanted(), which also decides when tiles are written. @p gen
        // must belong to the calling thread, as isWanted() fills its caches.
        return !m_hasBox || (t.x >= m_boxTopLeft.x && t.x <= m_boxBottomRight.x && t.y >= m_boxTopLeft.y && t.y <= m_boxBottomRight.y)
            || gen.isWanted(t);
    }
    // for a thread of its own: the tile grid caches are not shared
    std::unique_ptr<TileGeneratorPrivate> helper() const
    {
        // Takes over only what cutting and placing need. dataSet stays null, so pointsOf() and
        // cutWay(), which look nodes up in it, must not be used on a helper.
        auto gen = std::make_unique<TileGeneratorPrivate>();
        gen->zoom = m_gen.zoom;
        gen->bbox = m_gen.bbox;
        gen->mxoidKey = m_gen.mxoidKey;
        gen->bboxKey = m_gen.bboxKey;
        return gen;
    }
    // run files and the state of an earlier run, and nothing else
    void removeLeftovers() const
    {
        // Deletes directly, without taking sizes off the TempArea. That is why prepare() calls it
        // before scan() counts the directory.
        QDir old(m_temp.dir);
        for (const auto &name :
             old.entryList({QStringLiteral("*.run"), QStringLiteral("*.dat"), QStringLiteral("nodes.pos"), QStringLiteral("state*")}, QDir::Files)) {
            old.remove(name);
        }
    }
    // Two digits, because a sorter also takes the runs whose names continue its own: with single
    // digits refs-1 would take those of refs-10 too.
    static QString refsName(std::size_t range) { return QStringLiteral("refs-%1").arg(range, 2, 10, QLatin1Char('0')); }
    [[nodiscard]] std::size_t nodeRangeOf(OSM::Id id) const
    {
        const auto &ranges = m_state.nodeRanges;
        // Finds the first range that starts after the id and steps back by one. With ranges
        // starting at the lowest id, at 100 and at 200, id 99 falls into range 0, ids 100 and 150
        // into range 1. locate() depends on this, since the thread of a range starts reading
        // positions where the range begins.
        const auto it = std::upper_bound(ranges.begin(), ranges.end(), id, [](OSM::Id v, const auto &range) {
            return v < range.first;
        });
        return it == ranges.begin() ? 0 : std::size_t(it - ranges.begin() - 1);
    }
    void clearRuns(const QString &pattern)
    {
        for (const auto &r : QDir(m_temp.dir).entryList({pattern}, QDir::Files)) {
            m_temp.remove(r);
        }
    }
    bool placeRelation(TileGeneratorPrivate &gen, RunSorter &records, OSM::DataSet &keys, RelationJob &job);
    using ReportingWork = std::function<void(std::size_t, std::atomic<double> &done, const std::atomic<bool> &stop)>;
    bool runReporting(const QString &phase, std::size_t count, const ReportingWork &work) const;

    TileGeneratorPrivate &m_gen;
    const QString m_inputFile;
    const QString m_directory;
    const bool m_standardInput;
    const int m_threadCount;
    uint64_t m_inputSize = 0;
    TempArea m_temp;
    RunState m_state;
    QString m_statePath;
    // The unit in which memory is shared out. Phases give their sorters fractions of it, and
    // divide it by the number of threads where each thread has a sorter.
    std::size_t m_sortBuffer = MinimumSortBuffer;
    // Whether a bounding box was given; the corners below mean something only then. m_hasArea is
    // also true when the area comes from the extent of the data.
    bool m_hasBox = false;
    TileIndex m_boxTopLeft;
    TileIndex m_boxBottomRight;
    bool m_hasArea = false;
    TileIndex m_topLeft;
    TileIndex m_bottomRight;
    Encoder m_e;
};

// runs @p count works on threads of their own, reporting how far they came on average until all
// are done; false when the caller asked them to stop
bool StreamRun::runReporting(const QString &phase, std::size_t count, const ReportingWork &work) const
{
    std::vector<std::atomic<double>> done(count);
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> running{count};
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < count; ++k) {
        threads.emplace_back([&, k]() {
            work(k, done[k], stop);
            --running;
        });
    }
    while (running > 0) {
        // The calling thread just waits and reports, so the progress callback is not called from
        // the worker threads. Fifty milliseconds is also how late a stop may be noticed here.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        double sum = 0.0;
        for (const auto &d : done) {
            sum += d;
        }
        // After a stop the callback is not asked again, but the loop goes on until every work has
        // returned. A work has to look at the stop flag now and then, or the stop takes as long as
        // the work does.
        if (!stop && !report(phase, sum / double(std::max<std::size_t>(count, 1)))) {
            stop = true;
        }
    }
    for (auto &t : threads) {
        t.join();
    }
    return !stop;
}

bool StreamRun::prepare()
{
    const QFileInfo inputInfo(m_inputFile);
    if (!m_standardInput && (!inputInfo.exists() || inputInfo.isDir())) {
        m_gen.errorMessage = inputInfo.isDir() ? QStringLiteral("cannot open %1: is a directory").arg(m_inputFile)
                                               : QStringLiteral("cannot open %1: no such file").arg(m_inputFile);
        return false;
    }
    m_inputSize = m_standardInput ? 0 : uint64_t(inputInfo.size());

    if (!m_gen.dryRun && !QDir().mkpath(m_directory)) {
        m_gen.errorMessage = QStringLiteral("cannot create the output directory %1").arg(m_directory);
        return false;
    }
    // a directory of our own, so that clearing up never touches anything else
    m_temp.dir = (m_gen.temporaryDirectory.isEmpty() ? m_directory : m_gen.temporaryDirectory) + QStringLiteral("/.vantrel-tile-work");
    // Everything that changes what the run files contain. Threads and memory are left out on
    // purpose, as they change how the files are split but not what is in them, so a run may be
    // resumed with others. Seventeen digits bring back the margin exactly.
    const auto &bbox = m_gen.bbox;
    const auto settingsText = QByteArray::number(m_gen.zoom) + ' ' + QByteArray::number(bbox.min.latitude) + ' '
        + QByteArray::number(bbox.min.longitude) + ' ' + QByteArray::number(bbox.max.latitude) + ' ' + QByteArray::number(bbox.max.longitude) + ' '
        + QByteArray::number(m_gen.margin, 'g', 17);
    // Path, size and time of change together stand for the input. If the file was written again
    // since, the text differs and resuming is refused.
    const auto inputText = m_standardInput
        ? QStringLiteral("-")
        : QStringLiteral("%1 %2 %3").arg(inputInfo.absoluteFilePath()).arg(m_inputSize).arg(inputInfo.lastModified().toMSecsSinceEpoch());
    m_statePath = m_temp.path(QStringLiteral("state"));

    if (m_gen.resume) {
        if (m_standardInput) {
            m_gen.errorMessage = QStringLiteral("--resume needs an input file, standard input cannot be read again");
            return false;
        }
        if (!QFileInfo::exists(m_statePath)) {
            m_state = RunState(); // interrupted before its first phase was done: start afresh
        } else if (!m_state.load(m_statePath)) {
            m_gen.errorMessage = QStringLiteral("cannot resume from %1: its state is damaged").arg(m_statePath);
            return false;
        } else if (m_state.input != inputText || m_state.settings != settingsText) {
            m_gen.errorMessage =
                QStringLiteral("the run files in %1 belong to another input or other settings; start without --resume").arg(m_temp.dir);
            return false;
        }
    }
    // Also reached without --resume, where the state is still fresh, so an ordinary run starts by
    // clearing what an earlier one left.
    if (m_state.phase == NotStarted) {
        removeLeftovers();
        m_state.input = inputText;
        m_state.settings = settingsText;
    }
    if (!QDir().mkpath(m_temp.dir)) {
        m_gen.errorMessage = QStringLiteral("cannot create the temporary directory %1").arg(m_temp.dir);
        return false;
    }
    m_temp.scan();
    if (m_standardInput) {
        // the need is not known up front: watch what is left instead
        m_temp.keepFree = m_gen.freeDiskReserve;
        // Adds nothing, but makes the check for free space run once before any data is read.
        if (!m_temp.account(0)) {
            return fail(m_temp.error());
        }
    } else {
        const auto needed = TileGenerator::temporaryDiskFor(TileGenerator::o5mEquivalentSize(m_inputFile), m_gen.zoom);
        const QStorageInfo storage(m_temp.dir);
        // What the run files of an earlier run take already counts as available, because it is
        // part of the need and not something on top. Otherwise a run stopped late could not be
        // resumed on a disk that was just large enough.
        const auto available = uint64_t(std::max<qint64>(storage.bytesAvailable(), 0)) + m_temp.used();
        if (storage.isValid() && available < needed) {
            m_gen.errorMessage = QStringLiteral("not enough free disk in %1: %2 MB needed for temporary files, %3 MB free")
                                     .arg(m_temp.dir)
                                     .arg(needed >> 20)
                                     .arg(available >> 20);
            return false;
        }
        // The estimate is also a promise: if the temporary files grow beyond it, the run stops
        // with an error instead of filling the disk.
        m_temp.limit = needed;
    }
    // the busiest phase fills sorters of 3.25 buffers at once, each with a copy being written in the
    // background: two thirds of what the floor leaves; a budget below the floor is exceeded anyway,
    // and tiny buffers would only add run files
    const auto floor = memoryFloorFor(m_threadCount);
    // With the default budget of 2048 MB and eight threads the floor is 144 MB, which gives (2048
    // - 144) / 10, about 190 MB for the sort buffer. With a budget of 100 MB nothing is above the
    // floor, and a fortieth of the budget, 2.5 MB, is used.
    const auto aboveFloor = m_gen.memoryBudget > floor ? (m_gen.memoryBudget - floor) / 10 : 0;
    m_sortBuffer = std::size_t(std::max<uint64_t>({aboveFloor, m_gen.memoryBudget / 40, MinimumSortBuffer}));
    m_hasBox = m_gen.cornersOf(bbox, m_boxTopLeft, m_boxBottomRight);
    return true;
}

bool StreamRun::checkArea()
{
    // The margin is applied just to the extent of the data; a bounding box is taken as it is.
    // Besides checking, this sets the corners that writeTiles() walks through, so it has to run on
    // resuming as well.
    const auto area = m_gen.bbox.isValid() ? m_gen.bbox : m_gen.withMargin(m_state.extent);
    m_hasArea = m_gen.cornersOf(area, m_topLeft, m_bottomRight);
    // A limit of 0 means no limit. Without a box and without any placed node there is no area, the
    // count is 0 and the run goes on.
    if (const auto count = areaTileCount(m_topLeft, m_bottomRight, m_hasArea); m_gen.maximumTileCount > 0 && count > m_gen.maximumTileCount) {
        m_gen.refusedTileCount = count;
        return fail(QStringLiteral("area too large: %1 tiles, at most %2 are cut at once").arg(count).arg(m_gen.maximumTileCount));
    }
    return true;
}

// node positions in id order, ways as they come, node references sorted by node, nodes sorted by
// tile, relations sorted by id and their member ways by id
bool StreamRun::read()
{
    // the references of each node id range, made once the nodes are read
    std::vector<std::unique_ptr<RunSorter>> refs;
    RunSorter nodeRecords(m_temp, QStringLiteral("tiles1"), m_sortBuffer);
    RunSorter relations(m_temp, QStringLiteral("relations"), m_sortBuffer, orderedId(0));
    RunSorter memberWays(m_temp, QStringLiteral("memberways"), m_sortBuffer / 4, orderedId(0));
    for (auto *sorter : {&nodeRecords, &relations, &memberWays}) {
        // The constructors have already looked at the files present and would number their runs
        // after them. Clearing deletes what an interrupted attempt left, which would otherwise be
        // merged in a second time, and starts again from 0.
        sorter->clear();
    }
    clearRuns(QStringLiteral("refs*.run"));
    const auto flushRefs = [&refs]() {
        return std::all_of(refs.begin(), refs.end(), [](const auto &sorter) {
            return sorter->flush();
        });
    };
    // every so many nodes, the id and where it is in nodes.pos; thinned out as they grow
    std::vector<std::pair<OSM::Id, uint64_t>> samples;
    // Samples are taken at nodes 0, 1, 2 and so on until there are 4096; thinning leaves nodes 0,
    // 2, 4 up to 4094, and the step becomes 2. The next sample is node 4096, so the distances stay
    // even across the change.
    uint64_t sampleStep = 1;
    uint64_t nodeCount = 0;
    m_state.wayCount = 0;
    m_state.extent = OSM::BoundingBox();
    OutFile positions;
    OutFile ways;
    if (!positions.open(m_temp, QStringLiteral("nodes.pos")) || !ways.open(m_temp, QStringLiteral("ways.dat"))) {
        return fail(m_temp.error());
    }
    auto &e = m_e;
    ElementStream stream;
    OSM::Id lastNode = 0;
    OSM::Id lastWay = 0;
    bool anyNode = false;
    bool anyWay = false;
    bool nodesDone = false;
    bool anyRelation = false;
    uint64_t relationCount = 0;
    QString orderError;
    bool refused = false;
    // once the nodes are read, their records are complete, and the extent is known
    const auto endOfNodes = [&]() {
        // Called for every way and relation and once after reading, but does its work the first
        // time only. The later calls matter for inputs that have no ways or relations.
        if (nodesDone) {
            return true;
        }
        nodesDone = true;
        if (!checkArea()) {
            // checkArea() has set the message already; the flag keeps read() from replacing it
            // with a general one about the input.
            refused = true;
            return false;
        }
        // ranges of about as many nodes each
        const auto count = std::clamp<std::size_t>(std::size_t(m_threadCount), 1,
                                                   std::min(MaxLocatingThreads, std::max<std::size_t>(samples.size(), 1)));
        m_state.nodeRanges.clear();
        // The first range begins at the lowest possible id and the start of the file, so that
        // references to ids below the first node also belong to a range.
        m_state.nodeRanges.emplace_back(std::numeric_limits<OSM::Id>::min(), 0);
        for (std::size_t k = 1; k < count; ++k) {
            // Splits the samples evenly: with 3000 samples and four ranges the others start at
            // samples 750, 1500 and 2250. Each brings the offset of its first node in nodes.pos,
            // where the thread of that range starts reading.
            m_state.nodeRanges.push_back(samples[k * samples.size() / count]);
        }
        for (std::size_t k = 0; k < count; ++k) {
            refs.push_back(std::make_unique<RunSorter>(m_temp, refsName(k), m_sortBuffer / count, orderedId(0)));
        }
        // Puts the last nodes on disk now, so that their memory is free while the ways fill the
        // sorters of the references.
        return nodeRecords.flush();
    };
    stream.onNode = [&](OSM::Node &&n) {
        // The order is needed by PositionFile, which only walks forward, and by the ranges, whose
        // offsets assume growing ids. An input that is not sorted is therefore refused instead of
        // giving wrong positions.
        if (anyNode && n.id <= lastNode) {
            if (n.id == lastNode) {
                return true; // the first of several with one id stays, as in memory
            }
            orderError = QStringLiteral("nodes are not sorted by id (node %1 after %2)").arg(n.id).arg(lastNode);
            return false;
        }
        anyNode = true;
        lastNode = n.id;
        if (nodeCount++ % sampleStep == 0) {
            // Taken before the record is written, so the size is the offset at which this node's
            // record will start.
            samples.emplace_back(n.id, positions.size());
            if (samples.size() >= MaxNodeSamples) {
                for (std::size_t k = 0; k < samples.size() / 2; ++k) {
                    samples[k] = samples[2 * k];
                }
                samples.resize(samples.size() / 2);
                sampleStep *= 2;
            }
        }
        e.s.clear();
        e.i(n.id);
        // Nodes without a valid position are written too and found later; cutWays() leaves them
        // out when it checks the coordinate. They get no record in a tile and do not count for the
        // extent.
        e.u(n.coordinate.latitude);
        e.u(n.coordinate.longitude);
        positions.write(e.s);
        if (n.coordinate.isValid()) {
            m_state.extent = OSM::unite(m_state.extent, n.coordinate);
            e.s.clear();
            e.u(NodeRecord);
            e.i(n.id);
            e.u(n.coordinate.latitude);
            e.u(n.coordinate.longitude);
            e.tags(n.tags);
            const auto t = m_gen.tileOf(n.coordinate.latitude, n.coordinate.longitude);
            // Nodes outside the wanted tiles are left out as records only. Their positions are in
            // nodes.pos already, since ways that cross into a wanted tile need them.
            return !kept(m_gen, t) || nodeRecords.add(tileKey(t), NodeSeq, e.s);
        }
        return !m_temp.failed();
    };
    stream.onWay = [&](OSM::Way &&w) {
        if (!endOfNodes()) {
            return false;
        }
        // cutWays() meets the ways with the sorted member ways in one pass, which needs growing
        // ids here as well.
        if (anyWay && w.id <= lastWay) {
            if (w.id == lastWay) {
                return true;
            }
            orderError = QStringLiteral("ways are not sorted by id (way %1 after %2)").arg(w.id).arg(lastWay);
            return false;
        }
        anyWay = true;
        lastWay = w.id;
        e.s.clear();
        encodeWay(e, w);
        writeRecord(ways, e.s);
        // The place of the way in ways.dat, from 0. It ties the located references to their way
        // later and also orders the way's records in each tile.
        const auto index = m_state.wayCount++;
        for (std::size_t pos = 0; pos < w.nodes.size(); ++pos) {
            e.s.clear();
            // The position in the way travels as payload, because sorting by node loses it. A node
            // used twice by a way, as at both ends of a closed one, gives two references.
            e.u(pos);
            if (!refs[nodeRangeOf(w.nodes[pos])]->add(orderedId(w.nodes[pos]), index, e.s)) {
                return false;
            }
        }
        return !m_temp.failed();
    };
    stream.onRelation = [&](OSM::Relation &&r) {
        if (!endOfNodes()) {
            return false;
        }
        if (!anyRelation) {
            anyRelation = true;
            // no more references come: their memory is free for the relations
            if (!flushRefs()) {
                return false;
            }
        }
        e.s.clear();
        encodeRelation(e, r);
        // The running number as second key keeps the first of several relations with one id in
        // front, and rankRelations() keeps just that one. Relations are sorted here, so unlike
        // nodes and ways they may come in any order.
        if (!relations.add(orderedId(r.id), relationCount++, e.s)) {
            return false;
        }
        for (const auto &m : r.members) {
            // Just the id, without payload: it tells cutWays() which ways need their box and tiles
            // recorded for relations. A way in several relations is listed several times, which
            // does no harm there.
            if (m.type() == OSM::Type::Way && !memberWays.add(orderedId(m.id), 0, {})) {
                return false;
            }
        }
        return true;
    };
    stream.onProgress = [&](uint64_t done) {
        return report(QStringLiteral("reading"), m_inputSize > 0 ? double(done) / double(m_inputSize) : 0.0);
    };
    if (!stream.read(m_inputFile)) {
        if (refused) {
            return false;
        }
        if (stream.error == QLatin1String("interrupted")) {
            return interrupted();
        }
        const auto name = m_standardInput ? QStringLiteral("standard input") : m_inputFile;
        return fail(!orderError.isEmpty()
                        ? QStringLiteral("cannot read %1 as a stream: %2 (sort it first, or give more --memory)").arg(name, orderError)
                        : QStringLiteral("cannot read %1: %2").arg(name, stream.error));
    }
    // An input without ways and relations has not reached this yet. The ranges and their sorters
    // must exist all the same, as locate() works through the saved ranges.
    if (!endOfNodes()) {
        return !refused && fail(m_temp.error());
    }
    // All files must be complete on disk before the state says so, as a resumed run relies on them
    // without reading the input again.
    if (!positions.close() || !ways.close() || !flushRefs() || !nodeRecords.flush() || !relations.flush() || !memberWays.flush()) {
        return fail(m_temp.error());
    }
    return saveState(Read);
}

// node references in node order meet the node positions, and are sorted back by way; each node
// id range on a thread of its own
bool StreamRun::locate()
{
    if (!report(QStringLiteral("locating nodes"), 0.0)) {
        return interrupted();
    }
    clearRuns(QStringLiteral("coords*.run"));
    const auto &ranges = m_state.nodeRanges;
    std::vector<QString> errors(ranges.size());
    // One char for each range and not a vector of bool, which packs several flags into one byte;
    // threads that write neighbouring flags would then interfere.
    std::vector<char> complete(ranges.size(), 0);
    const auto locateRange = [&](std::size_t k, std::atomic<double> &done, const std::atomic<bool> &stop) {
        RunSorter refs(m_temp, refsName(k), m_sortBuffer / ranges.size(), orderedId(0));
        RunSorter coords(m_temp, QStringLiteral("coords-%1").arg(k), m_sortBuffer / ranges.size());
        PositionFile positions;
        // The positions start at the first node of this range, so a thread does not read through
        // those of the ranges before it.
        if (!positions.open(m_temp.path(QStringLiteral("nodes.pos")), ranges[k].second) || !positions.start() || !refs.startMerge()) {
            errors[k] = refs.error.isEmpty() ? positions.error() : refs.error;
            return;
        }
        Encoder e;
        Record r;
        uint64_t count = 0;
        while (refs.next(r)) {
            e.s.clear();
            OSM::Coordinate c;
            // Flipping the top bit again turns the sort key back into the node id, the reverse of
            // orderedId().
            if (positions.find(static_cast<OSM::Id>(r.hi ^ (uint64_t(1) << 63)), c)) {
                e.u(1);
                e.u(c.latitude);
                e.u(c.longitude);
            } else {
                // A node that the input lacks still gets a record, marked 0, and cutWays() then
                // leaves the point out.
                e.u(0);
            }
            Decoder pos(r.payload);
            // Sorted by way and then by position in the way, which brings the points of each way
            // back into their order. Way 7 with nodes 30, 10, 20 has its references answered in
            // the order 10, 20, 30, but they come out again at positions 0, 1, 2.
            if (!coords.add(r.lo, pos.u(), e.s)) {
                return;
            }
            // Progress and the stop flag are looked at once in 65536 references, as doing so for
            // each would cost more than the work itself.
            if ((++count & 0xffff) == 0) {
                done = refs.fraction();
                if (stop) {
                    return;
                }
            }
        }
        errors[k] = refs.error;
        // Stays 0 when the thread returned early because a write failed. That reason is in the
        // TempArea, so the check after the threads looks at both.
        complete[k] = errors[k].isEmpty() && coords.flush();
    };
    if (!runReporting(QStringLiteral("locating nodes"), ranges.size(), locateRange)) {
        return interrupted();
    }
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        if (!errors[k].isEmpty() || m_temp.failed() || !complete[k]) {
            return fail(!errors[k].isEmpty() ? errors[k] : m_temp.error());
        }
    }
    // Saved before the references are deleted. If the program ends in between, the references are
    // left over but nothing is missing.
    if (!saveState(Located)) {
        return false;
    }
    clearRuns(QStringLiteral("refs*.run"));
    return true;
}

// every way is cut as in memory, on as many threads as asked for; the records of a tile come out
// in way order whatever thread cut them, as their keys hold the way's place in the input
bool StreamRun::cutWays()
{
    clearRuns(QStringLiteral("tiles3*.run")); // of an interrupted attempt, maybe with another number of threads
    clearRuns(QStringLiteral("wayinfo*.run"));
    // The name takes in the runs of all ranges, coords-0, coords-1 and so on, and merges them into
    // one sequence by way.
    RunSorter coords(m_temp, QStringLiteral("coords"), m_sortBuffer);
    RunSorter memberWays(m_temp, QStringLiteral("memberways"), m_sortBuffer / 4, orderedId(0));
    InFile ways;
    if (!ways.open(m_temp.path(QStringLiteral("ways.dat"))) || !coords.startMerge() || !memberWays.startMerge()) {
        return fail(!coords.error.isEmpty() ? coords.error : !memberWays.error.isEmpty() ? memberWays.error : ways.error);
    }

    // One way with everything needed to cut it, so that workers share nothing but the queue. index
    // is its place in the input, and member tells whether a relation contains it.
    struct CutJob {
        uint64_t index;
        bool member;
        OSM::Way way;
        std::vector<Point> points;
    };
    // What one thread owns. The generator caches tile borders and the sorter is not made for
    // several threads, so each worker has its own.
    struct Cutter {
        std::unique_ptr<TileGeneratorPrivate> gen;
        std::unique_ptr<RunSorter> records;
        // the box and tiles of ways that relations contain
        std::unique_ptr<RunSorter> infos;
        std::unordered_map<OSM::Id, TileIndex> nodeTiles;
        Encoder e;
    };
    std::vector<Cutter> cutters(static_cast<std::size_t>(m_threadCount));
    for (std::size_t k = 0; k < cutters.size(); ++k) {
        auto &c = cutters[k];
        c.gen = helper();
        c.records = std::make_unique<RunSorter>(m_temp, QStringLiteral("tiles3-%1").arg(k), m_sortBuffer / cutters.size());
        c.infos = std::make_unique<RunSorter>(m_temp, QStringLiteral("wayinfo-%1").arg(k), m_sortBuffer / (4 * cutters.size()), orderedId(0));
    }
    const auto cutOne = [this](Cutter &c, const CutJob &job) {
        auto &gen = *c.gen;
        const auto &way = job.way;
        const auto &points = job.points;
        // The generator holds the tiles of one way at a time. Its counters thus start anew for
        // each way, which is why the ids of border nodes are local to the way and are shifted when
        // the tile is put together.
        gen.tiles.clear();
        gen.wayPlacement.clear();
        gen.cutPoints(way, points);
        OSM::BoundingBox box;
        for (const auto &p : points) {
            // Taken from the points that were found, so nodes without a position do not count. The
            // coordinates are whole numbers held as double, and the conversion back loses nothing.
            box = OSM::unite(box, OSM::Coordinate(uint32_t(p.lat), uint32_t(p.lon)));
        }
        const bool whole = gen.tiles.size() == 1 && gen.wayPlacement[way.id].whole;
        c.nodeTiles.clear();
        if (!whole) {
            for (const auto &p : points) {
                // The owning tile of each node, to find those a piece borrows from a neighbour. A
                // whole way needs no such list, as its record carries none. A node that occurs
                // twice has the same tile both times.
                c.nodeTiles.emplace(p.id, gen.tileOf(p.lat, p.lon));
            }
        }
        auto &enc = c.e;
        for (auto &[t, content] : gen.tiles) {
            // Tiles outside the box give no records, but the list of tiles for relations below
            // still names them, as a relation's placement depends on all of its tiles.
            if (!kept(gen, t)) {
                continue;
            }
            enc.s.clear();
            if (whole) {
                enc.u(WholeWayRecord);
                encodeWay(enc, way);
                enc.box(box);
            } else {
                enc.u(WayPiecesRecord);
                enc.i(way.id);
                enc.box(box);
                // The original tags are stored once for all pieces in the tile. The assembler adds
                // the tags with the original id and the box, so these need not be repeated on
                // disk.
                enc.tags(way.tags);
                enc.u(content.borderNodes.size());
                for (const auto &n : content.borderNodes) {
                    enc.u(n.coordinate.latitude);
                    enc.u(n.coordinate.longitude);
                }
                // nodes of a piece that lie in another tile come along without their tags
                std::vector<const Point *> foreign;
                for (const auto id : content.nodeIds) {
                    if (const auto nt = c.nodeTiles.find(id); nt != c.nodeTiles.end() && !(nt->second == t)) {
                        foreign.push_back(&*std::find_if(points.begin(), points.end(), [id](const Point &q) {
                            return q.id == id;
                        }));
                    }
                }
                enc.u(foreign.size());
                for (const auto *p : foreign) {
                    enc.i(p->id);
                    enc.u(uint32_t(p->lat));
                    enc.u(uint32_t(p->lon));
                }
                enc.u(content.ways.size());
                for (const auto &piece : content.ways) {
                    enc.u(piece.nodes.size());
                    for (const auto id : piece.nodes) {
                        enc.i(id);
                    }
                }
            }
            // The key holds the place in the input and not the thread, so the order in the tile is
            // the same for any number of threads. The 1 keeps ways after the nodes, whose second
            // key is 0.
            if (!c.records->add(tileKey(t), 1 + job.index, enc.s)) {
                return false;
            }
        }
        if (job.member) {
            enc.s.clear();
            enc.box(box);
            // Box, count and then column and row of each tile. answerMembers() passes these bytes
            // on without reading them, and placeRanked() takes them apart, so the layout must
            // match there.
            enc.u(gen.tiles.size());
            for (const auto &[t, content] : gen.tiles) {
                enc.u(t.x);
                enc.u(t.y);
            }
            if (!c.infos->add(orderedId(way.id), 0, enc.s)) {
                return false;
            }
        }
        return true;
    };

    // Two batches for each worker: one to take up next while another is being made, without
    // letting located ways pile up in memory.
    BatchQueue<CutJob> queue(cutters.size() * 2);
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (auto &c : cutters) {
        workers.emplace_back([&queue, &failed, &cutOne, &c]() {
            std::vector<CutJob> batch;
            while (queue.pop(batch)) {
                for (const auto &job : batch) {
                    if (!cutOne(c, job)) {
                        failed = true;
                        // Dropping the queue makes the next push return false, which tells the
                        // reading thread to stop, and lets the other workers end. The reason for
                        // the failure is already in the TempArea.
                        queue.finish(true);
                        return;
                    }
                }
            }
        });
    }

    // Holds the keys of the tags of queued ways. It lives until all workers have been joined, both
    // at the end and on an interruption.
    OSM::DataSet keyStore;
    Record r;
    bool haveCoord = coords.next(r);
    Record member;
    bool haveMember = memberWays.next(member);
    QString readError;
    std::vector<CutJob> batch;
    std::size_t batchPoints = 0;
    bool pushed = true;
    // Three sorted sequences are read side by side: the ways in input order, the located
    // references by way index and the member ways by id. Each is read once from start to end.
    for (uint64_t index = 0; index < m_state.wayCount && readError.isEmpty() && pushed; ++index) {
        ways.ensure(OSM::O5m::MaxVarintLength);
        const auto *it = ways.data();
        const auto len = OSM::O5m::decodeUnsigned(it, it + ways.available());
        const auto head = std::size_t(it - ways.data());
        CutJob job;
        job.index = index;
        if (!ways.ensure(head + len)) {
            readError = QStringLiteral("damaged run file ways.dat");
            break;
        }
        Decoder d(std::string_view(reinterpret_cast<const char *>(ways.data() + head), len));
        if (!decodeWay(d, job.way, keyStore)) {
            readError = QStringLiteral("damaged run file ways.dat");
            break;
        }
        // Done after decoding, since the decoder still reads from the buffer up to here.
        ways.consume(head + len);
        while (haveCoord && r.hi < index) {
            haveCoord = coords.next(r);
        }
        while (haveCoord && r.hi == index) {
            Decoder c(r.payload);
            // The mark 1 stands for a node that was found. References arrive by position, so the
            // points are in the order of the way's nodes, with the missing ones simply left out.
            if (c.u() == 1 && r.lo < job.way.nodes.size()) {
                const auto cLat = c.u32();
                const OSM::Coordinate coord(cLat, c.u32());
                if (coord.isValid()) {
                    job.points.push_back(Point{double(coord.latitude), double(coord.longitude), job.way.nodes[r.lo]});
                }
            }
            haveCoord = coords.next(r);
        }
        // ways come in id order, as their members do
        const auto key = orderedId(job.way.id);
        while (haveMember && member.hi < key) {
            haveMember = memberWays.next(member);
        }
        // The sorted list may name a way several times; the leftovers are skipped when the next
        // way comes, as its key is larger.
        job.member = haveMember && member.hi == key;
        if (!coords.error.isEmpty() || !memberWays.error.isEmpty()) {
            readError = !coords.error.isEmpty() ? coords.error : memberWays.error;
            break;
        }
        // Batches are measured in points, as cutting time depends on them; the 1 counts ways that
        // have none. Ways of 100 points give batches of 649 ways, since 649 times 101 is the first
        // product to reach 65536.
        batchPoints += job.points.size() + 1;
        batch.push_back(std::move(job));
        if (batchPoints >= 65536) {
            pushed = queue.push(std::move(batch));
            batch.clear();
            batchPoints = 0;
        }
        if ((index & 0x3fff) == 0 && !report(QStringLiteral("cutting ways"), double(index) / double(m_state.wayCount))) {
            // The workers use variables of this function, so they must have ended before it
            // returns. What is queued is dropped, because the phase is done anew on resuming.
            queue.finish(true);
            for (auto &w : workers) {
                w.join();
            }
            return interrupted();
        }
    }
    // The last batch is usually not full and goes in here. The order of the conditions matters:
    // after an error nothing more is queued.
    const bool complete = readError.isEmpty() && pushed && (batch.empty() || queue.push(std::move(batch)));
    queue.finish(!complete);
    for (auto &w : workers) {
        w.join();
    }
    if (!complete || failed) {
        return fail(!readError.isEmpty() ? readError : m_temp.error());
    }
    for (auto &c : cutters) {
        // Done after the join, when the sorters no longer belong to a running worker. Only after
        // this are all records of the phase on disk.
        if (!c.records->flush() || !c.infos->flush()) {
            return fail(m_temp.error());
        }
    }
    if (!saveState(WaysCut)) {
        return false;
    }
    coords.remove();
    memberWays.remove();
    m_temp.remove(QStringLiteral("ways.dat"));
    return true;
}

// Relations are placed members first, as in memory. Only how relations contain each other is
// held in memory: the order of placing is worked out from it, every member node and way is
// looked up by sorting the relations' members by id, and the answers are sorted back into
// that order.
bool StreamRun::placeRelations()
{
    if (!report(QStringLiteral("placing relations"), 0.0)) {
        return interrupted();
    }
    // This phase is saved as a whole, so an attempt that broke off anywhere in it starts again,
    // and its half-made files would be merged in twice if they stayed.
    for (const auto *pattern : {"ranked*.run", "nodequery*.run", "wayquery*.run", "answers*.run", "tiles4*.run"}) {
        clearRuns(QString::fromLatin1(pattern));
    }
    m_temp.remove(QStringLiteral("relations.dat"));
    std::unordered_map<OSM::Id, Containee> containees;
    // The order is fixed: ranking writes the questions, answering needs them, and placing needs
    // both the ranks and the answers. The state is saved last, before the inputs of the phase are
    // removed below.
    if (!rankRelations(containees) || !answerMembers() || !placeRanked(containees) || !saveState(RelationsPlaced)) {
        return false;
    }
    for (const auto *name : {"relations", "wayinfo", "ranked", "answers"}) {
        // These sorters are made only to delete all runs whose names start with theirs, whatever
        // thread wrote them. The question runs are gone by now, as answerMembers() removes them
        // once answered.
        RunSorter(m_temp, QString::fromLatin1(name), MinimumSortBuffer).remove();
    }
    m_temp.remove(QStringLiteral("relations.dat"));
    m_temp.remove(QStringLiteral("nodes.pos"));
    return true;
}

// Puts the relations in the order they are placed: by id, but a relation's member relations
// before it. They go to "ranked" by that order, and questions about their member nodes and ways
// to "nodequery" and "wayquery", by member id.
bool StreamRun::rankRelations(std::unordered_map<OSM::Id, Containee> &containees)
{
    // by id, of several with one id the first, as the readers keep them
    std::unordered_map<OSM::Id, std::vector<OSM::Id>> contained;
    {
        RunSorter sorted(m_temp, QStringLiteral("relations"), m_sortBuffer, orderedId(0));
        OutFile out;
        if (!sorted.startMerge() || !out.open(m_temp, QStringLiteral("relations.dat"))) {
            return fail(!sorted.error.isEmpty() ? sorted.error : m_temp.error());
        }
        Record r;
        bool any = false;
        uint64_t last = 0;
        OSM::Id id = 0;
        std::vector<MemberRef> members;
        while (sorted.next(r)) {
            // Equal ids lie side by side, the one read first in front, so the rest of them are
            // skipped. relations.dat therefore has each id once, in id order.
            if (any && r.hi == last) {
                continue;
            }
            any = true;
            last = r.hi;
            writeRecord(out, r.payload);
            if (!scanRelation(r.payload, id, members)) {
                return fail(QStringLiteral("damaged run file of relations"));
            }
            for (const auto &m : members) {
                if (m.type == OSM::Type::Relation) {
                    contained[id].push_back(m.id);
                }
            }
        }
        if (!sorted.error.isEmpty() || !out.close()) {
            return fail(!sorted.error.isEmpty() ? sorted.error : m_temp.error());
        }
    }
    for (const auto &[id, members] : contained) {
        for (const auto m : members) {
            // One for each reference, matching the way placeRanked() takes them off again.
            ++containees[m].containersLeft;
        }
    }
    // only member relations that exist are placed first
    {
        RecordFile in;
        if (!in.open(m_temp.path(QStringLiteral("relations.dat")))) {
            return fail(in.error());
        }
        std::unordered_set<OSM::Id> existing;
        std::string_view record;
        while (in.next(record)) {
            Decoder d(record);
            if (const auto id = d.i(); containees.count(id)) {
                existing.insert(id);
            }
        }
        // Relations that are named as members but are not in the input can never be placed.
        // Without this they would get ranks and questions would be asked of relations that do not
        // exist.
        std::erase_if(containees, [&existing](const auto &c) {
            return !existing.count(c.first);
        });
    }

    RunSorter ranked(m_temp, QStringLiteral("ranked"), m_sortBuffer / 2);
    RunSorter nodeQueries(m_temp, QStringLiteral("nodequery"), m_sortBuffer / 4, orderedId(0));
    RunSorter wayQueries(m_temp, QStringLiteral("wayquery"), m_sortBuffer / 4, orderedId(0));
    uint64_t nextRank = 0;
    // members first, with a stack of our own: nesting can be deeper than the call stack
    const auto rankWithMembers = [&](OSM::Id top) {
        struct Frame {
            OSM::Id id;
            const std::vector<OSM::Id> *members;
            std::size_t next;
        };
        const auto membersOf = [&](OSM::Id id) -> const std::vector<OSM::Id> * {
            const auto it = contained.find(id);
            return it != contained.end() ? &it->second : nullptr;
        };
        const auto topContainee = containees.find(top);
        // A relation that no other contains has no entry and needs none: it cannot be met again as
        // a member.
        if (topContainee != containees.end()) {
            topContainee->second.inProgress = true;
        }
        std::vector<Frame> stack{{top, membersOf(top), 0}};
        uint64_t rank = 0;
        while (!stack.empty()) {
            auto &frame = stack.back();
            Containee *child = nullptr;
            OSM::Id childId = 0;
            while (frame.members && frame.next < frame.members->size()) {
                // The place in the member list moves on before the child is looked at, so the
                // search goes on behind it when this frame is on top again.
                childId = (*frame.members)[frame.next++];
                // one in progress is a cycle: the inner reference cannot point to a piece
                if (const auto it = containees.find(childId);
                    it != containees.end() && it->second.rank == Containee::NoRank && !it->second.inProgress) {
                    child = &it->second;
                    break;
                }
            }
            if (child) {
                child->inProgress = true;
                // Adding a frame may move the stack in memory and void the reference to the
                // current frame, so the loop starts over right away.
                stack.push_back({childId, membersOf(childId), 0});
                continue;
            }
            // Reached when no unranked member is left, so all members that can be placed have
            // smaller ranks. The relation at the bottom of the stack, @p top, comes last, and its
            // rank is the one returned.
            rank = nextRank++;
            if (const auto it = containees.find(frame.id); it != containees.end()) {
                it->second.rank = rank;
                it->second.inProgress = false;
            }
            stack.pop_back();
        }
        return rank;
    };

    RecordFile in;
    if (!in.open(m_temp.path(QStringLiteral("relations.dat")))) {
        return fail(in.error());
    }
    auto &e = m_e;
    std::string_view record;
    OSM::Id id = 0;
    std::vector<MemberRef> members;
    uint64_t count = 0;
    while (in.next(record)) {
        if ((++count & 0x3fff) == 0 && !report(QStringLiteral("placing relations"), 0.0)) {
            return interrupted();
        }
        if (!scanRelation(record, id, members)) {
            return fail(QStringLiteral("damaged run file relations.dat"));
        }
        const auto it = containees.find(id);
        // A relation may have been ranked before its turn in the file, as a member of an earlier
        // one. One that is not contained anywhere is ranked here, exactly once, since its id
        // occurs once in the file.
        const auto rank = it != containees.end() && it->second.rank != Containee::NoRank ? it->second.rank : rankWithMembers(id);
        if (!ranked.add(rank, 0, record)) {
            return fail(m_temp.error());
        }
        for (std::size_t pos = 0; pos < members.size(); ++pos) {
            const auto &m = members[pos];
            // Member relations are not asked about on disk. placeRanked() knows their tiles from
            // memory, as they have been placed by then.
            if (m.type != OSM::Type::Node && m.type != OSM::Type::Way) {
                continue;
            }
            e.s.clear();
            e.u(pos);
            // Sorted by member so that the answers can be found in one pass; rank and position
            // tell where the answer belongs.
            if (!(m.type == OSM::Type::Node ? nodeQueries : wayQueries).add(orderedId(m.id), rank, e.s)) {
                return fail(m_temp.error());
            }
        }
    }
    if (in.damaged || !in.error().isEmpty()) {
        return fail(in.damaged ? QStringLiteral("damaged run file relations.dat") : in.error());
    }
    if (!ranked.flush() || !nodeQueries.flush() || !wayQueries.flush()) {
        return fail(m_temp.error());
    }
    return true;
}

// the member nodes meet the node positions, the member ways the boxes and tiles of the cut ways,
// each on a thread of its own; the answers are sorted by relation and member
bool StreamRun::answerMembers()
{
    QString nodeError;
    QString wayError;
    const auto answerNodes = [this, &nodeError](std::atomic<double> &done, const std::atomic<bool> &stop) {
        RunSorter queries(m_temp, QStringLiteral("nodequery"), m_sortBuffer / 4, orderedId(0));
        RunSorter answers(m_temp, QStringLiteral("answers-n"), m_sortBuffer / 4);
        PositionFile positions;
        if (!positions.open(m_temp.path(QStringLiteral("nodes.pos"))) || !positions.start() || !queries.startMerge()) {
            nodeError = !queries.error.isEmpty() ? queries.error : positions.error();
            return;
        }
        Encoder e;
        Record r;
        uint64_t count = 0;
        while (queries.next(r)) {
            // Every 65536 questions the progress is updated and the stop flag read in one
            // expression. Leaving here sets no error, as runReporting() itself tells of the stop.
            if ((++count & 0xffff) == 0 && ((done = queries.fraction()), stop)) {
                return;
            }
            OSM::Coordinate c;
            if (!positions.find(static_cast<OSM::Id>(r.hi ^ (uint64_t(1) << 63)), c)) {
                continue;
            }
            e.s.clear();
            e.u(NodeAnswer);
            e.u(c.latitude);
            e.u(c.longitude);
            // The answers of both threads have rank and member position as keys and no bias, so
            // "answers" can merge them into one sequence.
            if (!answers.add(r.lo, Decoder(r.payload).u(), e.s)) {
                return;
            }
        }
        nodeError = queries.error;
        if (nodeError.isEmpty() && answers.flush()) {
            // The questions are answered and safely behind us once the answers are written, so
            // their disk space is given back before the next step. If something failed they stay
            // and are cleared by the next attempt.
            queries.remove();
        }
    };
    const auto answerWays = [this, &wayError](std::atomic<double> &done, const std::atomic<bool> &stop) {
        RunSorter queries(m_temp, QStringLiteral("wayquery"), m_sortBuffer / 4, orderedId(0));
        RunSorter infos(m_temp, QStringLiteral("wayinfo"), m_sortBuffer / 4, orderedId(0));
        RunSorter answers(m_temp, QStringLiteral("answers-w"), m_sortBuffer / 4);
        if (!queries.startMerge() || !infos.startMerge()) {
            wayError = !queries.error.isEmpty() ? queries.error : infos.error;
            return;
        }
        std::string answer;
        Record r;
        Record info;
        bool haveInfo = infos.next(info);
        uint64_t count = 0;
        while (queries.next(r)) {
            if ((++count & 0xffff) == 0 && ((done = queries.fraction()), stop)) {
                return;
            }
            while (haveInfo && info.hi < r.hi) {
                // Several questions can ask for the same way, so the info is kept until a question
                // with a larger id comes.
                haveInfo = infos.next(info);
            }
            if (!haveInfo || info.hi != r.hi) {
                continue;
            }
            // The letter is below 128 and thus the same single byte that a varint of it would be,
            // so the reader can take it with Decoder::u(). The rest is the box and tiles exactly
            // as cutWays() wrote them.
            answer.assign(1, char(WayAnswer));
            answer.append(info.payload);
            if (!answers.add(r.lo, Decoder(r.payload).u(), answer)) {
                return;
            }
        }
        wayError = !queries.error.isEmpty() ? queries.error : infos.error;
        if (wayError.isEmpty() && answers.flush()) {
            queries.remove();
        }
    };
    if (!runReporting(QStringLiteral("placing relations"), 2, [&](std::size_t k, std::atomic<double> &done, const std::atomic<bool> &stop) {
            if (k == 0) {
                answerNodes(done, stop);
            } else {
                answerWays(done, stop);
            }
        })) {
        return interrupted();
    }
    if (!nodeError.isEmpty() || !wayError.isEmpty() || m_temp.failed()) {
        return fail(!nodeError.isEmpty() ? nodeError : !wayError.isEmpty() ? wayError : m_temp.error());
    }
    return true;
}

// the relations in their order with the answers about their members, placed on as many threads
// as asked for; a relation that others contain is placed here, as they need its tiles
bool StreamRun::placeRanked(std::unordered_map<OSM::Id, Containee> &containees)
{
    RunSorter ranked(m_temp, QStringLiteral("ranked"), m_sortBuffer / 2);
    RunSorter answers(m_temp, QStringLiteral("answers"), m_sortBuffer / 2);
    if (!ranked.startMerge() || !answers.startMerge()) {
        return fail(!ranked.error.isEmpty() ? ranked.error : answers.error);
    }
    struct Placer {
        std::unique_ptr<TileGeneratorPrivate> gen;
        std::unique_ptr<RunSorter> records;
        OSM::DataSet keys;
    };
    std::vector<Placer> placers(static_cast<std::size_t>(m_threadCount));
    for (std::size_t k = 0; k < placers.size(); ++k) {
        placers[k].gen = helper();
        placers[k].records = std::make_unique<RunSorter>(m_temp, QStringLiteral("tiles4-%1").arg(k), m_sortBuffer / placers.size());
    }
    BatchQueue<RelationJob> queue(placers.size() * 2);
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (auto &p : placers) {
        workers.emplace_back([this, &queue, &failed, &p]() {
            std::vector<RelationJob> batch;
            while (queue.pop(batch)) {
                for (auto &job : batch) {
                    if (!placeRelation(*p.gen, *p.records, p.keys, job)) {
                        failed = true;
                        queue.finish(true);
                        return;
                    }
                }
            }
        });
    }
    // The workers refer to variables of this function, so every way out of it goes through here
    // once they are running.
    const auto stopWorkers = [&](bool drop) {
        queue.finish(drop);
        for (auto &w : workers) {
            w.join();
        }
        workers.clear();
    };

    Record r;
    Record answer;
    bool haveAnswer = answers.next(answer);
    OSM::Id id = 0;
    std::vector<MemberRef> members;
    std::vector<RelationJob> batch;
    std::size_t batchSize = 0;
    QString readError;
    bool pushed = true;
    uint64_t count = 0;
    while (pushed && readError.isEmpty() && ranked.next(r)) {
        RelationJob job;
        job.rank = r.hi;
        if (!scanRelation(r.payload, id, members)) {
            readError = QStringLiteral("damaged run file of relations");
            break;
        }
        // The record is moved on only after scanRelation() has read it. The members hold types and
        // ids, not views into the record, so they stay usable.
        job.record = std::move(r.payload);
        // One answer for each member, by position, all starting as NoAnswer. A member that was not
        // found simply keeps that.
        job.answers.resize(members.size());
        while (haveAnswer && answer.hi < job.rank) {
            haveAnswer = answers.next(answer);
        }
        for (; haveAnswer && answer.hi == job.rank; haveAnswer = answers.next(answer)) {
            if (answer.lo >= members.size()) {
                continue;
            }
            auto &a = job.answers[answer.lo];
            Decoder ad(answer.payload);
            a.type = static_cast<AnswerType>(ad.u());
            if (a.type == NodeAnswer) {
                a.coordinate.latitude = ad.u32();
                a.coordinate.longitude = ad.u32();
            } else {
                // An answer that is not about a node is about a way here, as no others are written
                // to these runs. Those about relations are added below.
                a.box = ad.box();
                decodeTiles(ad, a.tiles);
            }
            if (!ad.ok) {
                readError = QStringLiteral("damaged run file of relations");
            }
        }
        batchSize += members.size() + 1;
        for (std::size_t pos = 0; pos < members.size(); ++pos) {
            if (members[pos].type != OSM::Type::Relation) {
                continue;
            }
            // placed is false for members that are met before their turn because relations contain
            // each other in a circle; such a reference gets no answer.
            if (const auto it = containees.find(members[pos].id); it != containees.end() && it->second.placed) {
                job.answers[pos].type = RelationAnswer;
                // Copied into the job, because the list may be freed or the map changed by the
                // time a worker takes it up.
                job.answers[pos].tiles = it->second.tiles;
            }
        }
        // its tiles are needed by those that contain it, which may be on another thread
        if (const auto it = containees.find(id); it != containees.end()) {
            job.touched.emplace();
            for (const auto &a : job.answers) {
                if (a.type == NodeAnswer) {
                    if (a.coordinate.isValid()) {
                        // m_gen and its caches are used by this thread alone; the workers have
                        // helpers of their own.
                        job.touched->insert(m_gen.tileOf(a.coordinate.latitude, a.coordinate.longitude));
                    }
                } else if (a.type != NoAnswer) {
                    job.touched->insert(a.tiles.begin(), a.tiles.end());
                }
            }
            it->second.placed = true;
            // In a circle the relations that contain this one may all have passed already. Then
            // nobody will ask for the tiles, and storing them would keep them until the end.
            if (it->second.containersLeft > 0) {
                it->second.tiles.assign(job.touched->begin(), job.touched->end());
            }
        }
        for (const auto &m : members) {
            if (m.type != OSM::Type::Relation) {
                continue;
            }
            // Done after the tiles were copied into the answers above. Once the last reference is
            // served the list is freed, so memory holds just the tiles that relations still to
            // come need.
            if (const auto it = containees.find(m.id); it != containees.end() && --it->second.containersLeft <= 0) {
                it->second.tiles = {};
            }
        }
        for (const auto &a : job.answers) {
            // Member relations and ways over many tiles make a job large even with few members, so
            // their tiles count towards the size of the batch.
            batchSize += a.tiles.size();
        }
        batch.push_back(std::move(job));
        if (batchSize >= 65536) {
            pushed = queue.push(std::move(batch));
            batch.clear();
            batchSize = 0;
        }
        if ((++count & 0xfff) == 0 && !report(QStringLiteral("placing relations"), ranked.fraction())) {
            stopWorkers(true);
            return interrupted();
        }
    }
    if (readError.isEmpty()) {
        readError = !ranked.error.isEmpty() ? ranked.error : answers.error;
    }
    const bool complete = readError.isEmpty() && pushed && (batch.empty() || queue.push(std::move(batch)));
    stopWorkers(!complete);
    // pushed can still be true when a worker failed after the last batch was queued, so the flag
    // of the workers is looked at after they have ended.
    if (!complete || failed) {
        return fail(!readError.isEmpty() ? readError : m_temp.error());
    }
    for (auto &p : placers) {
        if (!p.records->flush()) {
            return fail(m_temp.error());
        }
    }
    return true;
}

bool StreamRun::placeRelation(TileGeneratorPrivate &gen, RunSorter &records, OSM::DataSet &keys, RelationJob &job)
{
    OSM::Relation rel;
    Decoder d(job.record);
    // The answers were sized by scanRelation() from the same record, so another number of members
    // here means the data is damaged, and matching them by position would be wrong.
    if (!decodeRelation(d, rel, keys) || rel.members.size() != job.answers.size()) {
        m_temp.fail(QStringLiteral("damaged run file of relations"));
        return false;
    }
    const auto &answers = job.answers;
    if (!job.touched) {
        job.touched.emplace();
        for (const auto &a : answers) {
            if (a.type == NodeAnswer) {
                if (a.coordinate.isValid()) {
                    job.touched->insert(gen.tileOf(a.coordinate.latitude, a.coordinate.longitude));
                }
            } else if (a.type != NoAnswer) {
                job.touched->insert(a.tiles.begin(), a.tiles.end());
            }
        }
    }
    const auto &touched = *job.touched;
    OSM::BoundingBox exact;
    for (const auto &a : answers) {
        if (a.type == NodeAnswer) {
            exact = OSM::unite(exact, a.coordinate);
        } else if (a.type == WayAnswer) {
            exact = OSM::unite(exact, a.box);
        }
    }
    // A relation whose answers are all about other relations has no positions or way boxes to go
    // by. Its box is then made up of the full borders of the tiles it touches, which is coarser
    // but not empty.
    if (!exact.isValid()) {
        for (const auto &t : touched) {
            exact = OSM::unite(
                exact, OSM::BoundingBox(OSM::Coordinate(gen.minLat(t.y), gen.minLon(t.x)), OSM::Coordinate(gen.maxLat(t.y), gen.maxLon(t.x))));
        }
    }
    // Lies above the keys of all nodes and ways, and grows with the rank, so that in each tile a
    // member relation comes before those that contain it.
    const uint64_t seq = RelationSeqBase + 1 + job.rank;
    Encoder e;
    // In a single tile the relation stays whole with its original id and all its members, even
    // those that were not found. A relation that touches no tile goes on to the loops below, which
    // then write nothing.
    if (touched.size() == 1) {
        e.u(WholeRelationRecord);
        encodeRelation(e, rel);
        e.box(exact);
        return !kept(gen, *touched.begin()) || records.add(tileKey(*touched.begin()), seq, e.s);
    }
    // the members of each tile, in their order: a member only counts where it has a piece
    std::map<TileIndex, std::vector<const OSM::Member *>> members;
    for (std::size_t pos = 0; pos < rel.members.size(); ++pos) {
        const auto &a = answers[pos];
        if (a.type == NodeAnswer) {
            if (const auto t = gen.tileOf(a.coordinate.latitude, a.coordinate.longitude); touched.count(t)) {
                members[t].push_back(&rel.members[pos]);
            }
        } else if (a.type != NoAnswer) {
            for (const auto &t : a.tiles) {
                members[t].push_back(&rel.members[pos]);
            }
        }
    }
    OSM::Relation piece;
    // The original id is stored; the assembler gives the piece its id in the tile and turns this
    // one into a tag.
    piece.id = rel.id;
    piece.tags = rel.tags;
    for (const auto &t : touched) {
        if (!kept(gen, t)) {
            continue;
        }
        piece.members.clear();
        if (const auto it = members.find(t); it != members.end()) {
            for (const auto *m : it->second) {
                piece.members.push_back(*m);
            }
        }
        e.s.clear();
        e.u(RelationPieceRecord);
        encodeRelation(e, piece);
        e.box(exact);
        if (!records.add(tileKey(t), seq, e.s)) {
            return false;
        }
    }
    return true;
}

// every tile put together and written, on as many threads as asked for
bool StreamRun::writeTiles()
{
    // The name takes in tiles1 with the nodes, tiles3 with the ways and tiles4 with the relations,
    // from all threads. Merged by tile and second key they give the records of each tile in the
    // order the assembler needs.
    RunSorter tileRecords(m_temp, QStringLiteral("tiles"), m_sortBuffer);
    if (!tileRecords.startMerge()) {
        return fail(tileRecords.error);
    }
    BatchQueue<TileJob> queue(std::size_t(m_threadCount) * 2);
    std::mutex errorMutex;
    QString workerError;
    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> bytes{0};
    const auto work = [&]() {
        // Writer, assembler and buffers belong to one worker and are used again for each tile,
        // which keeps their memory and the keys made so far.
        const auto tileWriter = OSM::IO::writerForFileName(u".o5m");
        TileAssembler assembler(m_gen);
        OSM::DataSet tile;
        QByteArray data;
        std::vector<TileJob> batch;
        while (queue.pop(batch)) {
            for (auto &job : batch) {
                const auto path = tilePath(m_directory, m_gen.zoom, job.tile);
                QString error;
                // A tile that exists was finished by the run being resumed: storeTile() renames
                // files into place when they are complete, so half-written ones do not have this
                // name. It counts as written, so the totals cover the whole result.
                if (!m_gen.dryRun && m_gen.resume && QFileInfo::exists(path)) {
                    written += 1;
                    bytes += uint64_t(QFileInfo(path).size());
                    continue;
                }
                if (!tileWriter) {
                    error = QStringLiteral("no o5m writer available");
                } else if (!assembler.assemble(job.records, tile)) {
                    error = QStringLiteral("damaged run file");
                } else {
                    error = encodeTile(*tileWriter, tile, data);
                }
                if (error.isEmpty() && !m_gen.dryRun) {
                    error = storeTile(data, path);
                }
                if (!error.isEmpty()) {
                    {
                        std::lock_guard lock(errorMutex);
                        // Only the first error is kept; the others are often just consequences of
                        // it.
                        if (workerError.isEmpty()) {
                            workerError = QStringLiteral("cannot write %1: %2").arg(path, error);
                        }
                    }
                    queue.finish(true);
                    return;
                }
                written += 1;
                bytes += uint64_t(data.size());
            }
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < m_threadCount; ++i) {
        workers.emplace_back(work);
    }

    std::vector<TileJob> batch;
    std::size_t batchBytes = 0;
    const auto push = [&](bool last) {
        // A batch goes out at 256 tiles or 4 MB of records, whichever comes first. The count
        // serves the many small or empty tiles, the size the few heavy ones. At the end whatever
        // is left goes out.
        if (batch.empty() || (!last && batch.size() < 256 && batchBytes < (std::size_t(1) << 22))) {
            return true;
        }
        const bool ok = queue.push(std::move(batch));
        batch.clear();
        batchBytes = 0;
        return ok;
    };
    // tiles of the area without data come in between, in the same order
    uint64_t nextAreaX = m_topLeft.x;
    uint64_t nextAreaY = m_topLeft.y;
    const auto areaKey = [&]() -> uint64_t {
        // All ones stands for no more tiles in the area and is larger than the key of any tile, so
        // the minimum below then picks the records. The column is held in 64 bits, both for the
        // shift and so that stepping past the last column cannot wrap around to 0.
        return m_hasArea && nextAreaX <= m_bottomRight.x ? (nextAreaX << 32) | nextAreaY : ~uint64_t(0);
    };
    const auto stepArea = [&]() {
        // Rows run fastest, then columns, which is the order of tileKey(). Any other order would
        // make the merge with the records miss tiles.
        if (++nextAreaY > m_bottomRight.y) {
            nextAreaY = m_topLeft.y;
            ++nextAreaX;
        }
    };
    Record r;
    bool haveRecord = tileRecords.next(r);
    bool ok = true;
    bool stopped = false;
    uint64_t tilesSeen = 0;
    while (ok && (haveRecord || areaKey() != ~uint64_t(0))) {
        // Takes the next tile from either the records or the area. With an area of column 5, rows
        // 6 to 8, and records in row 7 alone, row 6 comes out empty, row 7 with its records and
        // row 8 empty again.
        const uint64_t key = haveRecord ? std::min(r.hi, areaKey()) : areaKey();
        std::vector<std::string> records;
        std::size_t size = 0;
        // All records of a tile are held in memory together, so the largest tile sets how much is
        // needed here.
        while (haveRecord && r.hi == key) {
            size += r.payload.size();
            records.push_back(std::move(r.payload));
            haveRecord = tileRecords.next(r);
        }
        const bool inArea = key == areaKey();
        if (inArea) {
            stepArea();
        }
        const auto t = tileOfKey(key);
        // Records can lie outside the area, so these are checked on their own; without a bounding
        // box all of them are wanted.
        if (inArea || m_gen.isWanted(t)) {
            ++m_gen.tileCount;
            batchBytes += size;
            batch.push_back(TileJob{t, std::move(records)});
            ok = push(false);
        }
        if ((++tilesSeen & 0xff) == 0 && !report(QStringLiteral("writing tiles"), tileRecords.fraction())) {
            stopped = true;
            break;
        }
    }
    ok = ok && !stopped && tileRecords.error.isEmpty() && push(true);
    // the tiles not yet written are written on resuming
    queue.finish(stopped);
    for (auto &w : workers) {
        w.join();
    }
    // Filled in on failure too, so that the caller can tell how far an interrupted run got.
    m_gen.tilesWritten = written;
    m_gen.bytesWritten = bytes;
    m_gen.temporaryDiskUsed = m_temp.peak();
    if (!workerError.isEmpty() || !tileRecords.error.isEmpty() || !ok) {
        if (!workerError.isEmpty() || !tileRecords.error.isEmpty()) {
            m_gen.errorMessage = !workerError.isEmpty() ? workerError : tileRecords.error;
            return false;
        }
        return interrupted();
    }
    report(QStringLiteral("writing tiles"), 1.0); // too late to stop, all is written
    // The files are given up only after every tile is written. The directory is removed if it is
    // empty then, and stays if anything else lies in it.
    tileRecords.remove();
    m_temp.remove(QStringLiteral("state"));
    QDir().rmdir(m_temp.dir);
    return true;
}
}

uint64_t TileGenerator::memoryFloor() const
{
    // Uses the same rule for the number of threads as StreamRun, so that the figure told to the
    // caller is the one prepare() calculates with.
    return memoryFloorFor(d->threads > 0 ? d->threads : std::max(1, QThread::idealThreadCount()));
}

// The estimates for memory and disk are made for o5m, and a PBF file of the same data is taken to
// be half as large, so its size is doubled. A file that cannot be opened counts as 0.
uint64_t TileGenerator::o5mEquivalentSize(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const auto size = uint64_t(std::max<qint64>(file.size(), 0));
    return startsAsPbf(file) ? 2 * size : size;
}

// At zoom 17 the factor is 1.5 * (8 + 16) = 36, so an input of 100 MB needs 3600 + 64 = 3664 MB.
// At zoom 18 it is 1.5 * (8 + 48) = 84 and at zoom 16 it is 20. The fixed 64 MB cover small
// inputs, where buffers and minimum sizes weigh more.
uint64_t TileGenerator::temporaryDiskFor(uint64_t inputSize, uint8_t zoom)
{
    // measured on andorra.o5m, whose forests cover many tiles: 7 times the input at zoom 12 to 15,
    // 31 at 17 (23 of them before the members of relations went to disk too), 53 at 18, 97 at 19,
    // as areas cut into tiles grow with the square of the zoom; some more again for headroom
    const double factor = 1.5 * (8.0 + 16.0 * std::pow(3.0, double(zoom) - 17.0));
    return static_cast<uint64_t>(double(inputSize) * factor) + (uint64_t(64) << 20);
}

bool TileGenerator::needsStreaming(uint64_t inputSize) const
{
    // measured: reading and cutting in memory takes about 70 bytes per input byte
    return inputSize * 70 > d->memoryBudget;
}

bool TileGeneratorPrivate::streamTiles(const QString &inputFile, const QString &directory)
{
    // Resets results and counters of an earlier run but not the settings, which StreamRun reads
    // from this object. Results and error text are written back to it.
    clear();
    return StreamRun(*this, inputFile, directory).run();
}
