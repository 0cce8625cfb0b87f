// Hears each step begin and end while a plan runs (the card tool reports them).
#pragma once

#include "PlanTables.h"
#include "PreInstallCheck.h"

// Outcome of one step.
enum StepResult : int {
    kStepDone = 1,     // done; for installs: the file is in place
    kStepFailed = 0,   // an install that could not be done
    kStepNoMatch = -1, // a firmware pattern that matched no card file
    kStepNotRun = -2,  // not run: the plan stopped before it
};

// What an install is busy with while it hashes: the card before the plan, the installed files
// for the record after it.
enum class HashPhase : BYTE { CheckCard, Record };

class InstallObserver {
  public:
    virtual ~InstallObserver() = default;
    // Bytes hashed so far of the phase's total, and the file being read (empty before the first).
    virtual void OnHashProgress(HashPhase /*phase*/, const std::wstring& /*file*/, uint64_t /*done*/,
                                uint64_t /*total*/)
    {
    }
    // Asked while the card is checked and before each step: true stops the install there, with
    // the unit whole (the steps done stay done, the card keeps the package).
    virtual bool StopRequested() { return false; }
    // A check before the plan failed (once per failure: the card record's, the plan's against the
    // card and the flash, then the manifest's); the plan then does not run.
    virtual void OnRecordCheckFailed(const RecordCheckFailure& /*failure*/) {}
    virtual void OnCheckFailed(const FileCheckResult& /*failure*/) {}
    virtual void OnPlanCheckFailed(const PlanCheckFailure& /*failure*/) {}
    // The signature's state, once, after the checks (passed or not).
    virtual void OnSignatureChecked(const SignatureCheck& /*check*/) {}
    // Step `index` of `count` begins (the program's copy begins before the plan's first step,
    // so its step is announced then and again in its turn).
    virtual void OnStepStart(int /*index*/, int /*count*/, const PlanStep& /*step*/) {}
    // source/destination: the files of the step (a firmware step's from the card file that
    // matched); empty where the step has none.
    virtual void OnStep(const PlanStep& step, const CString& source, const CString& destination,
                        int result) = 0;
};
