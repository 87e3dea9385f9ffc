// Decoding on several threads against decode_block on one: chunks so small
// that every kind of symbol and state falls on a chunk's edge (runs of
// exactly 144, whose count is the repeat mark's own value; the longest
// codes; a repeat count at a chunk's first bit; escaped 0x90s), windows too
// short for some guesses to meet, output buffers that fill every few
// symbols, and damaged files cut or flipped near an edge. Restored bytes,
// their sum, the status and where the input stands after must all be the
// same.
#include "decoder/parallel_decode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decoder/chunk_decode.h"
#include "decoder/code_stream.h"
#include "decoder/squeezed_header.h"
#include "encoder/squeeze_engine.h"
#include "format/squeezed_format.h"
#include "platform/dos/dos_open.h"
#include "platform/streams/in_file.h"
#include "platform/streams/out_stream.h"
#include "tests/support/decoder_differential.h"
#include "tests/support/parallel_differential.h"
#include "tests/support/test_support.h"

namespace {

using parallel_reference::Collect;
using parallel_reference::compare;
using parallel_reference::Decoded;
using parallel_reference::DecodeSetup;

// Squeezes `data` as vorn does: header, code stream, stamp trailer.
std::string squeeze(const TempDir& dir, const std::string& data) {
  const std::string plain = dir.file("in.txt"), squeezed = dir.file("in.tqt");
  write_file(plain, data);
  auto engine = std::make_unique<SqueezeEngine>();
  auto first = std::make_unique<InFile>(), second = std::make_unique<InFile>();
  auto out = std::make_unique<OutStream>();
  EXPECT_TRUE(in_open(*first, plain.c_str(), NameRules::Lister));
  EXPECT_TRUE(in_open(*second, plain.c_str(), NameRules::Lister));
  const int fd = open(squeezed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  out_attach(*out, fd);
  first_pass(*engine, *first, SqueezeProgress{});
  EXPECT_TRUE(write_header(*out, *engine, "IN.TXT") && second_pass(*engine, *second, *out) == CodingResult::Done &&
              write_stamp_trailer(*out, {0x0A21, 0x6000}) && out_flush(*out));
  in_close(*first);
  in_close(*second);
  close(fd);
  return read_file(squeezed);
}

// Text lines, runs of exactly 144 (and of 3, 255, 256, 300) of bytes that
// include LF and 0x90, and rare bytes whose codes are the longest.
std::string stress_data(std::mt19937& rng, std::size_t size) {
  std::string data;
  static const char* words[] = {"the ", "squeezed ", "file\n", "a", "\n", "code ", "stream "};
  while (data.size() < size) {
    const unsigned pick = rng() % 10;
    if (pick < 5) {
      data += words[rng() % 7];
    } else if (pick < 8) {
      static const int lengths[] = {144, 144, 144, 3, 255, 256, 300, 143, 145};
      static const char bytes[] = {'x', '\n', '\x90', ' ', '\0'};
      data.append(static_cast<std::size_t>(lengths[rng() % 9]), bytes[rng() % 5]);
    } else {
      // Rare bytes, one of each: codes up to 16 bits.
      data += static_cast<char>(rng() % 256);
    }
  }
  return data;
}

// Marks a fifth of a chunk apart by default, so that a chunk decoded again
// meets its first decoding within it.
ParallelSettings small(std::size_t chunk, std::size_t window, std::size_t output, std::size_t grid = 0) {
  ParallelSettings s;
  s.chunk_bytes = chunk;
  s.window_bytes = window;
  s.output_bytes = output;
  s.grid_bytes = grid > 0 ? grid : chunk / 5 + 1;
  s.least_input = 0;
  return s;
}

// Random bytes, two of them rare: a code of 8 bits for nearly every byte,
// where a guess at a byte's first bit stays on the wrong bits for long.
std::string nearly_fixed_length(std::mt19937& rng, std::size_t size) {
  std::string data;
  while (data.size() < size) {
    const unsigned pick = rng() % 4000;
    if (pick == 0) {
      data.append(3 + rng() % 300, static_cast<char>(rng() % 256));  // a run now and then
    } else {
      data += static_cast<char>(pick < 3 ? 0xFE + (pick & 1) : rng() % 254);
    }
  }
  return data;
}

// The code a file whose counts saturate gets: 255 bytes of 8 bits, byte 255
// and the end of 9, behind the same 8 bits. A path off the true bits moves
// to other bits, or meets the end symbol, only where it reads those 8 bits.
// The stream: `symbols` random bytes but 0x90 (no repeats), byte 255 rare,
// then the end.
std::string one_length_but_two(std::mt19937& rng, std::size_t symbols) {
  walk_reference::DifferentialCase c;
  c.node_count = 256;
  for (int i = 0; i < 127; ++i)
    c.tree[static_cast<std::size_t>(i)] = {static_cast<std::int16_t>(2 * i + 1), static_cast<std::int16_t>(2 * i + 2)};
  for (int i = 127; i < 255; ++i) {
    const int leaf = 2 * (i - 127);
    c.tree[static_cast<std::size_t>(i)] = {leaf_reference(leaf),
                                           leaf + 1 == 255 ? static_cast<std::int16_t>(255) : leaf_reference(leaf + 1)};
  }
  c.tree[255] = {leaf_reference(255), leaf_reference(EOF_SYMBOL)};
  std::string& out = c.stream;
  std::size_t bit = 0;
  auto put = [&](unsigned b) {
    if (bit % 8 == 0) out += '\0';
    out.back() = static_cast<char>(static_cast<unsigned char>(out.back()) | (b << (bit % 8)));
    ++bit;
  };
  auto code = [&](int symbol) {  // the path to its leaf, from the root
    const int leaf = symbol == EOF_SYMBOL ? 256 : symbol;
    const int top = leaf > 255 ? 255 : leaf;  // the 8 bits it sits behind
    for (int depth = 7; depth >= 0; --depth) put((top >> depth) & 1);
    if (leaf >= 255) put(leaf == 256 ? 1 : 0);
  };
  for (std::size_t i = 0; i < symbols; ++i) {
    int byte = static_cast<int>(rng() % 255);
    if (byte == REPEAT_MARK) byte = 'r';
    if (rng() % 2000 == 0) byte = 255;
    code(byte);
  }
  code(EOF_SYMBOL);
  return walk_reference::squeezed_bytes(c);
}

const DecodeSetup SETUPS[] = {
    {ReadMode::Strict, RestoredForm::Raw, 0},
    {ReadMode::Lenient, RestoredForm::Text, 0},
    {ReadMode::Lenient, RestoredForm::Text, END_OF_INPUT},
    {ReadMode::Lenient, RestoredForm::Raw, 'q'},
};

}  // namespace

TEST(ParallelDecode, SqueezedFilesWithEveryStateAtChunkEdges) {
  TempDir dir;
  std::mt19937 rng(26);
  const std::string file = squeeze(dir, stress_data(rng, 120000));
  // Chunk sizes that put every bit position of a byte and every kind of
  // boundary on an edge; short windows and outputs make guesses fail.
  const ParallelSettings settings[] = {small(61, 40, 4096), small(64, 8, 900),       small(97, 48, SYMBOL_ROOM + 40),
                                       small(251, 2, 3000), small(1000, 300, 20000), small(4096, 256, 100000)};
  for (const DecodeSetup& setup : SETUPS) {
    for (const ParallelSettings& s : settings) {
      for (unsigned threads : {2u, 5u}) {
        SCOPED_TRACE("chunk " + std::to_string(s.chunk_bytes) + " window " + std::to_string(s.window_bytes) +
                     " output " + std::to_string(s.output_bytes) + " threads " + std::to_string(threads) + " mode " +
                     std::to_string(int(setup.mode)) + " form " + std::to_string(int(setup.form)));
        ASSERT_EQ(compare(file, setup, threads, s), "");
      }
    }
  }
}

// Guesses that miss on codes of nearly one length: the chunk is decoded
// again up to a mark of its own decoding, at chunk starts on every bit of
// a byte, marks from a few bytes to more than a chunk apart, and outputs
// that fill before or after the meeting.
TEST(ParallelDecode, NearlyFixedLengthCodesMeetAtMarks) {
  TempDir dir;
  std::mt19937 rng(34);
  const std::string file = squeeze(dir, nearly_fixed_length(rng, 150000));
  const ParallelSettings settings[] = {small(4093, 16, 20000, 7), small(4099, 2, 20000, 64), small(8191, 64, 3000, 512),
                                       small(1021, 8, 4000, 4096), small(5003, 24, 100000, 1)};
  for (const DecodeSetup& setup : SETUPS) {
    for (const ParallelSettings& s : settings) {
      SCOPED_TRACE("chunk " + std::to_string(s.chunk_bytes) + " grid " + std::to_string(s.grid_bytes) + " mode " +
                   std::to_string(int(setup.mode)));
      ASSERT_EQ(compare(file, setup, 4, s), "");
    }
  }
  // The end symbol far short of the input's end (a second file follows):
  // guesses past it end early on every bit.
  for (const DecodeSetup& setup : SETUPS) ASSERT_EQ(compare(file + file, setup, 4, small(4093, 16, 20000, 64)), "");
  // Damaged: a flipped bit changes where the true path meets the guesses.
  for (int round = 0; round < 20; ++round) {
    std::string damaged = file;
    const std::size_t at = 200 + rng() % (file.size() - 300);
    damaged[at] = static_cast<char>(damaged[at] ^ (1 << (rng() % 8)));
    SCOPED_TRACE("flipped at " + std::to_string(at));
    ASSERT_EQ(compare(damaged, SETUPS[round % 4], 3, small(2039, 8, 9000, 32 + round)), "");
  }
}

// A chunk's guess on codes of nearly one length, where the true path
// crosses the chunk's first byte at each of its bits in turn: a guess on a
// byte's first bit alone would mostly meet the end symbol's code before the
// tail; the one taken reaches the tail on the true path.
TEST(ParallelDecode, GuessesFindTheTrueBitOfAChunksFirstByte) {
  TempDir dir;
  std::mt19937 rng(35);
  const std::string file = one_length_but_two(rng, 150000);
  auto in = std::make_unique<InFile>();
  auto header = std::make_unique<SqueezedHeader>();
  in_open_memory(*in, file.data(), file.size());
  ASSERT_EQ(read_squeezed_header(*in, ReadMode::Strict, *header), HeaderStatus::Squeezed);
  const std::string code = file.substr(in->pos);
  const auto* bytes = reinterpret_cast<const unsigned char*>(code.data());
  auto table = std::make_unique<DecodeTable>();
  build_decode_table(*table, header->tree, MAX_TABLE_BITS, false);
  const std::size_t never = static_cast<std::size_t>(-1) / 2, bits = code.size() * 8;

  // Every boundary of the true path, from the stream's first bit.
  std::vector<unsigned char> out(400000);
  std::vector<SymbolBoundary> all(bits + 1);
  ChunkJob whole;
  whole.table = table.get();
  whole.tree = &header->tree;
  whole.strict = true;
  whole.bytes = bytes;
  whole.size = code.size();
  whole.head_end = bits + 1;
  whole.tail_begin = whole.tail_end = never;
  whole.out = out.data();
  whole.capacity = out.size();
  whole.head = all.data();
  whole.head_room = all.size();
  ChunkResult truth;
  SymbolBoundary first;
  first.last = END_OF_INPUT;
  decode_chunk(whole, first, truth);
  ASSERT_EQ(truth.why, ChunkStop::End);
  std::vector<bool> on_path(bits + 1);
  for (std::size_t i = 0; i < truth.heads; ++i) on_path[all[i].bit] = true;

  const std::size_t chunk = 6000, window = 64;
  std::vector<SymbolBoundary> head(window * 8 + 1), tail(window * 8 + 1);
  int found[8] = {};
  for (std::size_t byte = 1000; byte + chunk + 2 * window < code.size(); byte += 1733) {
    std::size_t phase = 0;
    while (!on_path[byte * 8 + phase]) ++phase;
    if (phase >= 8 || found[phase] == 3) continue;
    ++found[phase];
    ChunkJob job = whole;
    job.strict = false;
    job.bytes = bytes + byte;
    job.size = chunk + window + 64;
    job.head_end = window * 8;
    job.tail_begin = chunk * 8;
    job.tail_end = job.tail_begin + window * 8;
    job.head = head.data();
    job.head_room = head.size();
    job.tail = tail.data();
    job.tail_room = tail.size();
    ChunkResult r;
    SymbolBoundary guess;
    guess.last = UNKNOWN_BYTE;
    decode_guessed_chunk(job, guess, r);
    SCOPED_TRACE("byte " + std::to_string(byte) + " true bit " + std::to_string(phase));
    ASSERT_EQ(r.why, ChunkStop::Tail);
    // Another bit may be taken only where its path joins the true one.
    EXPECT_TRUE(on_path[byte * 8 + r.stop.bit]);
  }
  for (int phase = 0; phase < 8; ++phase) EXPECT_EQ(found[phase], 3) << "no chunk crossed on bit " << phase;
}

// Long runs restore many times their squeezed size: chunks are cut shorter
// as the ratio is measured, down to twice the window, and any that still
// overflow their output are decoded in parts.
TEST(ParallelDecode, LongRunsOverflowNoChunkOutput) {
  TempDir dir;
  std::mt19937 rng(20);
  std::string data;
  while (data.size() < 3000000) {
    data.append(200 + rng() % 5000, static_cast<char>(rng() % 4 == 0 ? 0x90 : rng() % 3));
    data += static_cast<char>(rng() % 256);
  }
  const std::string file = squeeze(dir, data);
  const ParallelSettings settings[] = {small(4096, 16, 2 * SYMBOL_ROOM), small(8192, 64, 5000),
                                       small(65536, 256, 320 * 1024), small(3001, 3, 70000)};
  for (const DecodeSetup& setup : SETUPS) {
    for (const ParallelSettings& s : settings) {
      SCOPED_TRACE("chunk " + std::to_string(s.chunk_bytes) + " output " + std::to_string(s.output_bytes));
      ASSERT_EQ(compare(file, setup, 5, s), "");
    }
  }
}

// A chunk whose guess meets a repeat before any literal places the copies
// of a byte it does not know, filled in once the chunk before says which:
// here a long stretch of escaped 0x90s (which leave that byte as it was),
// then a repeat. At a file's start nothing precedes it, so strictly it is
// a repeat before the first byte, leniently the end, or copies of the byte
// an earlier file left; later on, copies of the byte before the stretch.
TEST(ParallelDecode, RepeatsOfAByteTheGuessDoesNotKnow) {
  walk_reference::DifferentialCase c;
  c.node_count = 4;
  // Codes, first bit first: 0x90 00, 0x00 01, count 5 100, end 101, 'A' 11.
  c.tree[0] = {1, 2};
  c.tree[1] = {leaf_reference(REPEAT_MARK), leaf_reference(0)};
  c.tree[2] = {3, leaf_reference('A')};
  c.tree[3] = {leaf_reference(5), leaf_reference(EOF_SYMBOL)};
  for (const bool literal_first : {false, true}) {
    std::string bits;
    if (literal_first) bits += "11";
    for (int i = 0; i < 60000; ++i) bits += "0001";  // escaped 0x90s
    bits += "00100";                                 // a repeat, count 5
    for (int i = 0; i < 3000; ++i) bits += "11";
    bits += "101";
    c.stream.clear();
    for (std::size_t i = 0; i < bits.size(); ++i) {
      if (i % 8 == 0) c.stream += '\0';
      if (bits[i] == '1') c.stream.back() = static_cast<char>(c.stream.back() | (1 << (i % 8)));
    }
    c.stream += std::string(8, '\0');  // a trailer's room
    const std::string file = walk_reference::squeezed_bytes(c);
    for (const DecodeSetup& setup : SETUPS) {
      for (const std::size_t chunk : {std::size_t{1000}, std::size_t{4096}}) {
        SCOPED_TRACE(std::string(literal_first ? "a literal first" : "no literal") + ", chunk " +
                     std::to_string(chunk) + ", last " + std::to_string(setup.last_byte));
        ASSERT_EQ(compare(file, setup, 4, small(chunk, 16, 8192)), "");
      }
    }
  }
}

TEST(ParallelDecode, DamagedFilesCutOrFlippedNearAnEdge) {
  TempDir dir;
  std::mt19937 rng(7);
  const std::string file = squeeze(dir, stress_data(rng, 40000));
  const ParallelSettings s = small(128, 24, 2048);
  // Places near the code stream's chunk edges, past the header.
  auto in = std::make_unique<InFile>();
  auto header = std::make_unique<SqueezedHeader>();
  in_open_memory(*in, file.data(), file.size());
  ASSERT_EQ(read_squeezed_header(*in, ReadMode::Strict, *header), HeaderStatus::Squeezed);
  const std::size_t start = in->pos, chunks = (file.size() - start) / 128;
  for (int round = 0; round < 60; ++round) {
    const std::size_t edge = start + 128 * (1 + rng() % (chunks - 1)) + (rng() % 7) - 3;
    std::string damaged = file;
    if (round % 3 == 0)
      damaged.resize(edge);
    else
      damaged[edge] = static_cast<char>(damaged[edge] ^ (1 << (rng() % 8)));
    for (const DecodeSetup& setup : SETUPS) {
      SCOPED_TRACE("round " + std::to_string(round) + " at " + std::to_string(edge));
      ASSERT_EQ(compare(damaged, setup, 3, s), "");
    }
  }
}

TEST(ParallelDecode, RandomTreesAndStreams) {
  // Any tree without cycles and random bits: repeats before any literal,
  // at chunk starts, counts missing, end symbols anywhere.
  std::mt19937 rng(2026);
  for (int round = 0; round < 300; ++round) {
    walk_reference::DifferentialCase c;
    c.mode = round % 2 ? ReadMode::Strict : ReadMode::Lenient;
    c.node_count = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < c.node_count; ++i) {
      for (int side = 0; side < 2; ++side) {
        const bool leaf = i + 1 >= c.node_count || rng() % 100 < 45;
        static const int common[] = {'a', '\n', REPEAT_MARK, REPEAT_MARK, 0, 1, 2, 144, 255, EOF_SYMBOL};
        const int symbol = rng() % 3 == 0 ? static_cast<int>(rng() % 256) : common[rng() % 10];
        c.tree[static_cast<std::size_t>(i)][static_cast<std::size_t>(side)] =
            leaf ? leaf_reference(round % 5 == 0 || symbol != EOF_SYMBOL ? symbol : 'e')
                 : static_cast<std::int16_t>(i + 1 +
                                             static_cast<int>(rng() % static_cast<unsigned>(c.node_count - i - 1)));
      }
    }
    for (std::size_t i = 0, n = 500 + rng() % 5000; i < n; ++i) c.stream += static_cast<char>(rng());
    const std::string file = walk_reference::squeezed_bytes(c);
    const DecodeSetup setup{c.mode, round % 4 >= 2 ? RestoredForm::Text : RestoredForm::Raw,
                            round % 3 == 0 ? END_OF_INPUT : 'z'};
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(compare(file, setup, 2 + round % 4, small(16 + rng() % 200, 1 + rng() % 40, 700 + rng() % 3000)), "");
  }
}

TEST(ParallelDecode, FromAFileTheInputStandsAfterTheCodeStream) {
  // Two members in one file, read by descriptor: the second header and the
  // trailer of the first are read from where the threads left the input.
  TempDir dir;
  std::mt19937 rng(3);
  const std::string a = squeeze(dir, stress_data(rng, 60000)), b = squeeze(dir, "second\n");
  const std::string path = dir.file("two.sq");
  write_file(path, a + b);
  auto in = std::make_unique<InFile>();
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  in_open_descriptor(*in, fd);
  const Decoded first = parallel_reference::decode(*in, {}, 4, small(512, 64, 8192));
  EXPECT_EQ(first.status, DecodeStatus::End);
  EXPECT_EQ(first.offset, static_cast<long long>(a.size()) - 8);
  EXPECT_EQ(first.next, 0x77);  // the stamp trailer's magic
  for (int i = 0; i < 7; ++i) in_get(*in);
  const Decoded second = parallel_reference::decode(*in, {}, 1, {});
  EXPECT_EQ(second.bytes, "second\n");
  in_close(*in);
}

// A host that refuses threads past the first few: those started decode the
// whole file as one thread would; with not one started the threads take
// nothing, and the file is decoded as before from where it stands.
TEST(ParallelDecode, RefusedThreadsLeaveTheFileToThoseStarted) {
  TempDir dir;
  std::mt19937 rng(8);
  const std::string file = squeeze(dir, stress_data(rng, 60000));
  for (const unsigned startable : {1u, 3u}) {
    ParallelSettings s = small(1000, 300, 20000);
    s.startable = startable;
    EXPECT_EQ(compare(file, SETUPS[0], 6, s), "") << startable << " threads could be started";
  }
  ParallelSettings none = small(1000, 300, 20000);
  none.startable = 0;
  auto in = std::make_unique<InFile>();
  in_open_memory(*in, file.data(), file.size());
  const Decoded one = parallel_reference::decode(*in, SETUPS[0], 1, none);
  in_open_memory(*in, file.data(), file.size());
  auto header = std::make_unique<SqueezedHeader>();
  auto decoder = std::make_unique<Decoder>();
  ASSERT_EQ(read_squeezed_header(*in, ReadMode::Strict, *header), HeaderStatus::Squeezed);
  start_code_stream(*decoder, *header, ReadMode::Strict, *in);
  std::string bytes;
  Collect sink(bytes);
  ParallelOutcome o;
  EXPECT_FALSE(decode_in_parallel(*decoder, *header, *in, 6, sink, o, none));
  EXPECT_TRUE(bytes.empty());
  auto block = std::make_unique<unsigned char[]>(4096);
  DecodeResult r{0, DecodeStatus::More};
  while (r.status == DecodeStatus::More) {
    r = decode_block(*decoder, *in, block.get(), 4096);
    bytes.append(reinterpret_cast<const char*>(block.get()), r.count);
  }
  EXPECT_EQ(r.status, one.status);
  EXPECT_TRUE(bytes == one.bytes);
}

TEST(ParallelDecode, SmallInputsAndTreesWithCyclesKeepOneThread) {
  TempDir dir;
  std::mt19937 rng(4);
  const std::string file = squeeze(dir, stress_data(rng, 20000));
  auto in = std::make_unique<InFile>();
  auto header = std::make_unique<SqueezedHeader>();
  auto decoder = std::make_unique<Decoder>();
  std::string bytes;
  Collect sink(bytes);
  ParallelOutcome o;
  in_open_memory(*in, file.data(), file.size());
  ASSERT_EQ(read_squeezed_header(*in, ReadMode::Strict, *header), HeaderStatus::Squeezed);
  start_code_stream(*decoder, *header, ReadMode::Strict, *in);
  EXPECT_FALSE(decode_in_parallel(*decoder, *header, *in, 8, sink, o));  // under the least input
  EXPECT_FALSE(decode_in_parallel(*decoder, *header, *in, 1, sink, o, small(64, 8, 4096)));

  walk_reference::DifferentialCase c;  // node 1 refers back to the root
  c.node_count = 2;
  c.tree[0] = {leaf_reference('a'), 1};
  c.tree[1] = {0, leaf_reference(EOF_SYMBOL)};
  c.stream = std::string(5000, '\x55');
  const std::string cyclic = walk_reference::squeezed_bytes(c);
  in_open_memory(*in, cyclic.data(), cyclic.size());
  ASSERT_EQ(read_squeezed_header(*in, ReadMode::Lenient, *header), HeaderStatus::Squeezed);
  start_code_stream(*decoder, *header, ReadMode::Lenient, *in);
  EXPECT_FALSE(decode_in_parallel(*decoder, *header, *in, 8, sink, o, small(64, 8, 4096)));
  EXPECT_TRUE(bytes.empty());
}

namespace {

// A sink on a regular file after a prefix of the caller's: put appends, and
// the threads may write by position from where the file stands, through
// `positional_fd` (the same file, or one that cannot be written).
class FileSink : public RestoredSink {
 public:
  FileSink(int fd, int positional_fd) : fd_(fd), positional_fd_(positional_fd) {}
  bool put(const unsigned char* bytes, std::size_t size) override {
    EXPECT_EQ(write(fd_, bytes, size), static_cast<ssize_t>(size));
    return true;
  }
  int positional(long long& at) override {
    at = lseek(fd_, 0, SEEK_CUR);
    return positional_fd_;
  }
  void positional_done(int error, long long end) override {
    ++done;
    this->error = error;
    this->end = end;
    lseek(fd_, end, SEEK_SET);
  }
  int done = 0, error = -1;
  long long end = -1;

 private:
  int fd_, positional_fd_;
};

struct WrittenRun {
  ParallelOutcome outcome;
  int done = 0, error = -1;
  long long end = -1;
  std::string file;      // what the file holds after
  long long spare = -1;  // bytes of blocks it holds past its end, beyond a file system's slack
};

const std::string PREFIX = "before";

// Decodes `squeezed` on four threads into a file holding PREFIX, by
// position where `writable`, else through a descriptor that cannot write.
WrittenRun write_by_position(const TempDir& dir, const std::string& squeezed, const ParallelSettings& settings,
                             bool writable = true) {
  static auto header = std::make_unique<SqueezedHeader>();
  static auto decoder = std::make_unique<Decoder>();
  auto in = std::make_unique<InFile>();
  WrittenRun run;
  in_open_memory(*in, squeezed.data(), squeezed.size());
  EXPECT_EQ(read_squeezed_header(*in, ReadMode::Strict, *header), HeaderStatus::Squeezed);
  start_code_stream(*decoder, *header, ReadMode::Strict, *in, RestoredForm::Raw);
  const std::string path = dir.file("restored");
  write_file(path, PREFIX);
  const int fd = open(path.c_str(), O_WRONLY);
  const int read_only = open(path.c_str(), O_RDONLY);
  lseek(fd, 0, SEEK_END);
  FileSink sink(fd, writable ? fd : read_only);
  EXPECT_TRUE(decode_in_parallel(*decoder, *header, *in, 4, sink, run.outcome, settings));
  close(fd);
  close(read_only);
  run.done = sink.done;
  run.error = sink.error;
  run.end = sink.end;
  run.file = read_file(path);
  struct stat st;
  if (stat(path.c_str(), &st) == 0)
    run.spare = std::max(0LL, static_cast<long long>(st.st_blocks) * 512 - (st.st_size + 4095) / 4096 * 4096 - 65536);
  return run;
}

// What put alone hands on for the same file and settings.
Decoded put_in_order(const std::string& squeezed, const ParallelSettings& settings) {
  auto in = std::make_unique<InFile>();
  in_open_memory(*in, squeezed.data(), squeezed.size());
  return parallel_reference::decode(*in, {}, 4, settings);
}

}  // namespace

// The writer thread writes the chunks at their offsets, taking over from
// put at once or part way: the file holds what put would have written, a
// damaged file's bytes up to the damage and nothing past them, and the
// outcome is the same.
TEST(ParallelDecode, WritingByPositionLeavesWhatPutWould) {
  TempDir dir;
  std::mt19937 rng(31);
  const std::string sound = squeeze(dir, stress_data(rng, 400000));
  const std::string missing = squeeze(dir, nearly_fixed_length(rng, 300000));
  std::string cut = sound.substr(0, sound.size() / 2), flipped = sound;
  flipped[sound.size() * 2 / 3] = static_cast<char>(flipped[sound.size() * 2 / 3] ^ 0x21);
  for (const std::string* file : std::vector<const std::string*>{&sound, &missing, &cut, &flipped}) {
    for (const std::uint64_t after : {std::uint64_t{0}, std::uint64_t{70000}}) {
      ParallelSettings s = small(4096, 16, 8192);
      s.writer_after = after;
      s.writer_share = 0;
      SCOPED_TRACE("file of " + std::to_string(file->size()) + ", writer after " + std::to_string(after));
      const Decoded want = put_in_order(*file, s);
      const WrittenRun got = write_by_position(dir, *file, s);
      EXPECT_EQ(got.done, 1);
      EXPECT_EQ(got.error, 0);
      EXPECT_EQ(got.end, static_cast<long long>(PREFIX.size() + want.bytes.size()));
      EXPECT_TRUE(got.file == PREFIX + want.bytes) << got.file.size() << " against " << want.bytes.size();
      EXPECT_EQ(got.spare, 0) << "blocks reserved ahead of the writes are given back";
      EXPECT_EQ(got.outcome.status, want.status);
      EXPECT_EQ(got.outcome.sum, want.sum);
      EXPECT_EQ(got.outcome.restored, want.bytes.size());
    }
  }
  // Short of `writer_after` restored bytes, put keeps the writing.
  ParallelSettings s = small(4096, 16, 8192);
  s.writer_after = 1 << 30;
  s.writer_share = 0;
  const WrittenRun kept = write_by_position(dir, sound, s);
  EXPECT_EQ(kept.done, 0);
  EXPECT_TRUE(kept.file == PREFIX + put_in_order(sound, s).bytes);
}

// A write that fails (a descriptor that cannot write, a file-size limit
// part way) is reported once with where the bytes in place end; the file
// holds the bytes before it, and decoding ends as it would.
TEST(ParallelDecode, AFailedWriteByPositionSaysWhereTheBytesInPlaceEnd) {
  TempDir dir;
  std::mt19937 rng(32);
  const std::string file = squeeze(dir, stress_data(rng, 400000));
  ParallelSettings s = small(4096, 16, 8192);
  s.writer_after = 0;
  s.writer_share = 0;
  const Decoded want = put_in_order(file, s);

  const WrittenRun refused = write_by_position(dir, file, s, false);
  EXPECT_EQ(refused.done, 1);
  EXPECT_EQ(refused.error, EBADF);
  // The first chunk was put before the writer took over.
  EXPECT_EQ(refused.end, static_cast<long long>(refused.file.size()));
  EXPECT_LT(refused.file.size(), PREFIX.size() + want.bytes.size());
  EXPECT_TRUE(refused.file == (PREFIX + want.bytes).substr(0, refused.file.size()));
  EXPECT_EQ(refused.outcome.status, want.status);
  EXPECT_EQ(refused.outcome.restored, want.bytes.size());

  const long long limit = static_cast<long long>(PREFIX.size() + want.bytes.size() * 3 / 4) + 11;
  struct rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit limited = before;
  limited.rlim_cur = static_cast<rlim_t>(limit);
  void (*held)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const WrittenRun full = write_by_position(dir, file, s);
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, held);
  EXPECT_EQ(full.error, EFBIG);
  EXPECT_EQ(full.end, limit);
  EXPECT_TRUE(full.file == (PREFIX + want.bytes).substr(0, static_cast<std::size_t>(limit)));
  EXPECT_EQ(full.outcome.status, want.status);
  EXPECT_EQ(full.outcome.sum, want.sum);
}
