#include "platform/tables/table_keys.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

#include "platform/error.h"

namespace kx::tables {

namespace {

constexpr double kMsecPerDay = 86400000.0;

KeyPart NumberPart(double n) {
  KeyPart p;
  p.kind = KeyPart::Kind::Number;
  p.number = n == 0 ? 0.0 : n;  // no negative zero
  return p;
}

KeyPart TextPart(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  KeyPart p;
  p.kind = KeyPart::Kind::Text;
  p.text = std::string(s);
  return p;
}

std::optional<double> NumberFromText(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double out = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::fixed);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(out)) return std::nullopt;
  return out;
}

std::optional<Date> DateFromText(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  }
  auto num = [&](size_t at, size_t len) {
    int n = 0;
    for (size_t i = 0; i < len; ++i) n = n * 10 + (s[at + i] - '0');
    return n;
  };
  return Date{num(0, 4), num(5, 2), num(8, 2)};
}

// A total order on numbers: a NaN (a damaged field) after all others and
// equal to another NaN, so that sorting and searching stay well defined.
int CompareNumbers(double a, double b) {
  if (a < b) return -1;
  if (a > b) return 1;
  if (a == b) return 0;
  const bool an = std::isnan(a), bn = std::isnan(b);
  return an == bn ? 0 : (an ? 1 : -1);
}

template <class A, class B>
int CompareViews(const A& a, const B& b) {
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  if (a.kind == KeyPart::Kind::Number) return CompareNumbers(a.number, b.number);
  if (a.kind == KeyPart::Kind::Text) {
    int c = std::string_view(a.text).compare(std::string_view(b.text));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return 0;
}

}  // namespace

KeyPart ToKeyPart(const Value& v, FieldKind kind) {
  using T = Value::Type;
  if (v.IsNull()) return {};
  switch (kind) {
    case FieldKind::Short:
    case FieldKind::Integer:
    case FieldKind::AutoInc:
    case FieldKind::Number:
    case FieldKind::Currency:
    case FieldKind::Bcd:
    case FieldKind::Logical:
      if (v.type == T::Int || v.type == T::Bool) return NumberPart(static_cast<double>(v.i));
      if (v.type == T::Float) return NumberPart(v.f);
      if (v.type == T::Text) {
        if (auto n = NumberFromText(v.text)) return NumberPart(*n);
      }
      break;
    case FieldKind::Date:
      if (v.type == T::Date || v.type == T::DateTime) return NumberPart(static_cast<double>(DaysFromCivil(v.date)));
      if (v.type == T::Text) {
        if (auto d = DateFromText(v.text)) return NumberPart(static_cast<double>(DaysFromCivil(*d)));
      }
      break;
    case FieldKind::Timestamp:
      if (v.type == T::Date || v.type == T::DateTime) {
        return NumberPart(static_cast<double>(DaysFromCivil(v.date)) * kMsecPerDay +
                          (v.type == T::DateTime ? v.msec : 0));
      }
      break;
    case FieldKind::Time:
      if (v.type == T::Time || v.type == T::DateTime) return NumberPart(v.msec);
      break;
    case FieldKind::Text:
    case FieldKind::Memo:
    case FieldKind::Bytes:
    case FieldKind::Blob: break;
  }
  // Text forms: a text field, or a value that does not fit the field's kind
  // (it then matches no record of a number or date field).
  switch (v.type) {
    case T::Text:
    case T::Bytes: return TextPart(v.text);
    case T::Int: return TextPart(std::to_string(v.i));
    case T::Float: return TextPart(NumberText(v.f));
    case T::Bool: return TextPart(v.i ? "True" : "False");
    case T::Date: return TextPart(DateText(v.date));
    case T::Time: return TextPart(TimeText(v.msec).substr(0, 8));
    case T::DateTime: return TextPart(DateTimeText(v.date, v.msec));
    case T::Null: break;
  }
  return {};
}

bool SameKeyPart(const KeyPart& a, const KeyPart& b) { return CompareViews(a, b) == 0; }

void RecordKeys::Add(const KeyPart& part) {
  Stored s;
  s.kind = part.kind;
  if (part.kind == KeyPart::Kind::Number) {
    s.value = std::bit_cast<uint64_t>(part.number);
  } else if (part.kind == KeyPart::Kind::Text) {
    if (part.text.size() > std::numeric_limits<uint32_t>::max()) throw kx::Error("Zbyt długa wartość pola klucza");
    s.value = m_text.size();
    s.size = static_cast<uint32_t>(part.text.size());
    m_text += part.text;
  }
  m_parts.push_back(s);
}

RecordKeys::View RecordKeys::ViewOf(size_t row, size_t part) const {
  const Stored& s = m_parts[row * m_stride + part];
  if (s.kind == KeyPart::Kind::Number) return {s.kind, std::bit_cast<double>(s.value), {}};
  if (s.kind == KeyPart::Kind::Text) return {s.kind, 0, std::string_view(m_text).substr(s.value, s.size)};
  return {s.kind, 0, {}};
}

int RecordKeys::Compare(size_t a, size_t b, size_t parts) const {
  for (size_t j = 0; j < parts; ++j) {
    if (int c = CompareViews(ViewOf(a, j), ViewOf(b, j)); c != 0) return c;
  }
  return 0;
}

int RecordKeys::Compare(size_t row, const Key& key) const {
  for (size_t j = 0; j < key.size(); ++j) {
    if (int c = CompareViews(ViewOf(row, j), key[j]); c != 0) return c;
  }
  return 0;
}

void RecordKeys::Reorder(const std::vector<uint32_t>& order) {
  std::vector<Stored> parts;
  parts.reserve(order.size() * m_stride);
  for (uint32_t row : order) {
    parts.insert(parts.end(), m_parts.begin() + static_cast<ptrdiff_t>(row * m_stride),
                 m_parts.begin() + static_cast<ptrdiff_t>((row + 1) * m_stride));
  }
  m_parts = std::move(parts);
}

std::vector<uint32_t> RecordKeys::OrderBy(size_t parts) const {
  const size_t n = Rows();
  bool sorted = true;
  for (size_t i = 1; i < n && sorted; ++i) sorted = Compare(i, i - 1, parts) >= 0;
  if (sorted) return {};
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return Compare(a, b, parts) < 0; });
  return order;
}

std::pair<size_t, size_t> RecordKeys::EqualRange(const std::vector<uint32_t>& order, const Key& key) const {
  auto row = [&](size_t at) { return order.empty() ? at : size_t{order[at]}; };
  // The first position whose row compares above `limit` (-1: at or above the key, 0: above it).
  auto bound = [&](int limit) {
    size_t first = 0, count = Rows();
    while (count > 0) {
      size_t half = count / 2;
      if (Compare(row(first + half), key) <= limit) {
        first += half + 1;
        count -= half + 1;
      } else {
        count = half;
      }
    }
    return first;
  };
  return {bound(-1), bound(0)};
}

}  // namespace kx::tables
