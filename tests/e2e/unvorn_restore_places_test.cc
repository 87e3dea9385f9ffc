// Where unvorn restores to, as gunzip does: beside each squeezed file when
// no -C is given, standard input to standard output, and with -r every
// squeezed file (by content) under the folders named, beside itself.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/unvorn_support.h"

using namespace unvorn_test;

namespace {

class UnvornPlaces : public UnvornTest {};

// The table drives one loop: a row's tree is laid out in a folder of its own, unvorn runs there,
// and the status, both streams and the whole tree left behind are compared. The squeezed inputs
// appear again in the expected tree, so a row also fails if unvorn removes its input or leaves a
// stray file.
TEST_F(UnvornPlaces, EachCommandLineRestoresWhereItShould) {
  // The stored names differ from the names on disk: a.tQt restores to A.TXT, not a.txt, which
  // shows that the file name comes from the header and only the folder from the squeezed file's
  // path.
  const std::string a = squeezed("A.TXT", "aaa\n"), b = squeezed("B.TXT", "bee\n");
  const std::vector<Row> rows = {
      {"beside the squeezed file",
       {{"docs/a.tQt", a}},
       {"docs/a.tQt"},
       0,
       "",
       "",
       {{"docs/a.tQt", a}, {"docs/A.TXT", "aaa\n"}}},
      {"each beside its own, -v naming the folder",
       {{"docs/a.tQt", a}, {"b.tQt", b}},
       {"-v", "docs/a.tQt", "./b.tQt"},
       0,
       "",
       "unvorn: docs/a.tQt: A.TXT -> docs/A.TXT\nunvorn: ./b.tQt: B.TXT -> B.TXT\n",
       {{"docs/a.tQt", a}, {"docs/A.TXT", "aaa\n"}, {"b.tQt", b}, {"B.TXT", "bee\n"}}},
      {"-C as before",
       {{"docs/a.tQt", a}, {"out/x", ""}},
       {"-C", "out", "docs/a.tQt"},
       0,
       "",
       "",
       {{"docs/a.tQt", a}, {"out/A.TXT", "aaa\n"}, {"out/x", ""}}},
      {"an existing file beside it",
       {{"docs/a.tQt", a}, {"docs/A.TXT", "old"}},
       {"docs/a.tQt"},
       1,
       "",
       "unvorn: docs/A.TXT: already exists; use -f to replace it\n",
       {{"docs/a.tQt", a}, {"docs/A.TXT", "old"}}},
      {"standard input to standard output", {{"in", a + b}}, {}, 0, "aaa\nbee\n", "", {{"in", a + b}}, "in"},
      {"- likewise", {{"in", a}}, {"-v", "-"}, 0, "aaa\n", "", {{"in", a}}, "in"},
      {"standard input with -C makes files",
       {{"in", a}},
       {"-C", "."},
       0,
       "",
       "",
       {{"in", a}, {"A.TXT", "aaa\n"}},
       "in"},
      {"-r: squeezed files by content, the rest passed over",
       {{"t/a.tQt", a}, {"t/plain.txt", "plain"}, {"t/sub/any.name", b}},
       {"-r", "t"},
       0,
       "",
       "",
       {{"t/a.tQt", a},
        {"t/A.TXT", "aaa\n"},
        {"t/plain.txt", "plain"},
        {"t/sub/any.name", b},
        {"t/sub/B.TXT", "bee\n"}}},
      {"-r -v names what it passes over",
       {{"t/a.tQt", a}, {"t/plain.txt", "plain"}},
       {"-rv", "t"},
       0,
       "",
       "unvorn: t/a.tQt: A.TXT -> t/A.TXT\nunvorn: t/plain.txt: not squeezed; skipped\n",
       {{"t/a.tQt", a}, {"t/A.TXT", "aaa\n"}, {"t/plain.txt", "plain"}}},
      {"-r with -t checks the tree",
       {{"t/a.tQt", a}, {"t/plain.txt", "plain"}},
       {"-rtv", "t"},
       0,
       "",
       "unvorn: t/a.tQt: A.TXT: OK\nunvorn: t/plain.txt: not squeezed; skipped\n",
       {{"t/a.tQt", a}, {"t/plain.txt", "plain"}}},
      {"a plain file named itself is still an error",
       {{"t/plain.txt", "plain"}},
       {"-r", "t/plain.txt"},
       1,
       "",
       "unvorn: t/plain.txt: not in squeezed format\n",
       {{"t/plain.txt", "plain"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir d;
    make_tree(d, row.before);
    RunOptions o;
    o.cwd = d.path();
    // A row without a stdin_file keeps the default of RunOptions; the others read the named file
    // of their own tree as standard input.
    if (!row.stdin_file.empty()) o.stdin_path = d.file(row.stdin_file);
    RunResult r = run_program(unvorn_path(), row.args, o);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(tree_of(d.path()), row.after);
  }
}

TEST_F(UnvornPlaces, RecursivePassesOverLinksAndFifosAndNeverFollowsThem) {
  TempDir outside;
  write_file(outside.file("far.tQt"), squeezed("FAR.TXT", "far"));
  make_tree(dir, {{"t/a.tQt", squeezed("A.TXT", "aaa\n")}});
  // If the walk went through this link, FAR.TXT would appear beside far.tQt in the other folder,
  // which the listing below would show.
  ASSERT_EQ(symlink(outside.path().c_str(), dir.file("t/away").c_str()), 0);
  // A relative target is resolved from the link's own folder, so this one reaches t/a.tQt, a
  // squeezed file that could be restored if links were followed.
  ASSERT_EQ(symlink("a.tQt", dir.file("t/link").c_str()), 0);
  // Nothing writes to this FIFO, so a plain blocking open for reading would hang the test instead
  // of failing it.
  ASSERT_EQ(mkfifo(dir.file("t/fifo").c_str(), 0644), 0);
  RunResult r = unvorn({"-rv", "t"});
  EXPECT_EQ(r.status, 0);
  // The lines come in byte order of the names, and t/A.TXT, made during the run, gets no line of
  // its own.
  EXPECT_EQ(r.err,
            "unvorn: t/a.tQt: A.TXT -> t/A.TXT\n"
            "unvorn: t/away: not a regular file; skipped\n"
            "unvorn: t/fifo: not a regular file; skipped\n"
            "unvorn: t/link: not a regular file; skipped\n");
  EXPECT_EQ(list_dir(outside.path()), std::vector<std::string>{"far.tQt"});
  EXPECT_EQ(read_file(dir.file("t/A.TXT")), "aaa\n");
  // Every file the walk found is an input of the run, which -f never replaces.
  r = unvorn({"-rf", "t"});
  // The first run left A.TXT in t, so the walk now finds it as well as a.tQt. The output of a.tQt
  // is therefore an input too, and the run ends with 1 in spite of -f.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "unvorn: t/A.TXT: is an input of this run; not replaced\n");
  EXPECT_EQ(read_file(dir.file("t/A.TXT")), "aaa\n");
}

// What -z makes, unvorn restores beside it: the round trip of a tree.
TEST_F(UnvornPlaces, ATreeSqueezedWithRmComesBackWithRecursive) {
  // The length 4 is given because the bytes start with a NUL, at which a string made from the
  // literal alone would end, empty.
  const Tree tree = {{"t/a.txt", "alpha\n"}, {"t/sub/b.bin", std::string("\x00\x90\x90\x01", 4)}, {"t/README", "r"}};
  make_tree(dir, tree);
  RunResult r = unvorn({"-zr", "--rm", "t"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The middle letter of the extension becomes Q, so b.bin is squeezed to b.bQn.
  EXPECT_EQ(tree_of(dir.path()).count("t/sub/b.bQn"), 1u);
  // This works without -f only because --rm took the originals away; a name that still existed
  // would be refused.
  r = unvorn({"-r", "t"});
  ASSERT_EQ(r.status, 0) << r.err;
  // With the originals gone, the bytes and the time can have come only from the squeezed files.
  for (const auto& [path, bytes] : tree) {
    EXPECT_EQ(hex(read_file(dir.file(path))), hex(bytes)) << path;
    EXPECT_EQ(get_mtime(dir.file(path)), STAMP_1985) << path;
  }
}

}  // namespace
