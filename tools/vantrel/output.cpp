// SPDX-FileCopyrightText: 2026 The Vantrel developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "output.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tool;

namespace {
const QString OverwriteOption = QStringLiteral("overwrite");
constexpr qsizetype ChunkSize = 1 << 16;
constexpr int MaxSymlinkDepth = 40;
constexpr int MaxTempNameAttempts = 100;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

/** Writes to a file descriptor in chunks and remembers the first failure: a writer that ignores
 *  one write result cannot make a short output look complete. */
class DescriptorDevice : public QIODevice
{
public:
    explicit DescriptorDevice(int fd)
        : m_fd(fd)
    {
        QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

    /** Writes what is buffered; false once any write failed. */
    bool writeOut()
    {
        const bool ok = writeAll(m_buffer.constData(), m_buffer.size());
        m_buffer.resize(0); // keeps the room for the next chunk
        return ok;
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override
    {
        if (m_error != 0) {
            return -1;
        }
        // whole chunks from the writers' own buffers need no copy
        if (m_buffer.isEmpty() && len >= ChunkSize) {
            return writeAll(data, len) ? len : -1;
        }
        m_buffer.append(data, len);
        if (m_buffer.size() >= ChunkSize && !writeOut()) {
            return -1;
        }
        return len;
    }

private:
    bool writeAll(const char *data, qint64 size)
    {
        while (size > 0 && m_error == 0) {
            const auto n = ::write(m_fd, data, static_cast<std::size_t>(size));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                m_error = n < 0 ? errno : EIO;
                setErrorString(systemError(m_error));
                break;
            }
            data += n;
            size -= n;
        }
        return m_error == 0;
    }

    int m_fd;
    int m_error = 0;
    QByteArray m_buffer;
};

enum class Kind {
    Missing,
    Regular,
    Directory,
    SymbolicLink,
    Stream, // FIFO, device, socket: anything that is written in place
};

Kind kindOf(const QString &fileName, struct stat &st)
{
    if (::lstat(QFile::encodeName(fileName).constData(), &st) != 0) {
        return Kind::Missing; // or unreachable, which creating the file will tell
    }
    if (S_ISLNK(st.st_mode)) {
        return Kind::SymbolicLink;
    }
    if (S_ISDIR(st.st_mode)) {
        return Kind::Directory;
    }
    return S_ISREG(st.st_mode) ? Kind::Regular : Kind::Stream;
}
}

namespace Tool {
class OutputFilePrivate
{
public:
    bool fail(const QString &reason)
    {
        error = QStringLiteral("cannot write %1: %2").arg(standardOutput ? QStringLiteral("standard output") : fileName, reason);
        discard();
        return false;
    }
    bool failWithErrno() { return fail(systemError(errno)); }

    bool openInPlace();
    bool openAside(const struct stat *existing);
    bool closeDescriptor()
    {
        const int rc = ::close(fd);
        fd = -1;
        return rc == 0 || errno == EINTR;
    }
    void discard()
    {
        device.reset();
        if (fd >= 0) {
            closeDescriptor();
        }
        if (!tempName.isEmpty()) {
            ::unlink(QFile::encodeName(tempName).constData());
            tempName.clear();
        }
    }

    QString fileName;
    QString target; // fileName, or where its symbolic links lead
    bool overwrite = false;
    bool syncOnCommit = false;
    bool standardOutput = false; // never closed: it is not ours
    int fd = -1;
    QString tempName; // set while a regular file is written aside
    std::unique_ptr<DescriptorDevice> device;
    QString error;
};
}

bool OutputFilePrivate::openInPlace()
{
    fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return failWithErrno();
    }
    device = std::make_unique<DescriptorDevice>(fd);
    return true;
}

bool OutputFilePrivate::openAside(const struct stat *existing)
{
    const QFileInfo info(target);
    for (int attempt = 0; attempt < MaxTempNameAttempts && fd < 0; ++attempt) {
        tempName = QStringLiteral("%1/.%2.%3")
                       .arg(info.absolutePath(), info.fileName())
                       .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        fd = ::open(QFile::encodeName(tempName).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            tempName.clear();
            return failWithErrno();
        }
    }
    if (fd < 0) {
        tempName.clear();
        return fail(QStringLiteral("no unused temporary name next to it"));
    }
    if (existing) {
        // the replacement keeps the owner and mode of the old file; not being allowed the owner is fine
        if (::fchown(fd, existing->st_uid, existing->st_gid) != 0) {}
        if (::fchmod(fd, existing->st_mode & 07777) != 0) {
            return failWithErrno();
        }
    }
    // only a file that replaces another needs to be on disk before the rename: a crash soon after
    // could otherwise leave an empty file where the old one was. A new file loses nothing; the
    // sync would cost more than writing a city
    syncOnCommit = existing != nullptr;
    device = std::make_unique<DescriptorDevice>(fd);
    return true;
}

void Tool::addOverwriteOption(QCommandLineParser &parser)
{
    parser.addOption({{QStringLiteral("O"), OverwriteOption},
                      QStringLiteral("Replace an output file that exists; through a symbolic link its target is replaced and the link stays. "
                                     "Without this an existing file is refused (a device or FIFO is written as a stream either way).")});
}

bool Tool::isOverwriteSet(const QCommandLineParser &parser)
{
    return parser.isSet(OverwriteOption);
}

OutputFile::OutputFile(const QString &fileName, bool overwrite)
    : d(std::make_unique<OutputFilePrivate>())
{
    d->fileName = fileName;
    d->target = fileName;
    d->overwrite = overwrite;
}

OutputFile::~OutputFile()
{
    d->discard();
}

bool OutputFile::open()
{
    if (d->fileName == QLatin1String("-")) {
        d->standardOutput = true;
        d->device = std::make_unique<DescriptorDevice>(STDOUT_FILENO);
        return true;
    }
    struct stat st {
    };
    auto kind = kindOf(d->target, st);
    if (kind == Kind::SymbolicLink) {
        if (!d->overwrite) {
            return d->fail(QStringLiteral("it is a symbolic link (give -O/--overwrite to replace its target)"));
        }
        for (int depth = 0; kind == Kind::SymbolicLink; ++depth) {
            if (depth == MaxSymlinkDepth) {
                return d->fail(systemError(ELOOP));
            }
            d->target = QFileInfo(d->target).symLinkTarget();
            kind = kindOf(d->target, st);
        }
    }
    switch (kind) {
    case Kind::Directory:
        return d->fail(systemError(EISDIR));
    case Kind::Stream:
        return d->openInPlace();
    case Kind::Regular:
        // as osmium does: a typo in the output name must not destroy a file that took long to make
        if (!d->overwrite) {
            return d->fail(QStringLiteral("it exists (give -O/--overwrite to replace it)"));
        }
        return d->openAside(&st);
    case Kind::Missing:
    case Kind::SymbolicLink:
        break;
    }
    return d->openAside(nullptr);
}

QIODevice *OutputFile::device() const
{
    return d->device.get();
}

bool OutputFile::canRewind() const
{
    return d->device && !d->tempName.isEmpty();
}

bool OutputFile::rewind()
{
    if (!canRewind()) {
        return d->fail(QStringLiteral("a stream cannot be written again"));
    }
    if (::ftruncate(d->fd, 0) != 0 || ::lseek(d->fd, 0, SEEK_SET) != 0) {
        return d->failWithErrno();
    }
    d->device = std::make_unique<DescriptorDevice>(d->fd);
    return true;
}

bool OutputFile::commit()
{
    if (!d->device) {
        return d->fail(QStringLiteral("not open"));
    }
    if (!d->device->writeOut()) {
        return d->fail(d->device->errorString());
    }
    d->device.reset();
    if (d->standardOutput) {
        return true;
    }
    if (d->syncOnCommit && ::fsync(d->fd) != 0) {
        return d->failWithErrno();
    }
    if (!d->closeDescriptor()) {
        return d->failWithErrno();
    }
    if (d->tempName.isEmpty()) {
        return true;
    }
    if (::rename(QFile::encodeName(d->tempName).constData(), QFile::encodeName(d->target).constData()) != 0) {
        return d->failWithErrno();
    }
    d->tempName.clear();
    if (!d->syncOnCommit) {
        return true;
    }
    // makes the rename itself durable; the new file is in place either way, so a failure here changes nothing
    if (const int dir = ::open(QFile::encodeName(QFileInfo(d->target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

QString OutputFile::errorString() const
{
    return d->error;
}
