// Runs a fuzz target once over every file of the folders (or files) given.
//
// A path that does not exist, or a folder without a single file in it, fails the run:
// a corpus that went missing must not pass as "nothing crashed".
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

bool RunFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return true;
}

// The inputs replayed from one argument; -1 when it cannot be read at all.
int RunPath(const std::filesystem::path& path)
{
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error))
        return RunFile(path) ? 1 : -1;
    if (!std::filesystem::is_directory(path, error)) {
        std::fprintf(stderr, "no corpus at %s\n", path.c_str());
        return -1;
    }
    int count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        if (!entry.is_regular_file())
            continue;
        if (!RunFile(entry.path()))
            return -1;
        ++count;
    }
    if (count == 0)
        std::fprintf(stderr, "no corpus inputs in %s\n", path.c_str());
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus folder or file>...\n", argv[0]);
        return 2;
    }
    int total = 0;
    for (int i = 1; i < argc; ++i) {
        const int count = RunPath(argv[i]);
        if (count <= 0)
            return 1;
        total += count;
    }
    std::printf("replayed %d inputs\n", total);
    return 0;
}
