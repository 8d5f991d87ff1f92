// Files compiled into a program: quillar_embed_files(<target> <resource>
// <file>...) in cmake/QuillarEmbed.cmake turns files into byte arrays that
// register themselves here, under the resource name, before main() runs.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace commonui {

struct EmbeddedFile
{
    std::string name; // the file's name without its folder, e.g. "icon16.png"
    const unsigned char *data = nullptr;
    std::size_t size = 0;
};

namespace detail {
inline std::map<std::string, std::vector<EmbeddedFile>> &EmbeddedRegistry()
{
    static std::map<std::string, std::vector<EmbeddedFile>> registry;
    return registry;
}
} // namespace detail

// Adds `file` under `resource`; a file of the same name already there is
// kept (the same data linked twice registers once).
inline void RegisterEmbeddedFile(const std::string &resource, const EmbeddedFile &file)
{
    auto &files = detail::EmbeddedRegistry()[resource];
    for (const auto &known : files)
        if (known.name == file.name)
            return;
    files.push_back(file);
}

// The files under `resource`, in the order they were given to
// quillar_embed_files; empty when none.
inline std::vector<EmbeddedFile> GetEmbeddedFiles(const std::string &resource)
{
    const auto &registry = detail::EmbeddedRegistry();
    const auto found = registry.find(resource);
    return found == registry.end() ? std::vector<EmbeddedFile>{} : found->second;
}

// One file under `resource` by name; nullptr when there is none.
inline const EmbeddedFile *FindEmbeddedFile(const std::string &resource, const std::string &name)
{
    const auto &registry = detail::EmbeddedRegistry();
    const auto found = registry.find(resource);
    if (found == registry.end())
        return nullptr;
    for (const auto &file : found->second)
        if (file.name == name)
            return &file;
    return nullptr;
}

} // namespace commonui
