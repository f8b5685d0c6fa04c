// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#pragma once

class QEventLoop;

namespace Tool {

/** While it exists, SIGINT, SIGTERM and SIGHUP end @p loop instead of the process, so that the
 *  work in progress is undone by the usual destructors (partial downloads removed, for one). */
class SignalGuard
{
public:
    explicit SignalGuard(QEventLoop &loop);
    ~SignalGuard();
    SignalGuard(const SignalGuard &) = delete;
    SignalGuard &operator=(const SignalGuard &) = delete;

    /** The signal that ended the loop, or 0. */
    [[nodiscard]] int signal() const;
    /** The exit code of a process ended by signal(), as a shell reports it. */
    [[nodiscard]] int exitCode() const;

private:
    int m_signal = 0;
};

}
