#pragma once

namespace sharing {

// What every service panel offers the window that hosts it (the share window, or the
// preset-sharing view for the panels that post a Preset Code).
class SharingServiceProtocol {
public:
  virtual ~SharingServiceProtocol() = default;
  // Stops the running network request, if any; no delegate hears of it afterwards.
  virtual void cancelRequest() = 0;
  // Asks the delegate to release the panel (through the panel's wants-release operation).
  virtual void quitController() = 0;
  // The panel's job: sign in and upload, or send.
  virtual void performOperation() = 0;
  // Whether the panel has what it needs to upload (a sign-in, for instance).
  virtual bool canUpload() = 0;
  // Optional: panels that keep a sign-in forget it.
  virtual bool respondsToLogOut() const { return false; }
  virtual void logOut() {}
  // Whether the panel holds a sign-in that Log Out would forget.
  virtual bool isSignedIn() { return false; }
  // Whether a post is on its way that leaving the panel would lose.
  virtual bool isPosting() const { return false; }
};

} // namespace sharing
