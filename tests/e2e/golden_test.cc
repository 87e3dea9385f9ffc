// The stored examples of tests/golden/: each row of cases.txt runs a program
// or a library call on stored files and must give the status, standard
// output, standard error and files that the row says, byte for byte.
// The table's own header says how a row is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vorn.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// 1985-01-01 12:00:00 UTC (the tests run with TZ=UTC): every stored file
// copied for a run carries the stamp of the examples' trailers.
constexpr long long STAMP_1985 = 473428800;
constexpr vorn_stamp EXAMPLE_STAMP = {0x0A21, 0x6000};

struct Row {
  int line = 0;
  std::vector<std::string> args;  // the program, then its arguments
  std::string status;
  std::string out, err;
  std::string last;                                       // the last field as written
  std::vector<std::pair<std::string, std::string>> left;  // a program's files: name, bytes
};

// A field's bytes: "@path" is a stored file whole; otherwise C's escapes
// \n \r \t \\ \| \xHH stand for their bytes and every other byte for itself.
bool field_bytes(const std::string& field, std::string& bytes) {
  bytes.clear();
  if (!field.empty() && field[0] == '@') {
    if (!file_exists(std::string(golden_dir()) + "/" + field.substr(1))) return false;
    bytes = golden_file(field.substr(1));
    return true;
  }
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      bytes += field[i];
      continue;
    }
    if (++i == field.size()) return false;
    switch (field[i]) {
      case 'n': bytes += '\n'; break;
      case 'r': bytes += '\r'; break;
      case 't': bytes += '\t'; break;
      case '\\': bytes += '\\'; break;
      case '|': bytes += '|'; break;
      case 'x': {
        if (i + 2 >= field.size()) return false;
        const std::string pair = field.substr(i + 1, 2);
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || !std::isxdigit(static_cast<unsigned char>(pair[1])))
          return false;
        bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}

// The reverse, for a failure message that can be pasted into the table.
std::string escaped(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    const bool edge = i == 0 || i + 1 == bytes.size();
    if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\t') {
      text += "\\t";
    } else if (c == '\\' || c == '|') {
      text += '\\';
      text += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F || (c == ' ' && edge) || (c == '@' && i == 0)) {
      char pair[8];
      std::snprintf(pair, sizeof pair, "\\x%02X", c);
      text += pair;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

// One field of a row against what was found, both as the table writes them.
void expect_field(const char* field, const std::string& found, const std::string& wanted) {
  if (found != wanted) ADD_FAILURE() << field << ": found\n  " << found << "\nwanted\n  " << wanted;
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> all;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    all.push_back(text.substr(at, end - at));
    at = end;
  }
  return all;
}

// The rows of cases.txt; a line that is no row fails the test by its number.
std::vector<Row> read_table() {
  std::vector<Row> rows;
  const std::string table = golden_file("cases.txt");
  int line_number = 0;
  for (std::size_t at = 0; at < table.size();) {
    std::size_t end = table.find('\n', at);
    if (end == std::string::npos) end = table.size();
    const std::string line = table.substr(at, end - at);
    at = end + 1;
    ++line_number;
    if (trimmed(line).empty() || trimmed(line)[0] == '#') continue;
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        fields.back() += line.substr(i++, 2);
      } else if (line[i] == '|') {
        fields.emplace_back();
      } else {
        fields.back() += line[i];
      }
    }
    Row row;
    row.line = line_number;
    bool sound = fields.size() == 5;
    if (sound) {
      row.args = words(fields[0]);
      row.status = trimmed(fields[1]);
      sound = !row.args.empty() && !row.status.empty() && field_bytes(trimmed(fields[2]), row.out) &&
              field_bytes(trimmed(fields[3]), row.err);
      row.last = trimmed(fields[4]);
      const bool program = sound && row.args[0] != "library";
      for (const std::string& item : program ? words(row.last) : std::vector<std::string>{}) {
        const std::size_t equals = item.find('=');
        std::string bytes;
        sound = sound && equals != std::string::npos && field_bytes(item.substr(equals + 1), bytes);
        if (sound) row.left.emplace_back(item.substr(0, equals), bytes);
      }
      std::sort(row.left.begin(), row.left.end());
    }
    if (!sound) ADD_FAILURE() << "cases.txt:" << line_number << ": not a row: " << line;
    if (sound) rows.push_back(row);
  }
  return rows;
}

bool is_golden(const std::string& arg) {
  struct stat st;
  return arg.find('/') != std::string::npos && stat((std::string(golden_dir()) + "/" + arg).c_str(), &st) == 0 &&
         S_ISREG(st.st_mode);
}

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

const char* status_name(vorn_status status) {
  switch (status) {
    case VORN_OK: return "VORN_OK";
    case VORN_NOT_SQUEEZED: return "VORN_NOT_SQUEEZED";
    case VORN_DAMAGED: return "VORN_DAMAGED";
    case VORN_OUTPUT_TOO_SMALL: return "VORN_OUTPUT_TOO_SMALL";
    case VORN_BAD_ARGUMENT: return "VORN_BAD_ARGUMENT";
    case VORN_NO_MEMORY: return "VORN_NO_MEMORY";
    case VORN_IO_ERROR: return "VORN_IO_ERROR";
    default: return "a vorn_status without a name here";
  }
}

// The member a restore filled, as the table writes it.
std::string member_text(const vorn_member& m) {
  char words_of[96];
  if (m.has_stamp) {
    std::snprintf(words_of, sizeof words_of, " checksum=%04X stamp=%04X:%04X", m.checksum, m.stamp.date, m.stamp.time);
  } else {
    std::snprintf(words_of, sizeof words_of, " checksum=%04X stamp=none", m.checksum);
  }
  return "name=" + escaped(m.name) + words_of + " squeezed=" + std::to_string(m.squeezed_size) +
         " restored=" + std::to_string(m.restored_size);
}

int collect(void* context, const void* bytes, size_t size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(bytes), size);
  return 0;
}

// A library call on a stored file: the status, the bytes it gave, what it
// wrote on standard error meanwhile (a library writes nothing there) and,
// for a restore, the member it filled.
RunResult call_library(const Row& row, std::string& member_found) {
  RunResult r;
  const std::string input = golden_file(row.args[2]);
  TempDir scratch;
  const std::string err_path = scratch.file("err");
  std::fflush(stderr);
  const int saved_err = dup(2);
  const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  dup2(err_fd, 2);
  vorn_status status = VORN_BAD_ARGUMENT;
  if (row.args[1] == "restore") {
    vorn_member member;
    status = vorn_restore(input.data(), input.size(), collect, &r.out, &member);
    member_found = member_text(member);
  } else if (row.args[1] == "squeeze") {
    // Under the file's own name, dated as the examples are.
    const std::string name = base_name(row.args[2]);
    std::string squeezed(vorn_squeeze_bound(input.size(), name.size()), '\0');
    std::size_t size = 0;
    status =
        vorn_squeeze(input.data(), input.size(), name.c_str(), &EXAMPLE_STAMP, squeezed.data(), squeezed.size(), &size);
    r.out = squeezed.substr(0, size);
  } else {
    ADD_FAILURE() << "cases.txt:" << row.line << ": no library call " << row.args[1];
  }
  std::fflush(stderr);
  dup2(saved_err, 2);
  close(saved_err);
  close(err_fd);
  r.err = read_file(err_path);
  r.status = static_cast<int>(status);
  return r;
}

// A program run in a fresh folder that holds a copy of each stored file
// named on the command line (by its own name, dated 1985); afterwards the
// folder must hold those copies unchanged and the row's files, nothing else
// may appear beside it.
void check_program_row(const Row& row) {
  const std::string& program = row.args[0];
  const std::string path = program == "vorn"     ? vorn_path()
                           : program == "type"   ? type_path()
                           : program == "unvorn" ? unvorn_path()
                                                 : "";
  if (path.empty()) {
    ADD_FAILURE() << "no program " << program;
    return;
  }
  TempDir root;
  const std::string run_dir = root.file("run");
  ASSERT_EQ(mkdir(run_dir.c_str(), 0755), 0);
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> inputs;
  for (std::size_t i = 1; i < row.args.size(); ++i) {
    std::string arg = row.args[i];
    if (is_golden(arg)) {
      const std::string name = base_name(arg);
      if (!file_exists(run_dir + "/" + name)) {
        inputs.emplace_back(name, golden_file(arg));
        write_file(run_dir + "/" + name, inputs.back().second);
        set_mtime(run_dir + "/" + name, STAMP_1985);
      }
      arg = name;
    }
    args.push_back(arg);
  }
  RunOptions options;
  options.cwd = run_dir;
  const RunResult r = run_program(path, args, options);
  expect_field("status", std::to_string(r.status), row.status);
  expect_field("standard output", escaped(r.out), escaped(row.out));
  expect_field("standard error", escaped(r.err), escaped(row.err));

  EXPECT_EQ(list_dir(root.path()), std::vector<std::string>{"run"});
  std::vector<std::pair<std::string, std::string>> left;
  for (const std::string& name : list_dir(run_dir)) {
    const std::string bytes = read_file(run_dir + "/" + name);
    const bool input = std::find(inputs.begin(), inputs.end(), std::make_pair(name, bytes)) != inputs.end();
    if (!input) left.emplace_back(name, bytes);
  }
  std::string got, want;
  for (const auto& [name, bytes] : left) got += " " + name + "=" + escaped(bytes);
  for (const auto& [name, bytes] : row.left) want += " " + name + "=" + escaped(bytes);
  expect_field("files left besides the unchanged inputs", trimmed(got), trimmed(want));
  for (const auto& [name, bytes] : inputs) EXPECT_TRUE(file_exists(run_dir + "/" + name)) << name << " is gone";
}

}  // namespace

TEST(GoldenFiles, EachRowGivesItsStatusOutputAndFiles) {
  const std::vector<Row> rows = read_table();
  ASSERT_FALSE(rows.empty());
  for (const Row& row : rows) {
    std::string command;
    for (const std::string& arg : row.args) command += (command.empty() ? "" : " ") + arg;
    SCOPED_TRACE("cases.txt:" + std::to_string(row.line) + ": " + command);
    if (row.args[0] == "library") {
      if (row.args.size() != 3 || !is_golden(row.args[2])) {
        ADD_FAILURE() << "not library restore|squeeze STORED_FILE";
        continue;
      }
      std::string member;
      const RunResult r = call_library(row, member);
      expect_field("status", status_name(static_cast<vorn_status>(r.status)), row.status);
      expect_field("output", escaped(r.out), escaped(row.out));
      expect_field("standard error", escaped(r.err), escaped(row.err));
      // What a failed call leaves in the member is promised only where the
      // row says it; "-" leaves it open.
      if (row.last != "-") {
        expect_field("member", member, row.last);
      }
      if (row.args[1] == "restore" && row.status == "VORN_OK") {
        EXPECT_NE(row.last, "-") << "a restore that succeeds fills its member";
      }
    } else {
      check_program_row(row);
    }
  }
}

// Every stored file is the subject of a row: none is kept that no test reads.
TEST(GoldenFiles, EveryStoredFileIsUsed) {
  std::set<std::string> used;
  for (const Row& row : read_table()) {
    for (const std::string& arg : row.args) used.insert(arg);
  }
  for (const char* folder : {"examples", "damaged"}) {
    for (const std::string& name : list_dir(std::string(golden_dir()) + "/" + folder)) {
      const std::string path = std::string(folder) + "/" + name;
      EXPECT_TRUE(used.count(path)) << path << " is in no row of cases.txt";
    }
  }
}
