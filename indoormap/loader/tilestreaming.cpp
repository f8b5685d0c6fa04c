// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// The streaming tile generator: the input is read once, and everything that does not fit in the
// memory budget goes through sorted run files on disk. Node positions are joined to the ways that
// use them by sorting the way node references by node id, then the located references by way;
// every way is then cut as in memory, and the pieces of all elements are sorted by tile, so that
// each tile can be put together and written on its own.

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

#include <algorithm>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <queue>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

using namespace Vantrel;

namespace {
constexpr std::size_t IoBufferSize = 1 << 20;
// merging in one pass keeps the temporary disk low; each run read takes a small buffer
constexpr std::size_t MaxFanIn = 256;
constexpr std::size_t RunReadBuffer = 256 * 1024;
constexpr std::size_t MinimumSortBuffer = 64 * 1024;
constexpr uint64_t NodeSeq = 0;
constexpr uint64_t RelationSeqBase = uint64_t(1) << 62;
constexpr int StateVersion = 1;

enum Phase { NotStarted = 0, Read = 1, Located = 2, WaysCut = 3, RelationsPlaced = 4 };

uint64_t orderedId(OSM::Id id)
{
    return static_cast<uint64_t>(id) ^ (uint64_t(1) << 63);
}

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
    std::string s;
    void u(uint64_t v)
    {
        uint8_t b[OSM::O5m::MaxVarintLength];
        s.append(reinterpret_cast<const char *>(b), OSM::O5m::encodeUnsigned(v, b));
    }
    void i(int64_t v) { u(OSM::O5m::zigzagEncode(v)); }
    void str(std::string_view v)
    {
        u(v.size());
        s.append(v);
    }
    void tags(const std::vector<OSM::Tag> &tags)
    {
        u(tags.size());
        for (const auto &t : tags) {
            str(t.key.name() ? std::string_view(t.key.name()) : std::string_view());
            str(std::string_view(t.value.constData(), t.value.size()));
        }
    }
    void box(OSM::BoundingBox b)
    {
        u(b.min.latitude);
        u(b.min.longitude);
        u(b.max.latitude);
        u(b.max.longitude);
    }
};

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
        if (n > static_cast<uint64_t>(end - it)) {
            ok = false;
            it = end;
            return {};
        }
        const std::string_view v(reinterpret_cast<const char *>(it), n);
        it += n;
        return v;
    }
    void tags(std::vector<OSM::Tag> &tags, OSM::DataSet &keys)
    {
        const auto n = u();
        for (uint64_t k = 0; k < n && ok; ++k) {
            const std::string key(str());
            const auto value = str();
            tags.push_back(OSM::Tag{keys.makeTagKey(key.c_str(), OSM::StringMemory::Transient), QByteArray(value.data(), qsizetype(value.size()))});
        }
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
    QString dir;
    uint64_t limit = 0;

    [[nodiscard]] QString path(const QString &name) const { return dir + QLatin1Char('/') + name; }
    bool account(uint64_t bytes)
    {
        std::lock_guard lock(m_mutex);
        m_used += bytes;
        m_peak = std::max(m_peak, m_used);
        if (limit > 0 && m_used > limit && m_error.isEmpty()) {
            m_error = QStringLiteral("temporary files grew past the %1 MB stated at the start").arg(limit >> 20);
        }
        return m_error.isEmpty();
    }
    void remove(const QString &name)
    {
        const QFileInfo info(path(name));
        if (info.exists()) {
            std::lock_guard lock(m_mutex);
            m_used -= std::min<uint64_t>(m_used, uint64_t(info.size()));
            QFile::remove(info.filePath());
        }
    }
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
};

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
        m_fd = ::open(QFile::encodeName(m_name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_fd < 0) {
            return fail();
        }
        return true;
    }
    void write(std::string_view data)
    {
        m_buffer.append(data);
        if (m_buffer.size() >= IoBufferSize) {
            flush();
        }
    }
    bool flush()
    {
        if (m_temp->failed()) {
            m_buffer.clear();
            return false;
        }
        std::size_t done = 0;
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
    bool close()
    {
        const bool ok = flush();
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
};

class InFile
{
public:
    InFile() = default;
    InFile(const InFile &) = delete;
    InFile &operator=(const InFile &) = delete;
    ~InFile()
    {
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
    // makes @p n bytes available at data(); false when the file ends (or fails) before
    bool ensure(std::size_t n)
    {
        if (m_end - m_pos >= n) {
            return true;
        }
        if (m_pos > 0) {
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(m_pos));
            m_end -= m_pos;
            m_pos = 0;
        }
        while (m_end < n && !m_eof) {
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
    void consume(std::size_t n)
    {
        m_pos += n;
        m_consumed += n;
    }
    [[nodiscard]] uint64_t consumed() const { return m_consumed; }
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
    uint64_t hi = 0;
    uint64_t lo = 0;
    std::string payload;
};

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
        m_in.ensure(3 * OSM::O5m::MaxVarintLength);
        const auto *it = m_in.data();
        const auto *end = it + m_in.available();
        r.hi = OSM::O5m::decodeUnsigned(it, end) ^ m_bias;
        r.lo = OSM::O5m::decodeUnsigned(it, end);
        const auto len = OSM::O5m::decodeUnsigned(it, end);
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

    ~RunSorter() { waitForFlush(); }
    RunSorter(const RunSorter &) = delete;
    RunSorter &operator=(const RunSorter &) = delete;

    bool add(uint64_t hi, uint64_t lo, std::string_view payload)
    {
        m_entries.push_back(Entry{hi, lo, m_arena.size(), payload.size()});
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
        while (runs.size() > qsizetype(MaxFanIn)) {
            QStringList group = runs.mid(0, qsizetype(MaxFanIn));
            runs = runs.mid(qsizetype(MaxFanIn));
            const auto merged = runName(m_nextRun++);
            if (!mergeInto(group, merged)) {
                return false;
            }
            runs.push_back(merged);
        }
        m_totalBytes = 0;
        for (const auto &r : runs) {
            m_totalBytes += uint64_t(QFileInfo(m_temp.path(r)).size());
        }
        return openAll(runs);
    }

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

    [[nodiscard]] double fraction() const
    {
        uint64_t done = 0;
        for (const auto &reader : m_readers) {
            done += reader->consumed();
        }
        return m_totalBytes > 0 ? double(done) / double(m_totalBytes) : 1.0;
    }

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
    struct HeapItem {
        uint64_t hi;
        uint64_t lo;
        std::size_t run;
        // earlier runs first among equal keys, which keeps the sort stable
        bool operator<(const HeapItem &o) const { return std::tie(hi, lo, run) > std::tie(o.hi, o.lo, o.run); }
    };

    bool startFlush()
    {
        if (!waitForFlush()) {
            return false;
        }
        if (m_entries.empty()) {
            return true;
        }
        m_flushing = std::thread([this, entries = std::move(m_entries), arena = std::move(m_arena), name = runName(m_nextRun++)]() mutable {
            m_flushOk = writeRun(entries, arena, name);
        });
        m_entries = {};
        m_arena = {};
        return true;
    }

    bool waitForFlush()
    {
        if (m_flushing.joinable()) {
            m_flushing.join();
        }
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
            e.u(entry.hi ^ m_bias);
            e.u(entry.lo);
            e.u(entry.length);
            out.write(e.s);
            out.write(std::string_view(arena).substr(entry.offset, entry.length));
        }
        return out.close();
    }

    QString runName(int n) const { return QStringLiteral("%1.%2.run").arg(m_name).arg(n, 6, 10, QLatin1Char('0')); }
    // of this sorter and of those whose names continue this one's ("tiles" merges "tiles1", "tiles3", ...)
    QStringList runFiles() const { return QDir(m_temp.dir).entryList({m_name + QStringLiteral("*.run")}, QDir::Files, QDir::Name); }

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

class ElementStream : public OSM::ElementSink
{
public:
    std::function<bool(OSM::Node &&)> onNode;
    std::function<bool(OSM::Way &&)> onWay;
    std::function<bool(OSM::Relation &&)> onRelation;
    std::function<bool(uint64_t)> onProgress;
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
        if (m_interrupted) {
            error = QStringLiteral("interrupted");
        } else if (m_stopped) {
            error = QStringLiteral("stopped");
        } else if (reader->hasError()) {
            error = reader->errorString();
        } else if (!reader->isComplete()) {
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
        // the length of the first blob header, then that header's type
        static constexpr char PbfStart[] = "\x0a\x09OSMHeader";
        constexpr qint64 PbfStartLength = sizeof(PbfStart) - 1;
        if (file.peek(4 + PbfStartLength).mid(4) == QByteArrayView(PbfStart, PbfStartLength)) {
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
        e.i(id - prev);
        prev = id;
    }
    e.tags(way.tags);
}

bool decodeWay(Decoder &d, OSM::Way &way, OSM::DataSet &keys)
{
    way.id = d.i();
    const auto n = d.u();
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

// what a relation needs to know of a member way
struct WayInfo {
    OSM::BoundingBox box;
    std::vector<TileIndex> tiles;
};

// records of a tile
enum RecordType : uint8_t { NodeRecord = 'N', WholeWayRecord = 'W', WayPiecesRecord = 'P', WholeRelationRecord = 'R', RelationPieceRecord = 'Q' };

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
                    OSM::Node n;
                    n.id = d.i();
                    n.coordinate.latitude = d.u32();
                    n.coordinate.longitude = d.u32();
                    tile.nodes.push_back(std::move(n));
                }
                const auto pieceCount = d.u();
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

struct RunState {
    int phase = NotStarted;
    QString input;
    OSM::BoundingBox extent;
    uint64_t wayCount = 0;
    QByteArray settings;

    bool load(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            return false;
        }
        const auto lines = f.readAll().split('\n');
        if (lines.size() < 6 || lines[0].toInt() != StateVersion) {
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
        return true;
    }
    bool save(const QString &path) const
    {
        QFile f(path + QStringLiteral(".new"));
        if (!f.open(QIODevice::WriteOnly)) {
            return false;
        }
        const auto text = QByteArray::number(StateVersion) + '\n' + QByteArray::number(phase) + '\n' + input.toUtf8() + '\n' + settings + '\n'
            + QByteArray::number(extent.min.latitude) + ' ' + QByteArray::number(extent.min.longitude) + ' ' + QByteArray::number(extent.max.latitude)
            + ' ' + QByteArray::number(extent.max.longitude) + '\n' + QByteArray::number(wayCount) + '\n';
        const bool ok = f.write(text) == text.size() && f.flush();
        f.close();
        return ok && std::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(path).constData()) == 0;
    }
};
}

uint64_t TileGenerator::temporaryDiskFor(uint64_t inputSize, uint8_t zoom)
{
    // measured on andorra.o5m, whose forests cover many tiles: 7 times the input at zoom 12 to 15,
    // 23 at 17, 44 at 18, 128 at 19, as areas cut into tiles grow with the square of the zoom;
    // half as much again for headroom
    const double factor = 1.5 * (8.0 + 16.0 * std::pow(3.0, double(zoom) - 17.0));
    return static_cast<uint64_t>(double(inputSize) * factor) + (uint64_t(64) << 20);
}

bool TileGenerator::needsStreaming(uint64_t inputSize) const
{
    // measured: reading and cutting in memory takes about 70 bytes per input byte
    return inputSize * 70 > d->memoryBudget;
}

// NOLINTNEXTLINE(readability-function-size): the phases share much state; splitting them is still to do
bool TileGeneratorPrivate::streamTiles(const QString &inputFile, const QString &directory)
{
    clear();
    // false when the caller wants the run to stop
    const auto report = [this](const QString &phase, double fraction) {
        return !progress || progress(phase, std::clamp(fraction, 0.0, 1.0));
    };
    const QString interrupted = QStringLiteral("interrupted; --resume continues from the last finished phase");
    const bool standardInput = inputFile == QLatin1String("-");
    const QFileInfo inputInfo(inputFile);
    if (!standardInput && (!inputInfo.exists() || inputInfo.isDir())) {
        errorMessage = inputInfo.isDir() ? QStringLiteral("cannot open %1: is a directory").arg(inputFile)
                                         : QStringLiteral("cannot open %1: no such file").arg(inputFile);
        return false;
    }
    const uint64_t inputSize = standardInput ? 0 : uint64_t(inputInfo.size());

    if (!dryRun && !QDir().mkpath(directory)) {
        errorMessage = QStringLiteral("cannot create the output directory %1").arg(directory);
        return false;
    }
    TempArea temp;
    // a directory of our own, so that clearing up never touches anything else
    temp.dir = (temporaryDirectory.isEmpty() ? directory : temporaryDirectory) + QStringLiteral("/.vantrel-tile-work");
    const auto settingsText = QByteArray::number(zoom) + ' ' + QByteArray::number(bbox.min.latitude) + ' ' + QByteArray::number(bbox.min.longitude)
        + ' ' + QByteArray::number(bbox.max.latitude) + ' ' + QByteArray::number(bbox.max.longitude) + ' ' + QByteArray::number(margin, 'g', 17);
    const auto inputText = standardInput
        ? QStringLiteral("-")
        : QStringLiteral("%1 %2 %3").arg(inputInfo.absoluteFilePath()).arg(inputSize).arg(inputInfo.lastModified().toMSecsSinceEpoch());
    const auto statePath = temp.path(QStringLiteral("state"));

    RunState state;
    if (resume) {
        if (standardInput) {
            errorMessage = QStringLiteral("--resume needs an input file, standard input cannot be read again");
            return false;
        }
        if (!QFileInfo::exists(statePath)) {
            state = RunState(); // interrupted before its first phase was done: start afresh
        } else if (!state.load(statePath)) {
            errorMessage = QStringLiteral("cannot resume from %1: its state is damaged").arg(statePath);
            return false;
        } else if (state.input != inputText || state.settings != settingsText) {
            errorMessage = QStringLiteral("the run files in %1 belong to another input or other settings; start without --resume").arg(temp.dir);
            return false;
        }
    }
    if (state.phase == NotStarted) {
        // our own leftovers only: run files and the state of an earlier run
        QDir old(temp.dir);
        for (const auto &name :
             old.entryList({QStringLiteral("*.run"), QStringLiteral("*.dat"), QStringLiteral("nodes.pos"), QStringLiteral("state*")}, QDir::Files)) {
            old.remove(name);
        }
        state.input = inputText;
        state.settings = settingsText;
    }
    if (!QDir().mkpath(temp.dir)) {
        errorMessage = QStringLiteral("cannot create the temporary directory %1").arg(temp.dir);
        return false;
    }
    temp.scan();
    const auto needed = TileGenerator::temporaryDiskFor(inputSize, zoom);
    if (!standardInput) {
        const QStorageInfo storage(temp.dir);
        const auto available = uint64_t(std::max<qint64>(storage.bytesAvailable(), 0)) + temp.used();
        if (storage.isValid() && available < needed) {
            errorMessage = QStringLiteral("not enough free disk in %1: %2 MB needed for temporary files, %3 MB free")
                               .arg(temp.dir)
                               .arg(needed >> 20)
                               .arg(available >> 20);
            return false;
        }
        temp.limit = needed;
    }

    const std::size_t sortBuffer = std::size_t(std::max<uint64_t>(memoryBudget / 5, MinimumSortBuffer));
    const auto failWith = [this, &temp](const QString &message) {
        errorMessage = temp.failed() ? temp.error() : message;
        temporaryDiskUsed = temp.peak();
        return false;
    };
    const auto saveState = [&](int phase) {
        state.phase = phase;
        if (!state.save(statePath)) {
            temp.fail(QStringLiteral("cannot write %1").arg(statePath));
            return false;
        }
        return true;
    };

    Encoder e;
    // with a bounding box, what lies in no tile that will be written need not go to disk
    TileIndex boxTopLeft;
    TileIndex boxBottomRight;
    const bool hasBox = cornersOf(bbox, boxTopLeft, boxBottomRight);
    const auto kept = [&](TileIndex t) {
        return !hasBox || (t.x >= boxTopLeft.x && t.x <= boxBottomRight.x && t.y >= boxTopLeft.y && t.y <= boxBottomRight.y) || isWanted(t);
    };

    // 1. read: node positions in id order, ways as they come, node references sorted by node, nodes sorted by tile
    if (state.phase < Read) {
        RunSorter refs(temp, QStringLiteral("refs"), sortBuffer, orderedId(0));
        RunSorter tileRecords(temp, QStringLiteral("tiles1"), sortBuffer);
        refs.clear();
        tileRecords.clear();
        state.wayCount = 0;
        state.extent = OSM::BoundingBox();
        OutFile positions;
        OutFile ways;
        OutFile relations;
        if (!positions.open(temp, QStringLiteral("nodes.pos")) || !ways.open(temp, QStringLiteral("ways.dat"))
            || !relations.open(temp, QStringLiteral("relations.dat"))) {
            return failWith(temp.error());
        }
        ElementStream stream;
        OSM::Id lastNode = 0;
        OSM::Id lastWay = 0;
        bool anyNode = false;
        bool anyWay = false;
        QString orderError;
        stream.onNode = [&](OSM::Node &&n) {
            if (anyNode && n.id <= lastNode) {
                if (n.id == lastNode) {
                    return true; // the first of several with one id stays, as in memory
                }
                orderError = QStringLiteral("nodes are not sorted by id (node %1 after %2)").arg(n.id).arg(lastNode);
                return false;
            }
            anyNode = true;
            lastNode = n.id;
            e.s.clear();
            e.i(n.id);
            e.u(n.coordinate.latitude);
            e.u(n.coordinate.longitude);
            positions.write(e.s);
            if (n.coordinate.isValid()) {
                state.extent = OSM::unite(state.extent, n.coordinate);
                e.s.clear();
                e.u(NodeRecord);
                e.i(n.id);
                e.u(n.coordinate.latitude);
                e.u(n.coordinate.longitude);
                e.tags(n.tags);
                const auto t = tileOf(n.coordinate.latitude, n.coordinate.longitude);
                return !kept(t) || tileRecords.add(tileKey(t), NodeSeq, e.s);
            }
            return !temp.failed();
        };
        stream.onWay = [&](OSM::Way &&w) {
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
            Encoder len;
            len.u(e.s.size());
            ways.write(len.s);
            ways.write(e.s);
            const auto index = state.wayCount++;
            for (std::size_t pos = 0; pos < w.nodes.size(); ++pos) {
                e.s.clear();
                e.u(pos);
                if (!refs.add(orderedId(w.nodes[pos]), index, e.s)) {
                    return false;
                }
            }
            return !temp.failed();
        };
        stream.onRelation = [&](OSM::Relation &&r) {
            e.s.clear();
            encodeRelation(e, r);
            Encoder len;
            len.u(e.s.size());
            relations.write(len.s);
            relations.write(e.s);
            return !temp.failed();
        };
        stream.onProgress = [&](uint64_t done) {
            return report(QStringLiteral("reading"), inputSize > 0 ? double(done) / double(inputSize) : 0.0);
        };
        if (!stream.read(inputFile)) {
            if (stream.error == QLatin1String("interrupted")) {
                return failWith(interrupted);
            }
            const auto name = standardInput ? QStringLiteral("standard input") : inputFile;
            return failWith(!orderError.isEmpty()
                                ? QStringLiteral("cannot read %1 as a stream: %2 (sort it first, or give more --memory)").arg(name, orderError)
                                : QStringLiteral("cannot read %1: %2").arg(name, stream.error));
        }
        if (!positions.close() || !ways.close() || !relations.close() || !refs.flush() || !tileRecords.flush() || !saveState(Read)) {
            return failWith(temp.error());
        }
    }

    // the area is known now; refuse it before spending time on it
    const auto area = bbox.isValid() ? bbox : withMargin(state.extent);
    TileIndex topLeft;
    TileIndex bottomRight;
    const bool hasArea = cornersOf(area, topLeft, bottomRight);
    if (const auto count = areaTileCount(topLeft, bottomRight, hasArea); maximumTileCount > 0 && count > maximumTileCount) {
        return failWith(QStringLiteral("area too large: %1 tiles, at most %2 are cut at once").arg(count).arg(maximumTileCount));
    }

    // 2. locate: node references in node order meet the node positions, and are sorted back by way
    if (state.phase < Located) {
        RunSorter refs(temp, QStringLiteral("refs"), sortBuffer, orderedId(0));
        RunSorter coords(temp, QStringLiteral("coords"), sortBuffer);
        coords.clear();
        InFile positions;
        if (!positions.open(temp.path(QStringLiteral("nodes.pos"))) || !refs.startMerge()) {
            return failWith(refs.error.isEmpty() ? positions.error : refs.error);
        }
        bool haveNode = false;
        OSM::Id nodeId = 0;
        uint32_t lat = 0;
        uint32_t lon = 0;
        const auto nextNode = [&]() {
            if (!positions.ensure(3 * OSM::O5m::MaxVarintLength) && positions.available() == 0) {
                haveNode = false;
                return;
            }
            Decoder d(std::string_view(reinterpret_cast<const char *>(positions.data()), positions.available()));
            nodeId = d.i();
            lat = d.u32();
            lon = d.u32();
            positions.consume(std::size_t(d.it - positions.data()));
            haveNode = d.ok;
        };
        nextNode();
        Record r;
        uint64_t count = 0;
        while (refs.next(r)) {
            const auto wanted = static_cast<OSM::Id>(r.hi ^ (uint64_t(1) << 63));
            while (haveNode && nodeId < wanted) {
                nextNode();
            }
            e.s.clear();
            if (haveNode && nodeId == wanted) {
                e.u(1);
                e.u(lat);
                e.u(lon);
            } else {
                e.u(0);
            }
            Decoder pos(r.payload);
            if (!coords.add(r.lo, pos.u(), e.s)) {
                return failWith(temp.error());
            }
            if ((++count & 0xffff) == 0 && !report(QStringLiteral("locating nodes"), refs.fraction())) {
                return failWith(interrupted);
            }
        }
        if (!refs.error.isEmpty()) {
            return failWith(refs.error);
        }
        if (!coords.flush() || !saveState(Located)) {
            return failWith(temp.error());
        }
        refs.remove();
    }

    // the member ways and nodes of relations, whose placement relations need
    OSM::DataSet relations;
    const auto loadRelations = [&]() {
        InFile in;
        if (!in.open(temp.path(QStringLiteral("relations.dat")))) {
            return false;
        }
        bool unsorted = false;
        while (!in.atEnd()) {
            in.ensure(OSM::O5m::MaxVarintLength);
            const auto *it = in.data();
            const auto len = OSM::O5m::decodeUnsigned(it, it + in.available());
            const auto head = std::size_t(it - in.data());
            if (!in.ensure(head + len)) {
                return false;
            }
            Decoder d(std::string_view(reinterpret_cast<const char *>(in.data() + head), len));
            OSM::Relation rel;
            if (!decodeRelation(d, rel, relations)) {
                return false;
            }
            in.consume(head + len);
            unsorted = unsorted || (!relations.relations.empty() && relations.relations.back().id >= rel.id);
            relations.relations.push_back(std::move(rel));
        }
        if (unsorted) {
            // as the readers do: stable, and of several with one id the first stays
            auto &v = relations.relations;
            std::stable_sort(v.begin(), v.end(), [](const auto &a, const auto &b) {
                return a.id < b.id;
            });
            v.erase(std::unique(v.begin(), v.end(),
                                [](const auto &a, const auto &b) {
                                    return a.id == b.id;
                                }),
                    v.end());
        }
        return true;
    };
    if (state.phase < RelationsPlaced && !loadRelations()) {
        return failWith(QStringLiteral("damaged run file relations.dat"));
    }
    std::vector<OSM::Id> memberWays;
    std::vector<OSM::Id> memberNodes;
    for (const auto &rel : relations.relations) {
        for (const auto &m : rel.members) {
            if (m.type() == OSM::Type::Way) {
                memberWays.push_back(m.id);
            } else if (m.type() == OSM::Type::Node) {
                memberNodes.push_back(m.id);
            }
        }
    }
    for (auto *v : {&memberWays, &memberNodes}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    std::unordered_map<OSM::Id, WayInfo> wayInfo;

    // 3. cut the ways, as in memory, on as many threads as asked for; the records of a tile come
    // out in way order whatever thread cut them, as their keys hold the way's place in the input
    const int threadCount = threads > 0 ? threads : std::max(1, int(std::thread::hardware_concurrency()));
    if (state.phase < WaysCut) {
        RunSorter coords(temp, QStringLiteral("coords"), sortBuffer);
        for (const auto &r : QDir(temp.dir).entryList({QStringLiteral("tiles3*.run")}, QDir::Files)) {
            temp.remove(r); // of an interrupted attempt, maybe with another number of threads
        }
        InFile ways;
        OutFile infoFile;
        if (!ways.open(temp.path(QStringLiteral("ways.dat"))) || !coords.startMerge() || !infoFile.open(temp, QStringLiteral("wayinfo.dat"))) {
            return failWith(coords.error.isEmpty() ? ways.error : coords.error);
        }

        struct CutJob {
            uint64_t index;
            OSM::Way way;
            std::vector<Point> points;
        };
        struct Cutter {
            std::unique_ptr<TileGeneratorPrivate> gen;
            std::unique_ptr<RunSorter> records;
            std::vector<std::pair<OSM::Id, WayInfo>> infos;
            std::unordered_map<OSM::Id, TileIndex> nodeTiles;
            Encoder e;
        };
        std::vector<Cutter> cutters(static_cast<std::size_t>(threadCount));
        for (std::size_t k = 0; k < cutters.size(); ++k) {
            auto &c = cutters[k];
            c.gen = std::make_unique<TileGeneratorPrivate>();
            c.gen->zoom = zoom;
            c.gen->bbox = bbox;
            c.gen->mxoidKey = mxoidKey;
            c.gen->bboxKey = bboxKey;
            c.records = std::make_unique<RunSorter>(temp, QStringLiteral("tiles3-%1").arg(k), sortBuffer / cutters.size());
        }
        const auto cutOne = [&](Cutter &c, const CutJob &job) {
            auto &gen = *c.gen;
            const auto &way = job.way;
            const auto &points = job.points;
            gen.tiles.clear();
            gen.wayPlacement.clear();
            gen.cutPoints(way, points);
            OSM::BoundingBox box;
            for (const auto &p : points) {
                box = OSM::unite(box, OSM::Coordinate(uint32_t(p.lat), uint32_t(p.lon)));
            }
            const bool whole = gen.tiles.size() == 1 && gen.wayPlacement[way.id].whole;
            c.nodeTiles.clear();
            if (!whole) {
                for (const auto &p : points) {
                    c.nodeTiles.emplace(p.id, gen.tileOf(p.lat, p.lon));
                }
            }
            auto &enc = c.e;
            for (auto &[t, content] : gen.tiles) {
                const bool wanted = !hasBox || (t.x >= boxTopLeft.x && t.x <= boxBottomRight.x && t.y >= boxTopLeft.y && t.y <= boxBottomRight.y)
                    || gen.isWanted(t);
                if (!wanted) {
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
                if (!c.records->add(tileKey(t), 1 + job.index, enc.s)) {
                    return false;
                }
            }
            if (std::binary_search(memberWays.begin(), memberWays.end(), way.id)) {
                WayInfo info;
                info.box = box;
                for (const auto &[t, content] : gen.tiles) {
                    info.tiles.push_back(t);
                }
                c.infos.emplace_back(way.id, std::move(info));
            }
            return true;
        };

        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::vector<CutJob>> queue;
        bool finished = false;
        bool failed = false;
        const auto work = [&](Cutter &c) {
            while (true) {
                std::vector<CutJob> batch;
                {
                    std::unique_lock lock(mutex);
                    wake.wait(lock, [&] {
                        return !queue.empty() || finished;
                    });
                    if (queue.empty()) {
                        return;
                    }
                    batch = std::move(queue.front());
                    queue.pop_front();
                }
                wake.notify_all();
                for (const auto &job : batch) {
                    if (!cutOne(c, job)) {
                        std::lock_guard lock(mutex);
                        failed = true;
                        finished = true;
                        queue.clear();
                        wake.notify_all();
                        return;
                    }
                }
            }
        };
        std::vector<std::thread> workers;
        for (auto &c : cutters) {
            workers.emplace_back(work, std::ref(c));
        }
        const auto stopWorkers = [&](bool drop) {
            {
                std::lock_guard lock(mutex);
                if (drop) {
                    queue.clear();
                }
                finished = true;
            }
            wake.notify_all();
            for (auto &w : workers) {
                w.join();
            }
            workers.clear();
        };
        const std::size_t maxQueued = cutters.size() * 2;
        std::vector<CutJob> batch;
        std::size_t batchPoints = 0;
        const auto push = [&]() {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] {
                return queue.size() < maxQueued || finished;
            });
            if (finished) {
                return false;
            }
            queue.push_back(std::move(batch));
            batch.clear();
            batchPoints = 0;
            wake.notify_all();
            return true;
        };

        OSM::DataSet keyStore;
        Record r;
        bool haveCoord = coords.next(r);
        QString readError;
        for (uint64_t index = 0; index < state.wayCount && readError.isEmpty(); ++index) {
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
            ways.consume(head + len);
            while (haveCoord && r.hi < index) {
                haveCoord = coords.next(r);
            }
            while (haveCoord && r.hi == index) {
                Decoder c(r.payload);
                if (c.u() == 1 && r.lo < job.way.nodes.size()) {
                    const auto cLat = c.u32();
                    const OSM::Coordinate coord(cLat, c.u32());
                    if (coord.isValid()) {
                        job.points.push_back(Point{double(coord.latitude), double(coord.longitude), job.way.nodes[r.lo]});
                    }
                }
                haveCoord = coords.next(r);
            }
            if (!coords.error.isEmpty()) {
                readError = coords.error;
                break;
            }
            batchPoints += job.points.size() + 1;
            batch.push_back(std::move(job));
            if (batchPoints >= 65536 && !push()) {
                break;
            }
            if ((index & 0x3fff) == 0 && !report(QStringLiteral("cutting ways"), double(index) / double(state.wayCount))) {
                readError = interrupted;
                break;
            }
        }
        const bool complete = readError.isEmpty() && !failed && (batch.empty() || push());
        stopWorkers(!complete);
        if (!readError.isEmpty() || failed || !complete) {
            return failWith(!readError.isEmpty() ? readError : temp.error());
        }
        for (auto &c : cutters) {
            if (!c.records->flush()) {
                return failWith(temp.error());
            }
            for (auto &[id, info] : c.infos) {
                e.s.clear();
                e.i(id);
                e.box(info.box);
                e.u(info.tiles.size());
                for (const auto &t : info.tiles) {
                    e.u(t.x);
                    e.u(t.y);
                }
                Encoder len;
                len.u(e.s.size());
                infoFile.write(len.s);
                infoFile.write(e.s);
                wayInfo[id] = std::move(info);
            }
            c.infos.clear();
        }
        if (!infoFile.close() || !saveState(WaysCut)) {
            return failWith(temp.error());
        }
        coords.remove();
        temp.remove(QStringLiteral("ways.dat"));
    } else if (state.phase < RelationsPlaced) {
        InFile in;
        if (!in.open(temp.path(QStringLiteral("wayinfo.dat")))) {
            return failWith(in.error);
        }
        while (!in.atEnd()) {
            in.ensure(OSM::O5m::MaxVarintLength);
            const auto *it = in.data();
            const auto len = OSM::O5m::decodeUnsigned(it, it + in.available());
            const auto head = std::size_t(it - in.data());
            if (!in.ensure(head + len)) {
                return failWith(QStringLiteral("damaged run file wayinfo.dat"));
            }
            Decoder d(std::string_view(reinterpret_cast<const char *>(in.data() + head), len));
            auto &info = wayInfo[d.i()];
            info.box = d.box();
            const auto n = d.u();
            for (uint64_t k = 0; k < n && d.ok; ++k) {
                const auto x = d.u32();
                info.tiles.push_back(TileIndex{x, d.u32()});
            }
            in.consume(head + len);
        }
    }

    // 4. place the relations, members first, as in memory
    if (state.phase < RelationsPlaced) {
        if (!report(QStringLiteral("placing relations"), 0.0)) {
            return failWith(interrupted);
        }
        RunSorter tileRecords(temp, QStringLiteral("tiles4"), sortBuffer);
        tileRecords.clear();
        std::unordered_map<OSM::Id, OSM::Coordinate> nodeCoords;
        {
            InFile positions;
            if (!positions.open(temp.path(QStringLiteral("nodes.pos")))) {
                return failWith(positions.error);
            }
            auto wanted = memberNodes.begin();
            while (wanted != memberNodes.end() && !positions.atEnd()) {
                positions.ensure(3 * OSM::O5m::MaxVarintLength);
                Decoder d(std::string_view(reinterpret_cast<const char *>(positions.data()), positions.available()));
                const auto id = d.i();
                const auto lat = d.u32();
                const OSM::Coordinate c(lat, d.u32());
                positions.consume(std::size_t(d.it - positions.data()));
                while (wanted != memberNodes.end() && *wanted < id) {
                    ++wanted;
                }
                if (wanted != memberNodes.end() && *wanted == id) {
                    nodeCoords.emplace(id, c);
                }
            }
        }
        std::unordered_map<OSM::Id, std::vector<TileIndex>> placed;
        std::unordered_set<OSM::Id> inProgress;
        uint64_t seq = RelationSeqBase;
        const auto placeOne = [&](const OSM::Relation &rel) -> bool {
            std::set<TileIndex> touched;
            OSM::BoundingBox exact;
            for (const auto &m : rel.members) {
                if (m.type() == OSM::Type::Node) {
                    if (const auto it = nodeCoords.find(m.id); it != nodeCoords.end()) {
                        if (it->second.isValid()) {
                            touched.insert(tileOf(it->second.latitude, it->second.longitude));
                        }
                        exact = OSM::unite(exact, it->second);
                    }
                } else if (m.type() == OSM::Type::Way) {
                    if (const auto it = wayInfo.find(m.id); it != wayInfo.end()) {
                        touched.insert(it->second.tiles.begin(), it->second.tiles.end());
                        exact = OSM::unite(exact, it->second.box);
                    }
                } else if (m.type() == OSM::Type::Relation) {
                    if (const auto it = placed.find(m.id); it != placed.end()) {
                        touched.insert(it->second.begin(), it->second.end());
                    }
                }
            }
            if (!exact.isValid()) {
                for (const auto &t : touched) {
                    exact = OSM::unite(exact, OSM::BoundingBox(OSM::Coordinate(minLat(t.y), minLon(t.x)), OSM::Coordinate(maxLat(t.y), maxLon(t.x))));
                }
            }
            ++seq;
            if (touched.size() == 1) {
                e.s.clear();
                e.u(WholeRelationRecord);
                encodeRelation(e, rel);
                e.box(exact);
                if (kept(*touched.begin()) && !tileRecords.add(tileKey(*touched.begin()), seq, e.s)) {
                    return false;
                }
            } else {
                // the members of each tile, in their order: a member only counts where it has a piece
                std::map<TileIndex, std::vector<const OSM::Member *>> members;
                for (const auto &m : rel.members) {
                    if (m.type() == OSM::Type::Node) {
                        if (const auto it = nodeCoords.find(m.id); it != nodeCoords.end()) {
                            if (const auto t = tileOf(it->second.latitude, it->second.longitude); touched.count(t)) {
                                members[t].push_back(&m);
                            }
                        }
                    } else if (m.type() == OSM::Type::Way) {
                        if (const auto it = wayInfo.find(m.id); it != wayInfo.end()) {
                            for (const auto &t : it->second.tiles) {
                                members[t].push_back(&m);
                            }
                        }
                    } else if (m.type() == OSM::Type::Relation) {
                        if (const auto it = placed.find(m.id); it != placed.end()) {
                            for (const auto &t : it->second) {
                                members[t].push_back(&m);
                            }
                        }
                    }
                }
                OSM::Relation piece;
                piece.id = rel.id;
                piece.tags = rel.tags;
                for (const auto &t : touched) {
                    if (!kept(t)) {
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
                    if (!tileRecords.add(tileKey(t), seq, e.s)) {
                        return false;
                    }
                }
            }
            placed.emplace(rel.id, std::vector<TileIndex>(touched.begin(), touched.end()));
            return true;
        };
        struct Frame {
            const OSM::Relation *relation;
            std::size_t nextMember;
        };
        std::vector<Frame> stack;
        std::size_t done = 0;
        for (const auto &top : relations.relations) {
            if (placed.count(top.id)) {
                continue;
            }
            stack.push_back({&top, 0});
            inProgress.insert(top.id);
            while (!stack.empty()) {
                auto &frame = stack.back();
                const OSM::Relation *child = nullptr;
                while (frame.nextMember < frame.relation->members.size()) {
                    const auto &m = frame.relation->members[frame.nextMember++];
                    if (m.type() != OSM::Type::Relation || placed.count(m.id) || inProgress.count(m.id)) {
                        continue;
                    }
                    if ((child = relations.relation(m.id))) {
                        break;
                    }
                }
                if (child) {
                    inProgress.insert(child->id);
                    stack.push_back({child, 0});
                    continue;
                }
                const auto *rel = frame.relation;
                stack.pop_back();
                if (!placeOne(*rel)) {
                    return failWith(temp.error());
                }
                inProgress.erase(rel->id);
            }
            if ((++done & 0xfff) == 0 && !report(QStringLiteral("placing relations"), double(done) / double(relations.relations.size()))) {
                return failWith(interrupted);
            }
        }
        if (!tileRecords.flush() || !saveState(RelationsPlaced)) {
            return failWith(temp.error());
        }
        temp.remove(QStringLiteral("wayinfo.dat"));
        temp.remove(QStringLiteral("relations.dat"));
        temp.remove(QStringLiteral("nodes.pos"));
    }
    relations = OSM::DataSet();
    wayInfo.clear();

    // 5. put every tile together and write it, on as many threads as asked for
    RunSorter tileRecords(temp, QStringLiteral("tiles"), sortBuffer);
    if (!tileRecords.startMerge()) {
        return failWith(tileRecords.error);
    }
    const auto writer = OSM::IO::writerForFileName(u".o5m");
    if (!writer) {
        return failWith(QStringLiteral("no o5m writer available"));
    }
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::vector<TileJob>> queue;
    bool finished = false;
    QString workerError;
    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> bytes{0};
    const std::size_t maxQueued = std::size_t(threadCount) * 2;
    const auto work = [&]() {
        const auto tileWriter = OSM::IO::writerForFileName(u".o5m");
        TileAssembler assembler(*this);
        OSM::DataSet tile;
        QByteArray data;
        while (true) {
            std::vector<TileJob> batch;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] {
                    return !queue.empty() || finished;
                });
                if (queue.empty()) {
                    return;
                }
                batch = std::move(queue.front());
                queue.pop_front();
            }
            wake.notify_all();
            for (auto &job : batch) {
                const auto path = tilePath(directory, zoom, job.tile);
                QString error;
                if (!dryRun && resume && QFileInfo::exists(path)) {
                    written += 1;
                    bytes += uint64_t(QFileInfo(path).size());
                    continue;
                }
                if (!assembler.assemble(job.records, tile)) {
                    error = QStringLiteral("damaged run file");
                } else {
                    error = encodeTile(*tileWriter, tile, data);
                }
                if (error.isEmpty() && !dryRun) {
                    error = storeTile(data, path);
                }
                if (!error.isEmpty()) {
                    std::lock_guard lock(mutex);
                    if (workerError.isEmpty()) {
                        workerError = QStringLiteral("cannot write %1: %2").arg(path, error);
                    }
                    finished = true;
                    wake.notify_all();
                    return;
                }
                written += 1;
                bytes += uint64_t(data.size());
            }
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < threadCount; ++i) {
        workers.emplace_back(work);
    }

    std::vector<TileJob> batch;
    std::size_t batchBytes = 0;
    const auto push = [&](bool last) {
        if (batch.empty() || (!last && batch.size() < 256 && batchBytes < (std::size_t(1) << 22))) {
            return true;
        }
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] {
            return queue.size() < maxQueued || finished;
        });
        if (finished) {
            return false;
        }
        queue.push_back(std::move(batch));
        batch.clear();
        batchBytes = 0;
        wake.notify_all();
        return true;
    };
    // tiles of the area without data come in between, in the same order
    uint64_t nextAreaX = topLeft.x;
    uint64_t nextAreaY = topLeft.y;
    const auto areaKey = [&]() -> uint64_t {
        return hasArea && nextAreaX <= bottomRight.x ? (nextAreaX << 32) | nextAreaY : ~uint64_t(0);
    };
    const auto stepArea = [&]() {
        if (++nextAreaY > bottomRight.y) {
            nextAreaY = topLeft.y;
            ++nextAreaX;
        }
    };
    const auto addTile = [&](TileIndex t, std::vector<std::string> &&records, std::size_t size) {
        ++tileCount;
        batchBytes += size;
        batch.push_back(TileJob{t, std::move(records)});
        return push(false);
    };
    Record r;
    bool haveRecord = tileRecords.next(r);
    bool ok = true;
    bool stopped = false;
    uint64_t tilesSeen = 0;
    while (ok && (haveRecord || areaKey() != ~uint64_t(0))) {
        const uint64_t key = haveRecord ? std::min(r.hi, areaKey()) : areaKey();
        std::vector<std::string> records;
        std::size_t size = 0;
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
        if (inArea || isWanted(t)) {
            ok = addTile(t, std::move(records), size);
        }
        if ((++tilesSeen & 0xff) == 0 && !report(QStringLiteral("writing tiles"), tileRecords.fraction())) {
            stopped = true;
            break;
        }
    }
    ok = ok && !stopped && tileRecords.error.isEmpty() && push(true);
    {
        std::lock_guard lock(mutex);
        if (stopped) {
            queue.clear(); // the tiles not yet written are written on resuming
        }
        finished = true;
    }
    wake.notify_all();
    for (auto &w : workers) {
        w.join();
    }
    tilesWritten = written;
    bytesWritten = bytes;
    temporaryDiskUsed = temp.peak();
    if (!workerError.isEmpty() || !tileRecords.error.isEmpty() || !ok) {
        errorMessage = !workerError.isEmpty() ? workerError : !tileRecords.error.isEmpty() ? tileRecords.error : interrupted;
        return false;
    }
    report(QStringLiteral("writing tiles"), 1.0); // too late to stop, all is written
    tileRecords.remove();
    temp.remove(QStringLiteral("state"));
    QDir().rmdir(temp.dir);
    return true;
}
