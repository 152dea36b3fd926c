// Every command line that README.md shows in its shell blocks and that the
// manual pages show under EXAMPLES, run as written with the built programs,
// in a directory of its own on a real file system. The lines are found by
// rule, so a command added to the documents is tested by that alone.
//
// The rule:
// - README.md: the lines of ```sh, ```bash, ```shell and ```zsh blocks, and
//   in any other block (```console) the lines after a "$ " prompt; man/*.1:
//   the lines between .EX and .EE or .nf and .fi of the EXAMPLES section.
//   Comments, blank lines and backslash-continued lines are taken as a shell
//   takes them.
// - A line is cut at "&&", "||" and ";" into commands. A command whose
//   program (after assignments and "time", "nice" or "env") is one of the
//   suite's (ZYDISK, ZYDT, SYSTEM, zybench, ZYCHART, bare, under build/ or
//   ./) runs; any other is left out, with the reason of its kind (installs
//   packages, needs root, builds or installs the tree the test is part of,
//   reaches other hosts). A synopsis ("[OPTION]...") is no command. A
//   pipeline into a tool that is not installed is skipped and says so.
// - Where the work is long, the documented options that shrink it are added
//   (a smaller --size, --repeat=1, fewer --record-sizes for the fixed work,
//   --time=0.1 and --warmup=0 for cells, a smaller --array-size); the
//   commands run on two processors, so that
//   --threads=all means two threads.
// - A path under /mnt/ or /media/ names a drive the reader has mounted: it
//   is made inside the test's directory. A file pattern that matches nothing
//   stands for the files of a command left out (the fleet's results): it is
//   given the documents of its kind that the earlier commands made.
// - The commands of a document run in its order, in one directory, so that
//   a chart reads what the runs before it wrote; but the processor runs,
//   which touch no file but their output, all start at once beside the disk
//   runs, and a chart waits for every one of them.
// Each command must end with status 0; what it prints and the files it
// names must hold sane figures (no inf, no nan, no zero rate or interval,
// every document parsing). The text report of ZYDISK, ZYDT and SYSTEM is
// fixed, to the tick of their clock, so their figures are held to that in
// their documents. No scratch file is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <glob.h>
#include <map>
#include <mutex>
#include <regex>
#include <sched.h>
#include <set>
#include <sstream>
#include <unistd.h>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/usage/sane_figures.h"

namespace {

namespace fs = std::filesystem;
using test_support::RunOptions;
using test_support::TempDir;

// A line of a document and where it stands.
struct DocumentLine {
  std::string where;  // "README.md:12"
  std::string text;
};

std::vector<std::string> lines_of_file(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string trimmed(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r") + 1 - begin);
}

// Lines a shell would take as one: a trailing backslash joins the next.
void add_shell_line(std::vector<DocumentLine>& lines, bool& continued, const std::string& where,
                    std::string text) {
  text = trimmed(text);
  if (continued) {
    lines.back().text += " " + text;
  } else {
    if (text.empty() || text.starts_with("#")) return;
    lines.push_back({where, text});
  }
  continued = lines.back().text.ends_with("\\");
  if (continued) lines.back().text.pop_back();
}

std::vector<DocumentLine> readme_commands(const std::string& path, const std::string& name) {
  static const std::regex fence(R"(\s*(```+|~~~+)\s*([A-Za-z0-9_+-]*).*)");
  static const std::set<std::string> shell_blocks = {"sh", "bash", "shell", "zsh"};
  std::vector<DocumentLine> commands;
  std::vector<std::string> lines = lines_of_file(path);
  std::string open_fence;  // empty outside a block
  std::string language;
  bool continued = false;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string where = name + ":" + std::to_string(n + 1);
    std::smatch match;
    if (open_fence.empty()) {
      if (std::regex_match(lines[n], match, fence)) {
        open_fence = match[1].str();
        language = match[2].str();
      }
      continue;
    }
    std::string text = trimmed(lines[n]);
    bool closes = text.size() >= open_fence.size() && text.find_first_not_of(open_fence[0]) == std::string::npos;
    if (closes) {
      open_fence.clear();
      continued = false;
      continue;
    }
    if (continued) {
      add_shell_line(commands, continued, where, text);
    } else if (text.starts_with("$ ")) {
      add_shell_line(commands, continued, where, text.substr(2));
    } else if (shell_blocks.contains(language)) {
      add_shell_line(commands, continued, where, text);
    }
  }
  return commands;
}

// A roff line as the page shows it.
std::string roff_text(std::string line) {
  static const std::pair<const char*, const char*> escapes[] = {
      {"\\-", "-"}, {"\\~", " "}, {"\\ ", " "}, {"\\(ti", "~"}, {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\(rs", "\\"},
      {"\\&", ""},  {"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""},    {"\\fP", ""},    {"\\fC", ""},    {"\\e", "\\"}};
  std::string shown;
  for (std::size_t i = 0; i < line.size();) {
    bool replaced = false;
    for (const auto& [escape, text] : escapes) {
      if (line.compare(i, std::strlen(escape), escape) == 0) {
        shown += text;
        i += std::strlen(escape);
        replaced = true;
        break;
      }
    }
    if (!replaced) shown += line[i++];
  }
  return shown;
}

std::vector<DocumentLine> man_examples(const std::string& path, const std::string& name) {
  std::vector<DocumentLine> commands;
  std::vector<std::string> lines = lines_of_file(path);
  bool in_examples = false;
  bool in_example = false;
  bool continued = false;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (line.starts_with(".SH")) {
      in_examples = line.find("EXAMPLE") != std::string::npos;
      in_example = false;
      continue;
    }
    if (!in_examples) continue;
    if (line.starts_with(".EX") || line.starts_with(".nf")) in_example = true;
    else if (line.starts_with(".EE") || line.starts_with(".fi")) in_example = false;
    else if (in_example && !line.starts_with(".") && !line.starts_with("'"))
      add_shell_line(commands, continued, name + ":" + std::to_string(n + 1), roff_text(line));
  }
  return commands;
}

// The shell's words and operators of a command line, with where they stand.
struct Word {
  std::string text;      // without its quotes
  std::size_t begin = 0;
  std::size_t end = 0;
  bool op = false;       // && || ; | > >> < 2> 2>&1 &
  bool pattern = false;  // an unquoted * ? or [
};

std::vector<Word> words_of(const std::string& line) {
  static const char* const operators[] = {"&&", "||", "2>&1", "2>>", "2>", "&>", ">>", ";", "|", ">", "<", "&"};
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    bool was_operator = false;
    for (const char* op : operators) {
      if (line.compare(i, std::strlen(op), op) == 0) {
        words.push_back({op, i, i + std::strlen(op), true, false});
        i += std::strlen(op);
        was_operator = true;
        break;
      }
    }
    if (was_operator) continue;
    Word word;
    word.begin = i;
    int nesting = 0;  // inside $( )
    while (i < line.size() && (nesting > 0 || std::string(" \t;&|<>").find(line[i]) == std::string::npos)) {
      char c = line[i];
      if (c == '\'' || c == '"') {
        std::size_t close = line.find(c, i + 1);
        if (close == std::string::npos) close = line.size() - 1;
        word.text += line.substr(i + 1, close - i - 1);
        i = close + 1;
        continue;
      }
      if (c == '\\' && i + 1 < line.size()) {
        word.text += line[i + 1];
        i += 2;
        continue;
      }
      if (c == '$' && i + 1 < line.size() && line[i + 1] == '(') ++nesting;
      else if (c == ')' && nesting > 0) --nesting;
      else if (nesting == 0 && (c == '*' || c == '?' || c == '[')) word.pattern = true;
      word.text += c;
      ++i;
    }
    word.end = i;
    words.push_back(word);
  }
  return words;
}

const std::set<std::string>& suite_programs() {
  static const std::set<std::string> programs = {"ZYDISK", "ZYDT", "SYSTEM", "zybench", "ZYCHART"};
  return programs;
}

// The suite's program a word names, bare, under build/ or ./; "" for another.
std::string suite_program(const std::string& word) {
  std::string name = word;
  for (const char* directory : {"build/", "./"})
    if (name.starts_with(directory)) name = name.substr(std::strlen(directory));
  return suite_programs().contains(name) ? name : "";
}

// Why a command that is not the suite's is left out, by its program.
std::string left_out_reason(const std::string& program) {
  static const std::map<std::string, std::string> reasons = {
      {"sudo", "runs as root and changes the machine"},
      {"apt", "installs packages"},
      {"apt-get", "installs packages"},
      {"dpkg", "installs packages"},
      {"cmake", "builds or installs the tree: the test runs in the build it is part of"},
      {"make", "builds the tree: the test runs in the build it is part of"},
      {"ctest", "runs the tests this test is one of"},
      {"cpack", "packages the build: the install tests do that"},
      {"cd", "leaves the test's directory"},
      {"ansible-playbook", "reaches the hosts of an inventory over ssh"},
      {"ansible", "reaches the hosts of an inventory over ssh"},
      {"ansible-lint", "checks the playbook: the fleet tests do that"},
      {"ssh", "reaches another host"},
      {"git", "works on the repository"}};
  auto reason = reasons.find(program);
  if (reason != reasons.end()) return reason->second;
  return "not a program of the suite";
}

bool environment_assignment(const std::string& word) {
  static const std::regex assignment(R"([A-Za-z_][A-Za-z0-9_]*=.*)");
  return std::regex_match(word, assignment);
}

// A documented option that shrinks the work, and the value it is given.
struct Shrink {
  const char* program;
  const char* command;   // zybench's; "" for the others
  const char* option;
  const char* value;
  // lowered: a documented value above it is lowered, and it is added where
  // none is given; added: added where none is given, a given one kept;
  // lowered_only: never added, as the work without it is already small.
  enum Use { lowered, added, lowered_only } use;
  // zybench disk and transfer: the work the rule shrinks, a run of cells (the
  // default) or the fixed work (a fixed profile, or the fixed work's options
  // without cells); any for the others.
  enum Work { any, cells, fixed } work = any;
};

// The cells' file holds the deepest documented cell's records in flight
// (SEQ1M Q32T1), so that every cell runs.
const Shrink shrinks[] = {
    {"zybench", "disk", "--size", "2", Shrink::lowered, Shrink::fixed},
    {"zybench", "disk", "--size", "32", Shrink::lowered, Shrink::cells},
    {"zybench", "disk", "--repeat", "1", Shrink::lowered},
    {"zybench", "disk", "--record-sizes", "4k,16k", Shrink::added, Shrink::fixed},
    {"zybench", "disk", "--time", "0.1", Shrink::lowered, Shrink::cells},
    {"zybench", "disk", "--warmup", "0", Shrink::lowered, Shrink::cells},
    {"zybench", "transfer", "--size", "10", Shrink::lowered, Shrink::fixed},
    {"zybench", "transfer", "--size", "32", Shrink::lowered, Shrink::cells},
    {"zybench", "transfer", "--repeat", "1", Shrink::lowered},
    {"zybench", "transfer", "--record-sizes", "16k", Shrink::added, Shrink::fixed},
    {"zybench", "transfer", "--time", "0.1", Shrink::lowered, Shrink::cells},
    {"zybench", "transfer", "--warmup", "0", Shrink::lowered, Shrink::cells},
    {"zybench", "system", "--repeat", "1", Shrink::lowered},
    {"zybench", "system", "--array-size", "1", Shrink::lowered_only},
    {"SYSTEM", "", "--array-size", "1", Shrink::lowered_only},
    {"ZYDT", "", "--size", "10", Shrink::lowered},
};

enum class Kind { disk, processor, chart };

// One command of a line, as the test runs it or leaves it out.
struct Step {
  std::string where;
  std::string documented;  // as the document shows it
  std::string command;     // as the test runs it; empty when left out
  std::string left_out;    // why not run
  std::string note;        // what stood in for a left-out command's files
  std::string program;
  Kind kind = Kind::disk;
  std::vector<std::string> outputs;   // files it names to write
  std::vector<std::string> patterns;  // file patterns it reads
};

struct Edit {
  std::size_t begin;
  std::size_t end;
  std::string text;
};

std::string edited(const std::string& text, std::vector<Edit> edits) {
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
  std::string result = text;
  for (const Edit& edit : edits) result.replace(edit.begin, edit.end - edit.begin, edit.text);
  return result;
}

// The options that shrink the work: a value lowered, or the option added
// after the program's (and zybench's command's) name.
// Whether a zybench disk or transfer command runs cells: it names cells or a
// profile of them, or none of the fixed work's options.
bool runs_cells(const std::vector<Word>& words) {
  bool fixed_option = false;
  for (const Word& word : words) {
    if (word.text.starts_with("--cells")) return true;
    if (word.text.starts_with("--profile")) return word.text.find("zyd") == std::string::npos;
    for (const char* option : {"--record-sizes", "--queue-depth", "--jobs"})
      fixed_option = fixed_option || word.text.starts_with(option);
  }
  return !fixed_option;
}

void shrink(const std::string& program, const std::string& command, const std::vector<Word>& words,
            std::size_t after, std::vector<Edit>& edits) {
  std::string added;
  Shrink::Work work = runs_cells(words) ? Shrink::cells : Shrink::fixed;
  for (const Shrink& rule : shrinks) {
    if (program != rule.program || command != rule.command) continue;
    if (rule.work != Shrink::any && rule.work != work) continue;
    bool given = false;
    for (std::size_t w = 0; w < words.size(); ++w) {
      std::string name = rule.option;
      const Word& word = words[w];
      std::size_t value_begin = 0;
      std::string value;
      if (word.text.starts_with(name + "=")) {
        value = word.text.substr(name.size() + 1);
        value_begin = word.begin + name.size() + 1;
      } else if (word.text == name && w + 1 < words.size()) {
        value = words[w + 1].text;
        value_begin = words[w + 1].begin;
      } else {
        continue;
      }
      given = true;
      if (rule.use != Shrink::added && std::atof(value.c_str()) > std::atof(rule.value))
        edits.push_back({value_begin, value_begin + value.size(), rule.value});
    }
    if (!given && rule.use != Shrink::lowered_only) added += std::string(" ") + rule.option + "=" + rule.value;
  }
  if (!added.empty()) edits.push_back({after, after, added});
}

// A mounted drive's path, made inside the test's directory.
void map_mounts(const std::vector<Word>& words, const std::string& root, std::vector<Edit>& edits,
                std::set<std::string>& mounts) {
  for (const Word& word : words) {
    for (const char* mount : {"/mnt/", "/media/"}) {
      std::size_t at = word.text.find(mount);
      if (at == std::string::npos || (at != 0 && word.text[at - 1] != '=')) continue;
      edits.push_back({word.begin + at, word.begin + at, root});
      mounts.insert(root + word.text.substr(at));
    }
  }
}

bool is_synopsis(const std::string& line) {
  return line.find("...") != std::string::npos || line.find(" [") != std::string::npos;
}

// The steps of one line of a document.
std::vector<Step> steps_of(const DocumentLine& line, const std::string& root, std::set<std::string>& mounts) {
  std::vector<Word> words = words_of(line.text);
  std::vector<Step> steps;
  std::size_t first = 0;
  for (std::size_t w = 0; w <= words.size(); ++w) {
    bool end = w == words.size() ||
               (words[w].op && (words[w].text == "&&" || words[w].text == "||" || words[w].text == ";"));
    if (!end) continue;
    if (w == first) {
      first = w + 1;
      continue;
    }
    std::size_t text_begin = words[first].begin;
    std::size_t text_end = words[w - 1].end;
    Step step;
    step.where = line.where;
    step.documented = line.text.substr(text_begin, text_end - text_begin);
    std::vector<Word> command(words.begin() + first, words.begin() + w);
    for (Word& word : command) {
      word.begin -= text_begin;
      word.end -= text_begin;
    }
    first = w + 1;
    // The program: after the environment's assignments and a wrapper that
    // runs it as it is.
    static const std::set<std::string> wrappers = {"time", "nice", "env"};
    std::size_t p = 0;
    while (p < command.size() && !command[p].op &&
           (environment_assignment(command[p].text) || wrappers.contains(command[p].text)))
      ++p;
    std::string program = p < command.size() ? command[p].text : "";
    step.program = suite_program(program);
    if (is_synopsis(step.documented)) {
      step.left_out = "a synopsis, not a command";
    } else if (step.program.empty()) {
      step.left_out = left_out_reason(program);
    }
    if (!step.left_out.empty()) {
      steps.push_back(step);
      continue;
    }
    std::string subcommand =
        step.program == "zybench" && p + 1 < command.size() && !command[p + 1].op ? command[p + 1].text : "";
    step.kind = step.program == "ZYCHART" || subcommand == "chart"    ? Kind::chart
                : step.program == "SYSTEM" || subcommand == "system" ? Kind::processor
                                                                      : Kind::disk;
    std::vector<Edit> edits;
    // Each stage of a pipeline: the suite's program shrunk, another tool there.
    std::size_t stage = p;
    for (std::size_t s = p; s <= command.size(); ++s) {
      if (s < command.size() && !(command[s].op && command[s].text == "|")) continue;
      std::vector<Word> stage_words(command.begin() + stage, command.begin() + s);
      std::string tool = stage_words.empty() ? "" : stage_words[0].text;
      std::string ours = suite_program(tool);
      if (ours.empty() && !test_support::on_path(tool)) {
        step.left_out = "skipped: " + tool + " is not installed";
        break;
      }
      std::string its_command =
          ours == "zybench" && stage_words.size() > 1 && !stage_words[1].text.starts_with("-") ? stage_words[1].text : "";
      std::size_t after = its_command.empty() ? stage_words[0].end : stage_words[1].end;
      if (!ours.empty()) shrink(ours, its_command, stage_words, after, edits);
      if (!ours.empty() && tool.starts_with("./")) edits.push_back({stage_words[0].begin, stage_words[0].begin + 2, "build/"});
      stage = s + 1;
    }
    if (!step.left_out.empty()) {
      steps.push_back(step);
      continue;
    }
    map_mounts(command, root, edits, mounts);
    for (std::size_t c = 0; c < command.size(); ++c) {
      const Word& word = command[c];
      if (word.op && (word.text == ">" || word.text == ">>") && c + 1 < command.size())
        step.outputs.push_back(command[c + 1].text);
      static const std::regex file_option(R"(--[a-z-]+=(.+\.(svg|html|csv|jsonl|json)))");
      std::smatch match;
      if (std::regex_match(word.text, match, file_option)) step.outputs.push_back(match[1].str());
      if (word.pattern && !word.op) step.patterns.push_back(word.text);
    }
    step.command = edited(step.documented, edits);
    steps.push_back(step);
  }
  return steps;
}

// Two of the processors this process may use, a different pair each call,
// for the calling thread and so for the commands it starts.
void run_on_two_processors() {
  static std::atomic<int> turn{0};
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  if (cpus.size() <= 2) return;
  int first = (turn++ * 2) % static_cast<int>(cpus.size());
  cpu_set_t pair;
  CPU_ZERO(&pair);
  CPU_SET(cpus[first], &pair);
  CPU_SET(cpus[(first + 1) % cpus.size()], &pair);
  sched_setaffinity(0, sizeof pair, &pair);
}

bool exact_program(const std::string& program) {
  return program == "ZYDISK" || program == "ZYDT" || program == "SYSTEM";
}

std::vector<std::string> file_faults(const std::string& path) {
  std::string content = test_support::read_file(path);
  if (content.empty()) return {path + ": missing or empty"};
  std::vector<std::string> faults;
  if (path.ends_with(".jsonl") || path.ends_with(".json")) {
    std::istringstream lines(content);
    for (std::string line; std::getline(lines, line);)
      if (!line.starts_with("{")) faults.push_back(path + ": a line that is no document: " + line.substr(0, 100));
    for (const std::string& fault : sane_figures::document_faults(content)) faults.push_back(path + ": " + fault);
  } else if (path.ends_with(".csv")) {
    for (const std::string& fault : sane_figures::csv_faults(content)) faults.push_back(path + ": " + fault);
  } else if (path.ends_with(".svg") || path.ends_with(".html")) {
    static const std::regex unset(R"((^|[^A-Za-z0-9_.])(nan|infinity|inf|undefined)([^A-Za-z0-9_]|$))",
                                  std::regex::icase);
    std::smatch match;
    if (std::regex_search(content, match, unset)) faults.push_back(path + ": holds " + match[2].str());
  }
  return faults;
}

// The files of the extension that the earlier commands made at the top of
// the directory, given to a pattern that matches nothing.
std::string stand_in_for(const std::string& pattern, const std::string& root) {
  glob_t found{};
  int matched = glob((root + "/" + pattern).c_str(), 0, nullptr, &found);
  globfree(&found);
  if (matched == 0) return "";
  std::string directory = pattern.substr(0, pattern.rfind('/') == std::string::npos ? 0 : pattern.rfind('/'));
  std::string extension = fs::path(pattern).extension().string();
  if (directory.empty() || fs::exists(root + "/" + directory) || extension.empty())
    return "skipped: nothing matches " + pattern;
  std::vector<fs::path> made;
  for (const auto& entry : fs::directory_iterator(root))
    if (entry.is_regular_file() && entry.path().extension() == extension) made.push_back(entry.path());
  if (made.empty()) return "skipped: " + pattern + " is made by a command left out, and no " + extension + " is here";
  fs::create_directories(root + "/" + directory);
  for (const fs::path& file : made) fs::copy_file(file, root + "/" + directory + "/" + file.filename().string());
  return "";
}

struct Outcome {
  std::string report;  // one line: what was done
  std::vector<std::string> faults;
};

Outcome run_step(const Step& step, const std::string& root, const std::string& path_variable) {
  Outcome outcome;
  outcome.report = step.where + ": " + step.command + step.note;
  RunOptions options;
  options.directory = root;
  options.arguments = {"-c", "set -o pipefail; " + step.command};
  options.environment = {{"PATH", path_variable}};
  if (step.kind == Kind::processor) test_support::with_fast_clock(options);
  options.time_limit_seconds = 60;
  run_on_two_processors();
  test_support::RunResult result = test_support::run_program("/bin/bash", options);
  auto fault = [&](const std::string& text) { outcome.faults.push_back(step.where + ": " + step.command + ": " + text); };
  if (result.exit_status != 0)
    fault("exit " + std::to_string(result.exit_status) + " signal " + std::to_string(result.signal) + "\n" +
          result.output + result.errors);
  for (const std::string& text : {result.output, result.errors}) {
    if (!exact_program(step.program))
      for (const std::string& found : sane_figures::text_faults(text)) fault(found);
    for (const std::string& found : sane_figures::document_faults(text)) fault(found);
  }
  for (const std::string& output : step.outputs)
    for (const std::string& found : file_faults(root + "/" + output)) fault(found);
  return outcome;
}

struct Document {
  std::string name;
  std::vector<DocumentLine> lines;
};

std::vector<Document> documents() {
  std::vector<Document> found;
  std::string source = SOURCE_DIR;
  found.push_back({"README.md", readme_commands(source + "/README.md", "README.md")});
  std::vector<fs::path> pages;
  for (const auto& entry : fs::directory_iterator(source + "/man"))
    if (entry.path().extension() == ".1") pages.push_back(entry.path());
  std::sort(pages.begin(), pages.end());
  for (const fs::path& page : pages) {
    std::string name = "man/" + page.filename().string();
    found.push_back({name, man_examples(page.string(), name)});
  }
  return found;
}

// Runs a document's commands in one fresh directory, as the rule says; what
// was done and what went wrong, in the document's order.
std::vector<Outcome> run_document(const Document& document, const std::string& parent) {
  TempDir dir(parent);
  fs::create_directory(dir.file("bin"));
  for (const std::string& program : suite_programs())
    fs::create_symlink(std::string(BUILD_DIR) + "/" + program, dir.file("bin/" + program));
  fs::create_directory_symlink("bin", dir.file("build"));
  const char* inherited = std::getenv("PATH");
  std::string path_variable = dir.file("bin") + ":" + (inherited != nullptr ? inherited : "/usr/bin:/bin");

  std::vector<Step> steps;
  for (const DocumentLine& line : document.lines) {
    std::set<std::string> mounts;
    for (const Step& step : steps_of(line, dir.path, mounts)) steps.push_back(step);
    for (const std::string& mount : mounts) fs::create_directories(mount);
  }
  std::vector<Outcome> outcomes(steps.size());
  // The processor runs all start at once: their calibration takes three
  // seconds of the clock however many run.
  std::vector<std::pair<std::size_t, std::future<Outcome>>> processor_runs;
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (steps[i].left_out.empty() && steps[i].kind == Kind::processor)
      processor_runs.emplace_back(i, std::async(std::launch::async, run_step, steps[i], dir.path, path_variable));
  auto collect = [&] {
    for (auto& [index, run] : processor_runs) outcomes[index] = run.get();
    processor_runs.clear();
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    Step& step = steps[i];
    if (step.left_out.empty() && step.kind == Kind::chart) {
      collect();
      for (const std::string& pattern : step.patterns) {
        std::string reason = stand_in_for(pattern, dir.path);
        if (!reason.empty()) step.left_out = reason;
        else step.note = "  [" + pattern + ": the documents made here]";
      }
    }
    if (!step.left_out.empty()) outcomes[i] = {step.where + ": " + step.documented + "  [left out: " + step.left_out + "]", {}};
    else if (step.kind != Kind::processor) outcomes[i] = run_step(step, dir.path, path_variable);
  }
  collect();
  for (const auto& entry : fs::recursive_directory_iterator(dir.path))
    if (entry.path().filename().string().ends_with(".$$$"))
      outcomes.push_back({"", {document.name + ": a scratch file left behind: " + entry.path().string()}});
  return outcomes;
}

TEST(DocumentedCommands, RunAsWrittenEndWellAndPrintSaneFigures) {
  if (!test_support::on_path("bash")) GTEST_SKIP() << "bash is not installed";
  std::string parent = std::filesystem::temp_directory_path().string();
  std::vector<Document> all = documents();
  std::vector<std::future<std::vector<Outcome>>> runs;
  for (const Document& document : all)
    runs.push_back(std::async(std::launch::async, run_document, std::cref(document), parent));
  int run = 0;
  for (std::size_t d = 0; d < all.size(); ++d) {
    std::vector<Outcome> outcomes = runs[d].get();
    std::cout << all[d].name << ":\n";
    for (const Outcome& outcome : outcomes) {
      if (!outcome.report.empty()) std::cout << "  " << outcome.report << "\n";
      if (outcome.report.find("[left out") == std::string::npos && !outcome.report.empty()) ++run;
      for (const std::string& fault : outcome.faults) ADD_FAILURE() << fault;
    }
  }
  // The documents show the suite's programs at work: a rule that takes none
  // of their lines has lost them.
  EXPECT_GE(run, 10) << "commands run";
}

}  // namespace
