// Starting, or raising, the suite's colour verifier program on the
// measurement folder.
#pragma once

namespace kelpin {

// Reads the installation folder ("Path" of group "4.0" in the
// configuration "Halvo LMR"); without it shows "Error. Launching KVT
// Pellith". A running program (an X11 window of class "TFrm_Main" titled
// "KVT Pellith") is raised and given the input focus and learns nothing;
// otherwise "<Path>/KVTPellith" is started, not waited for, with the
// arguments "SNL", the measurement folder and the current locale's Windows
// language identifier. When it is missing, cannot be run or does not
// start, a message names it.
void LaunchPellith();

} // namespace kelpin
