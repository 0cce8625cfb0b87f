// The progress of an install on stderr: a line redrawn on a terminal, or JSON lines.
#include "card_progress.h"

#include "card_tool.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// How often the line is redrawn and an event written.
constexpr auto kTick = std::chrono::milliseconds(200);

// These words are the "phase" values of the JSON events, so changing one changes what scripts
// read.
const char* PhaseName(ProgressMeter::Phase phase)
{
    switch (phase) {
    case ProgressMeter::Phase::Check:
        return "check";
    case ProgressMeter::Phase::Install:
        return "install";
    case ProgressMeter::Phase::Record:
        return "record";
    case ProgressMeter::Phase::Done:
        return "done";
    }
    return "";
}

// Used as the index of the per-phase arrays. They have three entries, for Check, Install and
// Record; Done is 3 and must not index them.
int Of(ProgressMeter::Phase phase)
{
    return static_cast<int>(phase);
}

} // namespace

// The per-step vectors are sized from steps_, not from the parameter, which has been moved from.
// This relies on steps_ being declared before them in the class.
ProgressMeter::ProgressMeter(ProgressStyle style, std::vector<Step> steps, uint64_t (*copied)(),
                             Clock::time_point start)
    : style_(style), steps_(std::move(steps)), copied_(copied), stepEnded_(steps_.size(), false),
      stepDone_(steps_.size(), 0), stepFigures_(steps_.size()), start_(start)
{
    // The first event at once: a script sees the run begin.
    for (const Step& step : steps_)
        phaseTotal_[Of(Phase::Install)] += step.bytes;
    // Check is the phase at the start, and EnterPhase returns early for the phase already entered,
    // so its start time has to be set here.
    phaseStart_[Of(Phase::Check)] = Clock::now();
    std::lock_guard<std::mutex> guard(lock_);
    Sample();
    Emit();
    // Started last, when the state it reads is ready. Without output there is no thread, and the
    // figures are still kept by the calls themselves.
    if (style_ != ProgressStyle::None) ticker_ = std::thread([this] { Tick(); });
}

ProgressMeter::~ProgressMeter()
{
    {
        // Set under the lock, so that the ticker cannot test stop_ and then fall asleep having
        // missed the change.
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    // Joined outside the block above: the ticker needs the lock to wake up and would otherwise
    // wait forever.
    if (ticker_.joinable()) ticker_.join();
    if (style_ == ProgressStyle::Line) {
        // Back to the first column and erase to the end, so that the next output does not land on
        // remains of the line.
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
}

double ProgressMeter::Seconds(Clock::time_point t) const
{
    return std::chrono::duration<double>(t - start_).count();
}

void ProgressMeter::EnterPhase(Phase phase)
{
    // Hashing calls this for each report, so staying in the same phase must not restart its clock
    // or its rate.
    if (phase == phase_) return;
    const Clock::time_point now = Clock::now();
    phaseFigures_[Of(phase_)].seconds += std::chrono::duration<double>(now - phaseStart_[Of(phase_)]).count();
    // The old rate is saved for Emit's estimate before it is cleared. The samples cannot be kept,
    // as each phase counts its bytes from its own zero.
    if (rate_.Rate() > 0) lastRate_ = rate_.Rate();
    rate_.Clear();
    phase_ = phase;
    // Done has no start time to set. It has to be the last phase: leaving it would index past the
    // arrays.
    if (phase != Phase::Done) phaseStart_[Of(phase)] = now;
}

// Only stores the figures; the ticker samples and shows them, so frequent calls do not flood the
// output.
void ProgressMeter::Hashing(Phase phase, const std::string& file, uint64_t done, uint64_t total)
{
    std::lock_guard<std::mutex> guard(lock_);
    EnterPhase(phase);
    file_ = file;
    phaseDone_[Of(phase)] = done;
    phaseTotal_[Of(phase)] = total;
    phaseFigures_[Of(phase)].bytes = done;
}

// The step that was under way and has not ended has copied all it will before another begins.
void ProgressMeter::Leave(Clock::time_point now)
{
    // No step is under way, as before the first one or after StepEnds.
    if (current_ < 0) return;
    stepDone_[current_] = steps_[current_].bytes;
    stepFigures_[current_].seconds += std::chrono::duration<double>(now - stepSince_).count();
    current_ = -1;
}

void ProgressMeter::StepBegins(int index, const std::string& file)
{
    // Checked without the lock, which is fine because steps_ does not change after construction.
    if (index < 0 || static_cast<size_t>(index) >= steps_.size()) return;
    std::lock_guard<std::mutex> guard(lock_);
    EnterPhase(Phase::Install);
    const Clock::time_point now = Clock::now();
    // Must come before current_ and stepSince_ are replaced, or the time of the step before would
    // be lost.
    Leave(now);
    current_ = index;
    stepSince_ = now;
    file_ = file;
    // The counter may still hold an earlier copy's bytes, so its value now is the zero point. With
    // a base of 500, a later reading of 700 means 200 bytes of this step.
    copyBase_ = copied_ ? copied_() : 0;
    Emit();
}

void ProgressMeter::StepEnds(int index, bool copied)
{
    if (index < 0 || static_cast<size_t>(index) >= steps_.size()) return;
    std::lock_guard<std::mutex> guard(lock_);
    const Clock::time_point now = Clock::now();
    // A step may end without having begun; then there is no time to add, and a different step
    // under way is left alone.
    if (current_ == index) Leave(now);
    // Counted as done even when nothing was copied, so that the whole can reach its total. The
    // figures for the report below take the bytes only of a file that was copied.
    stepDone_[index] = steps_[index].bytes;
    if (copied) stepFigures_[index].bytes = steps_[index].bytes;
    stepEnded_[index] = true;
    Emit();
}

void ProgressMeter::Finish()
{
    std::lock_guard<std::mutex> guard(lock_);
    // The open step is closed while the phase is still Install, before the run's time is fixed.
    Leave(Clock::now());
    EnterPhase(Phase::Done);
    runSeconds_ = Seconds(Clock::now());
    Emit();
}

uint64_t ProgressMeter::InstallDone() const
{
    uint64_t done = 0;
    for (size_t i = 0; i < steps_.size(); ++i)
        done += stepDone_[i];
    return done;
}

void ProgressMeter::Sample()
{
    if (phase_ == Phase::Install && current_ >= 0 && copied_) {
        const uint64_t now = copied_();
        // A counter below the base has started again and counts as 0 rather than wrapping around.
        const uint64_t copy = now > copyBase_ ? now - copyBase_ : 0;
        // Never falls back from what was already shown and never passes the step's own size.
        stepDone_[current_] = std::max(stepDone_[current_], std::min(copy, steps_[current_].bytes));
    }
    if (phase_ == Phase::Install) phaseDone_[Of(Phase::Install)] = InstallDone();
    if (phase_ == Phase::Done) return;
    rate_.Add(Seconds(Clock::now()), phaseDone_[Of(phase_)]);
}

void ProgressMeter::Tick()
{
    std::unique_lock<std::mutex> guard(lock_);
    // The wait gives up the lock and takes it again, so Sample and Emit run with it held. It
    // returns false when the tick passes and true once stop_ is set, which ends the loop.
    while (!wake_.wait_for(guard, kTick, [this] { return stop_; })) {
        Sample();
        Emit();
    }
}

void ProgressMeter::Emit()
{
    if (style_ == ProgressStyle::None) return;
    uint64_t done = 0, total = 0;
    for (int p = 0; p < 3; ++p) {
        // The install's sum is taken afresh, since StepBegins and StepEnds call Emit without
        // Sample and phaseDone_ may lag behind.
        done += p == Of(Phase::Install) ? InstallDone() : phaseDone_[p];
        total += phaseTotal_[p];
    }
    // The wait of a step counts in full until the step has ended.
    unsigned waitsMs = 0;
    for (size_t i = 0; i < steps_.size(); ++i)
        if (!stepEnded_[i]) waitsMs += steps_[i].waitMs;
    // The time left: what is left of every phase at the rate of this one (or of the last one,
    // until this one's is known), and the waits still to come.
    const double rate = rate_.Rate() > 0 ? rate_.Rate() : lastRate_;
    // -1 stands for unknown. With 30 MiB left at 10 MiB/s and 2000 ms of waits, the estimate is 3
    // + 2 = 5 seconds. A phase whose total Hashing has not yet reported adds nothing.
    double left = -1;
    if (phase_ == Phase::Done)
        left = 0;
    else if (rate > 0)
        left = double(total - std::min(done, total)) / rate + waitsMs / 1000.0;
    const double elapsed = phase_ == Phase::Done ? runSeconds_ : Seconds(Clock::now());
    const bool inStep = phase_ == Phase::Install && current_ >= 0;

    if (style_ == ProgressStyle::Json) {
        JsonWriter json;
        json.BeginObject();
        json.Key("phase").String(PhaseName(phase_));
        json.Key("step");
        if (inStep)
            json.Number(current_ + 1);
        else
            json.Null();
        json.Key("steps").Number(static_cast<int64_t>(steps_.size()));
        json.Key("file").StringOrNull(phase_ == Phase::Done ? std::string() : file_);
        json.Key("done").Number(static_cast<int64_t>(done));
        json.Key("total").Number(static_cast<int64_t>(total));
        json.Key("rate");
        if (rate_.Rate() > 0)
            json.Number(static_cast<int64_t>(rate_.Rate()));
        else
            json.Null();
        json.Key("seconds_left");
        if (left >= 0)
            json.Real(left, 1);
        else
            json.Null();
        json.Key("elapsed").Real(elapsed, 3);
        json.End();
        std::fputs(json.Text().c_str(), stderr);
        std::fflush(stderr);
        return;
    }
    // The line has no closing state; the destructor erases it.
    if (phase_ == Phase::Done) return;
    ProgressFigures figures;
    char item[96];
    if (inStep) {
        // The kind is padded to nine columns, so that the bars after it stay in place from step to
        // step.
        std::snprintf(item, sizeof item, "%d/%zu %-9s", current_ + 1, steps_.size(),
                      steps_[current_].kind.c_str());
        figures.item = item;
        figures.file = file_;
        figures.itemDone = stepDone_[current_];
        figures.itemBytes = steps_[current_].bytes;
    } else {
        figures.item = phase_ == Phase::Record ? "recording" : "checking the card";
        figures.itemDone = phaseDone_[Of(phase_)];
        figures.itemBytes = phaseTotal_[Of(phase_)];
    }
    figures.allDone = done;
    figures.allBytes = total;
    figures.rate = rate_.Rate();
    figures.secondsLeft = left;
    // Measured at every redraw: the terminal may have been resized.
    std::fputs(("\r" + ProgressLine(figures, TerminalColumns()) + "\033[K").c_str(), stderr);
    std::fflush(stderr);
}

ProgressMeter::Figures ProgressMeter::StepFigures(int index) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return index >= 0 && static_cast<size_t>(index) < stepFigures_.size() ? stepFigures_[index] : Figures();
}

ProgressMeter::Figures ProgressMeter::PhaseFigures(Phase phase) const
{
    std::lock_guard<std::mutex> guard(lock_);
    Figures figures = phase == Phase::Done ? Figures() : phaseFigures_[Of(phase)];
    if (phase == Phase::Install) {
        // The install's bytes come from the steps that copied a file, not from the phase's
        // progress, which also counts steps that copied none.
        figures.bytes = 0;
        for (const Figures& step : stepFigures_)
            figures.bytes += step.bytes;
    }
    return figures;
}

ProgressMeter::Figures ProgressMeter::RunFigures() const
{
    std::lock_guard<std::mutex> guard(lock_);
    Figures figures;
    // Zero until Finish has fixed it.
    figures.seconds = runSeconds_;
    for (int p = 0; p < 3; ++p)
        figures.bytes += p == Of(Phase::Install) ? 0 : phaseFigures_[p].bytes;
    for (const Figures& step : stepFigures_)
        figures.bytes += step.bytes;
    return figures;
}
