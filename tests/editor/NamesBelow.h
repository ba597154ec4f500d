// The names below a folder, for tests that check what a deletion left.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace vxtest {

// Every entry below Dir as its path relative to Dir (links not followed);
// none when Dir is missing.
inline std::set<std::string> NamesBelow(const std::filesystem::path &Dir)
{
    std::set<std::string> names;
    if (std::filesystem::exists(Dir))
        for (const auto &e : std::filesystem::recursive_directory_iterator(Dir))
            names.insert(e.path().lexically_relative(Dir).string());
    return names;
}

} // namespace vxtest
