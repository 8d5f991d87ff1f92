// Keeping secrets (passwords, credentials) out of places other users or
// later readers can see: the process's visible command line, core dumps,
// and released memory. No windowing library: a program's first lines in
// main() call these before anything else is loaded.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace commonui {

// Switches core dumps of this process off: the soft core-size limit becomes
// 0 (the programs it starts inherit that). Called as soon as a password or
// credential is in memory; the limit is not raised again afterwards, since
// released copies may linger in freed memory. False when the limit could
// not be set.
bool KeepSecretsOutOfCoreDumps();

// Overwrites the text's bytes with zeros, then empties it.
void WipeSecret(std::string &secret);

// The same for any text object with writable iterators (wxString and the
// like): every character is overwritten where it lies, then the text is
// emptied.
template <class Text>
void WipeText(Text &text)
{
    for (auto it = text.begin(); it != text.end(); ++it)
        *it = typename Text::value_type();
    asm volatile("" ::: "memory"); // the writes happen before the text is emptied
    text.clear();
}

// Rewrites what other processes see as this process's command line (ps,
// /proc/<pid>/cmdline) so that the arguments at the positions `hidden`
// leave no trace, not even their length. `argc` and `argv` must be main()'s
// own. Every argument is first copied to one heap block kept until the
// program ends and argv[i] set to its copy, so the program goes on reading
// all of them (and may drop one from argv without losing memory); the
// memory that held them is then wiped and shows the other arguments joined
// by blanks. An empty `hidden` changes nothing.
void HideFromCommandLine(int argc, char **argv, const std::vector<int> &hidden);

// Reads a secret from descriptor `fd` to the end of its input, at most
// `maxBytes` bytes; one final line end ("\n" or "\r\n") is dropped. False,
// with `secret` empty, when reading fails or the input is longer.
bool ReadSecretFromDescriptor(int fd, std::size_t maxBytes, std::string &secret);

} // namespace commonui
