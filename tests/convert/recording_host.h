// A run host and a result opener that write down every call, in order, as readable events:
//   "confirm", "error:<message>:<unchanged|source|destination>", "clear", "log:<entry>",
//   "status:<text>", "report:<text>", and from the opener "start:<program>:<file>" and
//   "open:<file>".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "convert/run_host.h"
#include "platform/launcher.h"

namespace quorvel::test {

inline std::string_view FocusName(FocusTarget focus) {
  switch (focus) {
    case FocusTarget::Unchanged:
      return "unchanged";
    case FocusTarget::Source:
      return "source";
    case FocusTarget::Destination:
      return "destination";
  }
  return "?";
}

class RecordingHost : public RunHost {
 public:
  explicit RecordingHost(bool confirmAnswer = true) : confirmAnswer_(confirmAnswer) {}

  void SetConfirmAnswer(bool answer) { confirmAnswer_ = answer; }

  bool Confirm(std::string_view) override {
    Record("confirm");
    return confirmAnswer_;
  }
  void ShowError(std::string_view message, FocusTarget focus) override {
    Record("error:" + std::string(message) + ":" + std::string(FocusName(focus)));
  }
  void ClearLog() override { Record("clear"); }
  void AddLogEntry(std::string_view entry) override { Record("log:" + std::string(entry)); }
  void SetStatus(std::string_view text) override { Record("status:" + std::string(text)); }
  void ReportFailure(std::string_view report) override { Record("report:" + std::string(report)); }

  void Record(std::string event) { events_.push_back(std::move(event)); }

  const std::vector<std::string>& Events() const { return events_; }

  // The events that begin with `prefix`, without it: Only("log:") gives the log entries.
  std::vector<std::string> Only(std::string_view prefix) const {
    std::vector<std::string> found;
    for (const std::string& event : events_) {
      if (event.starts_with(prefix)) found.push_back(event.substr(prefix.size()));
    }
    return found;
  }

  // The events without those that begin with `prefix`.
  std::vector<std::string> Without(std::string_view prefix) const {
    std::vector<std::string> kept;
    for (const std::string& event : events_) {
      if (!event.starts_with(prefix)) kept.push_back(event);
    }
    return kept;
  }

 private:
  bool confirmAnswer_;
  std::vector<std::string> events_;
};

// Writes its calls into the host's events, so that they show where they fall in the run.
class RecordingOpener : public ResultOpener {
 public:
  explicit RecordingOpener(RecordingHost& host) : host_(host) {}

  int StartProgram(const std::string& program, const std::string& file) override {
    host_.Record("start:" + program + ":" + file);
    return 0;
  }
  int OpenWithAssociatedProgram(const std::string& file) override {
    host_.Record("open:" + file);
    return 0;
  }

 private:
  RecordingHost& host_;
};

}  // namespace quorvel::test
