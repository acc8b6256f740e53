// The run's host power: one lock and one resume remembered per process, logind for the rest.
#include "platform/power/HostPower.h"

#include <unistd.h>

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/Error.h"
#include "platform/notify/DeviceState.h"
#include "platform/notify/EventLog.h"
#include "platform/power/Logind.h"
#include "platform/power/WokenByUs.h"
#include "winerror.h"

namespace platform::power::host_power {

namespace {

constexpr std::string_view kWho = "morrowset";
constexpr std::string_view kWhy = "running a scheduled program";

struct RunPower {
  std::mutex mutex;
  // The resume GetSystemPowerState judged ours; empty when it found the host attended.
  std::optional<notify::HostResume> woken_resume;
  bool forced_on = false;  // SetSystemPowerState(on) came after that reading
  std::optional<host::UniqueFd> lock;
};

RunPower& run_power() {
  static RunPower power;
  return power;
}

std::optional<IdleHint> display_idle_hint(Logind* logind) {
  if (logind == nullptr) return std::nullopt;
  return logind->display_idle_hint(static_cast<std::uint32_t>(getuid()));
}

void log_reading(bool unattended, std::string_view reason, std::string_view detail) {
  notify::JsonLine fields;
  fields.host_text("state", unattended ? "unattended" : "on").host_text("reason", reason);
  if (!detail.empty()) fields.host_text("detail", detail);
  notify::log_quietly(notify::event_kind::kHostState, fields);
}

// One "host-suspend" record: requested or not, and why.
bool decide(bool requested, std::string_view reason, std::string_view detail = {}) {
  notify::JsonLine fields;
  fields.boolean("requested", requested).host_text("reason", reason);
  if (!detail.empty()) fields.host_text("detail", detail);
  notify::log_quietly(notify::event_kind::kHostSuspend, fields);
  return requested;
}

}  // namespace

bool enabled() {
  const std::optional<bool> on = notify::host_power();
  return on.value_or(false);
}

bool unattended() {
  const std::optional<notify::HostResume> resume = notify::last_host_resume();
  WokenVerdict verdict;
  std::string detail;
  if (!resume && GetLastError() != ERROR_SUCCESS) {
    verdict = {false, "resume-unknown"};  // the database would not say
    detail = last_error_detail();
  } else {
    std::unique_ptr<Logind> logind;
    // Without a resume of ours there is nothing to ask logind about.
    if (resume && resume->woken_by_us) logind = Logind::open();
    const std::optional<IdleHint> idle = display_idle_hint(logind.get());
    verdict = judge_woken_by_us(resume, core::read_host_clocks(), idle, true);
    if (verdict.reason == "idle-unknown") detail = last_error_detail();
  }
  RunPower& power = run_power();
  {
    const std::lock_guard<std::mutex> guard(power.mutex);
    power.woken_resume = verdict.woken_by_us ? resume : std::nullopt;
    power.forced_on = false;
  }
  log_reading(verdict.woken_by_us, verdict.reason, detail);
  return verdict.woken_by_us;
}

void keep_awake() {
  RunPower& power = run_power();
  const std::lock_guard<std::mutex> guard(power.mutex);
  if (power.woken_resume) power.forced_on = true;
  if (power.lock) return;
  std::unique_ptr<Logind> logind = Logind::open();
  if (logind) power.lock = logind->block_sleep(kWho, kWhy);
  notify::JsonLine fields;
  if (power.lock) {
    fields.host_text("event", "held").host_text("why", kWhy);
  } else {
    fields.host_text("event", "failed").host_text("detail", last_error_detail());
  }
  notify::log_quietly(notify::event_kind::kKeepAwake, fields);
}

bool power_key_released() {
  RunPower& power = run_power();
  const std::lock_guard<std::mutex> guard(power.mutex);
  if (power.lock) {
    power.lock.reset();
    notify::log_quietly(notify::event_kind::kKeepAwake,
                        notify::JsonLine().host_text("event", "released"));
  }
  const std::optional<notify::HostResume> resume = std::exchange(power.woken_resume, std::nullopt);
  const bool forced_on = std::exchange(power.forced_on, false);
  if (!resume || !forced_on) return decide(false, "not-woken-by-this-run");

  std::unique_ptr<Logind> logind = Logind::open();
  if (!logind) return decide(false, "no-logind", last_error_detail());
  const std::optional<std::string> can = logind->can_suspend();
  if (!can) return decide(false, "cannot-ask", last_error_detail());
  // "challenge" is asked all the same: the call is never interactive, so it prompts no one, and
  // logind's refusal says why (a user without a local session lacks the right).
  if (*can != "yes" && *can != "challenge")
    return decide(false, "cannot-suspend", "CanSuspend: " + *can);
  const std::optional<std::vector<Inhibitor>> locks = logind->list_inhibitors();
  if (!locks) return decide(false, "locks-unknown", last_error_detail());
  if (const Inhibitor* other = other_sleep_blocker(*locks, static_cast<std::uint32_t>(getpid()))) {
    return decide(false, "inhibited", other->who + ": " + other->why);
  }
  // Last, so that input up to this moment keeps the machine awake.
  const std::optional<IdleHint> idle = display_idle_hint(logind.get());
  const WokenVerdict verdict = judge_woken_by_us(resume, core::read_host_clocks(), idle, false);
  if (!verdict.woken_by_us) {
    return decide(false, verdict.reason, idle ? std::string() : last_error_detail());
  }
  if (!logind->suspend()) {
    const bool denied = GetLastError() == ERROR_ACCESS_DENIED;
    return decide(false, denied ? "denied" : "failed", last_error_detail());
  }
  decide(true, "woken-by-us");
  (void)notify::set_power_state(notify::PowerState::Suspended, "power key");
  return true;
}

}  // namespace platform::power::host_power
