// How the verification program receives the user's password without the
// windowing library loaded: from its fifth argument (the print server's
// form, kept for compatibility), or from standard input or an inherited
// descriptor named by KELPIN_PASSWORD_FD ("0" for standard input).
//
// The program file "Kelpin" is a small starter that links none of the
// windowing library: it takes the fifth argument out of its visible command
// line at once, hands the password on through an inherited in-memory file
// and starts the program proper, "Kelpin-bin", in its place (same process).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace kelpin {

// The environment variable naming the descriptor the password comes from.
inline constexpr char kPasswordDescriptorVariable[] = "KELPIN_PASSWORD_FD";
// Longest password read from a descriptor, in bytes.
inline constexpr std::size_t kMaxPasswordBytes = 4096;
// The program proper, beside the starter.
inline constexpr char kKelpinProgramFile[] = "Kelpin-bin";

// Takes the password out of the process's arguments before anything else
// runs: with a fifth argument, that argument is removed from `argv` (argc
// goes down by one) and from the visible command line, without a trace of
// its length; otherwise the descriptor KELPIN_PASSWORD_FD names, when set,
// is read to its end (one final line end dropped, at most kMaxPasswordBytes)
// and closed, and the variable removed. Core dumps are switched off once a
// password is held. Answers the password (empty when there is none); a
// descriptor that cannot be read gives a line on standard error.
//
// Standard output, standard error and a descriptor that is not open for
// reading are refused before anything is read or closed: nothing, with a
// line on standard error that says why. (Closing standard error, say, would
// hand its number to the next file the program opens, and every line meant
// for standard error would go there.)
std::optional<std::string> TakePassword(int &argc, char **argv);

// Exit status of a start refused for the descriptor KELPIN_PASSWORD_FD names.
inline constexpr int kRefusedDescriptorStatus = 2;

// The starter: as TakePassword, then runs `programFile` from this
// program's own folder in this process with the first four arguments (any
// further ones are dropped) and, when there is a password, an inherited
// in-memory file holding it, named by KELPIN_PASSWORD_FD. Returns only when
// the program cannot be started (127, with a line on standard error) or
// TakePassword refused the descriptor (kRefusedDescriptorStatus).
int StartVerificationProgram(int argc, char **argv, const char *programFile);

} // namespace kelpin
