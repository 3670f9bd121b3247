/*
 * Reads the top level of a YAML, XML or JSON document into a list of keys, in document order, each
 * with a kind and, for a scalar, its text. readStorageDocument loads the bytes up to a limit, and
 * parseStorageDocument picks one of three readers by the first characters. Each reader fills a
 * TopLevel, which refuses repeated keys, and sorts plain words into kinds with plainKind. Nested
 * collections yield only their kind. An error leaves through fail as a cv::Exception, so a caller
 * gets a complete list or none.
 */
#include "config/storageDocument.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

namespace objtrack {

namespace {

[[noreturn]] void fail(std::size_t line, const std::string& what) {
  cv::error(cv::Error::StsParseError, "line " + std::to_string(line) + ": " + what,
            "parseStorageDocument", __FILE__, __LINE__);
}

std::size_t lineAt(const std::string& text, std::size_t position) {
  const auto end = text.begin() + static_cast<std::ptrdiff_t>(std::min(position, text.size()));
  return 1 + static_cast<std::size_t>(std::count(text.begin(), end, '\n'));
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The cast matters where char is signed: a UTF-8 byte would be negative, which isdigit does not
// accept.
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// A text shorter than head compares unequal, so callers need no length check.
bool startsWith(const std::string& text, const char* head) {
  return text.compare(0, std::strlen(head), head) == 0;
}

std::string trimmed(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos)
    return std::string();
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// At most 40 characters of a name or value, on one line, for a message.
std::string cut(const std::string& text) {
  std::string line = text.size() > 40 ? text.substr(0, 40) + "..." : text;
  std::replace_if(
      line.begin(), line.end(), [](char c) { return std::iscntrl(static_cast<unsigned char>(c)); },
      '?');
  return line;
}

std::string shown(const std::string& text) { return "'" + cut(text) + "'"; }

// Taken by value so that the sign can be cut off and the rest lowered: "-.INF" becomes ".inf".
bool isSpecialReal(std::string text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-'))
    text.erase(0, 1);
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text == ".inf" || text == ".nan";
}

// A word is a number only if the C conversion uses it up to its last character. "0x10" and "010"
// are INTEGER, "1e3" is REAL and "12abc" is STRING. "09" is REAL, since the octal reading stops at
// the 9 but strtod takes both digits.
ValueKind plainKind(const std::string& text) {
  const bool signOrPoint = !text.empty() && (text[0] == '+' || text[0] == '-' || text[0] == '.');
  // Keeps the words inf and nan, which strtod would accept, as strings, and a lone sign or point
  // as well.
  if (text.empty() || !(isDigit(text[0]) || (signOrPoint && text.size() > 1)))
    return ValueKind::STRING;
  const char* const begin = text.c_str();
  const char* const end = begin + text.size();
  char* stop = nullptr;
  // Only the stopping point counts. A number too large for long long is still INTEGER, and no
  // digits are lost because callers keep the text.
  static_cast<void>(std::strtoll(begin, &stop, 0));
  if (stop == end)
    return ValueKind::INTEGER;
  static_cast<void>(std::strtod(begin, &stop));
  if (stop == end || isSpecialReal(text))
    return ValueKind::REAL;
  return ValueKind::STRING;
}

// Needs a code point that isCodePoint has accepted. U+00E9 takes two bytes: 0xc0 | 3 is 0xc3, and
// 0x80 | 0x29 is 0xa9.
void appendUtf8(std::string& out, unsigned long codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xc0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3f));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xe0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (codePoint & 0x3f));
  } else {
    // The lead byte holds the top three bits and each later byte six more: U+1F600 becomes f0 9f
    // 98 80.
    out += static_cast<char>(0xf0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (codePoint & 0x3f));
  }
}

// Surrogates are refused because they are halves of a UTF-16 pair, not characters. Zero is refused
// too, which keeps NUL out of decoded text and lets characterReference use 0 for a malformed
// reference.
bool isCodePoint(unsigned long value) {
  return value > 0 && value <= 0x10ffff && (value < 0xd800 || value > 0xdfff);
}

// The escapes of YAML's double-quoted strings and of JSON's strings, but \u.
bool simpleEscape(char name, char& character) {
  const std::pair<char, char> escapes[] = {{'n', '\n'},  {'t', '\t'},  {'r', '\r'},
                                           {'b', '\b'},  {'f', '\f'},  {'"', '"'},
                                           {'\\', '\\'}, {'\'', '\''}, {'/', '/'}};
  // The '\0' that JsonReader::peek gives at the end of the text is not in the table, so a cut-off
  // escape fails here too.
  const auto found = std::find_if(std::begin(escapes), std::end(escapes),
                                  [&](const auto& escape) { return escape.first == name; });
  if (found == std::end(escapes))
    return false;
  character = found->second;
  return true;
}

std::string givenTwice(const std::string& key) { return shown(key) + " is given twice"; }

// The top-level map being filled; false for a key given twice.
class TopLevel {
public:
  bool add(std::string key, DocumentValue value) {
    // The set takes its copy before the key is moved into entries; the other way round it would
    // record an emptied string.
    if (!seen.insert(key).second)
      return false;
    entries.emplace_back(std::move(key), std::move(value));
    return true;
  }
  // Moves the list out, so it is called once, when the reader is done.
  DocumentEntries take() { return std::move(entries); }

private:
  DocumentEntries entries;
  std::set<std::string> seen;
};

// YAML as cv::FileStorage writes it: a "%YAML" line, an optional "---", then
// "key: value" lines. A value is a scalar on the key's line (plain, "double"
// or 'single' quoted, an optional !!tag before it), a flow collection ([...],
// {...}, which may go on over the lines indented below), or a block of lines
// indented below the key (a sequence when it starts with "-", else a map).
// Only the top level is read: a block's lines are not parsed further.
class YamlReader {
public:
  explicit YamlReader(const std::string& text) { splitLines(text); }

  DocumentEntries read() {
    std::size_t at = 0;
    // The optional "---" is passed over once; another one later is an error.
    if (at < lines.size() && isDocumentStart(lines[at]))
      ++at;
    // The first kept line sets the indentation for all keys, so a document may be indented evenly
    // as a whole.
    const std::size_t keyIndent = at < lines.size() ? lines[at].indent : 0;
    TopLevel top;
    while (at < lines.size()) {
      const Line& line = lines[at];
      // Tested before the indentation, so that "..." also ends a document whose keys are indented.
      // Nothing after it is parsed.
      if (line.indent == 0 && line.content == "...")
        break;
      if (isDocumentStart(line))
        fail(line.number, "a second document");
      // The loop below has consumed the deeper lines of the entry before, so a line that differs
      // here can only be shallower.
      if (line.indent != keyIndent)
        fail(line.number, "less indented than the keys above it");
      std::size_t next = at + 1;
      while (next < lines.size() && lines[next].indent > keyIndent)
        ++next;
      std::string key;
      DocumentValue value = entry(at, next, key);
      // The key is copied, not moved, because the message below still needs it.
      if (!top.add(key, std::move(value)))
        fail(line.number, givenTwice(key));
      at = next;
    }
    return top.take();
  }

private:
  struct Line {
    // The line's number in the document, which the index in lines does not give once blank and
    // comment lines are dropped.
    std::size_t number;
    std::size_t indent;
    std::string content; // without the indentation and trailing white space
  };

  // The lines that hold something: blank lines and comment lines are dropped.
  // Line 1, the %YAML directive, is not kept.
  void splitLines(const std::string& text) {
    // begin is the line break before the line being cut. In "%YAML:1.0\na: 1\n" it is 9, end is
    // 14, and the line is the four characters from 10.
    std::size_t begin = text.find('\n');
    std::size_t number = 2;
    while (begin != std::string::npos && begin + 1 <= text.size()) {
      const std::size_t end = std::min(text.find('\n', begin + 1), text.size());
      const std::string raw = text.substr(begin + 1, end - begin - 1);
      // A line of spaces alone has no first other character; the minimum turns npos into the
      // line's length, which substr accepts.
      const std::size_t indent = std::min(raw.find_first_not_of(' '), raw.size());
      const std::string content = trimmed(raw.substr(indent));
      if (!content.empty() && content[0] != '#') {
        // indent counts spaces only, so a tab here would make the depth ambiguous. Blank and
        // comment lines have already been passed over and may hold tabs.
        if (raw[indent] == '\t')
          fail(number, "a tab in the indentation");
        lines.push_back({number, indent, content});
      }
      begin = end < text.size() ? end : std::string::npos;
      ++number;
    }
  }

  static bool isDocumentStart(const Line& line) {
    return line.indent == 0 && (line.content == "---" || startsWith(line.content, "--- "));
  }

  // The entry on lines[at], its block on lines (at, next).
  DocumentValue entry(std::size_t at, std::size_t next, std::string& key) const {
    const Line& line = lines[at];
    // Reading the first character needs no check, as splitLines keeps no empty content.
    if (line.content[0] == '-')
      fail(line.number, "a sequence where the document's keys belong");
    // The first colon ends the key, so a value may hold more of them. No space is required after
    // it: "a:1" gives the key a and the value 1.
    const std::size_t colon = line.content.find(':');
    if (colon == std::string::npos)
      fail(line.number, "no 'key: value'");
    key = trimmed(line.content.substr(0, colon));
    const bool keyStart =
        !key.empty() && (std::isalpha(static_cast<unsigned char>(key[0])) != 0 || key[0] == '_');
    const bool keyChars = std::all_of(key.begin(), key.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr("_-. ", c) != nullptr;
    });
    if (!keyStart || !keyChars)
      fail(line.number, shown(key) + " is no key");
    std::string value = trimmed(line.content.substr(colon + 1));
    // "!!float 1.5" leaves "1.5". A tag alone leaves nothing, so valueOf then looks at the block
    // below.
    if (!value.empty() && value[0] == '!') { // a type tag, which we do not need
      const std::size_t space = value.find(' ');
      value = space == std::string::npos ? std::string() : trimmed(value.substr(space));
    }
    return valueOf(value, at, next);
  }

  // Decides the kind from the first character of the value, or from the block when the key's line
  // holds no value. The order of the tests matters: only blocks and flow collections may go on
  // over further lines, so those two are handled before further lines are refused.
  DocumentValue valueOf(const std::string& text, std::size_t at, std::size_t next) const {
    const std::size_t number = lines[at].number;
    if (text.empty() || text[0] == '#') {
      // No value and no block: an empty string, not an error.
      if (next == at + 1)
        return {ValueKind::STRING, ""};
      // The block's first line alone decides between sequence and map.
      const std::string& first = lines[at + 1].content;
      const bool sequence = first == "-" || startsWith(first, "- ");
      return {sequence ? ValueKind::SEQUENCE : ValueKind::MAP, ""};
    }
    if (text[0] == '[' || text[0] == '{') {
      std::string flow = text;
      // Joined with line breaks, so that a '#' comment inside the collection ends with its own
      // line.
      for (std::size_t index = at + 1; index < next; ++index)
        flow += "\n" + lines[index].content;
      scanFlow(flow, number);
      return {text[0] == '[' ? ValueKind::SEQUENCE : ValueKind::MAP, ""};
    }
    if (next != at + 1)
      fail(lines[at + 1].number, "the value above goes on over this line");
    if (text[0] == '"' || text[0] == '\'')
      return {ValueKind::STRING, quoted(text, number)};
    // These characters begin anchors, aliases, block scalars and the like in YAML; taking them as
    // plain text would give a wrong value.
    if (std::strchr("&*|>%@`", text[0]) != nullptr)
      fail(number, shown(text.substr(0, 1)) + " starts no value this reader takes");
    // The space tells a sequence item from a negative number: "-5" goes on to plainKind.
    if (text == "-" || startsWith(text, "- "))
      return {ValueKind::SEQUENCE, ""};
    // A '#' starts a comment only after white space: "5 # px" gives "5", while "a#b" stays whole.
    // Without a comment the minimum is npos and substr takes it all.
    const std::size_t comment = std::min(text.find(" #"), text.find("\t#"));
    const std::string plain = trimmed(text.substr(0, comment));
    return {plainKind(plain), plain};
  }

  // A quoted scalar, then nothing but a comment.
  static std::string quoted(const std::string& text, std::size_t number) {
    std::string out;
    std::size_t at = 1;
    for (;; ++at) {
      if (at >= text.size())
        fail(number, "a quote that is not closed");
      const char c = text[at];
      // Tested before the closing quote, or 'it''s' would end after "it". The pair gives one
      // quote, and the extra step passes its second half.
      if (c == text[0] && text[0] == '\'' && at + 1 < text.size() && text[at + 1] == '\'') {
        out += '\'';
        ++at;
      } else if (c == text[0]) {
        break;
      } else if (c == '\\' && text[0] == '"') {
        // Moves onto the character after the backslash; the loop's own step then passes it. In
        // single quotes a backslash is ordinary text.
        out += escaped(text, ++at, number);
      } else {
        out += c;
      }
    }
    const std::string rest = trimmed(text.substr(at + 1));
    if (!rest.empty() && rest[0] != '#')
      fail(number, "text after the closing quote");
    return out;
  }

  static char escaped(const std::string& text, std::size_t at, std::size_t number) {
    char character = '\0';
    // The length is tested first because a text ending in a backslash puts at one past the last
    // character.
    if (at >= text.size() || !simpleEscape(text[at], character))
      fail(number, "an escape this reader does not take");
    return character;
  }

  // Brackets balanced, at most documentDepthLimit deep, and nothing after the
  // last but a comment. Iterative: the depth costs no stack.
  static void scanFlow(const std::string& text, std::size_t number) {
    // The brackets still open, innermost last. The text must begin with a bracket, so this can
    // only become empty again at the break below.
    std::string open;
    std::size_t at = 0;
    const auto here = [&] { return number + lineAt(text, at) - 1; };
    for (; at < text.size(); ++at) {
      const char c = text[at];
      if (c == '"' || c == '\'') {
        // Brackets inside quotes do not count, so the scan jumps to the closing quote.
        at = closingQuote(text, at);
        if (at == std::string::npos)
          fail(number, "a quote that is not closed");
      } else if (c == '#' && (at == 0 || isSpace(text[at - 1]))) {
        // Stops on the line break or the last character, and the loop's step moves past it.
        at = std::min(text.find('\n', at), text.size() - 1);
      } else if (c == '[' || c == '{') {
        if (open.size() >= static_cast<std::size_t>(documentDepthLimit))
          fail(here(), "nests deeper than " + std::to_string(documentDepthLimit) + " levels");
        open += c;
      } else if (c == ']' || c == '}') {
        // Each closer must match the innermost opener, so "[}" is refused although the counts
        // agree.
        if (open.empty() || open.back() != (c == ']' ? '[' : '{'))
          fail(here(), shown(std::string(1, c)) + " closes nothing");
        open.pop_back();
        if (open.empty())
          break;
      }
    }
    // Also guards the substr below: when nothing is left open, the loop ended at the break with at
    // on the last bracket.
    if (!open.empty())
      fail(number, shown(open.substr(0, 1)) + " is not closed");
    const std::string rest = trimmed(text.substr(at + 1));
    if (!rest.empty() && rest[0] != '#')
      fail(here(), "text after the closing bracket");
  }

  static std::size_t closingQuote(const std::string& text, std::size_t at) {
    const char quote = text[at];
    for (++at; at < text.size(); ++at) {
      // Skips the character after a backslash, so \" does not end the string. A doubled single
      // quote needs no such case: the first ends one string, the second opens the next, and
      // scanFlow still comes out at the right place.
      if (quote == '"' && text[at] == '\\')
        ++at;
      else if (text[at] == quote)
        return at;
    }
    return std::string::npos;
  }

  std::vector<Line> lines;
};

// XML as cv::FileStorage writes it: a declaration, comments, and one
// <opencv_storage> element whose child elements are the keys. An element holds
// either text (one scalar; a "quoted" string; several words are a sequence) or
// child elements (<_> items: a sequence; named ones: a map).
class XmlReader {
public:
  // Only a reference to the text is kept, so the text must outlive the reader. start is where the
  // declaration begins.
  XmlReader(const std::string& text, std::size_t start) : text(text), pos(start) {}

  DocumentEntries read() {
    skipPast("?>", "the <?xml declaration is not closed");
    skipMisc();
    const std::string root = "opencv_storage";
    // startTag steps over one character unseen, so the '<' must be checked first.
    if (!startsHere("<") || startTag() != root)
      fail("the document's element is not <opencv_storage>");
    TopLevel top;
    for (;;) {
      skipMisc();
      // Tested before the plain "<", which also matches an end tag.
      if (startsHere("</")) {
        endTag(root);
        break;
      }
      if (!startsHere("<"))
        fail(pos < text.size() ? "text beside the keys" : "</opencv_storage> is missing");
      const std::size_t keyAt = pos;
      const std::string key = startTag();
      if (key == "_")
        fail("a sequence where the document's keys belong");
      if (!top.add(key, element(key, 1))) {
        // element has already read past the value; going back makes the message name the line of
        // the repeated key.
        pos = keyAt;
        fail(givenTwice(key));
      }
    }
    skipMisc();
    if (pos != text.size())
      fail("content after </opencv_storage>");
    return top.take();
  }

private:
  // The line comes from pos, so pos must stand at the fault when this is called.
  [[noreturn]] void fail(const std::string& what) const { objtrack::fail(lineAt(text, pos), what); }

  bool startsHere(const char* head) const {
    return text.compare(pos, std::strlen(head), head) == 0;
  }

  void skipSpace() {
    while (pos < text.size() && isSpace(text[pos]))
      ++pos;
  }

  void skipPast(const char* end, const char* what) {
    // On a miss pos stays put, and the error names the line where the unclosed comment or
    // declaration starts.
    const std::size_t found = text.find(end, pos);
    if (found == std::string::npos)
      fail(what);
    pos = found + std::strlen(end);
  }

  void skipMisc() {
    for (;;) {
      skipSpace();
      if (!startsHere("<!--"))
        return;
      skipPast("-->", "a comment that is not closed");
    }
  }

  std::string name() {
    const std::size_t begin = pos;
    while (pos < text.size() && (std::isalnum(static_cast<unsigned char>(text[pos])) != 0 ||
                                 std::strchr("_-.:", text[pos]) != nullptr))
      ++pos;
    // Refusing an empty name also means the attribute loop in startTag moves on or fails at each
    // turn.
    if (pos == begin)
      fail("a tag or attribute without a name");
    return text.substr(begin, pos - begin);
  }

  // At '<': the element's name, its attributes passed over.
  std::string startTag() {
    ++pos;
    std::string tag = name();
    for (;;) {
      skipSpace();
      if (startsHere(">")) {
        ++pos;
        return tag;
      }
      if (startsHere("/>"))
        fail("an empty-element tag <" + cut(tag) + "/>");
      name();
      skipSpace();
      if (!startsHere("="))
        fail("an attribute without '='");
      ++pos;
      skipSpace();
      if (!startsHere("\"") && !startsHere("'"))
        fail("an attribute value that is not quoted");
      const char quote = text[pos++];
      // Searching for the same quote lets the value hold '>' or the other kind of quote.
      const std::size_t close = text.find(quote, pos);
      if (close == std::string::npos)
        fail("an attribute value that is not closed");
      pos = close + 1;
    }
  }

  void endTag(const std::string& tag) {
    // Past the "</" that the caller has seen.
    pos += 2;
    const std::string closed = name();
    if (closed != tag)
      fail("</" + cut(closed) + "> closes <" + cut(tag) + ">");
    skipSpace();
    if (!startsHere(">"))
      fail("</" + cut(closed) + " is not closed");
    ++pos;
  }

  // After the start tag of <tag>, up to and with its end tag. Each level of
  // recursion is one level of nesting, bounded.
  DocumentValue element(const std::string& tag, int depth) {
    std::string content;
    int keys = 0;
    int items = 0;
    for (;;) {
      const std::size_t open = text.find('<', pos);
      if (open == std::string::npos) {
        pos = text.size();
        fail("<" + cut(tag) + "> is not closed");
      }
      // Text on both sides of a comment is joined without a gap: "1<!-- x -->2" reads as the one
      // word "12".
      content.append(text, pos, open - pos);
      pos = open;
      if (startsHere("<!--")) {
        skipPast("-->", "a comment that is not closed");
      } else if (startsHere("</")) {
        endTag(tag);
        break;
      } else if (startsHere("<!") || startsHere("<?")) {
        fail("markup this reader does not take");
      } else {
        if (depth >= documentDepthLimit)
          fail("nests deeper than " + std::to_string(documentDepthLimit) + " levels");
        const std::string child = startTag();
        ++(child == "_" ? items : keys);
        // The child's value is dropped; the call checks its markup and moves pos past its end tag.
        element(child, depth + 1);
      }
    }
    if (keys + items == 0)
      return scalar(content);
    // The white space that indents child elements is allowed, any other text is not.
    if (!trimmed(content).empty())
      fail("<" + cut(tag) + "> holds text beside elements");
    if (keys > 0 && items > 0)
      fail("<" + cut(tag) + "> holds both <_> items and keys");
    return {items > 0 ? ValueKind::SEQUENCE : ValueKind::MAP, ""};
  }

  // An element's text: no word is an empty string, several are a sequence.
  DocumentValue scalar(const std::string& content) const {
    // Holds the last word read, so it is the result only when there was just one: "0.1 0.2" counts
    // two words and becomes a sequence.
    DocumentValue value{ValueKind::STRING, ""};
    int words = 0;
    std::size_t at = 0;
    for (;;) {
      while (at < content.size() && isSpace(content[at]))
        ++at;
      if (at >= content.size())
        break;
      ++words;
      if (content[at] == '"') {
        const std::size_t close = content.find('"', at + 1);
        if (close == std::string::npos)
          fail("a quote that is not closed");
        // Decoded after the closing quote is found, so a &quot; inside does not end the string.
        value = {ValueKind::STRING, decoded(content.substr(at + 1, close - at - 1))};
        at = close + 1;
        if (at < content.size() && !isSpace(content[at]))
          fail("text right after a closing quote");
        continue;
      }
      const std::size_t begin = at;
      while (at < content.size() && !isSpace(content[at]))
        if (content[at++] == '"')
          fail("a quote inside a word");
      // Decoded after the split, so a reference to a space does not break the word. The kind is
      // judged on the decoded text: "&#49;" is the INTEGER 1.
      const std::string word = decoded(content.substr(begin, at - begin));
      value = {plainKind(word), word};
    }
    if (words > 1)
      return {ValueKind::SEQUENCE, ""};
    return value;
  }

  // Text with its character and entity references replaced.
  std::string decoded(const std::string& raw) const {
    std::string out;
    for (std::size_t at = 0; at < raw.size(); ++at) {
      if (raw[at] != '&') {
        out += raw[at];
        continue;
      }
      // The longest code point references, such as "&#x10FFFF;", have their semicolon 9 characters
      // on. The bound keeps a stray '&' from pairing with a distant semicolon.
      const std::size_t semicolon = raw.find(';', at);
      if (semicolon == std::string::npos || semicolon - at > 10)
        fail("an '&' that starts no reference");
      const std::string entity = raw.substr(at + 1, semicolon - at - 1);
      // Continues after the semicolon, so replaced text is not decoded again: "&amp;lt;" gives
      // "&lt;".
      at = semicolon;
      const std::pair<const char*, char> named[] = {
          {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
      const auto found = std::find_if(std::begin(named), std::end(named),
                                      [&](const auto& pair) { return entity == pair.first; });
      if (found != std::end(named)) {
        out += found->second;
        continue;
      }
      appendUtf8(out, characterReference(entity));
    }
    return out;
  }

  unsigned long characterReference(const std::string& entity) const {
    // "#x41" leaves the digits "41", read in base 16 as 65, the letter A.
    const bool hex = startsWith(entity, "#x");
    // "&;" names nothing: no digits after a '#' that is not there either.
    const std::string digits = startsWith(entity, "#") ? entity.substr(hex ? 2 : 1) : "";
    const bool valid = !digits.empty() && std::all_of(digits.begin(), digits.end(), [&](char c) {
      return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : isDigit(c);
    });
    // The digits were checked, so strtoul sees no sign or space, and decoded's length bound keeps
    // them from overflowing. Malformed references become 0, which isCodePoint refuses.
    const unsigned long value = valid ? std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10) : 0;
    if (!isCodePoint(value))
      fail("&" + cut(entity) + "; is no reference this reader takes");
    return value;
  }

  const std::string& text;
  std::size_t pos;
};

// JSON as cv::FileStorage writes it, and as it reads it: numbers in C's syntax
// (010, 0x10, +5, .5), a comma allowed before a closing bracket.
class JsonReader {
public:
  JsonReader(const std::string& text, std::size_t start) : text(text), pos(start) {}

  DocumentEntries read() {
    TopLevel top;
    // Starts on the '{' that parseStorageDocument found; nested objects are passed no TopLevel.
    object(0, &top);
    skipSpace();
    if (pos != text.size())
      fail("content after the closing '}'");
    return top.take();
  }

private:
  [[noreturn]] void fail(const std::string& what) const { objtrack::fail(lineAt(text, pos), what); }

  // '\0' can stand for the end of the text because parseStorageDocument refuses a document that
  // holds one.
  char peek() const { return pos < text.size() ? text[pos] : '\0'; }

  void skipSpace() {
    while (pos < text.size() && isSpace(text[pos]))
      ++pos;
  }

  // At '{'; the entries go into top when it is given (the top level only).
  void object(int depth, TopLevel* top) {
    ++pos;
    skipSpace();
    // The empty object is settled here, since the loop demands a key.
    if (peek() == '}') {
      ++pos;
      return;
    }
    for (;;) {
      skipSpace();
      if (peek() != '"')
        fail("a key that is not a quoted string");
      const std::size_t keyAt = pos;
      const std::string key = string();
      skipSpace();
      if (peek() != ':')
        fail("no ':' after the key " + shown(key));
      ++pos;
      DocumentValue entry = readValue(depth);
      if (top != nullptr && !top->add(key, std::move(entry))) {
        // Back to the key, so that the message names its line and not the end of its value.
        pos = keyAt;
        fail(givenTwice(key));
      }
      if (closed('}'))
        return;
    }
  }

  void array(int depth) {
    ++pos;
    skipSpace();
    if (peek() == ']') {
      ++pos;
      return;
    }
    // At least one value is read, as the empty array returned above. In "[,]" readValue finds an
    // empty word and refuses it.
    do
      readValue(depth);
    while (!closed(']'));
  }

  // After an entry or an item: true past the closing bracket, false past a
  // comma that more follows.
  bool closed(char bracket) {
    // For "[1, 2,]" the call after 1 passes the comma, sees 2 and returns false; the call after 2
    // passes the comma, sees the bracket and returns true.
    skipSpace();
    if (peek() == ',') {
      ++pos;
      skipSpace();
    } else if (peek() != bracket) {
      fail(std::string("a ',' or '") + bracket + "' is missing");
    }
    if (peek() != bracket)
      return false;
    ++pos;
    return true;
  }

  // A value inside a collection depth levels deep. Each level of recursion is
  // one level of nesting, bounded.
  DocumentValue readValue(int depth) {
    skipSpace();
    const char c = peek();
    if (c == '{' || c == '[') {
      // Checked before recursing, so a deeply nested document ends in an error and not in an
      // exhausted stack.
      if (depth >= documentDepthLimit)
        fail("nests deeper than " + std::to_string(documentDepthLimit) + " levels");
      if (c == '{')
        object(depth + 1, nullptr);
      else
        array(depth + 1);
      return {c == '{' ? ValueKind::MAP : ValueKind::SEQUENCE, ""};
    }
    if (c == '"')
      return {ValueKind::STRING, string()};
    const std::size_t begin = pos;
    // The word ends before white space, a separator or a closing bracket, which is left for closed
    // to judge.
    while (pos < text.size() && !isSpace(text[pos]) && std::strchr(",]}:", text[pos]) == nullptr)
      ++pos;
    const std::string word = text.substr(begin, pos - begin);
    const ValueKind kind = plainKind(word);
    // Bare words such as true and null are refused here, and so is the empty word at the end of
    // the text.
    if (kind == ValueKind::STRING)
      fail(shown(word) + " is no value");
    return {kind, word};
  }

  // At '"': the string, unescaped.
  std::string string() {
    std::string out;
    ++pos;
    for (;;) {
      if (pos >= text.size())
        fail("a string that is not closed");
      const char c = text[pos++];
      if (c == '"')
        return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      // peek is used because the text may end right after the backslash. pos then goes one past
      // the end, and the escape is refused before anything reads there.
      const char name = peek();
      char character = '\0';
      ++pos;
      if (name == 'u')
        appendUtf8(out, unicodeEscape());
      else if (simpleEscape(name, character))
        out += character;
      else
        fail("an escape this reader does not take");
    }
  }

  // After "\u": the character, a surrogate pair joined.
  unsigned long unicodeEscape() {
    unsigned long value = hexDigits();
    if (value >= 0xd800 && value < 0xdc00 && text.compare(pos, 2, "\\u") == 0) {
      pos += 2;
      const unsigned long low = hexDigits();
      if (low >= 0xdc00 && low < 0xe000)
        value = 0x10000 + ((value - 0xd800) << 10) + (low - 0xdc00);
    }
    if (!isCodePoint(value))
      fail("\\u escapes no character this reader takes");
    return value;
  }

  unsigned long hexDigits() {
    const std::string digits = text.substr(pos, 4);
    // strtoul alone would also take a sign, leading spaces or fewer digits. The size test catches
    // a text that ends too soon.
    if (digits.size() != 4 || !std::all_of(digits.begin(), digits.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        }))
      fail("\\u needs four hexadecimal digits");
    pos += 4;
    return std::strtoul(digits.c_str(), nullptr, 16);
  }

  const std::string& text;
  std::size_t pos;
};

} // namespace

DocumentEntries parseStorageDocument(const std::string& text) {
  // Done before any reader runs: peek's end mark, the strchr tests and plainKind's use of c_str
  // all rely on there being no NUL.
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos)
    fail(lineAt(text, nul), "a NUL byte");
  // A UTF-8 byte order mark takes three bytes and is passed over. YamlReader needs no start, since
  // it drops the whole first line.
  const std::size_t start = text.rfind("\xef\xbb\xbf", 0) == 0 ? 3 : 0;
  if (text.compare(start, 5, "%YAML") == 0)
    return YamlReader(text).read();
  if (text.compare(start, 5, "<?xml") == 0)
    return XmlReader(text, start).read();
  if (text.compare(start, 1, "{") == 0)
    return JsonReader(text, start).read();
  fail(1, "the document starts with none of %YAML, <?xml and {");
}

DocumentEntries readStorageDocument(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  // A file that cannot be opened gives the same empty result as a document without keys, so
  // callers that must tell them apart check the file first.
  if (!file.is_open())
    return DocumentEntries();
  std::string text;
  char chunk[1 << 14];
  // Stops as soon as the limit is passed, so at most one chunk too many is held in memory however
  // large the file is.
  while (file && text.size() <= documentByteLimit) {
    file.read(chunk, sizeof chunk);
    // The last read usually comes up short and sets the stream's fail state, but the bytes it did
    // get still count.
    text.append(chunk, static_cast<std::size_t>(file.gcount()));
  }
  if (text.size() > documentByteLimit)
    cv::error(cv::Error::StsParseError,
              "the document is larger than " + std::to_string(documentByteLimit) + " bytes",
              "readStorageDocument", __FILE__, __LINE__);
  return parseStorageDocument(text);
}

// The pointer leads into entries and holds only while that list lives unchanged; it is null for a
// key that is not there.
const DocumentValue* findEntry(const DocumentEntries& entries, const std::string& key) {
  const auto found = std::find_if(entries.begin(), entries.end(),
                                  [&](const auto& entry) { return entry.first == key; });
  return found == entries.end() ? nullptr : &found->second;
}

} // namespace objtrack
