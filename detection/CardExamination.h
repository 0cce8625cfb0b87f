// How the upgrader's start examines the card: whether it may prepare the device for an install.
#pragma once

enum class CardExamination {
    PrepareInstall, // as the upgrader's start: the installation folder is made for a package
    ReadOnly,       // the device is left as it is
};
