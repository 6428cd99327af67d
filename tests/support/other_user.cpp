/*
 * Runs programs as the local user nobody by putting setpriv in front of them. other_user returns
 * that user's ids only when this process is root, nobody exists with a nonzero uid, and setpriv is
 * found. run_as and spawn_as then pass setpriv, its options and the program's path and arguments
 * to run_program or spawn_program.
 */
#include "other_user.h"

#include <pwd.h>
#include <unistd.h>

namespace testing_support {

namespace {

// The first of the two usual places that exists and is executable; nullptr when neither does.
const char* setpriv_path() {
  for (const char* path : {"/usr/bin/setpriv", "/bin/setpriv"})
    if (::access(path, X_OK) == 0) return path;
  return nullptr;
}

std::vector<std::string> setpriv_args(const OtherUser& user, const std::string& path,
                                      const std::vector<std::string>& args) {
  // Real and effective ids are both set and extra groups cleared; "--" keeps the program's path
  // and arguments from being read as setpriv options.
  std::vector<std::string> words{"--reuid=" + std::to_string(user.uid), "--regid=" + std::to_string(user.gid),
                                 "--clear-groups", "--", path};
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

}  // namespace

std::optional<OtherUser> other_user(std::string& why) {
  if (::geteuid() != 0) {
    why = "needs root to act as another user";
    return std::nullopt;
  }
  const passwd* entry = ::getpwnam("nobody");
  // A uid of 0 would be root itself, so it is refused.
  if (!entry || entry->pw_uid == 0) {
    why = "no user nobody to act as";
    return std::nullopt;
  }
  if (!setpriv_path()) {
    why = "no setpriv to act as another user";
    return std::nullopt;
  }
  return OtherUser{entry->pw_uid, entry->pw_gid};
}

ProgramResult run_as(const OtherUser& user, const std::string& path, const std::vector<std::string>& args,
                     const std::vector<std::string>& env) {
  return run_program(setpriv_path(), setpriv_args(user, path, args), env);
}

int spawn_as(const OtherUser& user, const std::string& path, const std::vector<std::string>& args,
             const std::vector<std::string>& env, const std::string& out, bool quiet, const std::string& err) {
  return spawn_program(setpriv_path(), setpriv_args(user, path, args), env, out, quiet, err);
}

}  // namespace testing_support
