// The dialog templates of framework_tests.rc.
#pragma once

constexpr unsigned kInstallerLike = 102; // hidden popup with hidden statics 1027 and 1028
constexpr unsigned kVisible = 103;       // visible popup with a caption and static 1001
