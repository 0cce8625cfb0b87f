// How the card is examined at the dialog's start.
#pragma once

// With `readOnly`, the examination leaves the device as it is: it does not create the
// installation folder for a package found (the card tool's inspect).
void SetExaminationReadOnly(bool readOnly);
