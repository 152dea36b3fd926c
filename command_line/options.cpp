/*
 * Turns a command line into stored values by matching each option's name against tables of rows,
 * whose pointers say where a value goes. parse_options walks the arguments and passes each option
 * to take_option, which finds the row and has take_value check and store the value. Results land
 * in the program's own variables or in the shared options object, while a refusal travels back as
 * a ParseResult holding the error text. write_help prints from the same rows, so a row added to a
 * table is both parsed and listed.
 */
#include "command_line/options.h"

#include <cstdio>
#include <cstring>

namespace command_line {
namespace {

constexpr int help_column = 18;  // the option lines' texts start here

// True for a bare "--" as well, so parse_options tests for that one first. An empty argument stops
// at the first comparison.
bool is_option(const char* argument) { return argument[0] == '-' && argument[1] == '-'; }

// The name may be followed by "=VALUE" rather than a terminator, hence the explicit length.
// Comparing lengths first also refuses abbreviations: "--siz" does not match "--size".
bool row_named(const OptionRow& row, const char* name, std::size_t name_length) {
  return std::strlen(row.name) == name_length && std::strncmp(row.name, name, name_length) == 0;
}

// The program's own rows first, then the shared ones it takes.
const OptionRow* find_row(const ProgramUsage& usage, const char* name, std::size_t name_length) {
  // The first match wins, so a program's own row hides a later one of the same name. A program
  // that writes no document gets an empty table here, which makes --json and --label unknown
  // options unless its own rows define them.
  const OptionTable tables[] = {usage.own, usage.more, usage.writes_document ? document_option_rows : OptionTable{},
                                help_option_rows};
  for (const OptionTable& table : tables)
    for (int i = 0; i < table.count; ++i)
      if (row_named(table.rows[i], name, name_length)) return &table.rows[i];
  return nullptr;
}

// Digits only, no sign or blanks, within the row's range.
bool parse_number(const char* value, std::int32_t minimum, std::int32_t maximum, std::int32_t* number) {
  if (value[0] == '\0') return false;
  std::int64_t parsed = 0;
  for (const char* at = value; *at != '\0'; ++at) {
    if (*at < '0' || *at > '9') return false;
    parsed = parsed * 10 + (*at - '0');
    // Checked after every digit, so parsed is at most a 32-bit maximum before the next
    // multiplication and cannot overflow 64 bits, however long the text.
    if (parsed > maximum) return false;
  }
  if (parsed < minimum) return false;
  *number = static_cast<std::int32_t>(parsed);
  return true;
}

// Digits with at most one point among or before them ("5", "0.25", ".5"), no
// sign, exponent or blanks, within the range.
bool parse_decimal(const char* value, double minimum, double maximum, double* number) {
  double whole = 0.0;
  double scale = 1.0;
  bool point = false;
  bool digits = false;
  for (const char* at = value; *at != '\0'; ++at) {
    if (*at == '.' && !point) {
      point = true;
      continue;
    }
    if (*at < '0' || *at > '9') return false;
    digits = true;
    // The digits gather as one whole number and scale remembers the point: "0.25" ends with whole
    // 25 and scale 0.01.
    if (point) scale /= 10.0;
    whole = whole * 10.0 + (*at - '0');
    if (whole * scale > maximum * 10.0) return false;  // no overflow on a long text
  }
  double parsed = whole * scale;
  // The digits test refuses an empty value and a lone "."; "5." passes as 5.
  if (!digits || parsed < minimum || parsed > maximum) return false;
  *number = parsed;
  return true;
}

// Stores the value of a row that takes one; false with the reason when it is refused.
bool take_value(const OptionRow& row, const char* value, ParseResult& result) {
  // The first destination that is set decides how the value is read. A repeated number, text or
  // decimal option overwrites the earlier value, so the last one stands.
  if (row.number != nullptr) {
    if (!parse_number(value, row.minimum, row.maximum, row.number)) {
      std::snprintf(result.reason, sizeof result.reason, "%s=%s: the value must be a whole number from %d to %d",
                    row.name, value, static_cast<int>(row.minimum), static_cast<int>(row.maximum));
      return false;
    }
  } else if (row.text != nullptr) {
    *row.text = value;
  } else if (row.take != nullptr) {
    // The row's function writes the reason itself when it refuses.
    return row.take(value, result.reason);
  } else if (row.decimal != nullptr) {
    if (!parse_decimal(value, row.decimal_minimum, row.decimal_maximum, row.decimal)) {
      std::snprintf(result.reason, sizeof result.reason, "%s=%s: the value must be a number from %g to %g", row.name,
                    value, row.decimal_minimum, row.decimal_maximum);
      return false;
    }
  }
  return true;
}

// The format must hold exactly one "%.*s", which takes the length and then the name, so that
// "=VALUE" stays out of the message.
ParseResult refused(const char* format, const char* name, std::size_t name_length) {
  ParseResult result;
  result.accepted = false;
  std::snprintf(result.reason, sizeof result.reason, format, static_cast<int>(name_length), name);
  return result;
}

// The option at arguments[*index], and its value when it takes one; *index moves past both.
ParseResult take_option(const ProgramUsage& usage, int argument_count, char** arguments, int* index) {
  const char* argument = arguments[(*index)++];
  // Only the first '=' splits, so "--label=a=b" gives the value "a=b".
  const char* equals = std::strchr(argument, '=');
  std::size_t name_length = equals != nullptr ? static_cast<std::size_t>(equals - argument) : std::strlen(argument);
  const OptionRow* row = find_row(usage, argument, name_length);
  if (row == nullptr) return refused("unknown option '%.*s'", argument, name_length);
  ParseResult result;
  if (row->value_name == nullptr) {
    if (equals != nullptr) return refused("option '%.*s' takes no value", argument, name_length);
    // Only the flag is set and parsing goes on, so a wrong option after --help is still refused.
    if (row->flag != nullptr) *row->flag = true;
    return result;
  }
  const char* value = nullptr;
  // "--label=" gives an empty value, not a missing one. Without '=' the next argument is taken
  // whatever it looks like: "--label --json" records "--json" as the label.
  if (equals != nullptr) value = equals + 1;
  else if (*index < argument_count) value = arguments[(*index)++];
  if (value == nullptr) return refused("option '%.*s' needs a value", argument, name_length);
  if (!take_value(*row, value, result)) result.accepted = false;
  return result;
}

// "  --size=MB       the scratch file's ..." with continuation lines indented to the column.
void write_option_line(const char* option, const char* help, void (*write)(const char*, std::size_t)) {
  char line[512];
  int used = std::snprintf(line, sizeof line, "  %s", option);
  // An option too wide for two blanks before the column has its text below it.
  if (used + 2 > help_column) {
    line[used++] = '\n';
    std::memset(line + used, ' ', help_column);
    used += help_column;
  } else {
    while (used < help_column) line[used++] = ' ';
  }
  // The limit is 512 - 18 - 2 = 492, which leaves room for a last line break's 18 blanks and the
  // closing newline. Longer help is cut there.
  for (const char* at = help; *at != '\0' && used < static_cast<int>(sizeof line) - help_column - 2; ++at) {
    line[used++] = *at;
    if (*at == '\n') {
      std::memset(line + used, ' ', help_column);
      used += help_column;
    }
  }
  line[used++] = '\n';
  write(line, static_cast<std::size_t>(used));
}

void write_rows(const OptionTable& table, void (*write)(const char*, std::size_t)) {
  for (int i = 0; i < table.count; ++i) {
    const OptionRow& row = table.rows[i];
    char option[64];
    if (row.value_name != nullptr) std::snprintf(option, sizeof option, "%s=%s", row.name, row.value_name);
    else std::snprintf(option, sizeof option, "%s", row.name);
    write_option_line(option, row.help, write);
  }
}

const OptionRow document_rows[] = {
    {.name = "--json", .value_name = nullptr,
     .help = "write the results as one JSON document on one line of\n"
             "standard output, with nanosecond timings and the machine's\n"
             "facts; the banner, the status lines and the report go to\n"
             "standard error",
     .flag = &options.json},
    {.name = "--label", .value_name = "TEXT", .help = "a text of your own to record in the JSON document",
     .text = &options.label},
};

const OptionRow help_rows[] = {
    {.name = "--help", .value_name = nullptr, .help = "print this help and exit", .flag = &options.help},
    {.name = "--version", .value_name = nullptr,
     .help = "print the program name and the suite's version and exit", .flag = &options.version},
};

}  // namespace

// Parsing does not reset this object: values set before a refusal stay set.
Options options;
const OptionTable document_option_rows = table_of(document_rows);
const OptionTable help_option_rows = table_of(help_rows);

ParseResult parse_options(const ProgramUsage& usage, int argument_count, char** arguments, char** positional,
                          int capacity, bool single_dash_options) {
  ParseResult result;
  bool options_ended = false;
  int index = 1;
  while (index < argument_count) {
    const char* argument = arguments[index];
    if (!options_ended && std::strcmp(argument, "--") == 0) {
      ++index;
      options_ended = true;
      // Without a positional array the index already stands just past "--", where the arguments
      // start.
      if (positional == nullptr) break;
      continue;
    }
    if (!options_ended && is_option(argument)) {
      ParseResult taken = take_option(usage, argument_count, arguments, &index);
      if (!taken.accepted) return taken;
      continue;
    }
    if (positional == nullptr) break;  // the first argument ends the options
    // A lone "-" is not refused here and counts as a positional argument.
    if (!options_ended && single_dash_options && argument[0] == '-' && argument[1] != '\0')
      return refused("unknown option '%.*s'", argument, std::strlen(argument));
    // Tested before storing, so the array never receives more than capacity entries.
    if (result.positional_count == capacity) return refused("too many arguments: '%.*s'", argument, std::strlen(argument));
    positional[result.positional_count++] = arguments[index++];
  }
  // For "PROGRAM --json C 10" without a positional array this is 2. When arguments are gathered,
  // the loop runs to the end and this equals argument_count; positional_count then tells what was
  // found.
  result.first_positional = index;
  options.first_positional = index;
  return result;
}

void write_help(const ProgramUsage& usage, void (*write)(const char* text, std::size_t length)) {
  char head[512];
  int used = std::snprintf(head, sizeof head, "Usage: %s %s\n%s\n\nOptions:\n", usage.name, usage.synopsis,
                           usage.summary);
  write(head, static_cast<std::size_t>(used));
  write_rows(usage.own, write);
  write_rows(usage.more, write);
  if (usage.writes_document) write_rows(document_option_rows, write);
  write_rows(help_option_rows, write);
  write_option_line("--", "end the options: every later argument is positional", write);
  write("\n", 1);
  write(usage.details, std::strlen(usage.details));
}

}  // namespace command_line
