// The main of a fuzz target built without libFuzzer: every file named, and
// every file of every folder named, goes once through LLVMFuzzerTestOneInput,
// in name order, as libFuzzer replays a corpus. A target that finds a fault
// aborts, so the status tells; the input it was given was named just before.
//
//   TARGET FILE_OR_FOLDER ...
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The regular files of a folder, in name order; false when it cannot be read.
bool folder_files(const std::string& folder, std::vector<std::string>& files) {
  DIR* d = opendir(folder.c_str());
  if (!d) return false;
  std::vector<std::string> names;
  while (const dirent* e = readdir(d)) {
    const std::string path = folder + "/" + e->d_name;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(path);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  files.insert(files.end(), names.begin(), names.end());
  return true;
}

bool read_whole(const std::string& path, std::vector<char>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE_OR_FOLDER ...\n", argv[0]);
    return 2;
  }
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    if (!is_folder(argv[i])) {
      inputs.push_back(argv[i]);
    } else if (!folder_files(argv[i], inputs)) {
      std::fprintf(stderr, "%s: cannot read the folder %s\n", argv[0], argv[i]);
      return 1;
    }
  }
  // An empty corpus would pass without testing anything.
  if (inputs.empty()) {
    std::fprintf(stderr, "%s: no inputs in the folders given\n", argv[0]);
    return 1;
  }
  for (const std::string& path : inputs) {
    std::vector<char> bytes;
    if (!read_whole(path, bytes)) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    // A copy of exactly the input's size, as libFuzzer hands it over, so
    // that AddressSanitizer sees a read past its end; never a null pointer.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    LLVMFuzzerTestOneInput(copy.get(), bytes.size());
  }
  std::printf("replayed %zu inputs\n", inputs.size());
  return 0;
}
