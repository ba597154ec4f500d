// Runs a fuzz target once over given files and folders (every file below a
// folder), without fuzzing: the regression run of builds without libFuzzer.
// Words beginning with "-" (libFuzzer's options) are ignored.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size);

namespace {

// False means only that the file could not be opened. The target's return value is not used; a
// failed check there aborts the whole run.
bool RunFile(const std::filesystem::path &Path)
{
    std::ifstream in(Path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", Path.c_str());
        return false;
    }
    // An empty file still reaches the target, with size 0 and a data pointer that may be null.
    const std::vector<char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(data.data()), data.size());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int count = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.starts_with('-'))
            continue;
        const std::filesystem::path path(arg);
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> files;
            for (const auto &e : std::filesystem::recursive_directory_iterator(path)) {
                // Dot files are left out here, but one named on the command line runs.
                if (e.is_regular_file() && e.path().filename().string()[0] != '.')
                    files.push_back(e.path());
            }
            // Directory order is unspecified; sorting makes each run take the files in the same
            // order.
            std::sort(files.begin(), files.end());
            for (const auto &f : files) {
                // RunFile stands left of && so that it still runs after an earlier failure.
                ok = RunFile(f) && ok;
                ++count;
            }
        } else if (std::filesystem::exists(path)) {
            ok = RunFile(path) && ok;
            ++count;
        }
    }
    std::printf("Executed %d inputs\n", count);
    return ok ? 0 : 1;
}
