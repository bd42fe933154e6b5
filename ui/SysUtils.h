// The class library's error type: every failure the library reports carries a
// message text meant for a person.
#pragma once

#include <exception>
#include <string>
#include <string_view>

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const std::string& Message() const { return FMessage; }
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

// Raised by the form reader and the parsers of stored data.
class EReadError : public Exception {
 public:
  using Exception::Exception;
};

// Raised where an operation needs something the control does not have.
class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};

// Case-insensitive comparison of ASCII identifiers, as the form stream matches names.
bool SameText(std::string_view a, std::string_view b);

// A property writer's first step: keeps value in field and tells whether it was new.
template <class T>
bool Store(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}
