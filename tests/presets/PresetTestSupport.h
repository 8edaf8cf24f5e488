#pragma once

// Shared pieces of the preset tests: a small effect with chosen parameters and centre,
// archived objects of any class with any keys (to build damaged and foreign files), and
// file helpers.

#include "engine/CustomPreset.h"
#include "engine/PostProcess.h"
#include "engine/PostProcessParameter.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/NSImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace presets_test {

// Which parameters and whether a centre a TestLook has.
struct LookShape {
  bool param1 = true;
  bool param2 = false;
  bool center = false;
};

// An effect that is only a name, up to two parameters and perhaps a centre.
class TestLook : public PostProcess {
public:
  using Shape = LookShape;
  explicit TestLook(std::string name, Shape shape = {}) : name_(std::move(name)), shape_(shape) {}

  std::string get_name() const override { return name_; }
  bool isCenterSupported() const override { return shape_.center; }
  PostProcessParameter* param_1() override {
    if (shape_.param1 && !m_param_1)
      m_param_1 = std::make_unique<PostProcessParameter>("Amount", 0.0, 100.0, 50.0);
    return m_param_1.get();
  }
  PostProcessParameter* param_2() override {
    if (shape_.param2 && !m_param_2)
      m_param_2 = std::make_unique<PostProcessParameter>("Radius", -1.0, 1.0, 0.0);
    return m_param_2.get();
  }

private:
  std::string name_;
  Shape shape_;
};

// An archived object of any class name, holding plain values and arrays of objects.
class RawObject : public foundation::Coding {
public:
  RawObject(std::string className, foundation::Dictionary values,
            std::map<std::string, foundation::ObjectArray> arrays = {})
      : className_(std::move(className)), values_(std::move(values)), arrays_(std::move(arrays)) {}

  std::string className() const override { return className_; }
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override {
    for (const auto& [key, value] : values_)
      coder.encodeValue(value, key);
    for (const auto& [key, array] : arrays_)
      coder.encodeArray(array, key);
  }

private:
  std::string className_;
  foundation::Dictionary values_;
  std::map<std::string, foundation::ObjectArray> arrays_;
};

inline std::shared_ptr<RawObject> rawPreset(const std::string& name, foundation::Array steps) {
  return std::make_shared<RawObject>(
      "CustomPreset", foundation::Dictionary{{"_name", name}, {"_ppStackArray", std::move(steps)}});
}

inline foundation::Value step(const std::string& name, foundation::Dictionary values = {}) {
  values["EffectName"] = name;
  return foundation::Value(std::move(values));
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeArchive(const std::string& path, const foundation::ObjectArray& root) {
  foundation::Error error;
  ASSERT_TRUE(foundation::KeyedArchiver::archiveRootObjectToFile(root, path, &error))
      << error.message;
}

inline void writeArchive(const std::string& path, const foundation::Coding& root) {
  foundation::Error error;
  ASSERT_TRUE(foundation::KeyedArchiver::archiveRootObjectToFile(root, path, &error))
      << error.message;
}

// Counts the notifications of one name from one object.
class PostCounter {
public:
  PostCounter(const char* name, const void* object)
      : token_(foundation::NotificationCenter::defaultCenter().addObserver(
            name, object, [this](const foundation::Notification&) { ++count; })) {}
  int count = 0;

private:
  foundation::ObserverToken token_;
};

} // namespace presets_test
