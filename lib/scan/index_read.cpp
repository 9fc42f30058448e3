// Reading the index and the places back: stored records from the JSON text in one pass, without
// an intermediate document. An error names what failed, in which record type, and where.
#include "scan/index_file.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <limits>
#include <span>
#include <string>
#include <tuple>
#include <utility>

#include <fmt/format.h>
#include <simdjson.h>

#include "scan/index_fields.h"

namespace skein {

namespace {

namespace od = simdjson::ondemand;

// Where a token lies in the text, as "line L column C" (both from 1, columns in bytes).
std::string location(std::string_view text, const char* at) {
  std::size_t offset = text.size();
  if (at >= text.data() && at <= text.data() + text.size())
    offset = static_cast<std::size_t>(at - text.data());
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format("line {} column {}", line, offset - line_start + 1);
}

const char* token_of(od::value& v) {
  return v.raw_json_token().data();
}

// A scalar's token without the white space simdjson leaves after it.
std::string_view scalar_token(od::value& v) {
  std::string_view t = v.raw_json_token();
  while (!t.empty() &&
         (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r'))
    t.remove_suffix(1);
  return t;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Failure<std::string> expected(od::value& v, std::string_view what) const {
    return fail(fmt::format("expected {} at {}", what, location(text_, token_of(v))));
  }
  Failure<std::string> malformed(const char* at) const {
    return fail(fmt::format("malformed JSON at {}", location(text_, at)));
  }
  std::string where(const char* at) const { return location(text_, at); }

 private:
  std::string_view text_;
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The JSON number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
struct NumberShape {
  bool valid = false;
  bool plain_integer = false;  // digits only: no sign, fraction or exponent
};

NumberShape number_shape(std::string_view t) {
  std::size_t i = 0, n = t.size();
  bool sign = false;
  if (i < n && t[i] == '-') {
    sign = true;
    ++i;
  }
  if (i == n || !is_digit(t[i])) return {};
  if (t[i] == '0') {
    ++i;
  } else {
    while (i < n && is_digit(t[i]))
      ++i;
  }
  bool more = false;
  if (i < n && t[i] == '.') {
    more = true;
    ++i;
    if (i == n || !is_digit(t[i])) return {};
    while (i < n && is_digit(t[i]))
      ++i;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    more = true;
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (i == n || !is_digit(t[i])) return {};
    while (i < n && is_digit(t[i]))
      ++i;
  }
  if (i != n) return {};
  return {true, !sign && !more};
}

// For a well-formed number out of a float's range: whether it is too large (rather than too
// close to zero). Its magnitude is about 10^(p + e), where p places the first significant digit.
bool beyond_largest(std::string_view t) {
  std::size_t i = t[0] == '-' ? 1 : 0;
  long p = 0;
  bool found = false;
  std::size_t int_start = i;
  while (i < t.size() && is_digit(t[i]))
    ++i;
  for (std::size_t k = int_start; k < i; ++k) {
    if (t[k] != '0') {
      p = static_cast<long>(i - k) - 1;
      found = true;
      break;
    }
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    std::size_t frac_start = i;
    while (i < t.size() && is_digit(t[i])) {
      if (!found && t[i] != '0') {
        p = -static_cast<long>(i - frac_start) - 1;
        found = true;
      }
      ++i;
    }
  }
  long e = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool negative = false;
    if (t[i] == '+' || t[i] == '-') negative = t[i++] == '-';
    for (; i < t.size(); ++i)
      e = std::min(e * 10 + (t[i] - '0'), 1'000'000L);
    if (negative) e = -e;
  }
  return found && p + e >= 0;
}

template <class F>
Result<F> read_float(const Reader& r, od::value& v) {
  std::string_view t = scalar_token(v);
  if (!number_shape(t).valid) return r.expected(v, "a number");
  F value{};
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec == std::errc::result_out_of_range) {
    bool negative = t[0] == '-';
    value = beyond_largest(t) ? std::numeric_limits<F>::infinity() : F{0};
    if (negative) value = -value;
  } else if (ec != std::errc{} || end != t.data() + t.size()) {
    return r.expected(v, "a number");
  }
  return value;
}

Result<std::uint64_t> read_unsigned(const Reader& r, od::value& v, std::uint64_t max,
                                    std::string_view what) {
  std::string_view t = scalar_token(v);
  if (!number_shape(t).plain_integer) return r.expected(v, what);
  std::uint64_t value = 0;
  for (char c : t) {
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return r.expected(v, what);
    value = value * 10 + digit;
  }
  return value;
}

Result<std::uint64_t> read_u64(const Reader& r, od::value& v) {
  return read_unsigned(r, v, UINT64_MAX, "a non-negative integer that fits in 64 bits");
}

Result<std::uint32_t> read_color(const Reader& r, od::value& v) {
  auto value = TRY(read_unsigned(r, v, UINT32_MAX, "an integer from 0 to 4294967295"));
  return static_cast<std::uint32_t>(value);
}

Result<bool> read_bool(const Reader& r, od::value& v) {
  bool value = false;
  if (v.get_bool().get(value)) return r.expected(v, "true or false");
  return value;
}

// Null reads as none; anything else must be what the field holds.
Result<bool> is_none(const Reader& r, od::value& v) {
  bool null = false;
  if (v.is_null().get(null)) return r.expected(v, "null or a value");
  return null;
}

// Fills `out` in place. Counting an array first would cost a second pass over it, so only
// the caller's guess of a usual length is reserved.
template <class T, class Each>
Result<void> read_list_into(const Reader& r, od::value& v, std::string_view what, std::size_t usual,
                            std::vector<T>& out, Each&& each) {
  od::array array;
  if (v.get_array().get(array)) return r.expected(v, what);
  out.clear();
  bool reserved = false;
  for (auto element : array) {
    od::value item;
    if (std::move(element).get(item)) return r.malformed(token_of(v));
    if (!reserved) {
      out.reserve(usual);
      reserved = true;
    }
    TRY(each(item, out.emplace_back()));
  }
  return {};
}

Result<void> read_text_into(const Reader& r, od::value& v, std::string& out) {
  std::string_view s;
  if (v.get_string().get(s)) return r.expected(v, "a string");
  out.assign(s);
  return {};
}

// Null reads as none; anything else is read in place by `read`.
template <class T, class Read>
Result<void> read_nullable(const Reader& r, od::value& v, std::optional<T>& out, Read&& read) {
  if (TRY(is_none(r, v))) {
    out.reset();
    return {};
  }
  return read(out.emplace());
}

// An unknown key's value is skipped, but must still be well-formed JSON.
Result<void> skip_value(const Reader& r, od::value& v) {
  od::json_type type;
  if (v.type().get(type)) return r.malformed(token_of(v));
  switch (type) {
    case od::json_type::object: {
      od::object object;
      if (v.get_object().get(object)) return r.malformed(token_of(v));
      for (auto f : object) {
        od::field field;
        std::string_view key;
        if (std::move(f).get(field) || field.unescaped_key().get(key))
          return r.malformed(token_of(v));
        TRY(skip_value(r, field.value()));
      }
      return {};
    }
    case od::json_type::array: {
      od::array array;
      if (v.get_array().get(array)) return r.malformed(token_of(v));
      for (auto element : array) {
        od::value item;
        if (std::move(element).get(item)) return r.malformed(token_of(v));
        TRY(skip_value(r, item));
      }
      return {};
    }
    case od::json_type::string: {
      std::string_view s;
      if (v.get_string().get(s)) return r.malformed(token_of(v));
      return {};
    }
    case od::json_type::number:
      if (!number_shape(scalar_token(v)).valid) return r.malformed(token_of(v));
      return {};
    case od::json_type::boolean: {
      bool b;
      if (v.get_bool().get(b)) return r.malformed(token_of(v));
      return {};
    }
    case od::json_type::null: {
      bool null = false;
      if (v.is_null().get(null) || !null) return r.malformed(token_of(v));
      return {};
    }
  }
  return r.malformed(token_of(v));
}

Result<void> read_path(const Reader& r, od::value& v, std::filesystem::path& out) {
  std::string_view s;
  if (v.get_string().get(s)) return r.expected(v, "a path as a string");
  out.assign(s);
  return {};
}

// Designs mostly have a handful of colours; artwork lists at most 24.
constexpr std::size_t kUsualThreads = 8;
constexpr std::size_t kUsualColors = 8;

// One stored value into its member, by the member's type.
Result<void> read_value(const Reader& r, od::value& v, std::string& out) {
  return read_text_into(r, v, out);
}
Result<void> read_value(const Reader& r, od::value& v, FoundKind& out) {
  std::string_view s;
  if (v.get_string().get(s)) return r.expected(v, "a string");
  out = found_kind_named(s);
  return {};
}
Result<void> read_value(const Reader& r, od::value& v, std::filesystem::path& out) {
  return read_path(r, v, out);
}
Result<void> read_value(const Reader& r, od::value& v, std::uint64_t& out) {
  out = TRY(read_u64(r, v));
  return {};
}
Result<void> read_value(const Reader& r, od::value& v, std::uint32_t& out) {
  out = TRY(read_color(r, v));
  return {};
}
Result<void> read_value(const Reader& r, od::value& v, float& out) {
  out = TRY(read_float<float>(r, v));
  return {};
}
Result<void> read_value(const Reader& r, od::value& v, double& out) {
  out = TRY(read_float<double>(r, v));
  return {};
}
Result<void> read_value(const Reader& r, od::value& v, bool& out) {
  out = TRY(read_bool(r, v));
  return {};
}
template <class T>
Result<void> read_value(const Reader& r, od::value& v, std::optional<T>& out);
template <StoredRecord Record>
Result<void> read_value(const Reader& r, od::value& v, Record& out);

Result<void> read_value(const Reader& r, od::value& v, std::vector<std::string>& out) {
  return read_list_into(r, v, "an array of strings", 1, out,
                        [&](od::value& item, std::string& s) { return read_value(r, item, s); });
}
Result<void> read_value(const Reader& r, od::value& v, std::vector<std::uint32_t>& out) {
  return read_list_into(r, v, "an array of colours", kUsualColors, out,
                        [&](od::value& item, std::uint32_t& c) { return read_value(r, item, c); });
}
Result<void> read_value(const Reader& r, od::value& v, std::vector<Thread>& out) {
  return read_list_into(r, v, "an array of threads", kUsualThreads, out,
                        [&](od::value& item, Thread& t) { return read_value(r, item, t); });
}

template <class T>
Result<void> read_value(const Reader& r, od::value& v, std::optional<T>& out) {
  return read_nullable(r, v, out, [&](T& value) { return read_value(r, v, value); });
}

// The keys and the required ones of a stored record, from its table.
template <class Record>
constexpr auto kKeys = std::apply(
    [](const auto&... field) {
      return std::array<std::string_view, sizeof...(field)>{field.key...};
    },
    Stored<Record>::fields);

template <class Record>
constexpr std::uint32_t kRequired = std::apply(
    [](const auto&... field) {
      std::uint32_t mask = 0, bit = 1;
      ((mask |= field.required ? bit : 0, bit <<= 1), ...);
      return mask;
    },
    Stored<Record>::fields);

template <class Record, std::size_t I>
Result<void> read_field_at(const Reader& r, od::value& v, Record& out) {
  return read_value(r, v, out.*std::get<I>(Stored<Record>::fields).member);
}

// The reader of each field by its index, called through as a switch would jump.
template <class Record, std::size_t... I>
constexpr auto field_readers(std::index_sequence<I...>) {
  return std::array{&read_field_at<Record, I>...};
}

template <class Record>
Result<void> read_field(const Reader& r, std::size_t index, od::value& v, Record& out) {
  static constexpr auto readers =
      field_readers<Record>(std::make_index_sequence<kKeys<Record>.size()>());
  return readers[index](r, v, out);
}

// A record as an object of its keys, or as an array of its values in key order.
template <StoredRecord Record>
Result<void> read_value(const Reader& r, od::value& v, Record& out) {
  constexpr std::span<const std::string_view> keys = kKeys<Record>;
  constexpr std::string_view name = Stored<Record>::name;
  const char* start = token_of(v);
  od::json_type type;
  if (v.type().get(type)) return r.malformed(start);
  auto field_failed = [&](std::size_t index, std::string error) {
    return fail(fmt::format("`{}` of {}: {}", keys[index], name, error));
  };

  if (type == od::json_type::array) {
    od::array array;
    if (v.get_array().get(array)) return r.malformed(start);
    std::size_t count = 0;
    for (auto element : array) {
      od::value item;
      if (std::move(element).get(item)) return r.malformed(start);
      if (count == keys.size())
        return fail(
            fmt::format("more than {} values for {} at {}", keys.size(), name, r.where(start)));
      if (auto got = read_field(r, count, item, out); !got)
        return field_failed(count, std::move(got).error());
      ++count;
    }
    if (count < Stored<Record>::min_values)
      return fail(fmt::format("{} values for {}, expected {} at {}", count, name,
                              Stored<Record>::min_values, r.where(start)));
    return {};
  }

  if (type != od::json_type::object)
    return fail(fmt::format("expected {} as an object at {}", name, r.where(start)));
  od::object object;
  if (v.get_object().get(object)) return r.malformed(start);
  std::uint32_t seen = 0;
  std::size_t next = 0;  // the writer's order makes the next key the likely one
  for (auto f : object) {
    od::field field;
    if (std::move(f).get(field)) return r.malformed(start);
    std::size_t index = keys.size();
    // The raw bytes are the key itself unless it holds an escape; only then is it unescaped.
    if (next < keys.size() && field.key().unsafe_is_equal(keys[next])) {
      index = next;
    } else {
      std::string_view key;
      if (field.unescaped_key().get(key)) return r.malformed(start);
      for (std::size_t k = 0; k < keys.size(); ++k) {
        if (keys[k] == key) {
          index = k;
          break;
        }
      }
    }
    od::value& value = field.value();
    if (index == keys.size()) {
      TRY(skip_value(r, value));
      continue;
    }
    if (seen & (1u << index))
      return fail(fmt::format("duplicate field `{}` in {} at {}", keys[index], name,
                              r.where(token_of(value))));
    seen |= 1u << index;
    next = index + 1;
    if (auto got = read_field(r, index, value, out); !got)
      return field_failed(index, std::move(got).error());
  }
  if (std::uint32_t missing = kRequired<Record> & ~seen) {
    std::size_t index = static_cast<std::size_t>(__builtin_ctz(missing));
    return fail(fmt::format("missing field `{}` in {} at {}", keys[index], name, r.where(start)));
  }
  return {};
}

Failure<std::string> malformed(std::string_view what) {
  return fail(fmt::format("malformed JSON: {}", what));
}

// The text must be one JSON array, white space around it allowed; `each` reads one element.
template <class T, class Each>
Result<std::vector<T>> read_array_file(const simdjson::padded_string& json,
                                       std::size_t typical_element_bytes, Each&& each) {
  std::string_view text(json.data(), json.size());
  // A byte-order mark is not white space.
  if (text.starts_with("\xEF\xBB\xBF")) return malformed("a byte-order mark before the array");
  od::parser parser;
  od::document doc;
  if (auto error = parser.iterate(json).get(doc)) return malformed(simdjson::error_message(error));
  od::array array;
  if (auto error = doc.get_array().get(array))
    return malformed(error == simdjson::INCORRECT_TYPE ? "not an array"
                                                       : simdjson::error_message(error));
  std::vector<T> out;
  // A guess from the byte length, so that a large index rarely moves its records while it is
  // read; counting the elements first would cost a pass over the whole text.
  out.reserve(text.size() / typical_element_bytes);
  for (auto element : array) {
    od::value value;
    if (auto error = std::move(element).get(value))
      return malformed(simdjson::error_message(error));
    TRY(each(value, text, out.emplace_back()));
  }
  // Past the array's end the document has no location left; anything else is trailing text.
  if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS)
    return malformed("text after the array");
  return out;
}

// The whole file with the padding simdjson reads past the end, read in one piece.
std::optional<simdjson::padded_string> read_padded(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  auto size = static_cast<std::streamoff>(in.tellg());
  if (size < 0) return std::nullopt;
  in.seekg(0);
  simdjson::padded_string json(static_cast<std::size_t>(size));
  if (!in.read(json.data(), size)) return std::nullopt;
  return json;
}

constexpr std::size_t kPlaceBytes = 32;

Result<std::vector<Found>> read_index_padded(const simdjson::padded_string& json) {
  return read_array_file<Found>(json, kTypicalRecordBytes,
                                [](od::value& v, std::string_view whole, Found& out) {
                                  return read_value(Reader(whole), v, out);
                                });
}

Result<std::vector<std::filesystem::path>> read_places_padded(const simdjson::padded_string& json) {
  return read_array_file<std::filesystem::path>(
      json, kPlaceBytes,
      [](od::value& v, std::string_view, std::filesystem::path& out) -> Result<void> {
        std::string_view s;
        if (v.get_string().get(s)) return fail("expected a place as a string");
        out.assign(s);
        return {};
      });
}

}  // namespace

Result<std::vector<Found>> read_index(std::string_view text) {
  return read_index_padded(simdjson::padded_string(text));
}

Result<std::vector<std::filesystem::path>> read_places(std::string_view text) {
  return read_places_padded(simdjson::padded_string(text));
}

std::vector<Found> load_index(const std::filesystem::path& file) {
  auto json = read_padded(file);
  if (!json) return {};
  auto records = read_index_padded(*json);
  if (!records) return {};
  return std::move(records).value();
}

std::vector<std::filesystem::path> load_places(const std::filesystem::path& file) {
  auto json = read_padded(file);
  if (!json) return {};
  auto places = read_places_padded(*json);
  if (!places) return {};
  return std::move(places).value();
}

}  // namespace skein
