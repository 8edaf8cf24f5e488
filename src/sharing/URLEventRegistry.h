#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sharing {

class URLEventRegistry;

// A registrant's hold on the address events: it ends when this object goes away (or is
// reset), and it removes only its own handler, never a later registrant's.
class URLEventRegistration {
public:
  URLEventRegistration() = default;
  URLEventRegistration(URLEventRegistration&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  URLEventRegistration& operator=(URLEventRegistration&& other) noexcept;
  URLEventRegistration(const URLEventRegistration&) = delete;
  URLEventRegistration& operator=(const URLEventRegistration&) = delete;
  ~URLEventRegistration() { reset(); }

  void reset();
  bool isActive() const { return id_ != 0; }

private:
  friend class URLEventRegistry;
  explicit URLEventRegistration(uint64_t id) : id_(id) {}
  uint64_t id_ = 0;
};

// Where "lumiscope://" addresses handed to the application go, on the main thread: to the
// handler registered last that is still registered. Panels waiting for a sign-in register
// while they exist.
class URLEventRegistry {
public:
  using Handler = std::function<void(const std::string& url)>;

  static URLEventRegistry& shared();

  [[nodiscard]] URLEventRegistration registerHandler(Handler handler);
  // Hands the address to the current handler; false when nobody is registered.
  bool deliver(const std::string& url);

private:
  friend class URLEventRegistration;
  void unregister(uint64_t id);

  std::vector<std::pair<uint64_t, Handler>> handlers_;
  uint64_t nextId_ = 1;
};

} // namespace sharing
