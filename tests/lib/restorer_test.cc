// The push restorer as a caller meets it: any split of the input and of the
// output room gives what one step over the whole input gives, which is what
// vorn_restore and `unvorn -c` give; and vorn_restore_into.
#include <gtest/gtest.h>
#include <vorn.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/generated_data.h"
#include "tests/support/test_support.h"

namespace {

// Paired with month_13 in the trailer test, which keeps this time word and changes the date word
// alone.
constexpr vorn_stamp STAMP_1985 = {0x0A21, 0x6000};

// The string has its full size before the read, so the generator writes straight into it.
std::string text_like(std::size_t size, std::uint64_t seed) {
  std::string s(size, '\0');
  GeneratedBytes(seed).read(s.data(), size);
  return s;
}

// Room comes from vorn_squeeze_bound, which needs the name's length as well as the data's; the
// result is then trimmed to the size reported. A null stamp makes a member with all-zero stamp
// words.
std::string squeeze(const std::string& data, const char* name = "DATA.TXT", const vorn_stamp* stamp = &STAMP_1985) {
  std::string out(vorn_squeeze_bound(data.size(), std::strlen(name)), '\0');
  std::size_t size = 0;
  EXPECT_EQ(vorn_squeeze(data.data(), data.size(), name, stamp, out.data(), out.size(), &size), VORN_OK);
  out.resize(size);
  return out;
}

// Compares field by field, since a memcmp would also see padding and whatever follows the name's
// terminator.
bool same_member(const vorn_member& a, const vorn_member& b) {
  return std::strcmp(a.name, b.name) == 0 && a.checksum == b.checksum && a.has_stamp == b.has_stamp &&
         a.stamp.date == b.stamp.date && a.stamp.time == b.stamp.time && a.squeezed_size == b.squeezed_size &&
         a.restored_size == b.restored_size;
}

// Everything a run of steps told: the answers but VORN_OK, the bytes, the
// members at their ends, the reason, and the input used in all.
struct PushRun {
  // VORN_OK is left out because the number of such steps depends on the split. The last entry is
  // the answer that ended the run, unless push gave up on a stall.
  std::vector<vorn_status> answers;
  std::string bytes;
  // Copies, taken at each VORN_MEMBER_END before the restorer moves on. trailer_warnings grows in
  // the same branch, so index i means the same member in both.
  std::vector<vorn_member> members;
  std::vector<std::string> trailer_warnings;  // the reason at each member's end
  // Stays empty when push gives up for lack of progress.
  std::string reason;
  // Also the offset in the input where the next step starts.
  std::size_t used = 0;
};

// Piece and room sizes, step by step.
using Sizes = std::function<std::size_t()>;
Sizes fixed(std::size_t n) {
  return [n] { return n; };
}
// Sizes run from 1 to most, never 0: with most 300 the remainder is 0 to 299. The generator sits
// behind a shared_ptr, so copies of the returned function draw on one sequence instead of each
// replaying it.
Sizes random_sizes(std::uint32_t seed, std::size_t most) {
  auto rng = std::make_shared<std::mt19937>(seed);
  return [rng, most] { return 1 + (*rng)() % most; };
}

// Drives one restorer over `input`, each step given the rest of the input
// up to a piece and an output room, as a caller reading a stream does.
PushRun push(vorn_restorer* r, const std::string& input, const Sizes& piece, const Sizes& room) {
  PushRun run;
  std::vector<unsigned char> out;
  std::size_t stalls = 0;
  for (;;) {
    const std::size_t left = input.size() - run.used;
    // Zero once the input is used up. The loop still goes on then, as output may be waiting for
    // room. Input a step did not take is offered again by the next one.
    const std::size_t n = std::min(left, piece());
    out.resize(room());
    // Neither count starts at a plausible 0, so a step that failed to set them breaks the bounds
    // checks below wherever the piece or room is under 9999.
    std::size_t used = 9999, made = 9999;
    const vorn_status s =
        vorn_restorer_step(r, input.data() + run.used, n, &used, out.data(), out.size(), &made, n == left);
    EXPECT_LE(used, n);
    EXPECT_LE(made, out.size());
    // Advances by what the step took, not by the piece offered.
    run.used += used;
    run.bytes.append(reinterpret_cast<const char*>(out.data()), made);
    // Counts VORN_OK steps in a row that neither took nor gave a byte. Two are tolerated and the
    // third ends the run as a failure, so a stuck restorer cannot hang the test. Any progress, or
    // another answer, starts the count again.
    stalls = used == 0 && made == 0 && s == VORN_OK ? stalls + 1 : 0;
    if (stalls > 2) {
      ADD_FAILURE() << "no progress at input offset " << run.used;
      break;
    }
    if (s == VORN_OK) continue;
    run.answers.push_back(s);
    // The one answer besides VORN_OK that lets the run go on. The member and its warning must be
    // read here, because the next step clears the reason.
    if (s == VORN_MEMBER_END) {
      run.members.push_back(*vorn_restorer_member(r));
      run.trailer_warnings.push_back(vorn_restorer_reason(r));
      continue;
    }
    run.reason = vorn_restorer_reason(r);
    // The answer stands until a reset, taking nothing.
    EXPECT_EQ(vorn_restorer_step(r, input.data(), input.size(), &used, out.data(), out.size(), &made, 1), s);
    // The repeated step was offered the whole input again, so a 0 shows that it refused it. These
    // locals no longer feed run.used.
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(made, 0u);
    break;
  }
  return run;
}

// Gives the run a restorer of its own. Freeing it before the return is fine because PushRun holds
// copies. EXPECT_NE is used since the ASSERT macros need a function that returns void.
PushRun push(const std::string& input, const Sizes& piece, const Sizes& room) {
  vorn_restorer* r = vorn_restorer_new();
  EXPECT_NE(r, nullptr);
  PushRun run = push(r, input, piece, room);
  vorn_restorer_free(r);
  return run;
}

// The reference the splits are compared with. The extra 1 keeps the piece above the input's size,
// even for empty input, so the first step already has everything and the end flag. Room is 8 bytes
// per input byte plus 64; should output exceed it, push takes the rest in further steps.
PushRun whole(const std::string& input) { return push(input, fixed(input.size() + 1), fixed(input.size() * 8 + 64)); }

void expect_same_run(const std::string& input, const PushRun& got, const PushRun& want, const std::string& what) {
  EXPECT_EQ(got.answers, want.answers) << what;
  // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not the data.
  EXPECT_TRUE(got.bytes == want.bytes) << what << ": " << got.bytes.size() << " bytes, not " << want.bytes.size();
  EXPECT_EQ(got.reason, want.reason) << what;
  EXPECT_EQ(got.trailer_warnings, want.trailer_warnings) << what;
  // Must be fatal: the loop below indexes both lists by the length of one.
  ASSERT_EQ(got.members.size(), want.members.size()) << what;
  for (std::size_t i = 0; i < got.members.size(); ++i)
    EXPECT_TRUE(same_member(got.members[i], want.members[i])) << what;
  // Where the run stopped at trailing data, the counts say where it begins.
  // A lone 0x76 that ended a step's input was counted by that step.
  if (!want.answers.empty() && want.answers.back() == VORN_TRAILING_DATA) {
    // A step whose input ends at 0x76 cannot yet tell a new member from junk, so it takes the
    // byte. If the whole run stopped at 100 with 0x76 there, a split run may report 100 or 101.
    const bool held_magic = got.used == want.used + 1 && input[want.used] == '\x76';
    EXPECT_TRUE(got.used == want.used || held_magic) << what << ": " << got.used << ", not " << want.used;
  }
}

struct Split {
  const char* name;
  // Makers of Sizes, not Sizes themselves: each call seeds a new generator, so a random split uses
  // the same sequence for each input.
  std::function<Sizes()> piece, room;
};

// Names matter here: expect_every_split_same skips names that start with "1-byte" on large inputs.
// A new split with 1-byte pieces needs that prefix, while "whole input, 1-byte room" runs at all
// sizes. SIZE_MAX works as a piece because push cuts it to what is left.
std::vector<Split> splits() {
  return {{"1-byte pieces, 1-byte room", [] { return fixed(1); }, [] { return fixed(1); }},
          {"7-byte pieces, 3-byte room", [] { return fixed(7); }, [] { return fixed(3); }},
          {"64 KiB pieces and room", [] { return fixed(65536); }, [] { return fixed(65536); }},
          {"1-byte pieces, wide room", [] { return fixed(1); }, [] { return fixed(1 << 20); }},
          {"whole input, 1-byte room", [] { return fixed(SIZE_MAX); }, [] { return fixed(1); }},
          {"random pieces and room", [] { return random_sizes(11, 300); }, [] { return random_sizes(12, 40); }},
          {"random wide pieces", [] { return random_sizes(13, 100000); }, [] { return random_sizes(14, 70000); }}};
}

void expect_every_split_same(const std::string& input, const std::string& what) {
  const PushRun want = whole(input);
  for (const Split& s : splits()) {
    // The byte-at-a-time splits are slow on large inputs; their cases are small.
    if (input.size() > 400000 && std::strncmp(s.name, "1-byte", 6) == 0) continue;
    expect_same_run(input, push(input, s.piece(), s.room()), want, what + ", " + s.name);
  }
}

// A length past the end gives the whole string.
std::string cut(const std::string& s, std::size_t n) { return s.substr(0, std::min(n, s.size())); }

// Members and what may follow them.
struct Case {
  // Not owned. Tests that build a Case from a std::string must keep that string alive as long as
  // the Case.
  const char* name;
  std::string input;
  // Left empty by tests that use a Case just to carry a name and input.
  std::vector<vorn_status> answers;  // of one step over the whole input
};

std::vector<Case> cases() {
  const std::string a = squeeze("hello\nhello\nhello\n", "A.TXT");
  const std::string b = squeeze(text_like(150000, 5), "B.TXT");
  // The two 0x90 bytes and the 300 after them form one run of 302.
  const std::string runs = squeeze(std::string(144, 'a') + "\x90\x90" + std::string(300, '\x90'), "RUNS");
  const std::string empty = squeeze("", "EMPTY");
  const std::string no_stamp = squeeze("no stamp", "ZERO", nullptr);
  // Drops the 8 bytes of the stamp trailer and leaves the rest of the member whole.
  const std::string no_trailer = a.substr(0, a.size() - 8);
  std::string mismatch = b;
  // Flipping one bit leaves the code stream intact, so the damage can show only when the checksum
  // is compared.
  mismatch[2] = static_cast<char>(mismatch[2] ^ 1);  // the stored checksum
  // The end of the last member and the end of the stream are two answers, from two steps.
  const std::vector<vorn_status> one = {VORN_MEMBER_END, VORN_END};
  const std::vector<vorn_status> two = {VORN_MEMBER_END, VORN_MEMBER_END, VORN_END};
  // What follows a member decides the last answer. Another member directly after it is restored,
  // even when the trailer is absent; after padding it counts as trailing data. 0x76 0xFF starts a
  // new header, so a cut there is damage, while 0x76 with anything else is trailing data. The
  // explicit length 5 keeps the zero byte inside that string.
  return {
      {"one member", a, one},
      {"a large member", b, one},
      {"runs and escaped marks", runs, one},
      {"an empty member", empty, one},
      {"all-zero stamp words", no_stamp, one},
      {"three members", a + empty + b, {VORN_MEMBER_END, VORN_MEMBER_END, VORN_MEMBER_END, VORN_END}},
      {"a member without its trailer, then another", no_trailer + a, two},
      {"a member without its trailer at the end", no_trailer, one},
      {"a cut trailer", cut(a, a.size() - 3), one},
      {"padding", a + std::string(100, '\0') + "\x1a\x1a", one},
      {"padding, then a member", a + std::string(3, '\x1a') + a, {VORN_MEMBER_END, VORN_TRAILING_DATA}},
      {"junk after a member", a + "junk", {VORN_MEMBER_END, VORN_TRAILING_DATA}},
      {"junk after padding", a + std::string(5, '\0') + "junk", {VORN_MEMBER_END, VORN_TRAILING_DATA}},
      {"0x76 and no magic after a member", a + std::string("\x76\x00xyz", 5), {VORN_MEMBER_END, VORN_TRAILING_DATA}},
      {"a lone 0x76 after a member", a + "\x76", {VORN_MEMBER_END, VORN_TRAILING_DATA}},
      {"a cut header after a member", a + "\x76\xff\x12", {VORN_MEMBER_END, VORN_DAMAGED}},
      {"a checksum mismatch", mismatch + a, {VORN_DAMAGED}},
      {"a cut code stream", cut(b, b.size() / 2), {VORN_DAMAGED}},
      {"not squeezed", "plain text", {VORN_NOT_SQUEEZED}},
      {"nothing at all", "", {VORN_NOT_SQUEEZED}},
      {"a lone 0x76", "\x76", {VORN_NOT_SQUEEZED}},
      {"a cut header", cut(a, 20), {VORN_DAMAGED}},
  };
}

// The stored examples and damaged files, and the cases above.
std::vector<std::pair<std::string, std::string>> inputs() {
  std::vector<std::pair<std::string, std::string>> all;
  for (const char* folder : {"examples", "damaged"}) {
    const std::string path = std::string(VORN_GOLDEN_DIR) + "/" + folder;
    for (const std::string& name : list_dir(path)) all.emplace_back(name, read_file(path + "/" + name));
  }
  // Checked before the built-in cases are added, so missing or nearly empty folders fail here
  // instead of quietly shrinking the tests.
  EXPECT_GT(all.size(), 20u);
  for (const Case& c : cases()) all.emplace_back(c.name, c.input);
  return all;
}

TEST(Restorer, EveryStoredFileGivesOneStepsResultOnEverySplit) {
  for (const auto& [name, input] : inputs()) expect_every_split_same(input, name);
}

TEST(Restorer, EverySplitOfInputAndRoomGivesOneStepsResult) {
  for (const Case& c : cases()) {
    const PushRun run = whole(c.input);
    // Splits are compared only with the whole run, so this check against the written answers is
    // what catches a result that is wrong in the same way on all of them.
    EXPECT_EQ(run.answers, c.answers) << c.name;
    expect_every_split_same(c.input, c.name);
  }
}

TEST(Restorer, AgreesWithVornRestoreOnEachMember) {
  for (const auto& [name, input] : inputs()) {
    const Case c{name.c_str(), input, {}};
    const PushRun run = whole(c.input);
    std::string bytes;
    vorn_member m{};
    // The lambda captures nothing, so it converts to a plain C callback; the string to fill
    // travels through the context pointer.
    const vorn_status s = vorn_restore(
        c.input.data(), c.input.size(),
        [](void* context, const void* p, std::size_t n) {
          static_cast<std::string*>(context)->append(static_cast<const char*>(p), n);
          return 0;
        },
        &bytes, &m);
    // vorn_restore stops after the first member, so on success its bytes need only be the start of
    // the run's. On failure the first answer must match, and so must the bytes given out before
    // the damage was found.
    if (s == VORN_OK) {
      ASSERT_FALSE(run.members.empty()) << c.name;
      EXPECT_TRUE(same_member(run.members[0], m)) << c.name;
      EXPECT_EQ(run.bytes.substr(0, bytes.size()), bytes) << c.name;
    } else {
      EXPECT_EQ(run.answers.front(), s) << c.name;
      EXPECT_EQ(run.bytes, bytes) << c.name;
    }
  }
}

TEST(Restorer, DescribesTheMemberItEnded) {
  const std::string data = "hello\nhello\nhello\n";
  const std::string a = squeeze(data, "A.TXT");
  const PushRun run = whole(a + squeeze("x", "B.TXT", nullptr));
  ASSERT_EQ(run.members.size(), 2u);
  EXPECT_STREQ(run.members[0].name, "A.TXT");
  EXPECT_EQ(run.members[0].has_stamp, 1);
  EXPECT_EQ(run.members[0].stamp.date, STAMP_1985.date);
  EXPECT_EQ(run.members[0].stamp.time, STAMP_1985.time);
  // Covers the member from header to trailer, so it equals the size of the squeezed string.
  EXPECT_EQ(run.members[0].squeezed_size, a.size());
  EXPECT_EQ(run.members[0].restored_size, data.size());
  // All-zero stamp words are no stamp.
  EXPECT_STREQ(run.members[1].name, "B.TXT");
  EXPECT_EQ(run.members[1].has_stamp, 0);
  EXPECT_EQ(run.bytes, data + "x");
}

TEST(Restorer, FuzzedDamageGivesOneStepsResultOnEverySplit) {
  const std::string a = squeeze(text_like(3000, 9), "A.TXT");
  const std::string b = squeeze("short\n", "B.TXT");
  // A fixed seed, so a round named in a failure can be run again with the same damage.
  std::mt19937 rng(2027);
  for (int round = 0; round < 200; ++round) {
    std::string s = a + b;
    const int flips = 1 + static_cast<int>(rng() % 4);
    // Flips one bit of one byte. Two flips may hit the same bit and cancel out, which just leaves
    // a sound input.
    for (int i = 0; i < flips; ++i) s[rng() % s.size()] ^= static_cast<char>(1 << (rng() % 8));
    // About one round in three is also cut, to between 0 and size - 1 bytes, so empty input can
    // occur.
    if (rng() % 3 == 0) s.resize(rng() % s.size());
    expect_every_split_same(s, "round " + std::to_string(round));
  }
}

TEST(Restorer, ReasonsAreUnvornsWords) {
  TempDir dir;
  for (const auto& [name, input] : inputs()) {
    const Case c{name.c_str(), input, {}};
    const PushRun run = whole(c.input);
    RunOptions o;
    o.cwd = dir.path();
    o.stdin_data = c.input;
    const RunResult u = run_program(unvorn_path(), {"-c"}, o);
    // unvorn goes on after a checksum mismatch; the restorer stops there.
    EXPECT_EQ(u.out.substr(0, run.bytes.size()), run.bytes) << c.name;
    // No reason must mean a clean end. Otherwise the reason has to close a line of unvorn's error
    // output, which the colon before it and the line break after it make sure of.
    if (run.reason.empty()) {
      EXPECT_EQ(u.out, run.bytes) << c.name;
      EXPECT_EQ(run.answers.back(), VORN_END) << c.name;
    } else {
      EXPECT_NE(u.err.find(": " + run.reason + "\n"), std::string::npos) << c.name << ": " << u.err;
    }
    // Damage is left out because unvorn's output may then run past the restorer's. For trailing
    // data and unsqueezed input the two must be equal.
    if (run.answers.back() != VORN_DAMAGED) {
      EXPECT_EQ(u.out, run.bytes) << c.name;
    }
  }
}

// Each member's trailer: the warning the reason gives at its end, which
// unvorn gives too; none for all-zero words (no time stored).
TEST(Restorer, TrailerWarningsAreUnvornsWords) {
  const std::string a = squeeze("hello\nhello\nhello\n", "A.TXT");
  std::string bad_check = a;
  // The last byte belongs to the trailer, so the restored data is unaffected.
  bad_check.back() = static_cast<char>(bad_check.back() ^ 1);
  const vorn_stamp month_13 = {0x0BA1, 0x6000};
  // One warning per member, in order, with "" for a trailer that draws none. Cutting all 8 trailer
  // bytes reads as missing; cutting 3 leaves 5 and reads as damaged.
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> warnings;
  } rows[] = {
      {"a sound trailer", a, {""}},
      {"all-zero stamp words", squeeze("no time", "ZERO", nullptr), {""}},
      {"a member without its trailer, then another", a.substr(0, a.size() - 8) + a, {"missing stamp trailer", ""}},
      {"a cut trailer", cut(a, a.size() - 3), {"damaged stamp trailer"}},
      {"a wrong check word", bad_check, {"damaged stamp trailer"}},
      {"no valid date", squeeze("month 13", "M13.TXT", &month_13), {"invalid date in the stamp trailer"}},
  };
  TempDir dir;
  for (const auto& row : rows) {
    const PushRun run = whole(row.input);
    EXPECT_EQ(run.trailer_warnings, row.warnings) << row.name;
    EXPECT_EQ(run.reason, "") << row.name;  // the step after a member's end clears it
    expect_every_split_same(row.input, row.name);
    RunOptions o;
    o.cwd = dir.path();
    o.stdin_data = row.input;
    const RunResult u = run_program(unvorn_path(), {"-c"}, o);
    // The exact error output expected, such as "unvorn: stdin: A.TXT: damaged stamp trailer".
    // Members without a warning add nothing, so any extra line from unvorn fails the comparison.
    std::string said;
    for (std::size_t i = 0; i < run.trailer_warnings.size() && i < run.members.size(); ++i)
      if (!run.trailer_warnings[i].empty())
        said += "unvorn: stdin: " + std::string(run.members[i].name) + ": " + run.trailer_warnings[i] + "\n";
    EXPECT_EQ(u.err, said) << row.name;
  }
}

TEST(Restorer, ResetServesTheNextStream) {
  const std::string a = squeeze("first\n", "A.TXT");
  vorn_restorer* r = vorn_restorer_new();
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(vorn_restorer_reason(r), "");
  PushRun junk = push(r, "junk", fixed(100), fixed(100));
  EXPECT_EQ(junk.answers, std::vector<vorn_status>{VORN_NOT_SQUEEZED});
  EXPECT_STREQ(vorn_restorer_reason(r), "not in squeezed format");
  // Without this the next push would get VORN_NOT_SQUEEZED again, since a final answer stands
  // until a reset.
  vorn_restorer_reset(r);
  EXPECT_STREQ(vorn_restorer_reason(r), "");
  // Two bytes of room for six bytes of output, so the reused restorer must carry its state over
  // several steps.
  PushRun run = push(r, a, fixed(3), fixed(2));
  EXPECT_EQ(run.answers, (std::vector<vorn_status>{VORN_MEMBER_END, VORN_END}));
  EXPECT_EQ(run.bytes, "first\n");
  vorn_restorer_free(r);
  // Freeing or resetting a null restorer must be harmless.
  vorn_restorer_free(nullptr);
  vorn_restorer_reset(nullptr);
}

TEST(Restorer, BadCallsChangeNothing) {
  const std::string a = squeeze("first\n", "A.TXT");
  vorn_restorer* r = vorn_restorer_new();
  ASSERT_NE(r, nullptr);
  char out[64];
  std::size_t used = 1, made = 1;
  // Stops the restorer partway through the member, so the bad calls below have a state they could
  // disturb.
  ASSERT_EQ(vorn_restorer_step(r, a.data(), 10, &used, out, sizeof out, &made, 0), VORN_OK);
  EXPECT_EQ(used, 10u);
  EXPECT_EQ(vorn_restorer_step(nullptr, a.data(), 1, &used, out, 1, &made, 0), VORN_BAD_ARGUMENT);
  EXPECT_EQ(vorn_restorer_step(r, a.data() + 10, 1, nullptr, out, 1, &made, 0), VORN_BAD_ARGUMENT);
  EXPECT_EQ(vorn_restorer_step(r, a.data() + 10, 1, &used, out, 1, nullptr, 0), VORN_BAD_ARGUMENT);
  EXPECT_EQ(vorn_restorer_step(r, nullptr, 1, &used, out, 1, &made, 0), VORN_BAD_ARGUMENT);
  EXPECT_EQ(vorn_restorer_step(r, a.data() + 10, 1, &used, nullptr, 1, &made, 0), VORN_BAD_ARGUMENT);
  // The good step left 10 here, so a 0 shows that a refused call still sets the counts.
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(made, 0u);
  EXPECT_EQ(vorn_restorer_member(nullptr), nullptr);
  EXPECT_STREQ(vorn_restorer_reason(nullptr), "");
  // Empty buffers may be NULL; the restore goes on where it stood.
  EXPECT_EQ(vorn_restorer_step(r, nullptr, 0, &used, nullptr, 0, &made, 0), VORN_OK);
  // Resumes at byte 10. Had a refused call taken a byte or changed the state, this would not end
  // with the right bytes.
  PushRun rest = push(r, a.substr(10), fixed(5), fixed(5));
  EXPECT_EQ(rest.answers, (std::vector<vorn_status>{VORN_MEMBER_END, VORN_END}));
  EXPECT_EQ(rest.bytes, "first\n");
  vorn_restorer_free(r);
}

TEST(Restorer, TheLibrarysVersionIsTheHeadersAndThePrograms) {
  EXPECT_EQ(VORN_VERSION_MAJOR, 2);
  EXPECT_EQ(VORN_VERSION_MINOR, 1);
  // The minor number is written with two digits, so 2 and 1 give "2.01". A version change has to
  // update all three expectations.
  EXPECT_STREQ(vorn_version(), "2.01");
  TempDir dir;
  RunOptions o;
  o.cwd = dir.path();
  EXPECT_EQ(run_program(unvorn_path(), {"--version"}, o).out, std::string("unvorn ") + vorn_version() + "\n");
}

TEST(RestoreInto, FillsTheCallersBufferOrSaysHowMuchIsNeeded) {
  const std::string data = text_like(100000, 3);
  // A second member follows, to show that just the first is restored and that size counts its
  // 100000 bytes alone.
  const std::string s = squeeze(data) + squeeze("second", "B");
  std::string out(data.size(), '\0');
  std::size_t size = 0;
  vorn_member m{};
  // Exactly the room needed, then more.
  for (std::size_t room : {data.size(), data.size() + 1000}) {
    out.assign(room, '\0');
    ASSERT_EQ(vorn_restore_into(s.data(), s.size(), out.data(), room, &size, &m), VORN_OK) << room;
    EXPECT_EQ(size, data.size());
    // Compares the first size bytes, because the larger buffer has 1000 spare ones behind them.
    EXPECT_TRUE(out.compare(0, size, data) == 0);
    EXPECT_STREQ(m.name, "DATA.TXT");
    EXPECT_EQ(m.restored_size, data.size());
  }
  // Too little room, none at all, and no buffer.
  for (std::size_t room : {data.size() - 1, std::size_t{1}, std::size_t{0}}) {
    EXPECT_EQ(vorn_restore_into(s.data(), s.size(), room ? out.data() : nullptr, room, &size, nullptr),
              VORN_OUTPUT_TOO_SMALL);
    // Even on failure size tells the full need: 100000 for a room of 99999, 1 or 0. A caller can
    // ask with a null buffer and no room, allocate, and call again.
    EXPECT_EQ(size, data.size());
  }
  EXPECT_EQ(vorn_restore_into("plain", 5, out.data(), out.size(), &size, &m), VORN_NOT_SQUEEZED);
  // Half of the total falls inside the first, far larger member, so its code stream is cut short.
  EXPECT_EQ(vorn_restore_into(s.data(), s.size() / 2, out.data(), out.size(), &size, &m), VORN_DAMAGED);
  EXPECT_EQ(vorn_restore_into(s.data(), s.size(), out.data(), out.size(), nullptr, &m), VORN_BAD_ARGUMENT);
  EXPECT_EQ(vorn_restore_into(nullptr, 1, out.data(), out.size(), &size, &m), VORN_BAD_ARGUMENT);
}

}  // namespace
