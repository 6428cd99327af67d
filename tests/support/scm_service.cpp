/*
 * Serves root/dev/SCM1 for tests: handle passes each request to driver_, writes it to the journal,
 * records its code in calls_ and may swap the reply's output for a scripted one. mutex_ guards
 * what script, on_call and calls share with handle.
 */
#include "scm_service.h"

#include <cstdio>

namespace testing_support {

ScmService::ScmService(const std::filesystem::path& root, Journal* journal) : journal_(journal) {
  server_ = std::make_unique<sim::DeviceServer>(
      (root / "dev" / "SCM1").string(), [this](const kernel::DeviceRequest& request) { return handle(request); });
}

ScmService::~ScmService() { stop(); }

void ScmService::script(DWORD code, std::vector<std::vector<BYTE>> outputs) {
  std::lock_guard lock(mutex_);
  scripted_[code] = std::move(outputs);
}

void ScmService::on_call(std::function<std::string(DWORD)> note) {
  std::lock_guard lock(mutex_);
  note_ = std::move(note);
}

std::vector<DWORD> ScmService::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void ScmService::stop() { server_.reset(); }

kernel::DeviceReply ScmService::handle(const kernel::DeviceRequest& request) {
  // note_ is copied under the lock and called outside it, so a note may call calls or script
  // without deadlock.
  std::function<std::string(DWORD)> note;
  {
    std::lock_guard lock(mutex_);
    note = note_;
  }
  std::string noted = note ? note(request.code) : std::string();
  if (journal_) {
    char entry[16];
    std::snprintf(entry, sizeof entry, "scm %X", request.code);
    // Both entries go in at once, so no other thread's entry falls between the code and its note.
    if (noted.empty())
      journal_->add(entry);
    else
      journal_->add({entry, noted});
  }
  kernel::DeviceReply reply = driver_.handle(request);
  std::lock_guard lock(mutex_);
  // Counted once the driver has acted, so a caller that sees the call sees its effect.
  calls_.push_back(request.code);
  auto scripted = scripted_.find(request.code);
  // Scripted outputs are used once each, in order; with two scripted for a code, the third call
  // gets the driver's own output.
  if (scripted != scripted_.end() && !scripted->second.empty()) {
    reply.output = scripted->second.front();
    scripted->second.erase(scripted->second.begin());
  }
  return reply;
}

}  // namespace testing_support
