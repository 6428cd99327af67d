/*
 * Maps a front or volume key's name to its code and sends it as an RMSG_SYSTEM post line to every
 * automation endpoint. The key counts as delivered if at least one endpoint's request returns 0.
 */
#include "key_post.h"

#include <array>
#include <utility>

#include "user/automation_client.h"

namespace termsim {

namespace {

constexpr long kSysMsgKeyDown = 0x65;

// Looked up by exact, case-sensitive name: "Home" is unknown.
constexpr std::array<std::pair<const char*, long>, 6> kKeys{{
    {"home", 0x20000},
    {"call", 0x30000},
    {"emergency", 0x40000},
    {"measure", 0x50000},
    {"volume-up", 0x60000},
    {"volume-down", 0x80000},
}};

}  // namespace

std::optional<long> key_code(const std::string& name) {
  for (const auto& [key, code] : kKeys)
    if (name == key) return code;
  return std::nullopt;
}

Reply post_key(const std::filesystem::path&, const std::string& name) {
  std::optional<long> code = key_code(name);
  // Status 2 for an unknown name; nothing is sent.
  if (!code) return {2, "termsim: unknown key " + name + "\n"};
  // Each program's endpoint posts the message to all of its top-level windows.
  const std::string line =
      "post\tRMSG_SYSTEM\t" + std::to_string(kSysMsgKeyDown) + "\t" + std::to_string(*code);
  int reached = 0;
  for (const auto& endpoint : user::automation::endpoints()) {
    std::string body;
    // An endpoint that fails or does not answer within 5000 is just not counted; the rest still
    // get the key.
    if (user::automation::request(endpoint.path, line, body, 5000) == 0) ++reached;
  }
  if (reached == 0) return {1, "termsim: no program with a window took the key\n"};
  return {};
}

}  // namespace termsim
