/*
 * Checks how values and raw bytes become JSON text, from one escaped string up to whole nested
 * documents. Builder calls append to a JsonDocument in order, and each begin call needs its
 * matching end call, innermost first. Where a test reads the text buffer itself, it copies or
 * parses it before std::free releases it. Some results are compared as exact text, others go
 * through nlohmann's parser, so both the format and the meaning are held.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <limits>
#include <string>

#include "run_document/json.h"
#include "runtime/streams.h"
#include "tests/support/temp_dir.h"

namespace {

// Escapes the bytes into a fresh document and returns a copy of its text. Pointer and length are
// passed on, so a zero byte inside the input is escaped instead of ending it. A document whose
// text is still null counts as empty, because building a std::string from null is undefined.
std::string escaped(const std::string& bytes, bool* valid = nullptr) {
  run_document::JsonDocument document;
  bool was_valid = run_document::json_escape(document, bytes.data(), bytes.size());
  if (valid != nullptr) *valid = was_valid;
  std::string text = document.text != nullptr ? document.text : "";
  std::free(document.text);
  return text;
}

// U+FFFD, the replacement character, in its three UTF-8 bytes.
const std::string replacement = "\xEF\xBF\xBD";

struct EscapeCase {
  const char* name;
  // A std::string and not a C string, because one row holds a zero byte that would end a C string
  // early.
  std::string bytes;
  std::string expected;
  // What both json_escape and is_valid_utf8 must return for these bytes.
  bool valid;
};

TEST(JsonEscape, StandardEscapesAndInvalidBytes) {
  const EscapeCase cases[] = {
      // Characters that JSON escapes.
      {"plain text", "drive C", "drive C", true},
      {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c", true},
      {"named controls", "\n\t\r\b\f", "\\n\\t\\r\\b\\f", true},
      {"other controls", std::string("\x01\x1f", 2) + std::string(1, '\0'), "\\u0001\\u001f\\u0000", true},
      {"delete and slash stay", "\x7f/", "\x7f/", true},
      // Well-formed UTF-8 passes unchanged.
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", true},
      // Each byte that is not part of valid UTF-8 becomes one U+FFFD.
      {"lone continuation byte", "a\x80z", "a" + replacement + "z", false},
      {"byte FF", "/tmp/\xff", "/tmp/" + replacement, false},
      {"overlong slash", "\xC0\xAF", replacement + replacement, false},
      {"overlong three bytes", "\xE0\x80\xAF", replacement + replacement + replacement, false},
      {"surrogate", "\xED\xA0\x80", replacement + replacement + replacement, false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement, false},
      {"lead byte F5", "\xF5", replacement, false},
      {"sequence cut by a letter", "\xE2\x82x", replacement + replacement + "x", false},
      {"sequence cut by the end", "\xE2\x82", replacement + replacement, false},
      {"invalid byte before a quote", "\xff\"", replacement + "\\\"", false},
  };
  for (const auto& row : cases) {
    // Starts as the opposite of the expected answer, so a result that was not stored would fail
    // the check below.
    bool valid = !row.valid;
    EXPECT_EQ(escaped(row.bytes, &valid), row.expected) << row.name;
    EXPECT_EQ(valid, row.valid) << row.name;
    // The separate check has to agree with the escaper's own verdict on the same bytes.
    EXPECT_EQ(run_document::is_valid_utf8(row.bytes.data(), row.bytes.size()), row.valid) << row.name;
  }
}

// Takes a plain function pointer, so a lambda passed here cannot capture anything. The builder
// must write something, since the text is copied without a null check.
std::string document_text(void (*build)(run_document::JsonDocument&)) {
  run_document::JsonDocument document;
  build(document);
  std::string text = document.text;
  std::free(document.text);
  return text;
}

// Compares the whole text at once, which fixes the order of members, the places of commas and the
// digits of each number. A null key stands for the root or for an array element, which have no
// name.
TEST(JsonDocument, MembersCommasAndNumbers) {
  std::string text = document_text([](run_document::JsonDocument& document) {
    run_document::json_begin_object(document, nullptr);
    run_document::json_string(document, "name", "ZYDISK");
    // A null string keeps its member and gives the JSON value null.
    run_document::json_string(document, "label", nullptr);
    run_document::json_begin_array(document, "list");
    run_document::json_integer(document, nullptr, -5);
    run_document::json_boolean(document, nullptr, true);
    // An empty object as the last element shows that a comma goes before it and none after it.
    run_document::json_begin_object(document, nullptr);
    run_document::json_end_object(document);
    run_document::json_end_array(document);
    run_document::json_begin_array(document, "empty");
    run_document::json_end_array(document);
    run_document::json_seconds(document, "zero", 0);
    // The argument is in nanoseconds and nine decimals are written, so 1234567 becomes
    // 0.001234567.
    run_document::json_seconds(document, "short", 1234567);
    // 12 whole seconds and 5 nanoseconds: the zeros between them must stay, giving 12.000000005.
    run_document::json_seconds(document, "long", 12'000'000'005);
    run_document::json_decimal(document, "rate", 2048.5, 3);
    // JSON has no number for infinity, so the member is written as null.
    run_document::json_decimal(document, "infinite", std::numeric_limits<double>::infinity(), 3);
    run_document::json_end_object(document);
  });
  EXPECT_EQ(text,
            R"({"name":"ZYDISK","label":null,"list":[-5,true,{}],"empty":[],"zero":0.000000000,)"
            R"("short":0.001234567,"long":12.000000005,"rate":2048.500,"infinite":null})");
}

// Containers nest as deep as declared, and the document is written; one
// level deeper and it is never written, rather than written wrong.
TEST(JsonDocument, NestsToTheDeclaredDepthAndNoDeeper) {
  test_support::TempDir dir;
  // Makes drive T: stand for the temporary directory, so T:\DEPTH.JSN can be read back as
  // DEPTH.JSN in it.
  setenv("ZY_DRIVE_T", dir.path.c_str(), 1);
  for (int depth : {run_document::json_max_depth, run_document::json_max_depth + 1}) {
    run_document::JsonDocument document;
    // Objects at even levels, each holding the next level as "inner"; arrays
    // at odd ones, each holding it as its second element.
    for (int level = 0; level < depth; ++level) {
      if (level % 2 == 0) run_document::json_begin_object(document, nullptr);
      else run_document::json_begin_array(document, "inner");
      // The number comes before the next container, so each nested container follows a comma.
      // Depth 3 gives {"level":0,"inner":[1,{"level":2}]}.
      run_document::json_integer(document, level % 2 == 0 ? "level" : nullptr, level);
    }
    // Closes from the innermost level outwards, and the same even or odd test picks the end call
    // that matches the begin call.
    for (int level = depth - 1; level >= 0; --level) {
      if (level % 2 == 0) run_document::json_end_object(document);
      else run_document::json_end_array(document);
    }
    runtime::Stream* file = runtime::fopen("T:\\DEPTH.JSN", "wb");
    ASSERT_NE(file, nullptr);
    bool written = run_document::json_write_line(document, file);
    // Closed before the file is read back, so that buffered bytes have reached it.
    runtime::fclose(file);
    std::string text = test_support::read_file(dir.file("DEPTH.JSN"));
    if (depth > run_document::json_max_depth) {
      EXPECT_FALSE(written) << depth;
      // The file exists because it was opened first, but not even a part of the document may be in
      // it.
      EXPECT_EQ(text, "") << depth;
      continue;
    }
    ASSERT_TRUE(written) << depth;
    auto parsed = nlohmann::json::parse(text);
    int levels = 0;
    // Follows the nesting inwards and counts one level per container visited. The innermost
    // container has no further one, so the pointer becomes null and the loop ends.
    for (const nlohmann::json* at = &parsed; at != nullptr; ++levels) {
      const nlohmann::json* inner = nullptr;
      if (at->is_object() && at->contains("inner")) inner = &(*at)["inner"];
      // An array of two holds its number and the next level. The innermost array would hold its
      // number alone and so ends the walk.
      if (at->is_array() && at->size() == 2) inner = &(*at)[1];
      at = inner;
    }
    EXPECT_EQ(levels, depth) << text;
  }
}

// Text from the system goes in as bytes and comes out of a real parser as the same bytes,
// or, when it is not UTF-8, with its exact bytes in the _hex sibling.
TEST(JsonDocument, StringsRoundTripThroughAParser) {
  const std::string names[] = {
      "plain", "quote\" backslash\\ newline\n tab\t", "control\x01\x1f end", "caf\xC3\xA9", "bad \xff byte",
      "cut \xE2\x82", "",
  };
  for (const auto& name : names) {
    run_document::JsonDocument document;
    run_document::json_begin_object(document, nullptr);
    // The names hold no zero byte, so the C string carries each of them whole.
    run_document::json_string(document, "directory", name.c_str());
    run_document::json_end_object(document);
    auto parsed = nlohmann::json::parse(document.text);
    std::free(document.text);
    bool valid = run_document::is_valid_utf8(name.data(), name.size());
    // The sibling must be there for invalid bytes and absent otherwise, so a reader can tell the
    // two cases apart by its presence.
    EXPECT_EQ(parsed.contains("directory_hex"), !valid) << name;
    if (valid) {
      EXPECT_EQ(parsed["directory"].get<std::string>(), name);
      continue;
    }
    std::string hex = parsed["directory_hex"].get<std::string>(), bytes;
    // Turns each pair of hex digits back into one byte: "ff" is read as 255 and stored as the byte
    // FF.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    EXPECT_EQ(bytes, name);
    // The readable member stays beside the hex one, with U+FFFD in place of the bad bytes.
    EXPECT_NE(parsed["directory"].get<std::string>().find(replacement), std::string::npos) << name;
  }
}

}  // namespace
