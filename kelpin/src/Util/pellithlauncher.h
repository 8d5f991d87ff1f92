// Starting, or raising, the suite's colour verifier program on the
// measurement folder.
#pragma once

namespace kelpin {

// Reads the installation folder ("Path" of group "4.0" in the
// configuration "Halvo LMR"); without it shows "Error. Launching KVT
// Pellith". The program "<Path>/KVTPellith" is left alone when missing
// (silently). A running one (an X11 window of class "TFrm_Main" titled
// "KVT Pellith") is raised and given the input focus and learns nothing;
// otherwise the program is started, not waited for, with the arguments
// "SNL", the measurement folder and the current locale's Windows language
// identifier.
void LaunchPellith();

} // namespace kelpin
