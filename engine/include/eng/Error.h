#pragma once

#include <stdexcept>
#include <string>

namespace eng {

/// Bad data (a table, a template, a map, a path): the message names the file and what is wrong.
class DataError : public std::runtime_error {
 public:
  explicit DataError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace eng
