/*
 * Guesses letters from design names folder by folder, then decides whether the zip as a whole
 * spells an alphabet. detect_alphabets groups the designs by folder and hands each folder's names
 * to a FolderReader, whose constructor learns what the names share (prefix, suffix, glued styles)
 * before letters() reads each name against that. The letters of all folders meet in one map, where
 * the first member to claim a letter keeps it, and only then are the counts weighed against the
 * limits. A letter keeps its own case unless a word such as lower or caps sets it.
 */
#include "scan/alphabet.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "archive/zip.h"
#include "common/text.h"
#include "scan/unicode_case.h"

namespace skein {

namespace {

struct LetterName {
  std::string_view name;
  std::string_view letter;
};

// Spelled-out names of signs and digits, as font makers name the files of letters they can't
// put in a file name.
constexpr std::array<LetterName, 53> kLetterNames = {{
    {"exclamation", "!"}, {"exclam", "!"},     {"excl", "!"},     {"exc", "!"},
    {"question", "?"},    {"quest", "?"},      {"qmark", "?"},    {"period", "."},
    {"dot", "."},         {"fullstop", "."},   {"stop", "."},     {"comma", ","},
    {"colon", ":"},       {"semicolon", ";"},  {"semi", ";"},     {"apostrophe", "'"},
    {"apos", "'"},        {"quote", "\""},     {"dquote", "\""},  {"quotes", "\""},
    {"hyphen", "-"},      {"dash", "-"},       {"minus", "-"},    {"ampersand", "&"},
    {"amp", "&"},         {"and", "&"},        {"at", "@"},       {"hash", "#"},
    {"pound", "#"},       {"dollar", "$"},     {"percent", "%"},  {"plus", "+"},
    {"equal", "="},       {"equals", "="},     {"slash", "/"},    {"backslash", "\\"},
    {"lparen", "("},      {"rparen", ")"},     {"asterisk", "*"}, {"star", "*"},
    {"underscore", "_"},  {"heart", "\u2665"}, {"tilde", "~"},    {"zero", "0"},
    {"one", "1"},         {"two", "2"},        {"three", "3"},    {"four", "4"},
    {"five", "5"},        {"six", "6"},        {"seven", "7"},    {"eight", "8"},
    {"nine", "9"},
}};

// Words beside a letter that say which case it has. letter_of compares them with lower-cased
// words, so they must be written in lower case here.
constexpr std::array<std::string_view, 7> kLowerCaseWords = {"lc",    "sm",    "min",      "lower",
                                                             "small", "lcase", "lowercase"};
constexpr std::array<std::string_view, 8> kUpperCaseWords = {
    "uc", "cap", "caps", "upper", "ucase", "capital", "capitals", "uppercase"};
// Searched for anywhere in the lower-cased zip name, so alpha also matches MyAlphabet.zip.
constexpr std::array<std::string_view, 4> kAlphabetHints = {"alpha", "font", "letter", "abc"};

// A folder of letters has at least this many; fewer names can't show a shared style.
constexpr std::size_t kLeastThreshold = 3;
constexpr std::size_t kLeastDesignGroups = 5;
constexpr std::size_t kLeastStyleLetters = 5;
constexpr std::size_t kLeastStyles = 2;

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& words, std::string_view w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

bool is_case_word(std::string_view lw) {
  return is_one_of(kLowerCaseWords, lw) || is_one_of(kUpperCaseWords, lw);
}

std::optional<std::string_view> named_letter(std::string_view lw) {
  for (const auto& row : kLetterNames)
    if (row.name == lw) return row.letter;
  return std::nullopt;
}

char32_t ascii_folded(char32_t c) {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

bool is_one_character(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  next_scalar(text, pos);
  return pos == text.size();
}

bool is_alphanumeric(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_style_trim(char c) {
  return c == ' ' || c == '-' || c == '_' || c == '.';
}

bool is_word_separator(char32_t c) {
  return c == '-' || c == '.' || c == '_' || is_unicode_space(c);
}

// What one folder of design groups contributes.
struct FolderLetters {
  std::vector<std::pair<std::size_t, std::string>> pairs;  // (position of the name, letter)
};

class FolderReader {
 public:
  explicit FolderReader(const std::vector<std::string>& names) : names_(names) {
    std::size_t n = names.size();
    if (n >= 3) {
      prefix_ = common_prefix_ignoring_case(names);
      std::vector<std::string> reversed;
      reversed.reserve(n);
      for (const auto& name : names)
        reversed.push_back(reversed_by_characters(name));
      // The shared ending is found as the shared beginning of the reversed names, then turned
      // back.
      suffix_ = reversed_by_characters(common_prefix_ignoring_case(reversed));
    }
    std::size_t shortest = names.empty() ? 0 : names.front().size();
    for (const auto& name : names)
      shortest = std::min(shortest, name.size());
    // Some bytes of the shortest name must be left after the cut: with A, AB and ABC the prefix A
    // would use up the first name, so it is dropped. The suffix is dropped when the two together
    // would cover the shortest name, for they could then overlap in it.
    if (prefix_.size() >= shortest) prefix_.clear();
    if (prefix_.size() + suffix_.size() >= shortest) suffix_.clear();
    lower_prefix_ = unicode_lowered(prefix_);
    lower_suffix_ = unicode_lowered(suffix_);

    // Must follow the final choice of prefix, since letter_of strips the same prefix before it
    // looks a style up.
    for (const auto& name : names)
      ++style_counts_[style_part(strip_prefix_ignoring_case(prefix_, name))];
    // A style must be shared by a quarter of the folder, rounded up, but by no fewer than three
    // names: 12 names need 3, 13 need 4 and 26 need 7.
    auto quarter = static_cast<std::size_t>(std::ceil(static_cast<double>(n) * 0.25));
    threshold_ = quarter < 4 ? kLeastThreshold : quarter;
  }

  FolderLetters letters() const {
    FolderLetters out;
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (auto letter = letter_of(names_[i])) out.pairs.emplace_back(i, std::move(*letter));
    return out;
  }

 private:
  std::optional<std::string> letter_of(std::string_view name) const {
    // The strict size checks keep core from becoming empty, and the suffix is tested on what the
    // prefix left.
    std::string_view core = name;
    if (!prefix_.empty() && core.size() > prefix_.size() &&
        unicode_lowered(core).starts_with(lower_prefix_))
      core.remove_prefix(prefix_.size());
    if (!suffix_.empty() && core.size() > suffix_.size() &&
        unicode_lowered(core).ends_with(lower_suffix_))
      core.remove_suffix(suffix_.size());

    std::vector<std::string> words = letter_words(core);
    std::vector<std::string> lowered;
    lowered.reserve(words.size());
    bool lower_mark = false;
    bool upper_mark = false;
    for (const auto& w : words) {
      lowered.push_back(unicode_lowered(w));
      lower_mark = lower_mark || is_one_of(kLowerCaseWords, lowered.back());
      upper_mark = upper_mark || is_one_of(kUpperCaseWords, lowered.back());
    }
    // Words are tried from the last to the first, passing over case words: in "Rose B lower" the B
    // is found once lower is skipped, and Rose is not reached.
    for (std::size_t k = words.size(); k-- > 0;) {
      if (is_case_word(lowered[k])) continue;
      if (auto letter = named_letter(lowered[k])) return std::string(*letter);
      if (is_one_character(words[k])) {
        // A lower-case word wins when both kinds are present; with neither, the letter stays as
        // written. So "B lower" gives b and "b caps" gives B.
        if (lower_mark) return lowered[k];
        if (upper_mark) return unicode_uppered(words[k]);
        return words[k];
      }
    }
    // A sign alone, such as "-", is a word of no words.
    if (is_one_character(core)) return std::string(core);

    // A letter glued to a style that enough names of the folder share: Abold, Bbold, Cbold.
    std::string s = strip_prefix_ignoring_case(prefix_, name);
    if (s.empty()) return std::nullopt;
    std::size_t pos = 0;
    char32_t c = next_scalar(s, pos);
    if (!is_alphanumeric(c)) return std::nullopt;
    std::string r = style_part(s);
    if (r.empty()) return std::nullopt;
    // The constructor counted this same key for this name, so the count includes the name itself.
    // In a folder of Abold, Bbold, Cbold and Readme no suffix is shared by all; bold counts 3 and
    // gives A, B and C, while eadme counts 1 and gives nothing.
    auto count = style_counts_.find(r);
    if (count == style_counts_.end() || count->second < threshold_) return std::nullopt;
    return s.substr(0, pos);
  }

  // A reference, so the list must outlive the reader; detect_alphabets keeps it in a local for
  // that long.
  const std::vector<std::string>& names_;
  std::string prefix_;
  std::string suffix_;
  std::string lower_prefix_;
  std::string lower_suffix_;
  std::map<std::string, std::size_t> style_counts_;
  std::size_t threshold_ = kLeastThreshold;
};

}  // namespace

std::string common_prefix_ignoring_case(const std::vector<std::string>& names) {
  if (names.empty() || names.front().empty()) return {};
  const std::string& first = names.front();
  // Each character of the first name with the byte offset just past it.
  std::vector<std::pair<char32_t, std::size_t>> chars;
  for (std::size_t pos = 0; pos < first.size();) {
    char32_t c = next_scalar(first, pos);
    chars.emplace_back(ascii_folded(c), pos);
  }
  // Starts as the byte count, which is never below the character count, then shrinks to the
  // shortest run that a name shares with the first.
  std::size_t k = first.size();
  for (const auto& name : names) {
    std::size_t shared = 0;
    for (std::size_t pos = 0; shared < chars.size() && shared < k && pos < name.size();) {
      if (ascii_folded(next_scalar(name, pos)) != chars[shared].first) break;
      ++shared;
    }
    k = std::min(k, shared);
    // Also keeps chars[k - 1] below from reaching before the first entry.
    if (k == 0) return {};
  }
  k = std::min(k, chars.size());
  // k counts characters while the stored offset counts bytes. For Font A, font b and FONT C, k is
  // 5 and the result is "Font ".
  return first.substr(0, chars[k - 1].second);
}

std::string reversed_by_characters(std::string_view text) {
  // Holds whole characters, so the bytes of a multi-byte one keep their order when the text is
  // turned round.
  std::vector<std::string_view> chars;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t start = pos;
    next_scalar(text, pos);
    chars.push_back(text.substr(start, pos - start));
  }
  std::string out;
  out.reserve(text.size());
  for (auto it = chars.rbegin(); it != chars.rend(); ++it)
    out += *it;
  return out;
}

std::string strip_prefix_ignoring_case(std::string_view prefix, std::string_view name) {
  if (prefix.empty()) return std::string(name);
  if (!unicode_lowered(name).starts_with(unicode_lowered(prefix))) return std::string(name);
  // Lower-casing can change a character's length in bytes, so a name may match and still be
  // shorter than the prefix; min keeps substr from throwing.
  return std::string(name.substr(std::min(prefix.size(), name.size())));
}

std::string style_part(std::string_view text) {
  if (text.empty()) return {};
  std::size_t pos = 0;
  next_scalar(text, pos);
  std::string_view rest = text.substr(pos);
  while (!rest.empty() && is_style_trim(rest.front()))
    rest.remove_prefix(1);
  while (!rest.empty() && is_style_trim(rest.back()))
    rest.remove_suffix(1);
  return unicode_lowered(rest);
}

std::vector<std::string> letter_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t begin = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t start = pos;
    if (is_word_separator(next_scalar(text, pos))) {
      if (start > begin) words.emplace_back(text.substr(begin, start - begin));
      begin = pos;
    }
  }
  if (text.size() > begin) words.emplace_back(text.substr(begin));
  return words;
}

bool letter_class_order(std::string_view a, std::string_view b) {
  auto letter_class = [](std::string_view s) {
    if (s.empty()) return 3;
    char c = s.front();
    if (c >= 'A' && c <= 'Z') return 0;
    if (c >= 'a' && c <= 'z') return 1;
    if (c >= '0' && c <= '9') return 2;
    return 3;
  };
  int ca = letter_class(a);
  int cb = letter_class(b);
  if (ca != cb) return ca < cb;
  return a < b;
}

std::optional<Alphabet> detect_alphabets(const std::vector<ZipGroup>& groups,
                                         std::string_view zip_name) {
  // The keys are views of the groups' own folder strings, and iteration goes in folder order, the
  // top folder first.
  std::map<std::string_view, std::vector<const ZipGroup*>> folders;
  std::size_t design_groups = 0;
  for (const auto& group : groups) {
    if (group.artwork) continue;
    folders[group.folder].push_back(&group);
    ++design_groups;
  }
  if (design_groups < kLeastDesignGroups) return std::nullopt;

  std::map<std::string, std::string> letters;  // letter → member, exact bytes
  std::size_t named = 0;
  std::vector<std::string> styles;
  for (const auto& [folder, members] : folders) {
    std::vector<std::string> names;
    names.reserve(members.size());
    for (const ZipGroup* g : members)
      names.push_back(g->name);
    FolderLetters found = FolderReader(names).letters();

    // Views into found.pairs: the count must be taken before the loop below moves the letters
    // away.
    std::set<std::string_view> distinct;
    for (const auto& pair : found.pairs)
      distinct.insert(pair.second);
    if (distinct.size() >= kLeastStyleLetters && !folder.empty())
      styles.emplace_back(member_file_name(folder));

    // Counts repeats too, so two folders of the same 26 letters add 52 here but only 26 to the
    // map.
    named += found.pairs.size();
    for (auto& [position, letter] : found.pairs) {
      const auto& entries = members[position]->entries;
      // The first folder in order keeps a letter; A and a are different keys.
      if (letters.contains(letter)) continue;
      letters.emplace(std::move(letter), entries.empty() ? std::string() : entries.front());
    }
  }

  if (styles.size() < kLeastStyles) styles.clear();
  std::string lower_name = unicode_lowered(zip_name);
  bool hint = std::any_of(kAlphabetHints.begin(), kAlphabetHints.end(), [&](std::string_view h) {
    return lower_name.find(h) != std::string::npos;
  });
  double ratio = static_cast<double>(named) / static_cast<double>(design_groups);
  std::size_t distinct = letters.size();
  // Of 20 designs, 11 that name different letters give a ratio of 0.55: too little for the first
  // test, enough for the second when the zip's name has a hint.
  bool alphabet = (distinct >= 12 && ratio >= 0.6) || (hint && ratio >= 0.5 && distinct >= 5);
  if (!alphabet) return std::nullopt;

  // Copied because map keys are const and can't be moved from, and sorted anew because the map's
  // bytewise order puts 0 before A.
  std::vector<std::pair<std::string, std::string>> ordered(letters.begin(), letters.end());
  std::sort(ordered.begin(), ordered.end(),
            [](const auto& a, const auto& b) { return letter_class_order(a.first, b.first); });
  Alphabet out;
  out.chars.reserve(ordered.size());
  out.entries.reserve(ordered.size());
  for (auto& [letter, member] : ordered) {
    out.chars.push_back(std::move(letter));
    out.entries.push_back(std::move(member));
  }
  std::set<std::string> formats;
  for (const auto& group : groups)
    if (!group.artwork) formats.insert(group.formats.begin(), group.formats.end());
  out.formats.assign(formats.begin(), formats.end());
  out.styles = std::move(styles);
  return out;
}

}  // namespace skein
