// The read alone, for bench/listener-guard.sh: each file named on the
// command line read into memory, then its first six values read by
// list_read_result.  The guard counts the instructions of those reads
// alone (callgrind, collecting inside list_read_result).
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recio/list_read.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> texts;
  for (int i = 1; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    if (!f) return 1;
    texts.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  float sum = 0;
  for (const std::string& t : texts) {
    recio::InStream in{std::string_view(t)};
    float v[6] = {};
    if (recio::list_read_result(in, v).status != recio::ReadStatus::ok) return 1;
    for (const float x : v) sum += x;
  }
  return sum < 0 ? 2 : 0;  // the values are used
}
