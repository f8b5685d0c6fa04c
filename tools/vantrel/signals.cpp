// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "signals.h"

#include <QEventLoop>
#include <QSocketNotifier>

#include <array>
#include <csignal>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

using namespace Tool;

namespace {
// Turns termination signals into an orderly end of an event loop. The handler writes the signal
// number to a pipe; a notifier reads it in the loop, stores it and quits. Pipe, notifier and
// previous actions are shared by the process, so only one guard may exist at a time.
constexpr std::array HandledSignals{SIGINT, SIGTERM, SIGHUP};

// A signal handler may do next to nothing: it writes the signal number to a pipe, which the event loop reads.
int s_pipe[2] = {-1, -1};
std::array<struct sigaction, HandledSignals.size()> s_previous;
std::unique_ptr<QSocketNotifier> s_notifier;

void handleSignal(int signal)
{
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(s_pipe[1], &byte, 1);
}
}

SignalGuard::SignalGuard(QEventLoop &loop)
{
    // Non-blocking, so a full pipe cannot stall the handler. On failure, -1 marks the guard as
    // inactive and the signals keep their previous effect.
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        s_pipe[0] = s_pipe[1] = -1;
        return;
    }
    s_notifier = std::make_unique<QSocketNotifier>(s_pipe[0], QSocketNotifier::Read);
    QObject::connect(s_notifier.get(), &QSocketNotifier::activated, &loop, [this, &loop]() {
        unsigned char byte = 0;
        // Only the first signal is kept.
        if (::read(s_pipe[0], &byte, 1) == 1 && m_signal == 0) {
            m_signal = byte;
            loop.quit();
        }
    });
    struct sigaction action = {};
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < HandledSignals.size(); ++i) {
        sigaction(HandledSignals[i], &action, &s_previous[i]);
    }
}

SignalGuard::~SignalGuard()
{
    if (s_pipe[0] < 0) {
        return;
    }
    // Handlers go first, so none writes to a closed descriptor.
    for (std::size_t i = 0; i < HandledSignals.size(); ++i) {
        sigaction(HandledSignals[i], &s_previous[i], nullptr);
    }
    s_notifier.reset();
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
}

int SignalGuard::signal() const
{
    return m_signal;
}

int SignalGuard::exitCode() const
{
    // SIGINT, 2, gives 130.
    return 128 + m_signal;
}
