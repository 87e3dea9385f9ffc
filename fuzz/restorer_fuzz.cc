// The push restorer on hostile input in random pieces: the input is split
// and the output room chosen by a generator the input's hash seeds, and every
// split must give what one step over the whole input gives (answers, bytes,
// members, reason, and where trailing data starts); the first member must
// be vorn_restore's.
#include <vorn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Restored bytes past this stop the run, as a caller would stop a bomb.
constexpr std::size_t MOST_RESTORED = 16u << 20;

struct Run {
  std::vector<vorn_status> answers;
  std::string bytes;
  std::vector<vorn_member> members;
  std::string reason;
  std::size_t used = 0;
  bool stopped = false;  // the bomb limit
};

struct Sizes {
  std::uint64_t state;
  std::size_t most;  // 0: the whole rest
  std::size_t next(std::size_t whole) {
    if (most == 0) return whole;
    state = state * 6364136223846793005u + 1442695040888963407u;
    return 1 + static_cast<std::size_t>(state >> 33) % most;
  }
};

Run push(vorn_restorer* r, const unsigned char* in, std::size_t size, Sizes piece, Sizes room) {
  Run run;
  std::vector<unsigned char> out;
  for (int idle = 0;;) {
    const std::size_t left = size - run.used;
    std::size_t n = piece.next(left);
    if (n > left) n = left;
    out.resize(room.next(1 << 16));
    std::size_t used = 0, made = 0;
    const vorn_status s = vorn_restorer_step(r, in + run.used, n, &used, out.data(), out.size(), &made, n == left);
    if (used > n || made > out.size()) std::abort();
    run.used += used;
    run.bytes.append(reinterpret_cast<const char*>(out.data()), made);
    if (run.bytes.size() > MOST_RESTORED) {
      run.stopped = true;
      return run;
    }
    idle = used == 0 && made == 0 && s == VORN_OK ? idle + 1 : 0;
    if (idle > 2) std::abort();  // a step that can never go on
    if (s == VORN_OK) continue;
    run.answers.push_back(s);
    if (s == VORN_MEMBER_END) {
      run.members.push_back(*vorn_restorer_member(r));
      continue;
    }
    run.reason = vorn_restorer_reason(r);
    return run;
  }
}

bool same(const vorn_member& a, const vorn_member& b) {
  return std::strcmp(a.name, b.name) == 0 && a.checksum == b.checksum && a.has_stamp == b.has_stamp &&
         a.stamp.date == b.stamp.date && a.stamp.time == b.stamp.time && a.squeezed_size == b.squeezed_size &&
         a.restored_size == b.restored_size;
}

int append(void* context, const void* bytes, size_t size) {
  auto* out = static_cast<std::string*>(context);
  if (out->size() + size > MOST_RESTORED) return 1;
  out->append(static_cast<const char*>(bytes), size);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The split comes from the input's own hash, so a seed is fuzzed whole.
  std::uint64_t h = 1469598103934665603u;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211u;
  const std::size_t most_piece = h % 4 == 0 ? 1 : 1 + (h >> 8) % 9000;
  const std::size_t most_room = (h >> 2) % 4 == 0 ? 1 : 1 + (h >> 24) % 70000;
  const unsigned char* in = data;
  const std::size_t in_size = size;

  vorn_restorer* r = vorn_restorer_new();
  if (!r) return 0;
  const Run want = push(r, in, in_size, Sizes{0, 0}, Sizes{0, 0});
  vorn_restorer_reset(r);
  const Run got = push(r, in, in_size, Sizes{h, most_piece}, Sizes{h >> 7, most_room});
  vorn_restorer_free(r);
  if (want.stopped || got.stopped) return 0;
  if (got.answers != want.answers || got.bytes != want.bytes || got.reason != want.reason ||
      got.members.size() != want.members.size())
    std::abort();
  for (std::size_t i = 0; i < got.members.size(); ++i)
    if (!same(got.members[i], want.members[i])) std::abort();
  // Trailing data starts where the counts say (a lone 0x76 that ended a
  // step's input is counted by that step).
  if (!want.answers.empty() && want.answers.back() == VORN_TRAILING_DATA && got.used != want.used &&
      !(got.used == want.used + 1 && in[want.used] == 0x76))
    std::abort();

  std::string restored;
  vorn_member m;
  const vorn_status s = vorn_restore(in, in_size, append, &restored, &m);
  if (restored.size() >= MOST_RESTORED) return 0;
  if (s == VORN_OK
          ? want.members.empty() || !same(want.members[0], m) || want.bytes.compare(0, restored.size(), restored) != 0
          : want.answers.front() != s || want.bytes != restored)
    std::abort();
  return 0;
}
