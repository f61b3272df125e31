// Blocking helpers for one accepted TCP connection.
#pragma once

#include <QByteArray>

namespace headunit_sim {

namespace SocketIo {

// Reads exactly n bytes; false on EOF or error.
bool readExact(int fd, QByteArray *out, qint64 n);
bool writeAll(int fd, const QByteArray &data);
// True when the peer has closed its sending side or the connection is broken; bytes the peer
// sent are read and dropped. Does not wait.
bool peerHasClosed(int fd);
// Sends end-of-stream to the peer and reads until the peer closes too (or a
// few seconds pass), so that the close never turns into a reset that could
// drop the answer on the peer's side.
void finish(int fd);

QByteArray u32le(quint32 v);
quint32 readU32le(const char *p);

} // namespace SocketIo

} // namespace headunit_sim
