/*
 * Keeps a started flag and one shared counter that opening the sharing window, sharing and saving
 * each raise by one. Both are atomic, so threads may call freely.
 */
#include "platform/services/QVStatistics.h"

#include <atomic>

namespace services {

namespace {
std::atomic<bool> g_started{false};
std::atomic<int> g_reports{0};
} // namespace

void QVStatistics::start() {
  g_started = true;
}
void QVStatistics::sharingWindowDidOpen() {
  ++g_reports;
}
void QVStatistics::shareTo(const std::string&) {
  ++g_reports;
}
void QVStatistics::imageWasSaved() {
  ++g_reports;
}
bool QVStatistics::isStarted() {
  return g_started;
}
int QVStatistics::reportCount() {
  return g_reports;
}

} // namespace services
