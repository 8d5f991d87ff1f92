// What the program's process tests share: the program with test hooks
// that they start.
#pragma once

#include <string>

namespace kelpinapptest {

inline const std::string kProbe = KELPIN_PROBE_PATH;

} // namespace kelpinapptest
