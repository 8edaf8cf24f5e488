#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PostProcess;

// The effect manager. This part of it is the catalogue: the 213 effect objects, built
// once in index order and owned for the life of the process, and the queries that find
// them by position or by name. (Render scheduling is added to this class separately.)
class PostProcessesManager {
public:
  // Created on first call, with the catalogue complete and favourites loaded; never freed.
  static PostProcessesManager& sharedPostProcessesManager();

  // Builds a catalogue of its own. The application uses the shared manager only; tests
  // build fresh ones to see the effect of registrations and stored defaults.
  PostProcessesManager();
  ~PostProcessesManager();
  PostProcessesManager(const PostProcessesManager&) = delete;
  PostProcessesManager& operator=(const PostProcessesManager&) = delete;

  // Every entry in catalogue order; entry k reports index k.
  const std::vector<PostProcess*>& postProcesses() const { return _postProcesses; }
  // Every entry that is not a frame, in catalogue order.
  std::vector<PostProcess*> nonFrameProcesses() const;
  // The first entry whose name equals the text after the first "." of `name` (all of
  // `name` when it holds none); exact and case-sensitive; null when nothing matches.
  PostProcess* postProcessWithName(const std::string& name) const;
  // Each entry's favourite flag from the user defaults (name + "_fav"; NO when absent).
  void loadFavorites();

  uint64_t maxCountEffects() const { return _maxCountEffects; }
  uint64_t maxCountPresets() const { return _maxCountPresets; }

private:
  void initializePostProcesses();

  std::vector<std::unique_ptr<PostProcess>> _entries; // owns what _postProcesses lists
  std::vector<PostProcess*> _postProcesses;
  uint64_t _maxCountEffects = 7;
  uint64_t _maxCountPresets = 7;
};
