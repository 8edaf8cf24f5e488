#include "platform/foundation/AtomicFile.h"

#include <QSaveFile>
#include <QString>

namespace foundation {

bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, Error* error,
                         const std::string& errorDomain, int errorCode) {
  const auto fail = [&](const QString& reason) {
    if (error) {
      *error = Error{errorDomain, errorCode,
                     "Could not write the file \"" + path + "\": " + reason.toStdString()};
    }
    return false;
  };
  if (path.empty()) return fail(QStringLiteral("no file name was given"));

  // QSaveFile writes to a temporary file in the same folder and renames it on
  // commit; on any failure it removes the temporary file and leaves `path` alone.
  QSaveFile file(QString::fromStdString(path));
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
  const qint64 size = qint64(bytes.size());
  if (size > 0 && file.write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
    const QString reason = file.errorString();
    file.cancelWriting();
    return fail(reason);
  }
  if (!file.commit()) return fail(file.errorString());
  return true;
}

} // namespace foundation
