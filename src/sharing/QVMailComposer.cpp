/*
 * Hands a prepared message to the desktop's mail tool as a separate process. The argument list
 * goes to a heap-allocated QProcess, whose signals feed one shared closure that runs the
 * completion and schedules the object's deletion. A false return means that nothing was started
 * and the completion will not run; after a true return the outcome comes only through the
 * completion.
 */
#include "sharing/QVMailComposer.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <memory>

namespace sharing {

std::vector<std::string> QVMailComposer::argumentsForMessage(const Message& message) {
  std::vector<std::string> arguments{"--utf8", "--subject", message.subject, "--body",
                                     message.body};
  // An empty path leaves out the option and its value together: five arguments without a file,
  // seven with one.
  if (!message.attachmentPath.empty()) {
    arguments.push_back("--attach");
    arguments.push_back(message.attachmentPath);
  }
  return arguments;
}

bool QVMailComposer::compose(const Message& message,
                             std::function<void(bool succeeded)> completion) {
  const QString program = QStandardPaths::findExecutable(kToolName);
  if (program.isEmpty()) return false;
  QStringList arguments;
  for (const auto& argument : argumentsForMessage(message))
    arguments << QString::fromStdString(argument);
  // The process is nobody's child: the panel that asked may go away while the composer
  // starts, and ending the program must not kill a mail client still reading the file.
  auto* process = new QProcess();
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  // Both connections copy the closure, so the flag is shared: the first signal reports and a later
  // one finds it set.
  auto reported = std::make_shared<bool>(false);
  auto report = [process, reported, completion](bool succeeded) {
    if (*reported) return;
    *reported = true;
    if (completion) completion(succeeded);
    // Deferred because this runs inside one of the process's own signals.
    process->deleteLater();
  };
  QObject::connect(process, &QProcess::finished, process,
                   [process, report](int exitCode, QProcess::ExitStatus status) {
                     (void)process;
                     report(status == QProcess::NormalExit && exitCode == 0);
                   });
  QObject::connect(process, &QProcess::errorOccurred, process, [report](QProcess::ProcessError e) {
    // A crash is left to the finished signal, whose exit status makes it a failure.
    if (e == QProcess::FailedToStart) report(false);
  });
  process->start(program, arguments);
  return true;
}

} // namespace sharing
