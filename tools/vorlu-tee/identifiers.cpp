#include "identifiers.h"

#include "printable.h"
#include "tool_error.h"

const std::string &checked_identifier(const std::string &id, std::string_view command) {
  if (id.empty() || id.size() > max_identifier_bytes)
    throw ToolError(std::string(command) + ": identifiers are 1 to 64 bytes; '" + printable(id) + "' is " +
                    std::to_string(id.size()) + " bytes");
  return id;
}

const unsigned char *library_identifier(const std::string &id, std::string_view command) {
  return reinterpret_cast<const unsigned char *>(checked_identifier(id, command).c_str());
}

std::string named(std::string_view command, const std::string &id) {
  return std::string(command) + " '" + printable(id) + "'";
}
