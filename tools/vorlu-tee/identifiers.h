// Identifiers of secure objects and held keys as the tool takes them. The
// library counts only the first 64 bytes of an identifier, so two longer
// names sharing those bytes would reach the same object; the tool refuses
// such names instead of cutting them without a word.
#pragma once

#include <string>
#include <string_view>

inline constexpr size_t max_identifier_bytes = 64;

// Returns id when it is 1 to 64 bytes; otherwise throws ToolError
// "<command>: identifiers are 1 to 64 bytes; '<id>' is N".
const std::string &checked_identifier(const std::string &id, std::string_view command);

// The identifier as the library takes it, once checked_identifier passed it.
const unsigned char *library_identifier(const std::string &id, std::string_view command);

// "<command> '<identifier>'", printable: how failures name an object or key.
std::string named(std::string_view command, const std::string &id);
