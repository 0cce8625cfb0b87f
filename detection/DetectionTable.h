// The order in which the card folder is probed, as data.
//
// A run of the table: a Group probe opens a package group (its executable); when it is not
// on the card the rest of the group is skipped. Option probes assign when found. A run of
// FirstOf probes assigns the first one found and skips the rest of the run; FirstOfEnds does
// the same and ends the detection. Alone probes end the detection when found. End closes a
// group that was found and ends the detection.
#pragma once

#include "zplatform.h"

#include <cstddef>

enum class ProbeKind : BYTE { Group, Option, FirstOf, FirstOfEnds, Alone, End };
// How an assignment is logged: "%s ->: m_Update_Zorv:%d \r\n", the firmware-only form with
// " ---", or not at all.
enum class ProbeLog : BYTE { Normal, Firmware, Silent };

struct DetectionProbe {
    ProbeKind kind;
    const wchar_t* name; // in the card folder; nullptr for End
    WORD value;
    ProbeLog log;
};

extern const DetectionProbe kDetectionOrder[];
extern const size_t kDetectionOrderSize;

// Hears each probe that a detection looks at, in order, and whether its name was on the card (the
// card tool's lint explains a card's type with it).
class DetectionListener {
  public:
    virtual ~DetectionListener() = default;
    virtual void OnProbe(const DetectionProbe& probe, bool found) = 0;
};

// The walk of the detection order, whatever answers for the names: the upgrader asks the card
// folder, the card tool asks what a card will hold before it writes it. `Exists` answers for each
// probe looked at, in order; `OnAssigned` hears each assignment.
class ProbeSource {
  public:
    virtual ~ProbeSource() = default;
    virtual bool Exists(const DetectionProbe& probe) = 0;
    virtual void OnAssigned(const DetectionProbe& /*probe*/) {}
};
// The update type the walk ends with (0: no package).
WORD WalkDetectionOrder(ProbeSource& source);
