/*
 * Turns a data folder into the address of a local socket in a folder that only the user can enter.
 * The socket's name is a hash of the data folder's path, so two starts on one folder arrive at the
 * same socket without sharing anything else. locate checks the socket folder by its path;
 * checked_address calls it, opens that folder, checks it again through the descriptor and builds
 * an address leading through it. make_folder has to come first where the temporary folder is used
 * and the user's own folder is not there yet.
 */
#include "platform/requestchannel_linux.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Platform {

namespace {

// The user id keeps the folders of several users apart in a shared temporary folder.
QString user_folder_name()
{
    return "quorvane-" + QString::number(::geteuid());
}

// The user's runtime folder where the session has one, else a folder of
// the user's own in the temporary folder.
QString socket_folder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime;
    return QDir::tempPath() + "/" + user_folder_name();
}

bool in_temporary_folder()
{
    return qEnvironmentVariable("XDG_RUNTIME_DIR").isEmpty();
}

// Empty when only the user can enter folder: another user who could would
// listen there in the program's place, and receive every later start's
// paths. A link is refused too, as it may lead anywhere.
QString unsafe_because(const QString& folder, const struct stat& status)
{
    // Both callers look without following links, so a link fails here as no folder. Any group or
    // other bit is refused below: mode 0750 leaves 050 under the mask 077.
    if (!S_ISDIR(status.st_mode))
        return folder + " is not a folder";
    if (status.st_uid != ::geteuid())
        return "the folder " + folder + " belongs to another user";
    if ((status.st_mode & 077) != 0)
        return "other users may enter the folder " + folder + " (its mode is "
               + QString::number(status.st_mode & 0777, 8) + ", not 700)";
    return QString();
}

QString unsafe_because(const QString& folder)
{
    struct stat status;
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0)
        return "the folder " + folder + " cannot be used ("
               + RequestChannel::system_error(errno) + ")";
    return unsafe_because(folder, status);
}

QString socket_name(const QString& data_folder)
{
    // Links and relative spellings of one folder give one name. The canonical path is empty for a
    // folder that does not exist, so the cleaned absolute path stands in.
    QString folder = QFileInfo(data_folder).canonicalFilePath();
    if (folder.isEmpty())
        folder = QDir::cleanPath(QFileInfo(data_folder).absoluteFilePath());
    // Short, so that a deep temporary folder still leaves room for it.
    return "quorvane-"
           + QString::fromLatin1(
               QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

} // namespace

QString RequestChannel::locate(const QString& data_folder, QString* why)
{
    const QString folder = socket_folder();
    const QString path = folder + "/" + socket_name(data_folder);
    QString trouble;
    // The size must stay below that of sun_path to leave a byte for the ending zero: of 108 bytes,
    // a path may fill 107. A folder of the user's own that is not made yet is no trouble here;
    // checked_address reports it as missing.
    if (QFile::encodeName(path).size() >= int(sizeof(sockaddr_un::sun_path)))
        trouble = "the socket's path " + path + " is longer than a socket address holds";
    else if (!(in_temporary_folder() && !QFileInfo::exists(folder)))
        trouble = unsafe_because(folder);
    // Written on success too, which clears an earlier reason.
    if (why)
        *why = trouble;
    return trouble.isEmpty() ? path : QString();
}

void RequestChannel::make_folder()
{
    // The result is not looked at: a folder already there is left as it is, and the later checks
    // judge it. A runtime folder is never made here.
    if (in_temporary_folder())
        ::mkdir(QFile::encodeName(socket_folder()).constData(), 0700);
}

bool RequestChannel::checked_address(const QString& data_folder, sockaddr_un& address,
                                     int& folder_fd, QString* why, bool* missing)
{
    folder_fd = -1;
    if (missing)
        *missing = false;
    QString trouble;
    const QString path = locate(data_folder, &trouble);
    const QString folder = socket_folder();
    if (!path.isEmpty()) {
        // O_PATH gives a handle on the folder without reading it, and O_NOFOLLOW with O_DIRECTORY
        // refuses a link. The status checked below is then that of the very folder the address
        // leads through.
        folder_fd = ::open(QFile::encodeName(folder).constData(),
                           O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat status;
        if (folder_fd < 0 && missing)
            *missing = errno == ENOENT;
        if (folder_fd < 0)
            trouble = "the folder " + folder + " cannot be used (" + system_error(errno) + ")";
        else if (::fstat(folder_fd, &status) != 0)
            trouble = "the folder " + folder + " cannot be used (" + system_error(errno) + ")";
        else
            trouble = unsafe_because(folder, status);
    }
    if (!trouble.isEmpty()) {
        if (folder_fd >= 0)
            ::close(folder_fd);
        folder_fd = -1;
        if (why)
            *why = trouble;
        return false;
    }
    // The path through the descriptor still leads to the checked folder if its name is given to
    // another one meanwhile. The caller must keep folder_fd open while it uses the address, and
    // close it afterwards. Without /proc the plain path serves.
    const QString through_folder = QString("/proc/self/fd/%1").arg(folder_fd);
    const bool proc_mounted = ::access(QFile::encodeName(through_folder).constData(), F_OK) == 0;
    address = address_of(proc_mounted ? through_folder + "/" + QFileInfo(path).fileName() : path);
    return true;
}

// The encoded path must be shorter than sun_path, as the copy checks no length; the zeroed
// structure supplies the ending zero.
sockaddr_un RequestChannel::address_of(const QString& path)
{
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    return address;
}

QString RequestChannel::system_error(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

} // namespace Platform
