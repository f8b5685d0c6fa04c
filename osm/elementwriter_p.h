// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// Writing elements while they are read. Internal to gralic and its IO plug-ins.

#include "abstractwriter.h"
#include "datatypes.h"
#include "parallel_p.h"
#include "textoutput_p.h"

#include <QIODevice>
#include <QString>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace OSM {

/** Writes the elements it takes as Format spells them, while they are still being read: the
 *  reading thread fills batches, workers on the other cores format them, and one thread writes
 *  them in order. A format whose elements depend on the ones before (Ordered) is spelled by the
 *  writing thread, batch after batch.
 *  Format has the Output that a batch is spelled into (made on a std::string, with flush()),
 *  the file's bytes around the elements (Head, written at once; Open, before the first element;
 *  Close, after the last; EmptyClose, for a file without elements), Name for messages, a
 *  description of an element it cannot write (Unwritable), and bool write(Output &, const Elem &)
 *  for each kind, false for an element it cannot write. */
template <typename Format>
class BatchElementWriter final : public ElementWriter
{
public:
    explicit BatchElementWriter(QIODevice *io)
        : m_out(io)
        , m_batches(batchCount())
    {
        appendPart(Format::Head);
        for (auto i = ReadyBatches; i < m_batches.size(); ++i) {
            m_batches[i].state = Batch::Preparing;
        }
        for (std::size_t i = 0; i < workerCount(); ++i) {
            m_workers.emplace_back([this, i] {
                prepareBatches(i, workerCount());
                formatBatches();
            });
        }
        m_writer = std::thread([this] {
            if constexpr (Format::Ordered) {
                prepareBatches(0, 1);
            }
            writeBatches();
        });
    }
    ~BatchElementWriter() override { stop(); }
    BatchElementWriter(const BatchElementWriter &) = delete;
    BatchElementWriter &operator=(const BatchElementWriter &) = delete;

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
    // bytes of OPL, roughly, for batches of about the same size whatever they hold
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
    static std::size_t workerCount() { return Format::Ordered ? 0 : std::clamp<std::size_t>(Parallel::coreCount() - 1, 1, 4); }
    /** Enough that the reading thread seldom waits for one: two for each worker and two more,
     *  or, for an ordered format that the writing thread spells alone, six, which let it fall
     *  behind for a while (two made it wait on every batch). */
    static std::size_t batchCount() { return 2 * workerCount() + (Format::Ordered ? 6 : 2); }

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
        if constexpr (Format::Ordered) {
            m_formatted.notify_one();
        } else {
            m_filled.notify_one();
        }
    }

    /** Allocates and touches the room of every @p step th batch from @p first on: a page
     *  touched first costs a fault, and the reading thread has none to spare. */
    void prepareBatches(std::size_t first, std::size_t step)
    {
        for (auto i = ReadyBatches + first; i < m_batches.size(); i += step) {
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

    void format(Batch &batch)
    {
        typename Format::Output piece(&batch.text);
        batch.stopped = !formatAll(piece, batch.nodes) || !formatAll(piece, batch.ways) || !formatAll(piece, batch.relations);
        piece.flush();
    }
    template <typename Elem>
    bool formatAll(typename Format::Output &piece, const std::vector<Elem> &elements)
    {
        for (const auto &elem : elements) {
            if (!m_format.write(piece, elem)) {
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
            const auto ready = Format::Ordered ? Batch::Filled : Batch::Formatted;
            m_formatted.wait(lock, [&] {
                return (next < m_submitted && batch.state == ready) || (m_closing && next == m_submitted);
            });
            if (next == m_submitted) {
                return;
            }
            lock.unlock();
            if constexpr (Format::Ordered) {
                format(batch);
            }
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

    Format m_format; // the writing thread's if Ordered, else without state
    TextOutput m_out; // the writing thread's until stop()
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
