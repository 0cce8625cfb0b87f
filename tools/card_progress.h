// The progress of a long command (install, and the hashing of inspect), on stderr: one line
// redrawn on a terminal, or with --progress json one JSON object a line for scripts and front
// ends, at least twice a second. Phases: the card's check (bytes hashed), the plan's steps in the
// numbering inspect shows (bytes copied), the record (installed files hashed). The rate is the
// current phase's over its last seconds; the time left counts every phase still to come at that
// rate, and the fixed waits of the plan, and is shown only once the phase has run long enough to
// tell.
#pragma once

#include "card_tool.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum class ProgressStyle { None, Line, Json };

class ProgressMeter {
  public:
    enum class Phase { Check, Install, Record, Done };
    // One step of the plan: its kind ("library"), the bytes it copies, its fixed wait.
    struct Step {
        std::string kind;
        uint64_t bytes = 0;
        unsigned waitMs = 0;
    };
    // `copied` tells the bytes the current copy has written so far; the meter's own thread asks it
    // while the install runs.
    // `start`: when the program began, from which the events' "elapsed" counts.
    ProgressMeter(ProgressStyle style, std::vector<Step> steps, uint64_t (*copied)(),
                  std::chrono::steady_clock::time_point start);
    ~ProgressMeter();
    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;

    // The check or the record: `done` bytes of `total` hashed, reading `file`.
    void Hashing(Phase phase, const std::string& file, uint64_t done, uint64_t total);
    // Step `index` (0-based, plan order) begins, copying `file` when it names one.
    void StepBegins(int index, const std::string& file);
    // `copied`: its file is in place (its bytes count in the figures).
    void StepEnds(int index, bool copied);
    // The last event: the whole run's figures.
    void Finish();

    // For the final report: each step's bytes and seconds, the phases' and the run's.
    struct Figures {
        uint64_t bytes = 0;
        double seconds = 0;
    };
    Figures StepFigures(int index) const;
    Figures PhaseFigures(Phase phase) const;
    Figures RunFigures() const;

  private:
    using Clock = std::chrono::steady_clock;
    // With the lock held:
    void EnterPhase(Phase phase);
    void Leave(Clock::time_point now);
    uint64_t InstallDone() const;
    void Sample();
    void Emit();
    void Tick();
    double Seconds(Clock::time_point t) const;

    ProgressStyle style_;
    std::vector<Step> steps_;
    uint64_t (*copied_)();
    std::vector<bool> stepEnded_;
    std::vector<uint64_t> stepDone_; // bytes each step has copied
    std::vector<Figures> stepFigures_;
    Clock::time_point start_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread ticker_;
    Phase phase_ = Phase::Check;
    std::string file_;
    int current_ = -1; // the step under way
    Clock::time_point stepSince_;
    uint64_t copyBase_ = 0; // what `copied` told when the step began
    Figures phaseFigures_[3];
    Clock::time_point phaseStart_[3];
    uint64_t phaseTotal_[3] = {0, 0, 0}, phaseDone_[3] = {0, 0, 0};
    RecentRate rate_;      // the current phase's
    double lastRate_ = -1; // the last phase's, until this one's is known
    double runSeconds_ = 0;
};
