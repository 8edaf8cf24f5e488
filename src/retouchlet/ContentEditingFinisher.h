#pragma once

#include "platform/hosts/PhotoEditingExtension.h"

#include <memory>

class MyDocument;

namespace retouchlet {

// The end of one edit, off the library's main thread: a worker applies the tool the editor
// still has open and waits for its render; the main thread then takes the edited picture
// and its properties; a worker writes the JPEG; the completion runs on the main thread,
// exactly once. The editor's document lives until then, even if the controller goes first,
// and is let go on the main thread.
class ContentEditingFinisher {
public:
  static void finish(std::shared_ptr<MyDocument> document, PHContentEditingOutput output,
                     PHContentEditingCompletionHandler completion);
  // Hands `output` back unchanged, from the main loop.
  static void finishUnchanged(PHContentEditingOutput output,
                              PHContentEditingCompletionHandler completion);
  // Hands `output` back unchanged with `error`, from the main loop.
  static void finishWithError(PHContentEditingOutput output,
                              PHContentEditingCompletionHandler completion,
                              PHContentEditingError error);

private:
  struct Job;
  static void applyAndWait(std::shared_ptr<Job> job);
  static void takePicture(std::shared_ptr<Job> job);
  static void writePicture(std::shared_ptr<Job> job);
  static void complete(std::shared_ptr<Job> job);
};

} // namespace retouchlet
