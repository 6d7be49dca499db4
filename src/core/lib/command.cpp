/*
 * Finds one argument of a call and words the two rejections that reading it can end in, for the
 * header's templates to use while they fill a body's parameters.
 */
#include "lib/command.hpp"

namespace lib::command_detail {

nlohmann::json* find_arg(invocation& inv, std::string_view key) {
  if (!inv.args.is_object()) return nullptr;
  auto it = inv.args.find(key);
  // The pointer leads into inv.args itself, so the reader can move the value out.
  return it == inv.args.end() ? nullptr : &*it;
}

std::string missing_key(const invocation& inv, std::string_view key) {
  return "command " + inv.name + " missing required key " + std::string(key);
}

std::string invalid_arg(const invocation& inv, std::string_view key, std::string_view message) {
  return "invalid args `" + std::string(key) + "` for command `" + inv.name + "`: " + std::string(message);
}

}  // namespace lib::command_detail
