/*
 * Runs a small Python FTP server as a child process and learns its port from the first line it
 * prints. The script is the common part, which ends the child when its standard input closes,
 * followed by either a real account server or one that stalls. The constructor waits for the port,
 * and stop() closes the input, asks the process to end and kills it if need be. A port of 0 means
 * that the server did not come up.
 */
#include "sharing/LoopbackFtpServer.h"

#include <QStringList>

#include <cstdlib>

namespace testsupport {

namespace {

// Both servers leave when their standard input closes (the test has gone) or after a
// fixed lifetime, whichever comes first, and print their port once listening.
const char* kCommon = R"PY(
import os, sys, threading, time
def watch_parent():
    sys.stdin.read()
    os._exit(0)
threading.Thread(target=watch_parent, daemon=True).start()
threading.Timer(300, lambda: os._exit(0)).start()
)PY";

// With "-c" in argv[0], the folder, user and password are argv[1] to argv[3]. Binding port 0 lets
// the system pick a free port, and the flush sends the line through the pipe at once.
const char* kAccount = R"PY(
import logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(level=logging.CRITICAL)
root, user, password = sys.argv[1:4]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmw")
FTPHandler.authorizer = authorizer
FTPHandler.auth_failed_timeout = 0
server = FTPServer(("127.0.0.1", 0), FTPHandler)
print(server.address[1], flush=True)
server.serve_forever(timeout=0.2)
)PY";

// The held list keeps the sockets referenced; otherwise Python would close them and the transfer
// would end early. PASV sends the port as two bytes: 50000 becomes 195,80, as 195 * 256 + 80 =
// 50000.
const char* kStalling = R"PY(
import socket
control = socket.socket(); control.bind(("127.0.0.1", 0)); control.listen(8)
data = socket.socket(); data.bind(("127.0.0.1", 0)); data.listen(8)
data_port = data.getsockname()[1]
held = []
def serve(c):
    c.sendall(b"220 ready\r\n")
    for line in c.makefile("rb"):
        command = line.decode(errors="replace").strip().split(" ")[0].upper()
        if command == "USER": c.sendall(b"331 password please\r\n")
        elif command == "PASS": c.sendall(b"230 logged in\r\n")
        elif command == "PWD": c.sendall(b'257 "/"\r\n')
        elif command == "EPSV": c.sendall(b"229 passive (|||%d|)\r\n" % data_port)
        elif command == "PASV": c.sendall(b"227 passive (127,0,0,1,%d,%d)\r\n" % (data_port >> 8, data_port & 255))
        elif command == "TYPE": c.sendall(b"200 ok\r\n")
        elif command == "SIZE": c.sendall(b"213 100\r\n")
        elif command in ("RETR", "STOR"):
            held.append(data.accept()[0])
            c.sendall(b"150 here it comes\r\n")
        elif command == "QUIT": c.sendall(b"221 bye\r\n"); break
        else: c.sendall(b"502 not here\r\n")
print(control.getsockname()[1], flush=True)
while True:
    connection = control.accept()[0]
    held.append(connection)
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
)PY";

} // namespace

// A LUMI_PYTHON that is set but empty counts as not set.
std::string pythonForTests() {
  if (const char* python = std::getenv("LUMI_PYTHON"); python && *python) return python;
  return "/usr/bin/python3";
}

LoopbackFtpServer::LoopbackFtpServer(Kind kind) {
  const std::string script = std::string(kCommon) + (kind == Account ? kAccount : kStalling);
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(QString::fromStdString(pythonForTests()),
                 QStringList{"-c", QString::fromStdString(script),
                             QString::fromStdString(folder_.path().string()), kUser, kPassword});
  if (!process_.waitForStarted(5000)) return;
  // Waits up to 100 times 100 ms, about ten seconds, and gives up early once the process has
  // ended, for example because pyftpdlib is missing.
  for (int attempt = 0; attempt < 100 && !process_.canReadLine(); ++attempt)
    if (!process_.waitForReadyRead(100) && process_.state() != QProcess::Running) break;
  if (process_.canReadLine()) port_ = process_.readLine().trimmed().toInt();
}

LoopbackFtpServer::~LoopbackFtpServer() {
  stop();
}

std::string LoopbackFtpServer::rootUrl() const {
  return "ftp://127.0.0.1:" + std::to_string(port_) + "/";
}

// Returns at once when nothing runs, so the destructor may call it after a test already has. Both
// waits are bounded at three seconds.
void LoopbackFtpServer::stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.closeWriteChannel();
  process_.terminate();
  if (!process_.waitForFinished(3000)) {
    process_.kill();
    process_.waitForFinished(3000);
  }
}

} // namespace testsupport
