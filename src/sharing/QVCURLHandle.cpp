/*
 * Each call runs one FTP transfer to its end on the calling thread, feeding libcurl from a byte
 * vector on upload and writing its blocks to a descriptor on download. Both directions create an
 * easy handle, apply the shared options, add their own callbacks and block in curl_easy_perform.
 * The callbacks reach their state through pointers to locals of the transfer function and stop the
 * transfer by their return value. Upload results and progress go through the main thread, download
 * results straight to the delegate.
 */
#include "sharing/QVCURLHandle.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "sharing/Crc32.h"
#include "web/ServiceEndpoints.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using foundation::MainThread;

std::mutex g_timeoutsMutex;
std::optional<QVCURLHandle::Timeouts> g_testTimeouts;
std::optional<std::string> g_testHostOnLoopback;

struct EasyHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, ListDeleter>;

// ---- upload ------------------------------------------------------------------------------------

struct UploadSource {
  const std::vector<uint8_t>* bytes;
  size_t offset = 0;
};

// Hands libcurl the next slice of the vector. With 20000 bytes and room for 16384, the first call
// returns 16384, the second 3616 and a further one 0, which marks the end of the data.
size_t read_callback(char* buffer, size_t size, size_t count, void* userData) {
  auto* source = static_cast<UploadSource*>(userData);
  const size_t wanted = size * count;
  const size_t left = source->bytes->size() - source->offset;
  const size_t copied = std::min(wanted, left);
  std::memcpy(buffer, source->bytes->data() + source->offset, copied);
  source->offset += copied;
  std::fprintf(stderr, "*** We read %zu bytes from file\n", copied);
  return copied;
}

// Hands one progress value to the main thread and waits until it has been posted there, so
// that the values reach observers before the transfer moves on. A cancelled worker stops
// waiting: the main thread may be the one waiting for it to end.
void postProgressAndWait(unsigned percent) {
  if (MainThread::isMainThread()) {
    QVCURLHandle::notifyProgressWithObject(percent);
    return;
  }
  // Shared between the worker and the posted block: a cancelled worker returns before the block
  // has run, so this cannot live on the worker's stack.
  struct Delivery {
    std::mutex mutex;
    std::condition_variable delivered;
    bool done = false;
  };
  auto delivery = std::make_shared<Delivery>();
  MainThread::perform([percent, delivery] {
    QVCURLHandle::notifyProgressWithObject(percent);
    std::lock_guard lock(delivery->mutex);
    delivery->done = true;
    delivery->delivered.notify_all();
  });
  // The wait is cut into 20 ms slices because nothing here signals the condition variable on
  // cancellation; the loop has to look at the flag itself.
  std::unique_lock lock(delivery->mutex);
  while (!delivery->done && !foundation::Thread::isCurrentCancelled())
    delivery->delivered.wait_for(lock, std::chrono::milliseconds(20));
}

// Starts at 20 because uploadFileFromPath has already posted that value before the transfer
// begins.
struct UploadProgress {
  unsigned lastPosted = 20;
};

int progress_callback(void* userData, curl_off_t, curl_off_t, curl_off_t uploadTotal,
                      curl_off_t uploadNow) {
  if (foundation::Thread::isCurrentCancelled()) return 1;
  auto* progress = static_cast<UploadProgress*>(userData);
  // Maps the sent share onto 20 to 70: 500 of 1000 bytes give 20 + 500 * 50 / 1000 = 45. Without a
  // known total the value stays at 20, which also avoids a division by zero.
  unsigned percent = 20;
  if (uploadTotal > 0)
    percent = 20 + unsigned(std::clamp<curl_off_t>(uploadNow, 0, uploadTotal) * 50 / uploadTotal);
  if (percent != progress->lastPosted) {
    progress->lastPosted = percent;
    postProgressAndWait(percent);
  }
  return 0;
}

// Cancels a download when its worker is cancelled.
int download_progress_callback(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return foundation::Thread::isCurrentCancelled() ? 1 : 0;
}

// ---- download ----------------------------------------------------------------------------------

struct DownloadSink {
  std::string path;
  int descriptor = -1;
  size_t written = 0;
  bool tooLarge = false;
  bool failed = false;
};

size_t write_callback(char* buffer, size_t size, size_t count, void* userData) {
  auto* sink = static_cast<DownloadSink*>(userData);
  const size_t bytes = size * count;
  // The limit is tested before any of the block is written: 1040000 bytes plus a block of 16384
  // make 1056384, above 1048576, so the block is refused. Exactly 1048576 bytes still pass.
  // Returning fewer bytes than offered makes libcurl stop.
  if (sink->written + bytes > QVCURLHandle::kMaxDownloadBytes) {
    sink->tooLarge = true;
    return 0;
  }
  // Opened on the first block only, so a transfer that fails before any data arrives leaves an
  // existing file at that path as it was. O_NOFOLLOW makes the open fail when the last path
  // component is a symbolic link.
  if (sink->descriptor < 0) {
    sink->descriptor =
        ::open(sink->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (sink->descriptor < 0) {
      sink->failed = true;
      return 0;
    }
  }
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::write(sink->descriptor, buffer + done, bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sink->failed = true;
      return done;
    }
    done += size_t(n);
  }
  sink->written += done;
  return done;
}

void closeSink(DownloadSink& sink) {
  if (sink.descriptor >= 0) ::close(sink.descriptor);
  sink.descriptor = -1;
}

// ---- both --------------------------------------------------------------------------------------

// Options every transfer shares. Verbose output stays off: it would print the password.
// The list answered must outlive the transfer.
[[nodiscard]] CurlList setCommonOptions(CURL* handle, const std::string& url,
                                        const std::string& userName, const std::string& password) {
  // Read before the lock below is taken: timeouts() locks the same mutex, which is not recursive.
  const QVCURLHandle::Timeouts limits = QVCURLHandle::timeouts();
  CurlList connectTo;
  {
    std::lock_guard lock(g_timeoutsMutex);
    if (g_testHostOnLoopback)
      connectTo.reset(curl_slist_append(nullptr, (*g_testHostOnLoopback + "::127.0.0.1:").c_str()));
  }
  // libcurl copies string options such as the URL and the password but keeps only a pointer to
  // this list, which is why the caller has to hold it.
  if (connectTo) curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connectTo.get());
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
  curl_easy_setopt(handle, CURLOPT_USERNAME, userName.c_str());
  curl_easy_setopt(handle, CURLOPT_PASSWORD, password.c_str());
  // The account's password never crosses a network in clear: a server that does not take
  // TLS is left before the login. Only this machine's own server may go without.
  curl_easy_setopt(
      handle, CURLOPT_USE_SSL,
      long(web::ServiceEndpoints::namesThisMachine(url) ? CURLUSESSL_TRY : CURLUSESSL_ALL));
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
  // A server that stops answering on the control connection is given up as well.
  curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, limits.lowSpeedSeconds);
  // libcurl calls the progress callbacks only with this option off, and they are where a running
  // transfer notices that its worker was cancelled.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  return connectTo;
}

// Copies the report into a block for the main thread and ties it to the delegate's guard. The
// delegate must still be alive at this call, since its guard is read here on the calling thread.
template <typename Report> void reportOnMainThread(QVCURLHandleDelegate* delegate, Report report) {
  if (!delegate) return;
  MainThread::perform([delegate, report] { report(*delegate); }, delegate->curlHandleGuard());
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    std::printf("Couldnt open '%s': %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    std::printf("Couldnt open '%s': %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  bytes.clear();
  char chunk[16384];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  // fread returns 0 at the end of the file and on an error alike; ferror tells them apart, so a
  // partly read file is not uploaded under the code of its first part.
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

} // namespace

QVCURLHandle::Timeouts QVCURLHandle::timeouts() {
  std::lock_guard lock(g_timeoutsMutex);
  return g_testTimeouts.value_or(Timeouts{});
}

void QVCURLHandle::setTimeoutsForTesting(std::optional<Timeouts> timeouts) {
  std::lock_guard lock(g_timeoutsMutex);
  g_testTimeouts = timeouts;
}

void QVCURLHandle::setHostOnLoopbackForTesting(std::optional<std::string> host) {
  std::lock_guard lock(g_timeoutsMutex);
  g_testHostOnLoopback = std::move(host);
}

// A worker that arrives while another is still initialising waits in call_once, so it creates no
// easy handle before the set-up is complete.
void QVCURLHandle::ensureGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

void QVCURLHandle::notifyProgressWithObject(unsigned percent) {
  foundation::NotificationCenter::defaultCenter().post(
      kProgressNotification, nullptr,
      foundation::Value(foundation::Dictionary{{kPercentKey, foundation::Value(percent)}}));
}

bool QVCURLHandle::isMissingRemoteFile(int resultCode) {
  return resultCode == CURLE_REMOTE_FILE_NOT_FOUND || resultCode == CURLE_FTP_COULDNT_RETR_FILE;
}

bool QVCURLHandle::isFileTooLarge(int resultCode) {
  return resultCode == CURLE_FILESIZE_EXCEEDED;
}

void QVCURLHandle::uploadFileFromPath(const std::string& path, const std::string& ftpDirectory,
                                      const std::string& userName, const std::string& password,
                                      QVCURLHandleDelegate* delegate) {
  auto fail = [delegate](const char* error) {
    reportOnMainThread(delegate, [error = std::string(error)](QVCURLHandleDelegate& d) {
      d.qvCurlHandleUploadFailedWithErrorString(error);
    });
  };
  std::vector<uint8_t> bytes;
  if (!readWholeFile(path, bytes)) {
    fail(kFileOpenError);
    return;
  }
  // Computed from the bytes in memory, the same ones read_callback sends, so name and content
  // agree even if the file changes on disk meanwhile.
  const std::string code = presetCodeFromCrc32(Crc32(bytes.data(), int64_t(bytes.size())));

  ensureGlobalInit();
  EasyHandle handle(curl_easy_init());
  if (!handle) {
    fail(kUploadError);
    return;
  }
  postProgressAndWait(20);

  UploadSource source{&bytes};
  UploadProgress progress;
  const CurlList connectTo =
      setCommonOptions(handle.get(), ftpDirectory + code, userName, password);
  curl_easy_setopt(handle.get(), CURLOPT_READFUNCTION, read_callback);
  curl_easy_setopt(handle.get(), CURLOPT_READDATA, &source);
  curl_easy_setopt(handle.get(), CURLOPT_XFERINFOFUNCTION, progress_callback);
  curl_easy_setopt(handle.get(), CURLOPT_XFERINFODATA, &progress);
  curl_easy_setopt(handle.get(), CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(handle.get(), CURLOPT_INFILESIZE_LARGE, curl_off_t(bytes.size()));
  const CURLcode result = curl_easy_perform(handle.get());
  // Released while source, progress and the connect list it points to still exist; left to its
  // destructor it would outlive them, as it was declared first.
  handle.reset();

  if (result != CURLE_OK) {
    std::fprintf(stderr, "curl told us %d\n", int(result));
    fail(kUploadError);
    return;
  }
  // Waits for the 100 to be posted before the success report is queued, so observers get the full
  // progress first unless the worker is cancelled.
  postProgressAndWait(100);
  reportOnMainThread(
      delegate, [code](QVCURLHandleDelegate& d) { d.qvCurlHandleUploadSucceededWithCRC32(code); });
}

void QVCURLHandle::downloadFileFromFTPPath(const std::string& url, const std::string& filePath,
                                           const std::string& userName, const std::string& password,
                                           QVCURLHandleDelegate* delegate) {
  ensureGlobalInit();
  EasyHandle handle(curl_easy_init());
  if (!handle) {
    if (delegate)
      delegate->qvCurlHandleDownloadFailedWithErrorString(curl_easy_strerror(CURLE_FAILED_INIT),
                                                          CURLE_FAILED_INIT);
    return;
  }
  DownloadSink sink;
  sink.path = filePath;
  const CurlList connectTo = setCommonOptions(handle.get(), url, userName, password);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, write_callback);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(handle.get(), CURLOPT_XFERINFOFUNCTION, download_progress_callback);
  // Lets libcurl refuse a file whose size is known in advance; write_callback counts the bytes for
  // the case where it is not.
  curl_easy_setopt(handle.get(), CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxDownloadBytes));
  CURLcode result = curl_easy_perform(handle.get());
  handle.reset();
  closeSink(sink);

  // A refusal by write_callback comes back from libcurl as a plain write error; it is replaced
  // here so that isFileTooLarge recognises it.
  if (sink.tooLarge) result = CURLE_FILESIZE_EXCEEDED;
  if (result != CURLE_OK) {
    std::fprintf(stderr, "curl told us %d\n", int(result));
    if (delegate)
      delegate->qvCurlHandleDownloadFailedWithErrorString(curl_easy_strerror(result), result);
    return;
  }
  if (delegate) delegate->qvCurlHandleDownloadSucceededWithFileAtPath(filePath);
}
