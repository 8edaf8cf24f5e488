/*
 * Checks the CRC-32 and the preset code made from it, then runs real FTP transfers against servers
 * on loopback. A Recorder passed as the delegate keeps each outcome, which the tests compare with
 * the files on the server and on disk. Uploads run on a worker while the main loop turns;
 * downloads are called directly, or inside a worker for the cancel test, and are over when the
 * call returns. Timeouts and the loopback host are static overrides of QVCURLHandle shared by the
 * tests, so whoever sets them has to put them back.
 */
#include "sharing/LoopbackFtpServer.h"
#include "sharing/PresetSharingTestSupport.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "sharing/Crc32.h"
#include "sharing/QVCURLHandle.h"
#include "support/LoopbackHttpServer.h"

#include <QTcpServer>
#include <gtest/gtest.h>

#include <algorithm>
#include <zlib.h>

#include <chrono>
#include <mutex>
#include <optional>

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

// An unset optional means that the callback never came, which stays distinct from a callback with
// an empty string.
struct Recorder : QVCURLHandleDelegate {
  void qvCurlHandleUploadSucceededWithCRC32(const std::string& code) override { uploaded = code; }
  void qvCurlHandleUploadFailedWithErrorString(const std::string& error) override {
    uploadError = error;
  }
  void qvCurlHandleDownloadSucceededWithFileAtPath(const std::string& path) override {
    downloaded = path;
  }
  void qvCurlHandleDownloadFailedWithErrorString(const std::string& error, int code) override {
    downloadError = error;
    downloadResult = code;
  }
  bool uploadEnded() const { return uploaded || uploadError; }
  // Needed before each further transfer in a test: with an old result left in place, uploadEnded()
  // would hold at once and the wait would end before the new upload had reported.
  void reset() {
    uploaded = uploadError = downloaded = downloadError = std::nullopt;
    downloadResult = 0;
  }

  std::optional<std::string> uploaded, uploadError, downloaded, downloadError;
  int downloadResult = 0;
};

// ---- CRC-32 ------------------------------------------------------------------------------------

uint32_t zlibCrc(const std::vector<uint8_t>& bytes) {
  // An empty vector may hand zlib a null pointer, for which it returns the initial value 0, the
  // same answer expected of Crc32.
  return uint32_t(crc32(0L, bytes.data(), uInt(bytes.size())));
}

// The first of "lumiscope-<n>" whose checksum has a zero top nibble.
std::vector<uint8_t> bytesWithShortCode() {
  for (int n = 0;; ++n) {
    auto bytes = bytesOf("lumiscope-" + std::to_string(n));
    // Below 0x10000000 the value fits in seven hex digits, so its code is shorter than eight.
    // 0x0ABCDEF1, for example, passes and would give "ABCDEF1". About one value in sixteen
    // qualifies, so the search ends after a few tries.
    if (Crc32(bytes.data(), int64_t(bytes.size())) < 0x10000000u) return bytes;
  }
}

TEST(Crc32, MatchesTheStandardVectorAndZlib) {
  const auto check = bytesOf("123456789");
  EXPECT_EQ(Crc32(check.data(), 9), 0xCBF43926u);
  EXPECT_EQ(presetCodeFromCrc32(0xCBF43926u), "CBF43926");
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
  // A negative length counts as no data and must not be converted to a huge unsigned size.
  EXPECT_EQ(Crc32(check.data(), -1), 0u);
  // Codes carry no leading zeros, yet zero itself still needs one digit.
  EXPECT_EQ(presetCodeFromCrc32(0), "0");
  EXPECT_EQ(presetCodeFromCrc32(0x0ABCDEF1u), "ABCDEF1");

  std::vector<uint8_t> bytes;
  // The fixed seed makes a failure repeatable. Lengths run 0, 37, 74 up to 1998, so both the empty
  // buffer and sizes that are no multiple of a word are covered.
  uint32_t seed = 12345;
  for (int length = 0; length < 2000; length += 37) {
    bytes.resize(size_t(length));
    for (auto& byte : bytes)
      byte = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    EXPECT_EQ(Crc32(bytes.data(), length), zlibCrc(bytes)) << length;
  }
}

// Parsing takes either letter case but nothing around the digits. "0" yields the value 0, which
// differs from the nullopt of a refused code. Since the code also serves as the remote file name,
// "../1" has to be refused.
TEST(Crc32, PresetCodesAreOneToEightHexDigits) {
  struct Case {
    std::string code;
    std::optional<uint32_t> crc;
  };
  const Case cases[] = {
      {"CBF43926", 0xCBF43926u}, {"cbf43926", 0xCBF43926u}, {"0", 0u},
      {"ABCDEF1", 0x0ABCDEF1u},  {"", std::nullopt},        {"123456789", std::nullopt},
      {"AB-12", std::nullopt},   {"G1", std::nullopt},      {"../1", std::nullopt},
      {" 1", std::nullopt}};
  for (const Case& c : cases)
    EXPECT_EQ(crc32FromPresetCode(c.code), c.crc) << c.code;
}

// ---- transfers ---------------------------------------------------------------------------------

class TransferTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server.isRunning()) << "the loopback FTP server did not start";
    progressObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        QVCURLHandle::kProgressNotification, nullptr, [this](const foundation::Notification& n) {
          progress.push_back(unsigned(n.userInfo.get(QVCURLHandle::kPercentKey)->toInteger()));
          // Progress seen after the success was recorded is out of order: the final 100 has to
          // come before the report.
          if (recorder.uploaded) progressAfterReport = true;
        });
  }
  // Runs even when a failed ASSERT has left the test body early, so no override leaks into the
  // next test.
  void TearDown() override {
    QVCURLHandle::setTimeoutsForTesting(std::nullopt);
    QVCURLHandle::setHostOnLoopbackForTesting(std::nullopt);
  }

  // Uploads on a worker, as the application does, and waits for the report.
  void upload(const std::string& path, const std::string& root,
              const std::string& password = LoopbackFtpServer::kPassword) {
    foundation::Thread worker([&](foundation::Thread&) {
      QVCURLHandle::uploadFileFromPath(path, root, LoopbackFtpServer::kUser, password, &recorder);
    });
    worker.start();
    // Waiting here instead of in join() keeps the main loop turning during the transfer. The join
    // follows the report, because the worker's lambda holds references to this call's arguments.
    ASSERT_TRUE(runUntil([&] { return recorder.uploadEnded(); }, 20));
    worker.join();
  }

  // Blocks the calling thread; the tests read the recorder straight after it without waiting.
  void download(const std::string& url,
                const std::string& password = LoopbackFtpServer::kPassword) {
    QVCURLHandle::downloadFileFromFTPPath(url, target.string(), LoopbackFtpServer::kUser, password,
                                          &recorder);
  }

  LoopbackFtpServer server;
  TempDir local;
  // Built from local, which therefore has to be declared before it.
  fs::path target = local.path() / "downloaded";
  Recorder recorder;
  std::vector<unsigned> progress;
  bool progressAfterReport = false;
  // Declared last and so destroyed first, while the members its callback uses still exist.
  foundation::ObserverToken progressObserver;
};

// The three cases are a full eight-digit code, an empty file whose checksum 0 becomes "0", and a
// code that lost its leading zero.
TEST_F(TransferTest, UploadStoresTheFileUnderItsCodeAndReportsProgress) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string code;
  };
  const auto shortCode = bytesWithShortCode();
  const Case cases[] = {
      {bytesOf("123456789"), "CBF43926"},
      {{}, "0"},
      {shortCode, presetCodeFromCrc32(zlibCrc(shortCode))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_LT(c.code.size(), size_t(9));
    // Also keeps progressAfterReport honest: with the previous code still recorded, the first
    // progress of this upload would count as late.
    recorder.reset();
    progress.clear();
    const fs::path path = local.path() / "preset.plist";
    writeBytes(path, c.bytes);
    upload(path.string(), server.rootUrl());
    ASSERT_EQ(recorder.uploaded, c.code) << recorder.uploadError.value_or("");
    EXPECT_EQ(readBytes(server.file(c.code)), c.bytes);
    // Stops here when nothing was posted, as front() and back() need an element.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 20u);
    EXPECT_EQ(progress.back(), 100u);
    // Leaves out the last entry, which is the 100 checked above. For 20, 45, 70, 100 it tests the
    // first three. Writing i + 1 avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < progress.size(); ++i)
      EXPECT_TRUE(progress[i] >= 20 && progress[i] <= 70) << progress[i];
    EXPECT_FALSE(progressAfterReport);
  }
}

TEST_F(TransferTest, UploadOfAMissingFileFailsWithoutConnecting) {
  // Serves only to notice a connection attempt; it already listens while the upload runs.
  QTcpServer listener;
  ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
  const std::string root = "ftp://127.0.0.1:" + std::to_string(listener.serverPort()) + "/";
  upload((local.path() / "missing.plist").string(), root);
  EXPECT_EQ(recorder.uploadError, std::string("File open error"));
  EXPECT_FALSE(listener.waitForNewConnection(200));
  EXPECT_TRUE(progress.empty());
}

TEST_F(TransferTest, UploadWithAWrongPasswordFails) {
  const fs::path path = local.path() / "preset.plist";
  writeBytes(path, bytesOf("123456789"));
  upload(path.string(), server.rootUrl(), "wrong");
  EXPECT_EQ(recorder.uploadError, std::string("CURL upload error"));
  // CBF43926 is the code of the bytes just offered, so this is where a stored file would appear.
  EXPECT_FALSE(fs::exists(server.file("CBF43926")));
}

// The account's password is sent only after the client asked for TLS. A server without it
// gets the login only when it is this machine's own; one across a network (a name that
// resolves elsewhere, here played on loopback) is left before the user name.
TEST_F(TransferTest, TheAccountsPasswordGoesOnlyOverTlsExceptToThisMachine) {
  struct Case {
    const char* host;
    bool loginSent;
  };
  for (const Case c :
       {Case{"127.0.0.1", true}, Case{"localhost", true}, Case{"presets.example.net", false}}) {
    SCOPED_TRACE(c.host);
    // Declared before the server, and so destroyed after it, because its handler refers to both
    // the list and the mutex.
    std::vector<std::string> commands;
    std::mutex mutex;
    LoopbackHttpServer ftp([&](LoopbackConnection& conn) {
      conn.send("220 ready\r\n");
      // Refuses each AUTH with 502 and reads on, so the client may try more than one kind. The
      // first other command is recorded and ends the session, so a login gets as far as USER and
      // the download fails for every host.
      for (int i = 0; i < 4; ++i) {
        std::string line;
        while (line.size() < 200 && line.rfind("\r\n") == std::string::npos) {
          auto byte = conn.readBytes(1, 5.0);
          // Five seconds without a byte, or a closed connection, ends the session.
          if (!byte) return;
          line += *byte;
        }
        {
          std::lock_guard lock(mutex);
          // Keeps the verb alone: "USER name" is stored as "USER". A line without a space is kept
          // whole, line ending included.
          commands.push_back(line.substr(0, line.find(' ')));
        }
        if (line.rfind("AUTH", 0) != 0) return;
        conn.send("502 no TLS here\r\n");
      }
    });
    QVCURLHandle::setHostOnLoopbackForTesting(std::string(c.host));
    recorder.reset();
    download("ftp://" + std::string(c.host) + ":" + std::to_string(ftp.port()) + "/CBF43926");
    QVCURLHandle::setHostOnLoopbackForTesting(std::nullopt);
    EXPECT_TRUE(recorder.downloadError.has_value());
    std::lock_guard lock(mutex);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), "AUTH");
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "USER"), c.loginSent ? 1 : 0);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "PASS"), 0);
  }
}

TEST_F(TransferTest, DownloadFetchesAnExistingCode) {
  writeBytes(server.file("CBF43926"), bytesOf("123456789"));
  download(server.rootUrl() + "CBF43926");
  ASSERT_EQ(recorder.downloaded, target.string()) << recorder.downloadError.value_or("");
  EXPECT_EQ(readBytes(target), bytesOf("123456789"));
  // Owner read and write only, that is 0600, with nothing for group or others.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(TransferTest, DownloadFailuresSayWhatWentWrong) {
  writeBytes(server.file("0"), {});
  // A missing code is known by its result, not by the server's wording.
  download(server.rootUrl() + "ABCDEF12");
  ASSERT_TRUE(recorder.downloadError);
  EXPECT_TRUE(QVCURLHandle::isMissingRemoteFile(recorder.downloadResult))
      << recorder.downloadResult;

  // An empty file is a success without a local file.
  recorder.reset();
  download(server.rootUrl() + "0");
  EXPECT_EQ(recorder.downloaded, target.string());
  EXPECT_FALSE(fs::exists(target));

  // An oversized file stops at the limit.
  recorder.reset();
  // One byte over the limit is the smallest size that has to be refused.
  writeBytes(server.file("B16"), std::vector<uint8_t>(QVCURLHandle::kMaxDownloadBytes + 1, 'x'));
  download(server.rootUrl() + "B16");
  EXPECT_TRUE(QVCURLHandle::isFileTooLarge(recorder.downloadResult)) << recorder.downloadResult;

  recorder.reset();
  // The file "0" exists, so this failure comes from the login and must not be taken for a missing
  // code.
  download(server.rootUrl() + "0", "wrong");
  ASSERT_TRUE(recorder.downloadError);
  EXPECT_FALSE(QVCURLHandle::isMissingRemoteFile(recorder.downloadResult));
  EXPECT_FALSE(recorder.downloadError->empty());

  recorder.reset();
  // The address is taken while the server runs; the download then finds nobody listening, which
  // isn't a missing file either.
  const std::string root = server.rootUrl();
  server.stop();
  download(root + "0");
  ASSERT_TRUE(recorder.downloadError);
  EXPECT_FALSE(QVCURLHandle::isMissingRemoteFile(recorder.downloadResult));
}

TEST(TransferTimeout, AStalledDataChannelEndsByTheLowSpeedLimit) {
  LoopbackFtpServer stalling(LoopbackFtpServer::Stalling);
  ASSERT_TRUE(stalling.isRunning());
  // The defaults are checked before the override replaces them. With these, a transfer below 1
  // byte per second for 30 seconds is given up; the shorter values let the test end within
  // seconds.
  EXPECT_EQ(QVCURLHandle::timeouts().connectSeconds, 15);
  EXPECT_EQ(QVCURLHandle::timeouts().lowSpeedBytesPerSecond, 1);
  EXPECT_EQ(QVCURLHandle::timeouts().lowSpeedSeconds, 30);
  QVCURLHandle::setTimeoutsForTesting(QVCURLHandle::Timeouts{2, 1, 2});
  TempDir local;
  Recorder recorder;
  QVCURLHandle::downloadFileFromFTPPath(stalling.rootUrl() + "CBF43926",
                                        (local.path() / "stalled").string(), "anyone", "secret",
                                        &recorder);
  // This test has no fixture whose TearDown would restore the defaults.
  QVCURLHandle::setTimeoutsForTesting(std::nullopt);
  EXPECT_TRUE(recorder.downloadError);
  EXPECT_EQ(recorder.downloadResult, 28); // operation timed out
}

TEST(TransferCancel, CancellingTheWorkerStopsAStalledDownload) {
  LoopbackFtpServer stalling(LoopbackFtpServer::Stalling);
  ASSERT_TRUE(stalling.isRunning());
  TempDir local;
  Recorder recorder;
  std::atomic<bool> began{false}, ended{false};
  foundation::Thread worker([&](foundation::Thread&) {
    // Set just before the call, so the cancel may arrive at any early stage of the transfer, even
    // before it connects.
    began = true;
    QVCURLHandle::downloadFileFromFTPPath(stalling.rootUrl() + "1", (local.path() / "x").string(),
                                          "anyone", "secret", &recorder);
    ended = true;
  });
  worker.start();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Waits for the worker to enter its body, but gives up after 60 seconds rather than hang.
  while (!began && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::yield();
  worker.cancel();
  worker.join();
  // Shows that the download call returned by itself after the cancel. The recorder is read only
  // after join(), when the worker no longer writes to it.
  EXPECT_TRUE(ended);
  // Left alone the stalled download would end by the low-speed limit (28), half a minute on.
  EXPECT_EQ(recorder.downloadResult, 42); // aborted by callback
}

} // namespace
