#pragma once

#include "ResourceWriter.h"

#include <functional>
#include <string>
#include <vector>

// One resource (or a small family of them, such as a picture and its "_small" twin) to
// generate; `run` writes it and answers whether that worked.
struct ResourceJob {
  std::string label;
  std::function<bool(const ResourceWriter&)> run;
};

// Every resource that the looks and frames load by name, as independent jobs.
class ResourceJobs {
public:
  static std::vector<ResourceJob> all();
  // The frames' thumbnails, made from the pieces that all() wrote: run them afterwards.
  static std::vector<ResourceJob> thumbnails();
  // Runs the jobs on `threads` threads; true when every one succeeded.
  static bool runAll(const std::vector<ResourceJob>& jobs, const ResourceWriter& writer,
                     int threads);
};
