// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

// Buffered output and UTF-8 decoding of the text writers (OPL, OSM XML). Internal to gralic and its IO plug-ins.

#include "datatypes.h"
#include "parallel_p.h"

#include <QIODevice>
#include <QString>

#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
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

}
