// The upgrader's card examination and upgrade without its screens: what the card tool and the
// bench see of the upgrader. Behind it stands the upgrader's own dialog, never shown: what the
// door reports is what the dialog's start found and what its upgrade would do.
#pragma once

#include "zplatform.h"
#include "framework/framework.h"

#include "detection/CardExamination.h"
#include "engine/PlanTables.h"
#include "engine/PreInstallCheck.h"

#include <memory>
#include <vector>

class CZorvSetupDlg;
class DetectionListener;
class InstallObserver;

// The three lines of one box of the main screen.
struct VersionLines {
    CString vehicle, appVersion, fwVersion;
};

// One step of the plan as the card stands now.
struct ForeseenStep {
    PlanStep step;
    CString source, destination; // empty where the step has none, or a firmware pattern no match
    int present = -1;            // installs: 1 when the source is on the card, else 0; -1 otherwise
};

class CardUpgrade {
  public:
    using Examination = CardExamination;
    // Examines the card as the upgrader's start does: test marker, update type, the six lines;
    // `listener` hears every probe of the detection that decided the type.
    explicit CardUpgrade(Examination examination, DetectionListener* listener = nullptr);
    ~CardUpgrade();
    CardUpgrade(const CardUpgrade&) = delete;
    CardUpgrade& operator=(const CardUpgrade&) = delete;

    DWORD UpdateType() const;
    bool PackageFound() const;
    bool TestCard() const; // files are then copied, else moved off the card
    VersionLines Offered() const;
    VersionLines Installed() const;
    // Reads the installed lines again, as the installation folder is now.
    void ReadInstalled();

    // What the plan of the update type would do on the card as it is now; empty without a plan.
    std::vector<ForeseenStep> Plan() const;
    // The checks the upgrade runs before it changes anything; true when it would go on.
    // `progress` hears the card's hashing.
    bool CheckBeforeInstall(PreInstallFailures* failures, const HashProgress& progress = nullptr) const;
    // The confirmed upgrade: the plan of the update type; `observer` hears every check and step.
    // Returns the number of installs that failed (or of checks, when the plan did not run).
    // `program` names the installer in the unit's install history (null: the upgrader).
    int Install(InstallObserver* observer, const char* program = nullptr);
    // The last Install was stopped by its observer, with the unit whole.
    bool Stopped() const;

    // The detection alone, as the upgrader's start runs it.
    static DWORD Detect();

  private:
    std::unique_ptr<CZorvSetupDlg> dialog_;
};
