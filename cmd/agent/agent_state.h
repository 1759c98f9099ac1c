// What an agent makes of the razuviz it runs: a tooltip, whether it needs the
// player's attention (the Windows icon's "needs attention" look) and the few
// notices worth interrupting a game for (the icon's notifications, the Linux
// desktop's notices). It is worked out from razuviz's own log lines and from
// what the agent sees of razuviz (starts, exits, pauses), with no other
// channel between the two: a pass that uploads logs "uploaded as ...", a pass
// that fails logs why, a pass with nothing new logs nothing, so quiet passes
// are inferred from the interval of the "watching ... every ..." line and the
// clock. A razuviz that keeps a record of finished runs says first how many it
// remembers; its first pass sends none of them. A razuviz started again after
// an unexpected end remembers what the one before it stored (its record holds
// them), goes on with the pass that one left, and stores only the rest: the
// counts add up across starts, and only the agent's first razuviz's record
// says what was sent before this agent.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "local_time.h"
#include "output_watch.h"

// A notice to show, or one to take back. A withdrawal names the title
// of an earlier notice whose cause has gone (a failing service that
// answers again): its text is empty, and whoever shows notifications takes
// that one down rather than showing anything (the Windows icon hides its
// balloon; a desktop closes its notice). Before showing a notice, check
// `withdrawal`.
struct AgentNotice {
  std::string title;
  std::string text;
  bool warning = false;     // a fault, not good news
  bool withdrawal = false;  // takes back the earlier one titled `title`; shows nothing

  bool operator==(const AgentNotice&) const = default;
};

// The title of the warning that every pass has failed for a while, which a
// pass that succeeds withdraws.
inline constexpr std::string_view kCannotUploadTitle = "razuviz cannot upload";
// The title of the one good news: the first runs stored after an install.
inline constexpr std::string_view kWorksTitle = "razuviz works";

// Whether a notice is the one that tells the first upload after install worked.
bool isWorksNotice(const AgentNotice& notice);

// The few texts in which the agents differ: what a player on that system does
// or looks for. Each agent fills one with texts that outlive its state.
struct AgentWording {
  // After razuviz's refusal of its options: how to fix them and start again.
  std::string_view fixOptions;
  // razuviz's program as the player finds it among their files ("razuviz.exe").
  std::string_view program;
};

class AgentState {
 public:
  // Every pass failing this long is worth a notice and the player's attention.
  static constexpr std::chrono::seconds kFailingTooLong = std::chrono::minutes{30};
  // How long a pass may take before its first line; a pass silent for this
  // long (or until the next, if sooner) found nothing new to upload.
  static constexpr std::chrono::seconds kPassGrace = std::chrono::minutes{3};

  // `justInstalled`: this agent was started by -install, which is told once the
  // first runs are stored.
  AgentState(bool justInstalled, AgentWording wording)
      : wording_(wording), worksUntold_(justInstalled) {}

  void razuvizStarted(LocalSeconds now);
  // One line of razuviz's output, as it wrote it.
  void see(std::string_view line);
  void razuvizEnded(ExitVerdict verdict, std::string_view refusal);
  // After an unexpected end: razuviz starts again at this time.
  void restartingAt(LocalSeconds at);
  void paused();
  // razuviz could not be started; `why` says what is missing and where.
  void cannotStart(std::string_view why);
  // A notice of the agent's own (its log cannot be written, say).
  void tell(AgentNotice notice);
  // The clock moves on: passes that stayed silent, failures that went on too long.
  void tick(LocalSeconds now);

  std::string tooltip() const;
  bool needsAttention() const;
  // The notices raised since the last call.
  std::vector<AgentNotice> takeNotifications();

 private:
  enum class Phase {
    kStarting,
    kStored,       // runs stored in the current pass
    kQuiet,        // the last pass found nothing new
    kNoRunFiles,   // the save folder holds no runs yet
    kFailing,      // passes fail; see failure_
    kRestarting,   // razuviz ended unexpectedly and is started again
    kStopped,      // a refusal: the options need fixing
    kCannotStart,  // razuviz cannot be started (missing, say)
    kEnded,        // the single pass its options asked for is done
    kShowedHelp,   // its options asked for its usage listing
    kPaused,
  };
  enum class Failure { kService, kSaveFolder };

  void seeMessage(LocalSeconds at, std::string_view message);
  void stored(LocalSeconds at, int count);
  void failed(LocalSeconds at, Failure failure, std::string_view message);
  void succeeded();
  void toldWorks();
  void setPhase(Phase phase, LocalSeconds at);
  void closePass(LocalSeconds ranAt);
  void quietPass(LocalSeconds ranAt);
  LocalSeconds passStart(int64_t pass) const;
  void moveToPassOf(LocalSeconds at);
  void checkFailingTooLong(LocalSeconds now);

  AgentWording wording_;
  Phase phase_ = Phase::kStarting;
  LocalSeconds phaseAt_{};                 // when the shown state began or the last pass ran
  LocalSeconds lastSeen_{};                // the latest time known: a line's or the clock's
  int shownStored_ = 0;                    // the runs kStored shows
  std::optional<LocalSeconds> restartAt_;  // kRestarting: when it starts again
  int starts_ = 0;                         // of razuviz, by this agent
  int storedByAgent_ = 0;                  // by all the razuviz this agent ran, as their lines said
  int sentBefore_ = 0;  // finished before this agent, as its first razuviz's record said
  // The finished runs the running razuviz read from its record at its start:
  // its first pass then sends only new ones, and a silent pass is a quiet one.
  int remembered_ = 0;

  // The schedule of the running razuviz: pass 0 runs before its "watching"
  // line, pass k at watchStart_ + k * interval_.
  std::optional<LocalSeconds> watchStart_;
  std::chrono::seconds interval_{};
  int64_t pass_ = 0;           // the pass that lines now belong to
  bool passHadLines_ = false;  // a result line came in pass_
  int passStored_ = 0;         // runs stored in pass_

  std::optional<LocalSeconds> failingSince_;
  Failure failure_ = Failure::kService;
  std::string lastFailure_;
  bool failingTold_ = false;
  bool worksUntold_;
  std::vector<AgentNotice> notifications_;
};
