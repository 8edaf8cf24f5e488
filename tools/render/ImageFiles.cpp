/*
 * Reads and writes the renderer's image files and translates library errors into exit statuses
 * with a one-line message. A photo can be loaded whole, or opened as a stream and then finished,
 * copied or rendered straight into an output file. openPhoto is the common start of the streamed
 * routes and strips the orientation from the properties they pass on. The last two functions
 * decide what happens to transparency when the output type or the rendered size cannot carry it.
 */
#include "ImageFiles.h"

#include "engine/PostProcess.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <map>

// Goes by the last extension alone, in any letter case: "trip.old.JPG" is JPEG. A name without an
// extension gives an empty string, which is not in the table, so the result is nothing.
std::optional<std::string> ImageFiles::typeForPath(const std::string& path) {
  static const std::map<std::string, std::string> types = {
      {".jpg", imageio::kTypeJPEG},     {".jpeg", imageio::kTypeJPEG},
      {".png", imageio::kTypePNG},      {".tif", imageio::kTypeTIFF},
      {".tiff", imageio::kTypeTIFF},    {".jp2", imageio::kTypeJPEG2000},
      {".j2k", imageio::kTypeJPEG2000}, {".bmp", imageio::kTypeBMP},
      {".exr", imageio::kTypeOpenEXR},
  };
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  auto it = types.find(extension);
  if (it == types.end()) return std::nullopt;
  return it->second;
}

// Decodes the first image directly and returns its properties as the source gives them,
// orientation included, unlike readPhoto. No transparency is filled in on this route.
std::variant<LoadedPhoto, Failure> ImageFiles::read(const std::string& path) {
  foundation::Error error;
  std::unique_ptr<imageio::ImageSource> source = imageio::ImageSource::createWithPath(path, &error);
  // When the source could not be created the image stays null too, so one check covers both
  // failures and error holds the reason.
  graphics::ImageRef image = source ? source->imageAtIndex(0, &error) : nullptr;
  if (!image) return Failure{kExitUnreadableInput, "cannot read " + path + ": " + error.message};
  return LoadedPhoto{image, source->propertiesAtIndex(0), source->type()};
}

// The streamed route in one go: open, read to the end, then take the result out of the stream.
// Image and transparency are taken only after finishReading has succeeded.
std::variant<LoadedPhoto, Failure> ImageFiles::readPhoto(const std::string& path) {
  auto opened = openPhoto(path);
  if (auto* failure = std::get_if<Failure>(&opened)) return *failure;
  OpenedPhoto& photo = std::get<OpenedPhoto>(opened);
  if (auto failure = finishReading(photo)) return *failure;
  return LoadedPhoto{std::move(photo.stream->image()), std::move(photo.properties),
                     photo.stream->type(), photo.stream->transparency()};
}

namespace {

// Shared by the streamed functions, so that input trouble gets the same status and wording
// wherever it shows up.
Failure unreadable(const std::string& path, const foundation::Error& error) {
  return Failure{kExitUnreadableInput, "cannot read " + path + ": " + error.message};
}

Failure unwritable(const std::string& path, const foundation::Error& error) {
  return Failure{kExitCannotWrite, "cannot write " + path + ": " + error.message};
}

} // namespace

std::variant<OpenedPhoto, Failure> ImageFiles::openPhoto(const std::string& path) {
  foundation::Error error;
  StreamedPhoto::OpenOptions options;
  // Asks the stream to keep the transparency, which readPhoto later hands on in its result.
  options.keepsTransparency = true;
  std::unique_ptr<StreamedPhoto> stream = StreamedPhoto::open(path, &error, options);
  if (!stream) return unreadable(path, error);
  foundation::Value properties = stream->sourceProperties();
  // The pixels are upright now: no orientation may travel to the output.
  properties.remove("Orientation");
  // Orientation can be recorded twice, at the top level and inside the TIFF dictionary. Leaving
  // either would let a viewer turn the upright pixels again.
  if (foundation::Value* tiff = properties.get("{TIFF}"); tiff && tiff->isDictionary())
    tiff->remove("Orientation");
  return OpenedPhoto{std::move(stream), std::move(properties)};
}

// Takes the photo by reference, since the caller still needs the stream and its properties
// afterwards.
std::optional<Failure> ImageFiles::finishReading(OpenedPhoto& opened) {
  foundation::Error error;
  if (opened.stream->finishReading(&error)) return std::nullopt;
  return unreadable(opened.stream->path(), error);
}

// Reading and writing happen in one pass, so either side can fail; the outcome decides whether the
// message names the input or the output file. The photo is taken by value, which ends its stream's
// life with this call.
std::optional<Failure> ImageFiles::writeWhileReading(OpenedPhoto opened, const std::string& path,
                                                     const std::string& type) {
  foundation::Error error;
  switch (opened.stream->write(path, type, opened.properties, &error)) {
  case StreamedPhoto::Outcome::Written:
    return std::nullopt;
  case StreamedPhoto::Outcome::ReadFailed:
    return unreadable(opened.stream->path(), error);
  // Any outcome not named above counts as a failure to write.
  default:
    return unwritable(path, error);
  }
}

// Like writeWhileReading, with the effect applied on the way, so a third kind of failure is told
// apart: a render error names the effect and has its own exit status.
std::optional<Failure> ImageFiles::renderInto(PostProcess& effect, OpenedPhoto opened,
                                              const std::string& path, const std::string& type) {
  foundation::Error error;
  switch (opened.stream->renderInto(effect, path, type, opened.properties, &error)) {
  case StreamedPhoto::Outcome::Written:
    return std::nullopt;
  case StreamedPhoto::Outcome::ReadFailed:
    return unreadable(opened.stream->path(), error);
  case StreamedPhoto::Outcome::RenderFailed:
    return Failure{kExitRenderFailed,
                   "rendering \"" + effect.get_name() + "\" failed: " + error.message};
  default:
    return unwritable(path, error);
  }
}

// For an image already in memory. The reference is moved on, so this function does not keep the
// pixels alive while they are written.
std::optional<Failure> ImageFiles::write(const std::string& path, const std::string& type,
                                         graphics::ImageRef image,
                                         const foundation::Value& properties,
                                         const std::string& sourcePath) {
  foundation::Error error;
  if (StreamedPhoto::writeImage(path, type, std::move(image), properties, sourcePath, &error))
    return std::nullopt;
  return unwritable(path, error);
}

namespace {

// Goes to standard error, which keeps the note out of anything printed on standard output.
void sayFilledWithWhite(const std::string& path, const std::string& why) {
  std::cerr << "lumiscope-render: " << path << " has transparent areas; " << why
            << ", so they are filled with white\n";
}

} // namespace

// Returns the plane unchanged when there is none or the output type can hold it. Otherwise it says
// so and returns nothing, so a caller passing the result on has no plane left to apply.
std::optional<TransparencyPlane>
ImageFiles::transparencyFor(const std::optional<TransparencyPlane>& transparency,
                            const std::string& path, const std::string& outputType) {
  if (!transparency || imageio::holdsTransparency(outputType)) return transparency;
  sayFilledWithWhite(path, "the output's file type cannot hold them");
  return std::nullopt;
}

graphics::ImageRef ImageFiles::withTransparency(graphics::ImageRef image,
                                                const TransparencyPlane& transparency,
                                                const std::string& path) {
  // The null test comes first because fits() needs a real image to compare with.
  if (!image || transparency.fits(*image)) return transparency.carriedOnto(image);
  sayFilledWithWhite(path, "the render changed the photo's size");
  // A plane made for the old size would not line up with the new pixels, so the render is returned
  // without it.
  return image;
}
