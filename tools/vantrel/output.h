// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

#include <QString>

#include <memory>

class QCommandLineParser;
class QIODevice;

namespace Tool {

/** Adds -O/--overwrite, without which an output that exists as a file or a symbolic link is refused. */
void addOverwriteOption(QCommandLineParser &parser);
[[nodiscard]] bool isOverwriteSet(const QCommandLineParser &parser);

class OutputFilePrivate;

/** A file that a command writes, in a way that never loses what was there before.
 *  A new or regular file is written aside in its directory and renamed into place only when
 *  complete, so a failure leaves it as it was; one that replaces a file is synced before. A FIFO or a device is a stream and is
 *  written in place. An existing file is replaced, and a symbolic link written through to its
 *  target, only when overwriting is allowed; both are refused otherwise. */
class OutputFile
{
public:
    OutputFile(const QString &fileName, bool overwrite);
    /** Removes what was written aside unless it was committed. */
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    /** False, with the reason in errorString(), when the output cannot be written. */
    [[nodiscard]] bool open();
    /** Where to write once open() succeeded. */
    [[nodiscard]] QIODevice *device() const;
    /** Whether what was written can be thrown away to start again: true for a file written aside. */
    [[nodiscard]] bool canRewind() const;
    /** Throws away what was written so far; false, with the reason in errorString(), when that
     *  failed or the output cannot be rewound. */
    [[nodiscard]] bool rewind();
    /** Writes out, syncs and closes everything, then puts a regular file in place.
     *  False if any of it failed; a regular output is then as it was before. */
    [[nodiscard]] bool commit();
    [[nodiscard]] QString errorString() const;

private:
    std::unique_ptr<OutputFilePrivate> d;
};

}
