// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// Buffered output and UTF-8 decoding of the text writers (OPL, OSM XML). Internal to gralic and its IO plug-ins.

#include "abstractwriter.h"
#include "datatypes.h"
#include "parallel_p.h"

#include <QIODevice>
#include <QString>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace OSM {

/** Highest Unicode code point. */
inline constexpr uint32_t MaxCodePoint = 0x10ffff;

/** Length of the valid UTF-8 sequence at @p it with its code point in @p c, or 0. */
inline int decodeUtf8(const unsigned char *it, const unsigned char *end, uint32_t &c)
{
    const unsigned char b = *it;
    int length = 0;
    uint32_t min = 0;
    if (b < 0x80) {
        c = b;
        return 1;
    } else if ((b & 0xe0) == 0xc0) {
        length = 2;
        min = 0x80;
        c = b & 0x1f;
    } else if ((b & 0xf0) == 0xe0) {
        length = 3;
        min = 0x800;
        c = b & 0x0f;
    } else if ((b & 0xf8) == 0xf0) {
        length = 4;
        min = 0x10000;
        c = b & 0x07;
    } else {
        return 0;
    }
    if (end - it < length) {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if ((it[i] & 0xc0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (it[i] & 0x3f);
    }
    if (c < min || c > MaxCodePoint || (c >= 0xd800 && c <= 0xdfff)) {
        return 0;
    }
    return length;
}

/** Text collected in a fixed buffer and written to a device, or appended to a string, in large
 *  pieces. After the first failed write nothing more reaches the device, so a writer checks ok()
 *  once per element. */
class TextOutput
{
public:
    static constexpr std::size_t Capacity = std::size_t(1) << 16;
    /** Room that appendNumber() and appendDegrees() need at most. */
    static constexpr std::size_t NumberRoom = 24;

    explicit TextOutput(QIODevice *io)
        : m_io(io)
        , m_buffer(new char[Capacity])
        , m_end(m_buffer.get())
    {
    }
    explicit TextOutput(std::string *memory)
        : m_memory(memory)
        , m_buffer(new char[Capacity])
        , m_end(m_buffer.get())
    {
    }
    TextOutput(const TextOutput &) = delete;
    TextOutput &operator=(const TextOutput &) = delete;

    void append(char c)
    {
        if (m_end == limit()) [[unlikely]] {
            flush();
        }
        *m_end++ = c;
    }
    void append(std::string_view text)
    {
        if (text.size() > room()) [[unlikely]] {
            flush();
            if (text.size() > Capacity) {
                writeOut(text.data(), text.size());
                return;
            }
        }
        std::memcpy(m_end, text.data(), text.size());
        m_end += text.size();
    }
    template <typename Integer>
    void appendNumber(Integer value)
    {
        makeRoom(NumberRoom);
        m_end = std::to_chars(m_end, limit(), value).ptr;
    }
    /** Signed fixed-point degrees (value / Coordinate::UnitsPerDegree) with the fewest decimals that keep them exact. */
    void appendDegrees(int64_t value)
    {
        makeRoom(NumberRoom);
        constexpr auto unit = static_cast<uint64_t>(Coordinate::UnitsPerDegree);
        const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        if (value < 0) {
            *m_end++ = '-';
        }
        m_end = std::to_chars(m_end, limit(), magnitude / unit).ptr;
        auto fraction = magnitude % unit;
        if (fraction == 0) {
            return;
        }
        int decimals = Coordinate::Decimals;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --decimals;
        }
        *m_end++ = '.';
        for (int i = decimals - 1; i >= 0; --i, fraction /= 10) {
            m_end[i] = static_cast<char>('0' + fraction % 10);
        }
        m_end += decimals;
    }

    /** Writes out what is buffered; false once any write failed. */
    bool flush()
    {
        writeOut(m_buffer.get(), static_cast<std::size_t>(m_end - m_buffer.get()));
        m_end = m_buffer.get();
        return ok();
    }
    [[nodiscard]] bool ok() const { return !m_failed; }
    /** The device's error after a failed write. */
    [[nodiscard]] QString errorString() const { return m_error; }

private:
    [[nodiscard]] char *limit() const { return m_buffer.get() + Capacity; }
    [[nodiscard]] std::size_t room() const { return static_cast<std::size_t>(limit() - m_end); }
    void makeRoom(std::size_t n)
    {
        if (room() < n) [[unlikely]] {
            flush();
        }
    }
    void writeOut(const char *data, std::size_t size)
    {
        if (m_memory) {
            m_memory->append(data, size);
        } else if (!m_failed && size > 0 && m_io->write(data, static_cast<qint64>(size)) != static_cast<qint64>(size)) {
            m_failed = true;
            m_error = m_io->errorString();
        }
    }

    QIODevice *m_io = nullptr;
    std::string *m_memory = nullptr;
    std::unique_ptr<char[]> m_buffer;
    char *m_end;
    bool m_failed = false;
    QString m_error;
};

/** Writes @p elements to @p out as @p format(output, element) spells each, formatting pieces of
 *  them on all cores and writing the pieces in order. Every element is independent of the others
 *  in text formats, so the output is the same as formatting them one after the other. When
 *  @p format returns false, what it wrote of that element is the last output; returns false then. */
template <typename Output, typename Elem, typename Format>
bool writeInPieces(Output &out, const std::vector<Elem> &elements, Format format)
{
    constexpr std::size_t PieceSize = 4096; // elements
    const std::size_t pieces = (elements.size() + PieceSize - 1) / PieceSize;
    const std::size_t batchSize = 2 * Parallel::coreCount(); // pieces in memory at a time
    std::vector<std::string> texts;
    std::vector<char> stopped;
    for (std::size_t first = 0; first < pieces && out.ok(); first += batchSize) {
        const auto count = std::min(batchSize, pieces - first);
        texts.assign(count, std::string());
        stopped.assign(count, 0);
        Parallel::forEach(count, [&](std::size_t i) {
            Output piece(&texts[i]);
            const auto begin = (first + i) * PieceSize;
            const auto end = std::min(begin + PieceSize, elements.size());
            for (auto e = begin; e < end; ++e) {
                if (!format(piece, elements[e])) {
                    stopped[i] = 1;
                    break;
                }
            }
            piece.flush();
        });
        for (std::size_t i = 0; i < count && out.ok(); ++i) {
            out.append(std::string_view(texts[i]));
            if (stopped[i]) {
                return false;
            }
        }
    }
    return true;
}

/** Writes the elements it takes as Format spells them, while they are still being read: the
 *  reading thread fills batches, workers on the other cores format them, and one thread writes
 *  them in order. Format has the file's text around the elements (Head, written at once; Open,
 *  before the first element; Close, after the last; EmptyClose, for a file without elements),
 *  Name for messages, a description of an element it cannot write (Unwritable), and
 *  bool write(Output &, const Elem &) for each kind, false for an element it cannot write. */
template <typename Output, typename Format>
class TextElementWriter final : public ElementWriter
{
public:
    explicit TextElementWriter(QIODevice *io)
        : m_out(io)
        , m_batches(2 * workerCount() + 2)
    {
        appendPart(Format::Head);
        for (auto i = ReadyBatches; i < m_batches.size(); ++i) {
            m_batches[i].state = Batch::Preparing;
        }
        for (std::size_t i = 0; i < workerCount(); ++i) {
            m_workers.emplace_back([this, i] {
                prepareBatches(i);
                formatBatches();
            });
        }
        m_writer = std::thread([this] {
            writeBatches();
        });
    }
    ~TextElementWriter() override { stop(); }
    TextElementWriter(const TextElementWriter &) = delete;
    TextElementWriter &operator=(const TextElementWriter &) = delete;

    bool node(Node &&node) override
    {
        const auto weight = NodeWeight + TagWeight * node.tags.size();
        return take(Type::Node, node.id, weight, std::move(node), &Batch::nodes);
    }
    bool way(Way &&way) override
    {
        const auto weight = ElementWeight + TagWeight * way.tags.size() + ReferenceWeight * way.nodes.size();
        return take(Type::Way, way.id, weight, std::move(way), &Batch::ways);
    }
    bool relation(Relation &&relation) override
    {
        const auto weight = ElementWeight + TagWeight * (relation.tags.size() + relation.members.size());
        return take(Type::Relation, relation.id, weight, std::move(relation), &Batch::relations);
    }

    bool finish() override
    {
        if (m_finished) {
            return m_error.isEmpty();
        }
        m_finished = true;
        if (m_filling) {
            submit();
        }
        stop();
        if (!m_failed && !m_outOfOrder) {
            appendPart(m_opened ? Format::Close : Format::EmptyClose);
        }
        if (!m_out.flush()) {
            fail(m_out.errorString());
        }
        if (m_outOfOrder && m_error.isEmpty()) {
            m_error = QStringLiteral("Failed to write %1 data: elements out of order").arg(QLatin1String(Format::Name));
        }
        return m_error.isEmpty();
    }
    [[nodiscard]] bool isOutOfOrder() const override { return m_outOfOrder; }
    [[nodiscard]] QString errorMessage() const override { return m_error; }

private:
    // estimated bytes of text, for batches of about the same size whatever they hold
    static constexpr std::size_t NodeWeight = 40;
    static constexpr std::size_t ElementWeight = 30;
    static constexpr std::size_t TagWeight = 24;
    static constexpr std::size_t ReferenceWeight = 12;
    static constexpr std::size_t TypicalWayWeight = ElementWeight + 2 * TagWeight + 8 * ReferenceWeight;
    static constexpr std::size_t BatchWeight = std::size_t(256) << 10;

    /** Batches the reading thread starts with; the workers prepare the others meanwhile. */
    static constexpr std::size_t ReadyBatches = 2;

    struct Batch {
        enum State { Preparing, Free, Filled, Formatted };
        State state = Free;
        std::size_t weight = 0;
        std::vector<Node> nodes;
        std::vector<Way> ways;
        std::vector<Relation> relations;
        std::string text;
        bool stopped = false; // an element could not be written; text ends with it
    };

    /** The reading thread keeps one core. Four keep up with reading o5m, the slowest part; more
     *  only wake each other and share the caches (measured slower on 15 cores). */
    static std::size_t workerCount() { return std::clamp<std::size_t>(Parallel::coreCount() - 1, 1, 4); }

    template <typename Elem>
    bool take(Type type, Id id, std::size_t weight, Elem &&elem, std::vector<Elem> Batch::*elements)
    {
        if (m_failed.load(std::memory_order_relaxed)) {
            return false;
        }
        if (type < m_lastType || (type == m_lastType && id <= m_lastId)) {
            m_outOfOrder = true;
            return false;
        }
        m_lastType = type;
        m_lastId = id;
        if (!m_filling) {
            std::unique_lock lock(m_mutex);
            auto &batch = m_batches[m_submitted % m_batches.size()];
            m_freed.wait(lock, [&] {
                return batch.state == Batch::Free;
            });
            lock.unlock();
            // freed where they were allocated: a free from another thread takes the arena's lock
            // that this thread's allocations need
            batch.nodes.clear();
            batch.ways.clear();
            batch.relations.clear();
            m_filling = &batch;
        }
        (m_filling->*elements).push_back(std::move(elem));
        m_filling->weight += weight;
        if (m_filling->weight >= BatchWeight) {
            submit();
        }
        return true;
    }

    void submit()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_filling->state = Batch::Filled;
            m_filling = nullptr;
            ++m_submitted;
        }
        m_filled.notify_one();
    }

    /** Allocates and touches the room of the batches that @p worker prepares: a page touched
     *  first costs a fault, and the reading thread has none to spare. */
    void prepareBatches(std::size_t worker)
    {
        for (auto i = ReadyBatches + worker; i < m_batches.size(); i += workerCount()) {
            auto &batch = m_batches[i];
            batch.nodes.resize(BatchWeight / NodeWeight + 1);
            batch.nodes.clear();
            batch.ways.resize(BatchWeight / TypicalWayWeight);
            batch.ways.clear();
            {
                const std::lock_guard lock(m_mutex);
                batch.state = Batch::Free;
            }
            m_freed.notify_one();
        }
    }

    void formatBatches()
    {
        while (true) {
            std::unique_lock lock(m_mutex);
            m_filled.wait(lock, [this] {
                return m_nextToFormat < m_submitted || m_closing;
            });
            if (m_nextToFormat == m_submitted) {
                return;
            }
            auto &batch = m_batches[m_nextToFormat++ % m_batches.size()];
            lock.unlock();
            format(batch);
            lock.lock();
            batch.state = Batch::Formatted;
            lock.unlock();
            m_formatted.notify_one();
        }
    }

    static void format(Batch &batch)
    {
        Output piece(&batch.text);
        batch.stopped = !formatAll(piece, batch.nodes) || !formatAll(piece, batch.ways) || !formatAll(piece, batch.relations);
        piece.flush();
    }
    template <typename Elem>
    static bool formatAll(Output &piece, const std::vector<Elem> &elements)
    {
        for (const auto &elem : elements) {
            if (!Format::write(piece, elem)) {
                return false;
            }
        }
        return true;
    }

    void writeBatches()
    {
        std::size_t next = 0;
        while (true) {
            std::unique_lock lock(m_mutex);
            auto &batch = m_batches[next % m_batches.size()];
            m_formatted.wait(lock, [&] {
                return (next < m_submitted && batch.state == Batch::Formatted) || (m_closing && next == m_submitted);
            });
            if (next == m_submitted) {
                return;
            }
            lock.unlock();
            // after a failure the rest is only recycled, so that the reading thread never waits for ever
            if (!m_failed.load(std::memory_order_relaxed)) {
                if (!m_opened) {
                    appendPart(Format::Open);
                    m_opened = true;
                }
                m_out.append(std::string_view(batch.text));
                if (!m_out.ok()) {
                    fail(m_out.errorString());
                } else if (batch.stopped) {
                    fail(QLatin1String(Format::Unwritable));
                }
            }
            batch.text.clear();
            batch.weight = 0;
            lock.lock();
            batch.state = Batch::Free;
            ++next;
            lock.unlock();
            m_freed.notify_one();
        }
    }

    /** The text around the elements, which may be empty (and then has no data to copy). */
    void appendPart(std::string_view part)
    {
        if (!part.empty()) {
            m_out.append(part);
        }
    }

    /** Records the first failure; the reading thread sees it at its next element. */
    void fail(const QString &reason)
    {
        if (m_error.isEmpty()) {
            m_error = QStringLiteral("Failed to write %1 data: %2").arg(QLatin1String(Format::Name), reason);
        }
        m_failed.store(true, std::memory_order_relaxed);
    }

    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_closing) {
                return;
            }
            m_closing = true;
        }
        m_filled.notify_all();
        m_formatted.notify_all();
        for (auto &worker : m_workers) {
            worker.join();
        }
        m_writer.join();
    }

    Output m_out; // the writing thread's until stop()
    std::vector<Batch> m_batches;
    std::vector<std::thread> m_workers;
    std::thread m_writer;

    std::mutex m_mutex;
    std::condition_variable m_freed;
    std::condition_variable m_filled;
    std::condition_variable m_formatted;
    std::size_t m_submitted = 0; // batches handed to the workers, also the next one to fill
    std::size_t m_nextToFormat = 0;
    bool m_closing = false;

    // the reading thread's
    Batch *m_filling = nullptr;
    Type m_lastType = Type::Null;
    Id m_lastId = 0;
    bool m_outOfOrder = false;
    bool m_finished = false;

    bool m_opened = false; // the writing thread's until stop()
    std::atomic<bool> m_failed{false};
    QString m_error; // the writing thread's until stop()
};

}
