// Stands in for a sibling program of the suite in the launcher tests: it
// writes the arguments it received to the file named by ARGPROBE_OUT, each
// as "<length>:<bytes>\n", and renames the finished file into place so that
// a reader never sees half of it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    const char *out = std::getenv("ARGPROBE_OUT");
    if (!out || !*out)
        return 2;
    std::string text;
    for (int i = 1; i < argc; ++i)
        text += std::to_string(std::strlen(argv[i])) + ":" + argv[i] + "\n";
    const std::string partial = std::string(out) + ".partial";
    FILE *file = std::fopen(partial.c_str(), "wb");
    if (!file)
        return 3;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !ok)
        return 4;
    return std::rename(partial.c_str(), out) == 0 ? 0 : 5;
}
