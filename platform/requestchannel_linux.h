#pragma once

#include <sys/un.h>

#include <QString>

namespace Platform {

// Where the hand-over socket of a data folder lies, and whether it may be
// used there: in a folder only the user can enter, so that no other user
// listens in the program's place.
class RequestChannel {
public:
    // The socket's path for the data folder, however the folder is spelled,
    // or empty with why. A temporary folder not made yet is no fault here:
    // the holder makes it when it listens.
    static QString locate(const QString& data_folder, QString* why);
    // Makes the user's folder in the temporary folder where there is no
    // runtime folder.
    static void make_folder();
    static sockaddr_un address_of(const QString& path);
    // The socket's address for the data folder, checked at the moment of
    // use: the socket's folder is opened without following a link and its
    // owner and mode are read from that open folder, which the address then
    // names (through /proc/self/fd), so no folder put in its place after the
    // check is used. folder_fd is to be closed once the address has been
    // bound or connected to. False with why when the folder is missing
    // (missing then true), unsafe or the path too long.
    static bool checked_address(const QString& data_folder, sockaddr_un& address, int& folder_fd,
                                QString* why, bool* missing = nullptr);
    static QString system_error(int number);
};

} // namespace Platform
