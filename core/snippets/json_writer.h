#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "core/foundation/export.h"
#include "core/foundation/json.h"

namespace pellary {

// A value the writer cannot express as JSON: a non-finite number, a string
// that is not valid UTF-8, or a binary or discarded value. The message names
// the problem, never the value.
class PELLARY_CORE_EXPORT JsonWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes any value, a bare scalar at the top level included, with the object
// keys in ascending order (Unicode scalar order of their canonical
// composition) and every '/' written as "\/". Pretty printing puts one member
// or element per line, indents two spaces per level and writes " : " between
// a key and its value; without it no white space is written at all.
// Throws JsonWriteError.
PELLARY_CORE_EXPORT std::string writeJson(const Json& value, bool prettyPrinted);

// The members of an object in the writer's key order.
std::vector<Json::const_iterator> membersInKeyOrder(const Json& object);

}  // namespace pellary
