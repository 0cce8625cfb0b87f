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

class InstallObserver {
  public:
    virtual ~InstallObserver() = default;
    // A check before the plan failed (once per failure: the card record's, the manifest's, then
    // the plan's against the card and the flash); the plan then does not run.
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
