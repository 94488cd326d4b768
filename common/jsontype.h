// The JSON model of the driver information file, and its reader.
//
// Values are held by shared pointers. Text stays narrow (UTF-8) as read;
// numbers keep their text, no numeric value is computed.
#pragma once

#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

class JSONType {
 public:
  virtual ~JSONType() = default;
};

using JSONPtr = std::shared_ptr<JSONType>;

class JSONNull final : public JSONType {};

class JSONBoolean final : public JSONType {
 public:
  explicit JSONBoolean(bool value) : value(value) {}
  bool value;
};

class JSONNumber final : public JSONType {
 public:
  explicit JSONNumber(std::string text) : text(std::move(text)) {}
  std::string text;
};

class JSONString final : public JSONType {
 public:
  explicit JSONString(std::string text) : text(std::move(text)) {}
  std::string text;
};

class JSONArray final : public JSONType {
 public:
  std::vector<JSONPtr> values;
};

class JSONObject final : public JSONType {
 public:
  // Keys ordered by byte comparison; a repeated key keeps the last value.
  std::map<std::string, JSONPtr> members;
};

// Parses one value from the stream; what follows it is not read. The end of
// the input gives JSONNull. Failures throw std::runtime_error with the
// reader's texts ("Unexpected character", "Unknown literal", "string not
// terminated", "Numbers should not start with a zero", "Values nested too
// deeply" past 256 levels of arrays and objects, ...). A "\u" escape
// up to 0xFF becomes that character, UTF-8 encoded; above it:
// "Unicode values > 0xFF not supported".
JSONPtr ParseJSONValue(std::istream& input);
