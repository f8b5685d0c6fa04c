// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "command.h"

#include <osm/datatypes.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <unistd.h>
#include <cstdio>

namespace {
QString &commandName()
{
    static QString s_name;
    return s_name;
}
}

namespace {
bool s_verbose = false;
}

bool Tool::isVerbose()
{
    return s_verbose;
}

void Tool::setVerbose(bool verbose)
{
    s_verbose = verbose;
}

void Tool::setCommandName(const QString &name)
{
    commandName() = name;
}

namespace Tool {
class ProgressPrivate
{
public:
    void run()
    {
        using namespace std::chrono_literals;
        std::unique_lock lock(mutex);
        const auto start = std::chrono::steady_clock::now();
        if (wake.wait_for(lock, 1s, [this] { return stopped; })) {
            return;
        }
        do {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
            QByteArray line = "\rvantrel: " + what;
            if (const auto pos = fd >= 0 && size > 0 ? ::lseek(fd, 0, SEEK_CUR) : off_t(-1); pos >= 0) {
                line += ' ' + QByteArray::number(std::min<qint64>(100, pos * 100 / size)) + '%';
            }
            line += " (" + QByteArray::number(qint64(seconds)) + " s)\033[K";
            [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.constData(), std::size_t(line.size()));
            shown = true;
        } while (!wake.wait_for(lock, 250ms, [this] { return stopped; }));
    }

    QByteArray what;
    int fd = -1;
    qint64 size = 0;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
    bool shown = false;
    std::thread thread;
};
}

Tool::Progress::Progress(const QString &what, int fd, qint64 size)
{
    if (!::isatty(STDERR_FILENO)) {
        return;
    }
    d = std::make_unique<ProgressPrivate>();
    d->what = what.toLocal8Bit();
    d->fd = fd;
    d->size = size;
    d->thread = std::thread([this] { d->run(); });
}

Tool::Progress::~Progress()
{
    if (!d) {
        return;
    }
    {
        const std::lock_guard lock(d->mutex);
        d->stopped = true;
    }
    d->wake.notify_one();
    d->thread.join();
    if (d->shown) {
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, "\r\033[K", 4);
    }
}

QString Tool::resolveStyleSheet(const QString &name)
{
    if (QFileInfo::exists(name) || name.contains(QLatin1Char('/')) || name.endsWith(QLatin1String(".mapcss"))) {
        return name;
    }
    // "default" picks by the palette as the map item does; without a GUI there is none, and light is the default
    QString builtin = name;
    if (name.isEmpty() || name == QLatin1String("default")) {
        const bool dark = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QGuiApplication::palette().color(QPalette::Base).value() < 129;
        builtin = dark ? QStringLiteral("veyla-dark") : QStringLiteral("veyla-light");
    } else if (name == QLatin1String("light") || name == QLatin1String("dark")) {
        builtin = QLatin1String("veyla-") + name;
    }
    return QLatin1String(":/org.pellan.vantrel/assets/css/") + builtin + QLatin1String(".mapcss");
}

QString Tool::helpText(const QCommandLineParser &parser)
{
    // QCommandLineParser names the binary by its path, which says nothing about the subcommand
    auto text = parser.helpText();
    const auto usage = QStringLiteral("Usage: ") + QCoreApplication::arguments().constFirst();
    if (text.startsWith(usage)) {
        text.replace(0, usage.size(), QStringLiteral("Usage: vantrel ") + commandName());
    }
    return text;
}

QTextStream &Tool::out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream &Tool::err()
{
    static QTextStream s(stderr);
    return s;
}

int Tool::fail(const QString &message)
{
    out().flush();
    err() << "vantrel: " << message << Qt::endl;
    return BadInput;
}

int Tool::usageError(const QCommandLineParser &parser, const QString &message)
{
    out().flush();
    err() << "vantrel: " << message << "\n\n" << helpText(parser) << Qt::flush;
    return BadUsage;
}

std::optional<double> Tool::parseNumber(QStringView text, Range range)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < range.min || value > range.max) {
        return {};
    }
    return value;
}

std::optional<std::vector<double>> Tool::parseNumbers(QStringView text, QChar separator, std::initializer_list<Range> ranges)
{
    const auto parts = text.split(separator);
    if (parts.size() != qsizetype(ranges.size())) {
        return {};
    }
    std::vector<double> values;
    values.reserve(ranges.size());
    auto part = parts.begin();
    for (const auto &range : ranges) {
        const auto value = parseNumber(*part++, range);
        if (!value) {
            return {};
        }
        values.push_back(*value);
    }
    return values;
}

bool Tool::parseBoundingBoxArgument(const QString &value, OSM::BoundingBox &box)
{
    const auto v = parseNumbers(value, QLatin1Char(','), {Latitude, Longitude, Latitude, Longitude});
    if (!v || (*v)[0] > (*v)[2] || (*v)[1] > (*v)[3]) {
        return false;
    }
    box = OSM::BoundingBox(OSM::Coordinate((*v)[0], (*v)[1]), OSM::Coordinate((*v)[2], (*v)[3]));
    return true;
}
