// lumi-resgen: writes the art that looks and frames load by name (overlays, papers,
// brushes, frame pieces and thumbnails, the sample photo) into a resource folder.
//
//   lumi-resgen --out DIR [--stamp FILE] [--threads N]
//
// The output depends on nothing but this program: every random choice comes from fixed
// seeds, so each build writes the same bytes.

#include "ResourceJobs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

int usage() {
  std::fprintf(stderr, "usage: lumi-resgen --out DIR [--stamp FILE] [--threads N]\n");
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  std::string out, stamp;
  int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    if (arg == "--out")
      out = argv[++i];
    else if (arg == "--stamp")
      stamp = argv[++i];
    else if (arg == "--threads")
      threads = std::clamp(std::atoi(argv[++i]), 1, 16);
    else
      return usage();
  }
  if (out.empty()) return usage();
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "lumi-resgen: cannot create %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }

  const auto started = std::chrono::steady_clock::now();
  const ResourceWriter writer(out);
  const auto jobs = ResourceJobs::all();
  const auto thumbnails = ResourceJobs::thumbnails();
  const bool ok = ResourceJobs::runAll(jobs, writer, threads) &&
                  ResourceJobs::runAll(thumbnails, writer, threads);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!ok) {
    std::fprintf(stderr, "lumi-resgen: some resources could not be written\n");
    return 1;
  }
  std::printf("lumi-resgen: %zu resource jobs in %.1f s on %d threads\n",
              jobs.size() + thumbnails.size(), seconds, threads);
  if (!stamp.empty()) {
    std::ofstream file(stamp, std::ios::trunc);
    file << "resources generated\n";
    if (!file) {
      std::fprintf(stderr, "lumi-resgen: cannot write %s\n", stamp.c_str());
      return 1;
    }
  }
  return 0;
}
